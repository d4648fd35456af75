// The step plan against the data contract and a recorded run. The example
// catchment of each control file of examples/ is built with the real
// modules, every module on: a module whose section a control file lacks is
// switched on by the section examples/<its name>.section holds. The modules
// declare who produces and who rewrites in place what each reads; the whole
// run is walked with every call of every step watched (StepGridAccess),
// which records the grids each call reaches and writes on each step. Every
// reading call runs after the call that produces its grid and after every
// call of another module that rewrites it, on every step it reads it; each
// such pair, taken from the record, is also broken on purpose: the reading
// call moved between its writer's first call and the writing call (or just
// before the writing call) is named, and one of a later stage listed first
// is not. A read made on days the example's run does not reach (a monthly
// or yearly one beyond its 28 days) is not seen. A new module needs nothing
// here.
#include "modell_application.h"

#include "kernel/diagnostics_log.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/named_entry.h"
#include "step_grid_access.h"
#include "step_order_check.h"
#include "step_plan.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

const std::filesystem::path kExamples =
    std::filesystem::path(__FILE__).parent_path() / "../../examples";

// The example's inputs and the control file, in the test's own folder, with
// the section of every module that the control file lacks and the example
// folder holds (examples/<name>.section).
void CopyExample(const std::filesystem::path &controlFile) {
  for (const auto &entry : std::filesystem::directory_iterator(kExamples)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".asc" || extension == ".dat")
      std::filesystem::copy_file(entry.path(), entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream("MpiSpeedFactor.dat") << "1.0\n";
  std::stringstream text;
  text << std::ifstream(controlFile).rdbuf();
  std::string control = text.str();
  for (const ModuleEntry &row : ModuleTable()) {
    const std::filesystem::path section = kExamples / (std::string(row.Name) + ".section");
    if (row.Name.empty() || control.find(Concat("\n[", row.Name, "]\n")) != std::string::npos ||
        !std::filesystem::exists(section))
      continue;
    std::stringstream added;
    added << std::ifstream(section).rdbuf();
    control += "\n" + added.str();
  }
  std::ofstream(controlFile.filename()) << control;
}

// The control files of the example folder: example.ctl and its siblings.
std::vector<std::filesystem::path> ExampleControlFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(kExamples)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("example") && entry.path().extension() == ".ctl")
      files.push_back(entry.path());
  }
  std::ranges::sort(files);
  return files;
}

// The grids worth watching: those a module produces or rewrites in place
// for a reader, and the interpolated variables (not the set-up's that no
// module rewrites, which its own calls read from files into the rows).
bool WrittenForAReader(const DataContract &contract, std::string_view name) {
  const bool read = std::ranges::any_of(contract.DeclaredReads(), [&](const DataContract::Read &r) {
    return catalogue::IsNameOf(r.Entry, name);
  });
  const bool written =
      std::ranges::any_of(
          contract.DeclaredWrites(),
          [&](const DataContract::Write &w) { return catalogue::IsNameOf(w.Entry, name); }) ||
      std::ranges::any_of(contract.DeclaredReads(), [&](const DataContract::Read &r) {
        return r.Entry.Producer == catalogue::kMeteo && catalogue::IsNameOf(r.Entry, name);
      });
  return read && written;
}

// The FATAL entries of the diagnostics file, one a line.
std::string FatalEntries() {
  std::istringstream file(test::ReadWholeFile("Tavro_Diag_0.xml"));
  std::string entries;
  for (std::string line; std::getline(file, line);)
    if (line.find("level=\"0\"") != std::string::npos)
      entries += line + "\n";
  return entries.empty() ? "(none in Tavro_Diag_0.xml)\n" : entries;
}

// The files of examples/ that CopyExample leaves behind, as a run of the
// example does (examples/run-example.sh copies *.asc and *.dat too).
std::string FilesNotCopied() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(kExamples)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".") &&
        extension != ".asc" && extension != ".dat" && extension != ".ctl" &&
        extension != ".section" && extension != ".sh" && extension != ".md")
      names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Passes the calls of the run on to the record, which can only watch the
// registry once the application has built it.
class LaterWatch final : public StepCallWatch {
public:
  void Before(const StepCall &call) override {
    if (target != nullptr)
      target->Before(call);
  }
  void After(const StepCall &call) override {
    if (target != nullptr)
      target->After(call);
  }
  StepCallWatch *target = nullptr;
};

// The example of one control file, built, with every step of its run
// recorded; a set-up that fails leaves its cause in Failure().
class RecordedExample {
public:
  explicit RecordedExample(const std::filesystem::path &controlFile) {
    CopyExample(controlFile);
    const std::string name = controlFile.filename().string();
    std::vector<char> control(name.begin(), name.end());
    control.push_back('\0');
    char program[] = "tavro";
    char *argv[] = {program, control.data(), nullptr};
    testing::internal::CaptureStdout();
    ApplicationServices services;
    services.StepWatch = &later_;
    try {
      application_ = std::make_unique<ModellApplication>(log_, 2, argv, 1, services);
      Record();
    } catch (int code) {
      const std::string notCopied = FilesNotCopied();
      failure_ = Concat(
          "the example of ", name, " ends with exit code ", code, ":\n", FatalEntries(),
          notCopied.empty() ? std::string()
                            : Concat("files of examples/ the test does not copy (it copies the "
                                     "example's inputs, *.asc and *.dat, as a run of the example "
                                     "does): ",
                                     notCopied, "\n"));
    }
    testing::internal::GetCapturedStdout();
  }
  ~RecordedExample() {
    testing::internal::CaptureStdout();
    if (application_)
      application_->ClearMemory();
    testing::internal::GetCapturedStdout();
  }
  RecordedExample(const RecordedExample &) = delete;
  RecordedExample &operator=(const RecordedExample &) = delete;

  // Empty when the example was built and run.
  const std::string &Failure() const { return failure_; }
  const DataContract &Contract() const { return *application_->Contract(); }
  const RunRecord &Record() const { return record_; }
  StepContext Step(bool interceptionFirst) const {
    return StepContext{const_cast<ApplicationModules &>(application_->Modules()), ModelDate{},
                       interceptionFirst};
  }
  std::vector<std::string> Misplaced(std::span<const StepCall> plan, bool interceptionFirst) const {
    return StepCallsBeforeTheirProducers(plan, Contract(), Step(interceptionFirst), record_);
  }
  // Whether the module of the row declared anything (a module that is off
  // declares nothing).
  bool Declares(const ModuleEntry &row) const {
    return std::ranges::any_of(Contract().DeclaredReads(),
                               [&](const DataContract::Read &r) { return r.Module == row.Name; }) ||
           std::ranges::any_of(Contract().DeclaredWrites(),
                               [&](const DataContract::Write &w) { return w.Module == row.Name; });
  }

private:
  // Every step of the run as the time loop walks it, every call watched.
  void Record() {
    // Each name is asked at every call: its answer is kept.
    std::map<std::string, bool, std::less<>> watched;
    StepGridAccess watch(*application_->Registry(), [&](std::string_view name) {
      auto known = watched.find(name);
      if (known == watched.end())
        known = watched.emplace(std::string(name), WrittenForAReader(Contract(), name)).first;
      return known->second;
    });
    later_.target = &watch;
    application_->run();
    later_.target = nullptr;
    record_ = watch.Record();
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  LaterWatch later_;
  std::unique_ptr<ModellApplication> application_;
  RunRecord record_;
  std::string failure_;
};

// A read the plan orders right, by places in the order the step runs its
// calls: the reading call, the writing call and the writer's first call.
struct HeldRead {
  std::size_t reading = 0;
  std::size_t first = 0;
  std::size_t writing = 0;
  std::string grid;
  bool rewrite = false;
};

std::vector<HeldRead> HeldReads(const RecordedExample &example,
                                const std::vector<std::size_t> &order) {
  const auto place = [&](std::size_t index) {
    return static_cast<std::size_t>(std::ranges::find(order, index) - order.begin());
  };
  std::vector<HeldRead> held;
  for (const JudgedRead &read :
       JudgedReads(StepPlan(), example.Contract(), example.Step(false), example.Record())) {
    const std::size_t writing = place(read.Writing);
    std::size_t first = writing;
    for (std::size_t earlier = 0; earlier < writing; ++earlier)
      if (StepPlan()[order[earlier]].Module == StepPlan()[read.Writing].Module) {
        first = earlier;
        break;
      }
    held.push_back({place(read.Reading), first, writing, read.Grid, read.Rewrite});
  }
  return held;
}

// The plan with the call at place `from` of the run order moved to place
// `to` (before the call there), into the stage of the call there; where the
// moved call and the writing call then stand in the new plan.
struct MovedPlan {
  std::vector<StepCall> plan;
  std::size_t moved = 0;
  std::size_t writing = 0;
};
MovedPlan Moved(const std::vector<std::size_t> &order, std::size_t from, std::size_t to,
                std::size_t writing) {
  const std::span<const StepCall> plan = StepPlan();
  MovedPlan result;
  StepCall call = plan[order[from]];
  call.Stage = plan[order[to]].Stage;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (i == order[to]) {
      result.moved = result.plan.size();
      result.plan.push_back(call);
    }
    if (i == order[writing])
      result.writing = result.plan.size();
    if (i != order[from])
      result.plan.push_back(plan[i]);
  }
  return result;
}

TEST(StepOrderTest, EveryReadingCallFollowsItsWritingCallsAndAMisplacedOneIsNamed) {
  std::vector<std::string> declaring;
  std::size_t between = 0;  // reads moved between the writer's first and writing call
  std::size_t later = 0;    // reads of a later stage listed first
  std::size_t rewrites = 0; // reads judged against a rewrite in place
  std::size_t steps = 0;
  for (const std::filesystem::path &controlFile : ExampleControlFiles()) {
    SCOPED_TRACE(controlFile.filename().string());
    const RecordedExample example(controlFile);
    ASSERT_TRUE(example.Failure().empty()) << example.Failure();
    steps += example.Record().size();
    for (const ModuleEntry &row : ModuleTable())
      if (example.Declares(row))
        declaring.push_back(std::string(row.Name));
    // Both orders of interception and snow the plan's conditions choose.
    EXPECT_EQ(example.Misplaced(StepPlan(), false), std::vector<std::string>{});
    EXPECT_EQ(example.Misplaced(StepPlan(), true), std::vector<std::string>{});

    const std::vector<std::size_t> order = RunOrder(StepPlan(), example.Step(false));
    for (const HeldRead &read : HeldReads(example, order)) {
      const StepCall &reading = StepPlan()[order[read.reading]];
      rewrites += read.rewrite ? 1 : 0;
      // Between the writer's first call and its writing call, or just
      // before the writing call when that is its first.
      const std::size_t to = read.first < read.writing ? read.first + 1 : read.writing;
      between += read.first < read.writing ? 1 : 0;
      const MovedPlan moved = Moved(order, read.reading, to, read.writing);
      const std::string expected = MisplacedReadText(
          moved.plan, JudgedRead{moved.moved, moved.writing, read.grid, read.rewrite, true});
      const std::vector<std::string> misplaced = example.Misplaced(moved.plan, false);
      EXPECT_NE(std::ranges::find(misplaced, expected), misplaced.end())
          << expected << "\nreported:\n"
          << testing::PrintToString(misplaced);
      // A call of a later stage listed first still runs after its writer.
      if (reading.Stage != StepStage::BeginStep &&
          StepPlan()[order[read.writing]].Stage != reading.Stage) {
        ++later;
        std::vector<StepCall> first{reading};
        for (std::size_t i = 0; i < StepPlan().size(); ++i)
          if (i != order[read.reading])
            first.push_back(StepPlan()[i]);
        const std::string named = Concat(StepCallText(first.front(), 0), " comes before ");
        for (const std::string &text : example.Misplaced(first, false))
          EXPECT_FALSE(text.starts_with(named) && text.ends_with(read.grid + " that it reads"))
              << text;
      }
    }
  }
  EXPECT_GT(between, 0U);
  EXPECT_GT(later, 0U);
  EXPECT_GT(rewrites, 0U);
  // The whole runs were recorded, not their first steps alone.
  EXPECT_GT(steps, 2 * ExampleControlFiles().size());
  // Every module with a call of the step of its own is on in some example,
  // so that the plan's place of its calls is judged.
  for (const ModuleEntry &row : ModuleTable()) {
    const bool called = std::ranges::any_of(
        StepPlan(), [&](const StepCall &call) { return call.Module == row.Id; });
    if (row.Name.empty() || !called)
      continue;
    EXPECT_NE(std::ranges::find(declaring, row.Name), declaring.end())
        << row.Name << " is off in every control file of examples/: give its section, switched on, "
        << "in examples/" << row.Name << ".section";
  }
}

} // namespace
} // namespace tavro
