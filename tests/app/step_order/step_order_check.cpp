// The check of the step plan's order: the reads of a recorded run judged
// against the calls that write their grids; see step_order_check.h.
#include "step_order_check.h"

#include "kernel/fatal_error.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/named_entry.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace tavro {
namespace {

using Modules = ApplicationModules;
using enum ModuleId;

// Reads of what a writer left at the end of the step before: the reading
// call runs before the writing one by design.
struct StepBeforeRead {
  ModuleId Reader;
  ModuleId Writer;
  std::string_view Why;
};
constexpr StepBeforeRead kReadsOfTheStepBefore[] = {
    {PrecipitationCorrection, Interpolators,
     "corrects the stations' values before their interpolation; it reads the grids where it "
     "corrects them instead, after the interpolation (CorrectGrids)"},
    {Evapotranspiration, Interception,
     "the potential evapotranspiration takes the interception's evaporation of the step before"},
    {Evapotranspiration, Snow,
     "it takes the glacier fraction as the snow's glacier left it, which moves the fraction "
     "once a year, at its evaluation of the mass balance"},
    {Interception, Snow,
     "with the interception first (its methods above 10) it takes the tracers of the snow "
     "cover's outflow of the step before"},
    {Irrigation, SoilWater, "irrigates from the soil as the step before left it"},
    {SoilWater, Groundwater,
     "the soil's step begins from the aquifer (its tracers) as the step before left it"},
};

// The row whose module a contract's name names: a row's own name, or a
// variable's (the interpolators'); none for the set-up and anything else.
std::optional<ModuleId> ModuleNamed(std::string_view name, const Modules &modules) {
  for (const ModuleEntry &row : ModuleTable())
    if (!row.Name.empty() && row.Name == name)
      return row.Id;
  for (const auto &variable : modules.Interpolators)
    if (variable && variable->ModuleName == name)
      return Interpolators;
  return std::nullopt;
}

// The catalogue's reading of every name a record holds, looked up once.
using NamesRead = std::map<std::string, catalogue::NamedEntry, std::less<>>;
NamesRead NamesOf(const StepRecord &record) {
  NamesRead named;
  for (const RecordedCall &call : record)
    for (const auto *names : {&call.Grids.Reached, &call.Grids.Written})
      for (const std::string &name : *names)
        if (!named.contains(name))
          named.emplace(name, catalogue::EntryNamed(name));
  return named;
}

// Whether a registry name is the entry's own, or a member of its numbered
// family (of a read, one of the numbers it takes; all without numbers).
bool Names(const catalogue::GridEntry &entry, const NumberedGrids *numbers, const std::string &name,
           const NamesRead &named) {
  if (entry.Name == name)
    return true;
  const catalogue::NamedEntry &member = named.find(name)->second;
  if (member.Entry == nullptr || member.Number < 0 || member.Entry->Name != entry.Name)
    return false;
  return numbers == nullptr || numbers->Last < numbers->First ||
         (member.Number >= numbers->First && member.Number <= numbers->Last);
}

// The contract's declarations, each with the row of the module that made it.
struct Declarations {
  std::vector<std::pair<ModuleId, const DataContract::Read *>> reads;
  std::vector<std::pair<ModuleId, const DataContract::Write *>> writes;
};
Declarations DeclarationsOf(const DataContract &contract, const Modules &modules) {
  Declarations declared;
  for (const DataContract::Read &read : contract.DeclaredReads())
    if (const std::optional<ModuleId> reader = ModuleNamed(read.Module, modules))
      declared.reads.emplace_back(*reader, &read);
  for (const DataContract::Write &write : contract.DeclaredWrites())
    if (const std::optional<ModuleId> writer = ModuleNamed(write.Module, modules))
      declared.writes.emplace_back(*writer, &write);
  return declared;
}

// A module that writes a grid in the step, and whether it rewrites it.
struct Writer {
  ModuleId Module;
  bool Rewrite = false;
};

// Whether the module declares a rewrite of a grid of that name.
bool RewritesIt(ModuleId module, const std::string &name, const Declarations &declared,
                const NamesRead &named) {
  return std::ranges::any_of(declared.writes, [&](const auto &each) {
    return each.first == module && each.second->How == DataContract::Kind::Rewrites &&
           Names(each.second->Entry, nullptr, name, named);
  });
}

// The modules that write a grid of that name for the reader: its producers
// (by their declared writes, or the interpolation for an interpolated
// variable that no module declares), and those that rewrite it in place
// unless the reader is one of them.
std::vector<Writer> WritersOf(ModuleId reader, const std::string &name,
                              const DataContract::Read &read, const Declarations &declared,
                              const NamesRead &named) {
  const bool readerRewrites = RewritesIt(reader, name, declared, named);
  std::vector<Writer> writers;
  const auto add = [&](ModuleId module, bool rewrite) {
    if (std::ranges::none_of(writers, [&](const Writer &w) { return w.Module == module; }))
      writers.push_back({module, rewrite});
  };
  for (const auto &[writer, write] : declared.writes)
    if (write->How == DataContract::Kind::Produces && Names(write->Entry, nullptr, name, named))
      add(writer, false);
  if (writers.empty() && read.Entry.Producer == catalogue::kMeteo)
    add(Interpolators, false);
  if (!readerRewrites)
    for (const auto &[writer, write] : declared.writes)
      if (write->How == DataContract::Kind::Rewrites && Names(write->Entry, nullptr, name, named))
        add(writer, true);
  return writers;
}

bool ReadOfTheStepBefore(ModuleId reader, ModuleId writer) {
  return std::ranges::any_of(kReadsOfTheStepBefore, [&](const StepBeforeRead &allowed) {
    return allowed.Reader == reader && allowed.Writer == writer;
  });
}

bool Holds(const std::vector<std::string> &names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

} // namespace

const CallGrids *RecordedGridsOf(const StepRecord &record, const StepCall &call) {
  for (const RecordedCall &recorded : record)
    if (recorded.Module == call.Module && recorded.Operation == call.Operation &&
        recorded.Run == call.Run)
      return &recorded.Grids;
  return nullptr;
}

std::vector<std::size_t> RunOrder(std::span<const StepCall> plan, const StepContext &step) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (plan[i].When == nullptr || plan[i].When(step))
      order.push_back(i);
  const auto rank = [&](std::size_t i) { return static_cast<int>(plan[i].Stage); };
  std::ranges::stable_sort(order, {}, rank);
  return order;
}

std::string StepCallText(const StepCall &call, std::size_t index) {
  const ModuleEntry &row = RowOf(call.Module);
  const std::string_view module = row.Name.empty() ? row.Id == Interpolators
                                                         ? std::string_view("the interpolators")
                                                         : std::string_view("the set-up")
                                                   : row.Name;
  return Concat(module, ".", call.Operation, " (call ", index + 1, " of the step plan)");
}

std::vector<JudgedRead> JudgedReads(std::span<const StepCall> plan, const DataContract &contract,
                                    const StepContext &step, const StepRecord &record) {
  const std::vector<std::size_t> order = RunOrder(plan, step);
  const Declarations declared = DeclarationsOf(contract, step.Modules);
  const NamesRead named = NamesOf(record);
  // The first call of the module, in the order of the step, that writes the grid.
  const auto writingCall = [&](ModuleId writer,
                               const std::string &name) -> std::optional<std::size_t> {
    for (const std::size_t i : order) {
      const CallGrids *written = RecordedGridsOf(record, plan[i]);
      if (plan[i].Module == writer && written != nullptr && Holds(written->Written, name))
        return i;
    }
    return std::nullopt;
  };
  std::vector<JudgedRead> judged;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const StepCall &reading = plan[order[at]];
    const CallGrids *reached = RecordedGridsOf(record, reading);
    if (reached == nullptr)
      continue;
    for (const std::string &name : reached->Reached)
      for (const auto &[reader, read] : declared.reads) {
        if (reader != reading.Module || !Names(read->Entry, &read->Numbered, name, named))
          continue;
        for (const Writer &writer : WritersOf(reader, name, *read, declared, named)) {
          if (writer.Module == reading.Module || ReadOfTheStepBefore(reading.Module, writer.Module))
            continue;
          const std::optional<std::size_t> writing = writingCall(writer.Module, name);
          if (!writing)
            continue;
          const bool known = std::ranges::any_of(judged, [&](const JudgedRead &each) {
            return each.Reading == order[at] && each.Writing == *writing && each.Grid == name;
          });
          if (known)
            continue;
          const auto before = std::ranges::find(order, *writing) - order.begin();
          judged.push_back(
              {order[at], *writing, name, writer.Rewrite, static_cast<std::size_t>(before) > at});
        }
      }
  }
  return judged;
}

std::vector<JudgedRead> JudgedReads(std::span<const StepCall> plan, const DataContract &contract,
                                    const StepContext &step, const RunRecord &record) {
  std::vector<JudgedRead> judged;
  for (auto one = record.begin(); one != record.end(); ++one) {
    // Most steps reach what a step before reached: judged once.
    if (std::find(record.begin(), one, *one) != one)
      continue;
    for (JudgedRead &read : JudgedReads(plan, contract, step, *one)) {
      const auto same = std::ranges::find_if(judged, [&](const JudgedRead &each) {
        return std::tie(each.Reading, each.Writing, each.Grid) ==
               std::tie(read.Reading, read.Writing, read.Grid);
      });
      if (same == judged.end())
        judged.push_back(std::move(read));
      else
        same->Misplaced = same->Misplaced || read.Misplaced;
    }
  }
  return judged;
}

std::string MisplacedReadText(std::span<const StepCall> plan, const JudgedRead &read) {
  return Concat(StepCallText(plan[read.Reading], read.Reading), " comes before ",
                StepCallText(plan[read.Writing], read.Writing), ", which ",
                read.Rewrite ? "rewrites " : "produces ", read.Grid, " that it reads");
}

std::vector<std::string> StepCallsBeforeTheirProducers(std::span<const StepCall> plan,
                                                       const DataContract &contract,
                                                       const StepContext &step,
                                                       const RunRecord &record) {
  std::vector<std::string> misplaced;
  for (const JudgedRead &read : JudgedReads(plan, contract, step, record))
    if (read.Misplaced)
      misplaced.push_back(MisplacedReadText(plan, read));
  std::ranges::sort(misplaced);
  const auto [begin, end] = std::ranges::unique(misplaced);
  misplaced.erase(begin, end);
  return misplaced;
}

} // namespace tavro
