// The step plan: every call of a step in its order, with the operations and
// conditions it names; see step_plan.h.
#include "step_plan.h"

#include "module/catalogue/neighbour_read_check.h"

namespace tavro {
namespace {

using Modules = ApplicationModules;

// Calls Operation(hour, day, month, year) on the module held as Member.
template <auto Member, auto Operation> void Dated(const StepContext &step) {
  // Both template arguments are fixed at compile time, so each plan entry gets its own plain
  // function that fits StepCall::Run. The module member is dereferenced with *, so it must be set
  // whenever its stage runs.
  const ModelDate &d = step.Date;
  ((*(step.Modules.*Member)).*Operation)(d.Hour, d.Day, d.Month, d.Year);
}
// Dated's counterpart for operations without arguments: Plain<&Modules::Setup,
// &RunSetup::ResetStandardGridStatistics> calls step.Modules.Setup->ResetStandardGridStatistics().
template <auto Member, auto Operation> void Plain(const StepContext &step) {
  ((*(step.Modules.*Member)).*Operation)();
}

// Every interpolated variable is interpolated for the step's date in list order; without
// interpolators the call does nothing.
void Interpolate(const StepContext &step) {
  const ModelDate &d = step.Date;
  for (auto &variable : step.Modules.Interpolators)
    variable->Interpolate(d.Hour, d.Day, d.Month, d.Year);
}
// In the plan this runs after the land-use updates, so a variable's written grid is the
// interpolated grid after any correction the plan makes before it.
void WriteResultGrids(const StepContext &step) {
  for (auto &variable : step.Modules.Interpolators)
    variable->WriteResultGrid();
}
// Both corrections go to the one precipitation-correction module. The conditions SuperpositionOff
// and GridsCorrected decide whether station data, grids or both are corrected in a step.
void CorrectStationData(const StepContext &step) {
  step.Modules.PrecipitationCorrection->CorrectStationData();
}
void CorrectGrids(const StepContext &step) { step.Modules.PrecipitationCorrection->CorrectGrids(); }
// The land-use updates follow the evapotranspiration's step when it is on.
int LanduseMinutes(const Modules &m) {
  // An active evapotranspiration with a 60-minute step gives 60; an inactive one gives 1440, a
  // whole day.
  return m.Evapotranspiration->IsActive() != 0 ? m.Evapotranspiration->GetTimeStep() : 1440;
}
void ReadPeriodicGrids(const StepContext &step) {
  const ModelDate &d = step.Date;
  // The minutes go to the set-up as well, although DefaultiniSetup's ReadPeriodicGrids drops that
  // argument.
  step.Modules.Setup->ReadPeriodicGrids(d.Hour, d.Day, d.Month, d.Year,
                                        LanduseMinutes(step.Modules));
}
void UpdateLanduseParameters(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.Setup->UpdateLanduseParameters(d.Hour, d.Day, d.Month, d.Year,
                                              LanduseMinutes(step.Modules));
}
// A sub-step's sample passes true and the sub-step number (1 upward); the end-of-step sample below
// passes false and 0.
void SampleSubstep(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.SpecialOutput->SampleStep(d.Hour, d.Day, d.Month, d.Year, true, step.Substep);
}
void SampleStep(const StepContext &step) {
  const ModelDate &d = step.Date;
  step.Modules.SpecialOutput->SampleStep(d.Hour, d.Day, d.Month, d.Year, false, 0);
}

// IsActive returns an int, and zero means off.
bool SuperpositionOff(const StepContext &step) {
  return step.Modules.Superposition->IsActive() == 0;
}
// Without station values to correct (a variable only as a grid) the grid
// is corrected after the interpolation, also with the superposition off.
bool GridsCorrected(const StepContext &step) {
  // With the superposition on, only CorrectGrids runs. With it off and a grid-only variable, both
  // CorrectStationData and CorrectGrids run. With it off otherwise, only the station data are
  // corrected.
  const Modules &m = step.Modules;
  return m.Superposition->IsActive() != 0 ||
         m.PrecipitationCorrection->CorrectsGridInsteadOfStations();
}
// Exactly one of these two holds in any step. The plan's two Interception entries, one before Snow
// and one after it, therefore run the interception once, on the chosen side of the snow.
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
  // A call with its own Run uses it; otherwise the module's row in the module table supplies its
  // step (ComputeTimeStep).
  const auto run = call.Run != nullptr ? call.Run : RowOf(call.Module).Step;
  // Only a checking run looks up the module's object; in a normal run objectOf stays null and the
  // call takes the unguarded path below.
  const auto objectOf = step.Checking != nullptr ? RowOf(call.Module).Object : nullptr;
  const modelobject *object = objectOf != nullptr ? objectOf(step.Modules) : nullptr;
  // A module without an object accessor, or whose object is absent, runs unguarded even in a
  // checking run.
  if (object == nullptr) {
    run(step);
    return;
  }
  // check is built before run and destroyed when this function returns, so its lifetime brackets
  // exactly this one call. It is keyed by the module's name in the contract.
  const NeighbourReadCheck check(step.Checking->Contract, object->ModuleName,
                                 step.Checking->Registry, step.Checking->Decomposition);
  run(step);
}

void RunCall(const StepCall &call, const StepContext &step) {
  // Without a watch the call runs straight away. With one, Before and After enclose the guarded
  // run, so a recorded pair also spans the neighbour check's construction.
  if (step.Watch == nullptr) {
    RunGuarded(call, step);
    return;
  }
  step.Watch->Before(call);
  RunGuarded(call, step);
  step.Watch->After(call);
}

} // namespace

// The span views the static constexpr array, so it stays valid for the whole program.
std::span<const StepCall> StepPlan() { return kStepPlan; }

// Each stage is picked by scanning the whole plan, so the calls of one stage need only keep their
// relative order. Each When is evaluated just before its call, so an earlier call of the same
// stage can change the state that a later condition reads.
void WalkStep(StepStage stage, const StepContext &step) {
  for (const StepCall &call : kStepPlan)
    if (call.Stage == stage && (call.When == nullptr || call.When(step)))
      RunCall(call, step);
}

} // namespace tavro
