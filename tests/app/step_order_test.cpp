// The step plan against the data contract and a recorded step. The example
// catchment of each control file of examples/ is built with the real
// modules, every module on: a module whose section a control file lacks is
// switched on by the section examples/<its name>.section holds. The modules
// declare who produces what each reads; one step is walked with every call
// watched (StepGridAccess), which records the grids each call reaches and
// writes. Every reading call runs after the call that produces its grid;
// each such pair, taken from the record, is also broken on purpose: the
// reading call moved between its producer's first call and the producing
// call (or just before the producing call) is named, and one of a later
// stage listed first is not. A new module needs nothing here.
#include "modell_application.h"

#include "kernel/diagnostics_log.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/named_entry.h"
#include "step_grid_access.h"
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

// The grids worth watching: those a module produces for a reader, and the
// interpolated variables (not the set-up's, which its own calls read from
// files into the rows).
bool ProducedForAReader(const DataContract &contract, std::string_view name) {
  const bool read = std::ranges::any_of(contract.DeclaredReads(), [&](const DataContract::Read &r) {
    return catalogue::IsNameOf(r.Entry, name);
  });
  const bool produced =
      std::ranges::any_of(contract.DeclaredWrites(),
                          [&](const DataContract::Write &w) {
                            return w.How == DataContract::Kind::Produces &&
                                   catalogue::IsNameOf(w.Entry, name);
                          }) ||
      std::ranges::any_of(contract.DeclaredReads(), [&](const DataContract::Read &r) {
        return r.Entry.Producer == catalogue::kMeteo && catalogue::IsNameOf(r.Entry, name);
      });
  return read && produced;
}

// The example of one control file, built, with one step recorded.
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
    application_ = std::make_unique<ModellApplication>(log_, 2, argv, 1);
    Record();
    testing::internal::GetCapturedStdout();
  }
  ~RecordedExample() {
    if (application_)
      application_->ClearMemory();
  }
  RecordedExample(const RecordedExample &) = delete;
  RecordedExample &operator=(const RecordedExample &) = delete;

  const DataContract &Contract() const { return *application_->Contract(); }
  const StepRecord &Record() const { return record_; }
  StepContext Step(bool interceptionFirst) const {
    return StepContext{const_cast<ApplicationModules &>(application_->Modules()), date_,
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
  // One step as the time loop walks it, every call watched.
  void Record() {
    ApplicationModules &m = const_cast<ApplicationModules &>(application_->Modules());
    long hour = 0, day = 0, month = 0, year = 0;
    if (!m.Interpolators.empty())
      m.Interpolators[0]->GetActualDate(hour, day, month, year);
    date_ = ModelDate{hour, day, month, year};
    for (auto &variable : m.Interpolators)
      if (variable->Traits().RefitsEachStep)
        variable->CalcElevationRegression(0);
    // Each name is asked at every call: its answer is kept.
    std::map<std::string, bool, std::less<>> watched;
    StepGridAccess watch(*application_->Registry(), [&](std::string_view name) {
      auto known = watched.find(name);
      if (known == watched.end())
        known = watched.emplace(std::string(name), ProducedForAReader(Contract(), name)).first;
      return known->second;
    });
    StepContext step{m, date_, application_->InterceptionFirst(), 0, nullptr, &watch};
    WalkStep(StepStage::BeginStep, step);
    for (int j = 1; j <= application_->SubstepCount(); ++j) {
      step.Substep = j;
      WalkStep(StepStage::SubStep, step);
    }
    WalkStep(StepStage::EndStep, step);
    record_ = watch.Record();
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  std::unique_ptr<ModellApplication> application_;
  ModelDate date_;
  StepRecord record_;
};

// A read the plan orders right, by places in the order the step runs its
// calls: the reading call, the producing call and the producer's first call.
struct HeldRead {
  std::size_t reading = 0;
  std::size_t first = 0;
  std::size_t producing = 0;
  std::string grid;
};

std::vector<HeldRead> HeldReads(const RecordedExample &example,
                                const std::vector<std::size_t> &order) {
  const auto place = [&](std::size_t index) {
    return static_cast<std::size_t>(std::ranges::find(order, index) - order.begin());
  };
  std::vector<HeldRead> held;
  for (const JudgedRead &read :
       JudgedReads(StepPlan(), example.Contract(), example.Step(false), example.Record())) {
    const std::size_t producing = place(read.Producing);
    std::size_t first = producing;
    for (std::size_t earlier = 0; earlier < producing; ++earlier)
      if (StepPlan()[order[earlier]].Module == StepPlan()[read.Producing].Module) {
        first = earlier;
        break;
      }
    held.push_back({place(read.Reading), first, producing, read.Grid});
  }
  return held;
}

// The plan with the call at place `from` of the run order moved to place
// `to` (before the call there), into the stage of the call there; where the
// moved call and the producing call then stand in the new plan.
struct MovedPlan {
  std::vector<StepCall> plan;
  std::size_t moved = 0;
  std::size_t producing = 0;
};
MovedPlan Moved(const std::vector<std::size_t> &order, std::size_t from, std::size_t to,
                std::size_t producing) {
  const std::span<const StepCall> plan = StepPlan();
  MovedPlan result;
  StepCall call = plan[order[from]];
  call.Stage = plan[order[to]].Stage;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (i == order[to]) {
      result.moved = result.plan.size();
      result.plan.push_back(call);
    }
    if (i == order[producing])
      result.producing = result.plan.size();
    if (i != order[from])
      result.plan.push_back(plan[i]);
  }
  return result;
}

TEST(StepOrderTest, EveryReadingCallFollowsItsProducingCallAndAMisplacedOneIsNamed) {
  std::vector<std::string> declaring;
  std::size_t between = 0; // reads moved between the producer's first and producing call
  std::size_t later = 0;   // reads of a later stage listed first
  for (const std::filesystem::path &controlFile : ExampleControlFiles()) {
    SCOPED_TRACE(controlFile.filename().string());
    const RecordedExample example(controlFile);
    for (const ModuleEntry &row : ModuleTable())
      if (example.Declares(row))
        declaring.push_back(std::string(row.Name));
    // Both orders of interception and snow the plan's conditions choose.
    EXPECT_EQ(example.Misplaced(StepPlan(), false), std::vector<std::string>{});
    EXPECT_EQ(example.Misplaced(StepPlan(), true), std::vector<std::string>{});

    const std::vector<std::size_t> order = RunOrder(StepPlan(), example.Step(false));
    for (const HeldRead &read : HeldReads(example, order)) {
      const StepCall &reading = StepPlan()[order[read.reading]];
      // Between the producer's first call and its producing call, or just
      // before the producing call when that is its first.
      const std::size_t to = read.first < read.producing ? read.first + 1 : read.producing;
      between += read.first < read.producing ? 1 : 0;
      const MovedPlan moved = Moved(order, read.reading, to, read.producing);
      const std::string expected =
          Concat(StepCallText(moved.plan[moved.moved], moved.moved), " comes before ",
                 StepCallText(moved.plan[moved.producing], moved.producing), ", which produces ",
                 read.grid, " that it reads");
      const std::vector<std::string> misplaced = example.Misplaced(moved.plan, false);
      EXPECT_NE(std::ranges::find(misplaced, expected), misplaced.end())
          << expected << "\nreported:\n"
          << testing::PrintToString(misplaced);
      // A call of a later stage listed first still runs after its producer.
      if (reading.Stage != StepStage::BeginStep &&
          StepPlan()[order[read.producing]].Stage != reading.Stage) {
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
