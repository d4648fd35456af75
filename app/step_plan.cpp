// The step plan: every call of a step in its order, with the operations and
// conditions it names; see step_plan.h.
#include "step_plan.h"

#include "kernel/fatal_error.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/named_entry.h"
#include "module/catalogue/neighbour_read_check.h"

#include <algorithm>
#include <map>
#include <optional>

namespace tavro {
namespace {

using Modules = ApplicationModules;

// Calls Operation(hour, day, month, year) on the module held as Member.
template <auto Member, auto Operation> void Dated(const StepContext &step) {
  const ModelDate &d = step.Date;
  ((*(step.Modules.*Member)).*Operation)(d.Hour, d.Day, d.Month, d.Year);
}
template <auto Member, auto Operation> void Plain(const StepContext &step) {
  ((*(step.Modules.*Member)).*Operation)();
}

void Interpolate(const StepContext &step) {
  const ModelDate &d = step.Date;
  for (auto &variable : step.Modules.Interpolators)
    variable->Interpolate(d.Hour, d.Day, d.Month, d.Year);
}
void WriteResultGrids(const StepContext &step) {
  for (auto &variable : step.Modules.Interpolators)
    variable->WriteResultGrid();
}
void CorrectStationData(const StepContext &step) {
  step.Modules.PrecipitationCorrection->CorrectStationData();
}
void CorrectGrids(const StepContext &step) { step.Modules.PrecipitationCorrection->CorrectGrids(); }
// The land-use updates follow the evapotranspiration's step when it is on.
int LanduseMinutes(const Modules &m) {
  return m.Evapotranspiration->IsActive() != 0 ? m.Evapotranspiration->GetTimeStep() : 1440;
}
void ReadPeriodicGrids(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.Setup->ReadPeriodicGrids(d.Hour, d.Day, d.Month, d.Year,
                                        LanduseMinutes(step.Modules));
}
void UpdateLanduseParameters(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.Setup->UpdateLanduseParameters(d.Hour, d.Day, d.Month, d.Year,
                                              LanduseMinutes(step.Modules));
}
void SampleSubstep(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.SpecialOutput->SampleStep(d.Hour, d.Day, d.Month, d.Year, true, step.Substep);
}
void SampleStep(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.SpecialOutput->SampleStep(d.Hour, d.Day, d.Month, d.Year, false, 0);
}

bool SuperpositionOff(const StepContext &step) {
  return step.Modules.Superposition->IsActive() == 0;
}
// Without station values to correct (a variable only as a grid) the grid
// is corrected after the interpolation, also with the superposition off.
bool GridsCorrected(const StepContext &step) {
  const Modules &m = step.Modules;
  return m.Superposition->IsActive() != 0 ||
         m.PrecipitationCorrection->CorrectsGridInsteadOfStations();
}
bool InterceptionFirst(const StepContext &step) { return step.InterceptionFirst; }
bool SnowFirst(const StepContext &step) { return !step.InterceptionFirst; }

using enum ModuleId;
using enum StepStage;

// Every call of a step in its order, after the refit of the elevation
// regressions that opens each pass. A call without an operation of its own
// runs the module's step (ComputeTimeStep).
constexpr StepCall kStepPlan[] = {
    {BeginStep, PrecipitationCorrection, "CorrectStationData", &CorrectStationData,
     &SuperpositionOff},
    {BeginStep, Interpolators, "Interpolate", &Interpolate},
    {BeginStep, Superposition},
    {BeginStep, PrecipitationCorrection, "CorrectGrids", &CorrectGrids, &GridsCorrected},
    {BeginStep, Setup, "ReadPeriodicGrids", &ReadPeriodicGrids},
    {BeginStep, Setup, "UpdateLanduseParameters", &UpdateLanduseParameters},
    {BeginStep, Interpolators, "WriteResultGrid", &WriteResultGrids},
    {BeginStep, Superposition, "WriteStepOutput",
     &Plain<&Modules::Superposition, &RegionalSuperposition::WriteStepOutput>},
    {BeginStep, RadiationCorrection},
    {BeginStep, Evapotranspiration, "PotentialEvapotranspiration",
     &Dated<&Modules::Evapotranspiration, &verdunstungsmodellklasse::PotentialEvapotranspiration>},
    {BeginStep, Irrigation},
    {BeginStep, Evapotranspiration, "SnowEvaporationOnGlacier",
     &Dated<&Modules::Evapotranspiration, &verdunstungsmodellklasse::SnowEvaporationOnGlacier>},
    {BeginStep, Interception, "ComputeTimeStep", nullptr, &InterceptionFirst},
    {BeginStep, Snow},
    {BeginStep, Interception, "ComputeTimeStep", nullptr, &SnowFirst},
    {BeginStep, SiltingUp},
    {BeginStep, SoilWater, "BeginTimeStep",
     &Dated<&Modules::SoilWater, &unsatzonmodellklasse::BeginTimeStep>},
    {BeginStep, SurfaceRouting, "BeginTimeStep",
     &Dated<&Modules::SurfaceRouting, &surfaceroutingclass::BeginTimeStep>},
    {BeginStep, Evapotranspiration, "RealEvapotranspiration",
     &Dated<&Modules::Evapotranspiration, &verdunstungsmodellklasse::RealEvapotranspiration>},
    {BeginStep, Groundwater, "BeginTimeStep",
     &Dated<&Modules::Groundwater, &gwflowclass::BeginTimeStep>},

    {SubStep, SoilWater},
    {SubStep, SurfaceRouting},
    {SubStep, Evapotranspiration, "ComputeSubstep",
     &Dated<&Modules::Evapotranspiration, &verdunstungsmodellklasse::ComputeSubstep>},
    {SubStep, Groundwater},
    {SubStep, SpecialOutput, "SampleStep", &SampleSubstep},

    {EndStep, SoilWater, "ComputeMaxPumping",
     &Plain<&Modules::SoilWater, &unsatzonmodellklasse::ComputeMaxPumping>},
    {EndStep, SoilWater, "ConcentrateRunoff",
     &Dated<&Modules::SoilWater, &unsatzonmodellklasse::ConcentrateRunoff>},
    {EndStep, SurfaceRouting, "ConcentrateRunoff",
     &Dated<&Modules::SurfaceRouting, &surfaceroutingclass::ConcentrateRunoff>},
    {EndStep, Evapotranspiration, "FinishTimeStep",
     &Dated<&Modules::Evapotranspiration, &verdunstungsmodellklasse::FinishTimeStep>},
    {EndStep, Groundwater, "WriteStepOutput",
     &Dated<&Modules::Groundwater, &gwflowclass::WriteStepOutput>},
    {EndStep, Routing},
    // After the lakes have spread their water back over their cells.
    {EndStep, SoilWater, "WritePondingOutput",
     &Plain<&Modules::SoilWater, &unsatzonmodellklasse::WritePondingOutput>},
    {EndStep, Setup, "WriteStandardGrids", &Dated<&Modules::Setup, &RunSetup::WriteStandardGrids>},
    {EndStep, Setup, "WriteVariableGrids", &Dated<&Modules::Setup, &RunSetup::WriteVariableGrids>},
    {EndStep, Setup, "ResetStandardGridStatistics",
     &Plain<&Modules::Setup, &RunSetup::ResetStandardGridStatistics>},
    {EndStep, Setup, "AddStandardGridStatistics",
     &Plain<&Modules::Setup, &RunSetup::AddStandardGridStatistics>},
    {EndStep, Setup, "EndStepStandardGridStatistics",
     &Dated<&Modules::Setup, &RunSetup::EndStepStandardGridStatistics>},
    {EndStep, SpecialOutput, "SampleStep", &SampleStep},
};

// A checked run guards each call with the halo rows its module did not
// declare (a module without an object of its own runs unguarded).
void RunGuarded(const StepCall &call, const StepContext &step) {
  const auto run = call.Run != nullptr ? call.Run : RowOf(call.Module).Step;
  const auto objectOf = step.Checking != nullptr ? RowOf(call.Module).Object : nullptr;
  const modelobject *object = objectOf != nullptr ? objectOf(step.Modules) : nullptr;
  if (object == nullptr) {
    run(step);
    return;
  }
  const NeighbourReadCheck check(step.Checking->Contract, object->ModuleName,
                                 step.Checking->Registry, step.Checking->Decomposition);
  run(step);
}

void RunCall(const StepCall &call, const StepContext &step) {
  if (step.Watch == nullptr) {
    RunGuarded(call, step);
    return;
  }
  step.Watch->Before(call);
  RunGuarded(call, step);
  step.Watch->After(call);
}

// Reads of what a producer left at the end of the step before: the reading
// call runs before the producing one by design.
struct StepBeforeRead {
  ModuleId Reader;
  ModuleId Producer;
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
  std::vector<std::pair<ModuleId, const DataContract::Write *>> produces;
};
Declarations DeclarationsOf(const DataContract &contract, const Modules &modules) {
  Declarations declared;
  for (const DataContract::Read &read : contract.DeclaredReads())
    if (const std::optional<ModuleId> reader = ModuleNamed(read.Module, modules))
      declared.reads.emplace_back(*reader, &read);
  for (const DataContract::Write &write : contract.DeclaredWrites())
    if (write.How == DataContract::Kind::Produces)
      if (const std::optional<ModuleId> producer = ModuleNamed(write.Module, modules))
        declared.produces.emplace_back(*producer, &write);
  return declared;
}

// The modules that produce a grid of that name (by their declared writes, or
// the interpolation for an interpolated variable that no module declares).
std::vector<ModuleId> ProducersOf(const std::string &name, const DataContract::Read &read,
                                  const Declarations &declared, const NamesRead &named) {
  std::vector<ModuleId> producers;
  for (const auto &[producer, write] : declared.produces)
    if (Names(write->Entry, nullptr, name, named) &&
        std::ranges::find(producers, producer) == producers.end())
      producers.push_back(producer);
  if (producers.empty() && read.Entry.Producer == catalogue::kMeteo)
    producers.push_back(Interpolators);
  return producers;
}

bool ReadOfTheStepBefore(ModuleId reader, ModuleId producer) {
  return std::ranges::any_of(kReadsOfTheStepBefore, [&](const StepBeforeRead &allowed) {
    return allowed.Reader == reader && allowed.Producer == producer;
  });
}

bool Holds(const std::vector<std::string> &names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

} // namespace

std::span<const StepCall> StepPlan() { return kStepPlan; }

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
  const auto producingCall = [&](ModuleId producer,
                                 const std::string &name) -> std::optional<std::size_t> {
    for (const std::size_t i : order) {
      const CallGrids *written = RecordedGridsOf(record, plan[i]);
      if (plan[i].Module == producer && written != nullptr && Holds(written->Written, name))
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
        for (const ModuleId producer : ProducersOf(name, *read, declared, named)) {
          if (producer == reading.Module || ReadOfTheStepBefore(reading.Module, producer))
            continue;
          const std::optional<std::size_t> producing = producingCall(producer, name);
          if (!producing)
            continue;
          const bool known = std::ranges::any_of(judged, [&](const JudgedRead &each) {
            return each.Reading == order[at] && each.Producing == *producing && each.Grid == name;
          });
          if (known)
            continue;
          const auto before = std::ranges::find(order, *producing) - order.begin();
          judged.push_back({order[at], *producing, name, static_cast<std::size_t>(before) > at});
        }
      }
  }
  return judged;
}

std::vector<std::string> StepCallsBeforeTheirProducers(std::span<const StepCall> plan,
                                                       const DataContract &contract,
                                                       const StepContext &step,
                                                       const StepRecord &record) {
  std::vector<std::string> misplaced;
  for (const JudgedRead &read : JudgedReads(plan, contract, step, record))
    if (read.Misplaced)
      misplaced.push_back(Concat(StepCallText(plan[read.Reading], read.Reading), " comes before ",
                                 StepCallText(plan[read.Producing], read.Producing),
                                 ", which produces ", read.Grid, " that it reads"));
  std::ranges::sort(misplaced);
  const auto [begin, end] = std::ranges::unique(misplaced);
  misplaced.erase(begin, end);
  return misplaced;
}

void WalkStep(StepStage stage, const StepContext &step) {
  for (const StepCall &call : kStepPlan)
    if (call.Stage == stage && (call.When == nullptr || call.When(step)))
      RunCall(call, step);
}

} // namespace tavro
