// Silting-up: construction (grids, section, statistics, output grids), the
// water input and the tracers, the step over the cells, flush and release.
#include "landsurface/silting_up_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/tracer_info.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/catalogue/water_input.h"
#include "module/decomposition_grids.h"
#include "module/module_construction.h"
#include "module/non_finite_water.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/mpi_decomposition.h"
#include "tables/landuse_class.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_class.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro {
namespace {

constexpr const char *kGridIdentifiers[SiltingUpGridCount] = {
    catalogue::kSiltingUpDisposition.Name.data(), catalogue::kRainPause.Name.data(),
    catalogue::kKineticEnergy.Name.data(), catalogue::kTimeSinceSoilTillage.Name.data(),
    catalogue::kSiltingUpDirectRunoff.Name.data()};
// Exit codes of a grid value that is no record of its table.
constexpr int kLanduseRecordExitCode = 31;
constexpr int kSoilRecordExitCode = 32;

// The record number a grid value holds, 0 for none.
std::size_t RecordNumber(double value, std::size_t count) {
  // The negated test also rejects NaN, since every comparison with NaN is false, and with count 0
  // every value gives 0. A value inside the range is rounded, so 2.4 gives record 2 and 2.6 gives
  // record 3.
  if (!(value >= 1.0 && value <= static_cast<double>(count)))
    return 0;
  return static_cast<std::size_t>(std::lround(value));
}

} // namespace

// A function-try-block: anything thrown during construction, including each ThrowFatal below, is
// caught and stored in error. The order matters, because the sand check needs both the soil grid
// found by FindInputGrids and the parameters read into section_.
siltingupclass::siltingupclass(int &error, const ModuleSettings &settings) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)) {
  // Nothing is read or registered here. The later methods each check FlowControl, or whether the
  // runoff grid is allocated, and return early.
  if (FlowControl == 0 || ZoneIndex == nullptr || Registry == nullptr) {
    // Off, or never configured: nothing to read or register.
    CloseModuleSection(*this);
    return;
  }
  Log->Entry(
      Concat("file siltingup, compiled at ", __DATE__, ", ", __TIME__, DiagnosticsLog::EndToken));
  LinkDecompositionGrids(*this);
  if (catalogue::HasDynamicGlacierGrids(Declare(), false))
    ThrowFatal(*Log, GlacierExitCode,
               "error: Silting-Up module cannot be used when glacier model is active. Remove "
               "grids for glacier codes and glaciated cell fractions from the grid list");
  // The input grids are declared before the section is read. Reading the section moves on through
  // the open control file, which is then closed.
  FindInputGrids();
  section_ = ReadSiltingUpSection(*this);
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseExitCode, Concat("error closing control file \"", ControlFileName, "\""));
  // Only the built-in formulas use D and F. With expressions, each soil supplies its own SU_PAR
  // parameters, so there is nothing to check.
  if (!section_.UsesExpressions())
    CheckSandOfTheCells();
  // The statistics need the file names and codes from section_, and every step uses both of them,
  // so they are made here before any step.
  CreateStatistics();
  RegisterOutputGrids();
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

siltingupclass::~siltingupclass() = default;

// --- Construction -------------------------------------------------------------------

void siltingupclass::FindInputGrids() {
  ModuleContract contract = Declare();
  // The cell loop takes the units from the registry; missing ones are fatal here.
  if (SpinUpSwitch != 0) {
    contract.Reads(catalogue::kHydrologicResponseUnits);
    contract.Reads(catalogue::kMasterHydrologicResponseUnits);
  }
  elevation_ = &contract.Reads(catalogue::kElevationModel);
  // The layer count is taken from the first multilayer record, with at least 1. The vectors get
  // one extra slot so that layer k sits at index k, and slot 0 stays null. For example, 3 layers
  // give 4 slots.
  if (MultilayerTable != nullptr && MultilayerTable->Count() >= 1)
    layerCount_ = std::max(1, (*MultilayerTable)[1].LayerCount);
  const auto layers = static_cast<std::size_t>(layerCount_) + 1;
  landuse_.assign(layers, nullptr);
  vegetationCover_.assign(layers, nullptr);
  for (int k = 1; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    landuse_[i] = &contract.Reads(catalogue::kLanduse, k);
    vegetationCover_[i] = &contract.Reads(catalogue::kVegetationCover, k);
  }
  soilTypes_ = &contract.Reads(catalogue::kSoilTypes);
  // Surface storage is declared as rewritten because each cell step reads it and writes it back.
  surfaceStorage_ = &contract.Rewrites(catalogue::kSiltingUpSurfaceStorage);
}

// The built-in formulas raise 100 x sand to the powers D and F: a soil
// without sand among the module's cells would make them infinite.
void siltingupclass::CheckSandOfTheCells() const {
  const siltingup::MethodParameters &p = section_.parameters;
  const std::size_t soils = SoilTable != nullptr ? SoilTable->Count() : 0;
  int worst = 0; // smallest record number of a soil without sand
  // Only the cell scan depends on D or F. The agreement below runs on every process either way, so
  // no process skips the collective call.
  if (p.D < 0.0 || p.F < 0.0) {
    const CellIteration cells(CellLoopSetup());
    for (long r = cells.FirstRow(); r <= cells.LastRow(); ++r) {
      const RowColumnRange range = cells.Columns(r);
      for (long c = range.first; c <= range.last; ++c) {
        if (!cells.IsValid(r, c) || !cells.IsOwned(r, c))
          continue;
        // A value that is no soil record is skipped here. The cell step later stops on it in
        // SoilRecord.
        const std::size_t record = RecordNumber((*soilTypes_)[r][c], soils);
        if (record > 0 && (*SoilTable)[record].GrainSizeDist[0] == 0.0 &&
            (worst == 0 || static_cast<int>(record) < worst))
          worst = static_cast<int>(record);
      }
    }
  }
  // Every process ends with the same soil type: the smallest record of all.
  constexpr int kNone = std::numeric_limits<int>::max();
  // A process with no such soil sends 0, which decodes to kNone. A record such as 3 is sent as
  // kNone - 3 and decoded back to 3. The larger code always stands for the smaller record number.
  const int agreed = kNone - AgreedExitCode(worst > 0 ? kNone - worst : 0);
  if (agreed == kNone)
    return;
  const soil_class &soil = (*SoilTable)[static_cast<std::size_t>(agreed)];
  ThrowFatal(*Log, NoSandExitCode,
             Concat("soil type ", soil.Code, " (", soil.Name, ") of cells of ", ModuleName,
                    " has no sand, but parameter D (", p.D, ") or F (", p.F,
                    ") is negative: (100 x sand) raised to it is infinite. Give the soil a sand "
                    "fraction or use method 3"));
}

void siltingupclass::CreateStatistics() {
  dispositionStatistics_ = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity,
      StatisticsFile{section_.dispositionStatistics.name, section_.dispositionStatistics.code},
      StatisticsDecimals, "Silting_up_disposition_", ModuleName);
  runoffStatistics_ = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity,
      StatisticsFile{section_.runoffStatistics.name, section_.runoffStatistics.code},
      StatisticsDecimals, "Direct_Discharge_Silting_Up", ModuleName);
}

// Each at the first free entry, in the order of the identifiers.
void siltingupclass::RegisterOutputGrids() {
  ModuleContract contract = Declare();
  const Grid *zone = BaseZoneGrid;
  // Entry k pairs grids_[k], the file and code in section_.grids[k], and the identifier
  // kGridIdentifiers[k].
  for (int k = 0; k < SiltingUpGridCount; ++k) {
    Grid &grid = grids_[static_cast<std::size_t>(k)];
    const SiltingUpSection::FileAndCode &file = section_.grids[static_cast<std::size_t>(k)];
    // The state grids are read back here, where they are made, before they
    // are registered (the output writes them at the end of the run).
    if (section_.readStorage == 1 && k != RunoffGrid) {
      ReadCatchmentStateGrid(file.name, grid, "silting-up");
    } else {
      grid = MakeStripGrid(*this);
      for (long r = FirstRow; r <= LastRow; ++r)
        for (long c = 1; c <= NCols; ++c)
          grid[r][c] = zone != nullptr && IsValidCell((*zone)[r][c], NoData) ? 0.0 : NoData;
    }
    // The registry index is kept in the same k order. WriteOutput and ReleaseMemory use it later.
    gridIndex_[static_cast<std::size_t>(k)] =
        contract.Registers(kGridIdentifiers[k], OwnGrid(grid, file.name, file.code));
  }
}

// --- Wiring ---------------------------------------------------------------------------

void siltingupclass::SelectWaterInput(bool interceptionFirst) {
  if (FlowControl == 0)
    return;
  // The flag is stored even when the input is already chosen, and ComputeTimeStep passes it back
  // if the lookup has not yet found a grid. Once a grid is found, later calls do not change it.
  interceptionFirst_ = interceptionFirst;
  if (waterInput_ != nullptr || Registry == nullptr)
    return;
  ModuleContract contract = Declare();
  const GridEntry &input =
      catalogue::ReadsWaterInputSlot(contract, catalogue::WaterReceiver::Ground, interceptionFirst);
  waterInput_ = input.Data;
  // The identifier names the water-input grid in the non-finite check.
  waterInputName_ = input.Identifier;
}

void siltingupclass::InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                                     StatisticsRegistry *registry, int capacity) {
  error = 0;
  if (FlowControl == 0)
    return;
  teilmodellklasse::InitTracerGrids(error, tracerCount, info, registry, capacity);
  // A failure of the base initialisation is passed to the caller as a thrown int.
  if (error != 0)
    throw error;
  // There is one slot per tracer, indexed 1..TracerCount. Slot 0 is unused.
  tracerInput_.assign(static_cast<std::size_t>(TracerCount) + 1, nullptr);
  ModuleContract contract = Declare();
  for (int t = 1; t <= TracerCount; ++t) {
    const std::array<std::string, 4> names{
        catalogue::TracerFluxName(t, catalogue::kTracersOfInterception),
        catalogue::TracerFluxName(t, catalogue::kTracersOfSnow),
        catalogue::TracerFluxName(t, catalogue::kTracersOfIrrigation),
        catalogue::TracerFluxName(t, catalogue::kTracersOfInput)};
    // The first registered slot among interception, snow, irrigation and input supplies the
    // concentration grid, so that order sets the priority. AddTracerInput treats a null entry as
    // concentration 0.
    tracerInput_[static_cast<std::size_t>(t)] =
        contract
            .ReadsFirstRegistrySlotOf(
                std::array<std::string_view, 4>{names[0], names[1], names[2], names[3]})
            .Data;
  }
}

// --- The step ---------------------------------------------------------------------------

void siltingupclass::ComputeTimeStep(long hour, long day, long month, long year) {
  teilmodellklasse::ComputeTimeStep(hour, day, month, year);
  // An off module, or one that was never configured, has no runoff grid, so it does nothing
  // further in the step.
  if (FlowControl == 0 || !grids_[RunoffGrid].Allocated())
    return;
  if (waterInput_ == nullptr)
    SelectWaterInput(interceptionFirst_);
  // The surface routing is looked up only once, at the first step, because it is built after this
  // module. When it is on, ComputeCell keeps the surface storage from one step to the next.
  if (!surfaceRoutingLookedUp_) {
    // The surface routing, built after this module, registers this grid when on.
    const GridEntry *weights = Declare().ReadsRegistrySlot(catalogue::kSurfaceRoutingWeights.Name,
                                                           DataContract::Need::Optional);
    surfaceRouting_ = weights != nullptr && weights->HasData(); // a stack in a run
    surfaceRoutingLookedUp_ = true;
  }
  (*dispositionStatistics_)->ResetStep();
  (*runoffStatistics_)->ResetStep();
  for (TracerRecord &record : TracerRecords)
    if (record.Statistics)
      record.Statistics->ResetStep();
  const StepDate date{static_cast<int>(day), static_cast<int>(month), static_cast<int>(year)};
  // Every process learns whether any failed, so none waits in the
  // statistics for one that has stopped.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] { RunCells(date); }));
  // CompleteStep fills the balance and statistics and returns the disposition sum. Any non-finite
  // cell value makes the summed total non-finite too.
  StopIfNotFinite(CompleteStep());
  (*dispositionStatistics_)->EndOfStep(year, month, day, hour, 1);
  (*runoffStatistics_)->EndOfStep(year, month, day, hour, 1);
  // Output is written only after the step's statistics are closed.
  WriteOutput();
}

void siltingupclass::RunCells(const StepDate &date) {
  if (section_.UsesExpressions()) {
    // One evaluator is made per OpenMP thread and kept across steps; the vector only grows. Each
    // thread picks its own evaluator by omp_get_thread_num(), so no two threads share one.
    const auto threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
    while (evaluators_.size() < threads)
      evaluators_.push_back(std::make_unique<siltingup::ExpressionEvaluator>(section_.expressions));
  }
  ParallelErrors cellErrors;
  // While the loop runs, CellFailed records its error here and throws an int instead of stopping
  // fatally. The pointer is cleared on both exits, so any failure outside the loop stops directly.
  cellErrors_ = &cellErrors;
  const CellIteration cells(CellLoopSetup());
  try {
    cells.ForEachCell([&](long r, long c) {
      siltingup::ExpressionEvaluator *evaluator =
          evaluators_.empty() ? nullptr
                              : evaluators_[static_cast<std::size_t>(omp_get_thread_num())].get();
      ComputeCell(r, c, date, evaluator);
    });
  } catch (int) {
    cellErrors_ = nullptr;
    // A failed cell is logged here, once, by the calling thread.
    cellErrors.ThrowIfAny(*Log);
    throw;
  }
  cellErrors_ = nullptr;
  // These seven grids are the ones ComputeCell writes. They are handed on only after every cell of
  // the loop is done.
  Grid *results[] = {surfaceStorage_,     &grids_[TillageGrid],     &grids_[RainPauseGrid],
                     &grids_[EnergyGrid], &grids_[DispositionGrid], waterInput_,
                     &grids_[RunoffGrid]};
  cells.CopyMasterResults(results);
}

const landuse_class &siltingupclass::LanduseRecord(long row, long column) const {
  // Only layer 1 decides the land-use record. If the value is no record, CellFailed throws, so the
  // table is never indexed with 0.
  const double code = (*landuse_[1])[row][column];
  const std::size_t record =
      RecordNumber(code, LanduseTable != nullptr ? LanduseTable->Count() : 0);
  if (record == 0)
    CellFailed(kLanduseRecordExitCode,
               Concat(ModuleName, ": the land use ", code, " of layer 1 in cell (", row, ", ",
                      column, ") is no record of the land-use table"));
  return (*LanduseTable)[record];
}

const soil_class &siltingupclass::SoilRecord(long row, long column) const {
  const double code = (*soilTypes_)[row][column];
  const std::size_t record = RecordNumber(code, SoilTable != nullptr ? SoilTable->Count() : 0);
  if (record == 0)
    CellFailed(kSoilRecordExitCode, Concat(ModuleName, ": the soil type ", code, " in cell (", row,
                                           ", ", column, ") is no record of the soil table"));
  return (*SoilTable)[record];
}

int siltingupclass::ZoneOfCell(long row, long column) const {
  // The zone selects the minimum rain pause for the cell and the zone of its statistics.
  return ZoneIndexOf(*this, (*BaseZoneGrid)[row][column]);
}

// Residue cover of the first layer's land use and the vegetation cover of
// the top layer (the highest whose land use is a record of the table: a
// missing layer holds nodata or -9999, whatever the nodata value), at most 1.
double siltingupclass::CellCover(const landuse_class &record, long row, long column,
                                 const StepDate &date) const {
  // The search runs from the highest layer down to the first one that holds a record. If no layer
  // does, the top stays at layer 1. For example, with 3 layers and layer 3 holding -9999, layer 2
  // is tested next.
  int top = 1;
  for (int k = layerCount_; k >= 1; --k)
    if (RecordNumber((*landuse_[static_cast<std::size_t>(k)])[row][column], LanduseTable->Count()) >
        0) {
      top = k;
      break;
    }
  const double residue =
      record.GetSRResidCovrg(*Log, date.day, date.month, date.year, 1, static_cast<int>(row),
                             static_cast<int>(column), (*elevation_)[row][column]);
  // The sum is capped at 1, so a residue of 0.4 with a vegetation cover of 0.8 gives 1.0.
  return std::min(1.0, residue + (*vegetationCover_[static_cast<std::size_t>(top)])[row][column]);
}

void siltingupclass::ComputeCell(long row, long column, const StepDate &date,
                                 siltingup::ExpressionEvaluator *evaluator) {
  using namespace siltingup;
  // Both are references into the shared grids. Each call changes only its own cell.
  double &input = (*waterInput_)[row][column];
  double &storage = (*surfaceStorage_)[row][column];
  // Without surface routing, storage is emptied before water arrives, so nothing carries over from
  // the last step.
  if (!surfaceRouting_)
    storage = 0.0;
  // The tracers take the water input and storage as they were before the split below.
  AddTracerInput(row, column, input, storage);

  const landuse_class &landuse = LanduseRecord(row, column);
  const std::span<const int> tillage = landuse.GetSoilTillage();
  const double cover = CellCover(landuse, row, column, date);
  const soil_class &soil = SoilRecord(row, column);
  const double texture = TextureValue(soil.GrainSizeDist);
  const double sand = soil.GrainSizeDist[0];

  double &sinceTillage = grids_[TillageGrid][row][column];
  // The time since tillage is recomputed each step from the day of the year and the tillage days,
  // not counted on from the last value.
  sinceTillage =
      TimeSinceTillage(landuse.DayOfYear(*Log, date.day, date.month, date.year), tillage);
  const double dt = TimeStep;
  const double intensity = RainIntensity(input, dt);
  double &pause = grids_[RainPauseGrid][row][column];
  // The new rain pause is derived from the previous one, the rain intensity and the step length.
  pause = RainPauseAfter(pause, intensity, dt);

  double &energy = grids_[EnergyGrid][row][column];
  double &disposition = grids_[DispositionGrid][row][column];
  EnergyStep step;
  step.sinceTillage = sinceTillage;
  step.intensity = intensity;
  step.cover = cover;
  step.dtMinutes = dt;
  step.minimumPause = section_.minimumPause[static_cast<std::size_t>(ZoneOfCell(row, column))];
  step.rainPause = pause;
  double capacity = 0.0;
  // A null evaluator means the built-in formulas are used: evaluators_ stays empty when the
  // section has no expressions. The order matters here, because the energy needs this step's
  // energy factor and the capacity needs the new disposition and energy.
  if (evaluator == nullptr) {
    const MethodParameters &p = section_.parameters;
    const double finalRate = FinalInfiltrationRate(p, texture, sand);
    step.energyFactor = RainEnergyFactor(intensity);
    disposition = Disposition(p, texture, sand, sinceTillage);
    energy = KineticEnergyAfter(energy, step);
    capacity = InfiltrationCapacity(p.A, finalRate, disposition, energy, dt);
  } else {
    ExpressionInputs inputs;
    inputs.parameters = &soil.SU_PAR;
    inputs.texture = texture;
    inputs.sand = sand;
    inputs.clay = soil.GrainSizeDist[2];
    inputs.silt = soil.GrainSizeDist[1];
    inputs.sinceTillage = sinceTillage;
    inputs.intensity = intensity;
    inputs.energy = energy;
    inputs.dtMinutes = dt;
    // FormulaCapacity writes this cell's disposition and energy itself.
    capacity = FormulaCapacity(row, column, inputs, step, *evaluator);
  }

  // The split decides how much water stays stored, runs off directly and infiltrates, using the
  // capacity and whether the land use has tillage days.
  const WaterSplit split = SplitWater(input, storage, capacity, HasTillage(tillage));
  storage = split.water;
  grids_[RunoffGrid][row][column] = split.directRunoff;
  // The water-input grid now holds only the infiltrating water. CompleteStep sums this as
  // balance_.infiltrating.
  input = split.infiltrating;
  ExportTracers(row, column, split.directRunoff, storage);
}

// The step is taken by value because the first pass fills in its energy factor. The kinetic energy
// is computed between the two passes, and Clear resets the evaluator before the next cell. A
// failed pass throws through FormulaFailed.
double siltingupclass::FormulaCapacity(long row, long column,
                                       const siltingup::ExpressionInputs &inputs,
                                       siltingup::EnergyStep step,
                                       siltingup::ExpressionEvaluator &evaluator) {
  double &energy = grids_[EnergyGrid][row][column];
  double &disposition = grids_[DispositionGrid][row][column];
  double capacity = 0.0;
  if (!evaluator.FirstPass(inputs, disposition, step.energyFactor))
    FormulaFailed(evaluator);
  energy = siltingup::KineticEnergyAfter(energy, step);
  if (!evaluator.SecondPass(energy, capacity))
    FormulaFailed(evaluator);
  evaluator.Clear();
  return capacity;
}

void siltingupclass::FormulaFailed(const siltingup::ExpressionEvaluator &evaluator) const {
  const siltingup::ExpressionEvaluator::Failure &failure = evaluator.LastFailure();
  CellFailed(ExpressionExitCode,
             Concat("\n-----------------error------------\nin instance ", ModuleName,
                    "\nexpression ", failure.formula, " could not be parsed correctly. ",
                    "Parser message: ", failure.message));
}

// This never returns normally. Inside RunCells it records the error and throws the exit code to
// end the cell loop. Outside the loop it stops through ThrowFatal.
void siltingupclass::CellFailed(int exitCode, const std::string &message) const {
  if (cellErrors_ == nullptr)
    ThrowFatal(*Log, exitCode, message);
  cellErrors_->Record(exitCode, message);
  throw exitCode;
}

void siltingupclass::AddTracerInput(long row, long column, double input, double storage) {
  for (int t = 1; t <= TracerCount; ++t) {
    const auto i = static_cast<std::size_t>(t);
    TracerRecord &record = TracerRecords[i];
    const TracerInfo &info = (*TracerInfoTable)[i];
    double &stored = record.StorageGrid[row][column];
    // Decay is applied before the new input. For example, a stored amount of 10 with a DecayFactor
    // of 0.9 becomes 9.
    if (info.radioactive != 0)
      stored *= record.DecayFactor;
    const double concentration = tracerInput_[i] != nullptr ? (*tracerInput_[i])[row][column] : 0.0;
    stored =
        siltingup::TracerAfterInput(stored, input, concentration, storage, info.evaporating != 0);
  }
}

void siltingupclass::ExportTracers(long row, long column, double directRunoff, double storage) {
  for (int t = 1; t <= TracerCount; ++t) {
    const auto i = static_cast<std::size_t>(t);
    TracerRecord &record = TracerRecords[i];
    const TracerInfo &info = (*TracerInfoTable)[i];
    double &stored = record.StorageGrid[row][column];
    double &outflow = record.FluxGrid[row][column];
    // The outflow concentration of the last step is passed in, and the result replaces both the
    // stored tracer and the outflow.
    const siltingup::TracerExport out = siltingup::ExportTracer(
        stored, directRunoff, storage, info.max_conc, info.evaporating != 0, outflow);
    stored = out.stored;
    outflow = out.outflowConcentration;
  }
}

// The statistics and the step's balance take every valid own cell, unit
// members included, one at a time in the order of the raster.
double siltingupclass::CompleteStep() {
  // The balance restarts at zero each step. The loop below runs on one thread, so the sums add up
  // in raster order.
  balance_ = StepBalance();
  double dispositionSum = 0.0;
  const CellIteration cells(CellLoopSetup());
  const Grid &disposition = grids_[DispositionGrid];
  const Grid &runoff = grids_[RunoffGrid];
  for (long r = cells.FirstRow(); r <= cells.LastRow(); ++r) {
    const RowColumnRange range = cells.Columns(r);
    for (long c = range.first; c <= range.last; ++c) {
      if (!cells.IsValid(r, c) || !cells.IsOwned(r, c))
        continue;
      const int zone = ZoneOfCell(r, c);
      (*dispositionStatistics_)->AddValue(r, c, zone, disposition[r][c], 1.0);
      (*runoffStatistics_)->AddValue(r, c, zone, runoff[r][c], 1.0);
      // Tracers: the concentration of the runoff, weighted by the runoff.
      for (TracerRecord &record : TracerRecords)
        if (record.Statistics)
          record.Statistics->AddValue(r, c, zone, record.FluxGrid[r][c], runoff[r][c]);
      balance_.water += (*surfaceStorage_)[r][c];
      balance_.infiltrating += (*waterInput_)[r][c];
      balance_.directRunoff += runoff[r][c];
      dispositionSum += disposition[r][c];
    }
  }
  // The disposition is not part of the water balance, so its sum is returned separately for the
  // non-finite check.
  return dispositionSum;
}

void siltingupclass::StopIfNotFinite(double dispositionSum) const {
  // Each grid is paired with its registry name so that a non-finite value can be reported by grid.
  const std::array<WaterGrid, 5> grids{{
      {std::string(catalogue::kSiltingUpDirectRunoff.Name), &grids_[RunoffGrid]},
      {std::string(catalogue::kSiltingUpSurfaceStorage.Name), surfaceStorage_},
      {waterInputName_, waterInput_},
      {std::string(catalogue::kSiltingUpDisposition.Name), &grids_[DispositionGrid]},
      {std::string(catalogue::kKineticEnergy.Name), &grids_[EnergyGrid]},
  }};
  const double sum =
      balance_.water + balance_.infiltrating + balance_.directRunoff + dispositionSum;
  StopIfWaterNotFinite(*this, CellIteration(CellLoopSetup()), sum, grids);
}

void siltingupclass::WriteOutput() {
  for (const int index : gridIndex_) // in the order of SiltingUpGrid
    WriteGridOutput(index);
  // The tracer flux grids are written with the current date, after the module's own grids.
  WriteTracerOutput(ActualDate(), &TracerRecord::FluxGridIndex);
}

// --- Flush and release ---------------------------------------------------------------

void siltingupclass::FlushStatistics() {
  // The statistics are null when construction returned early or when they have already been
  // released.
  if (FlowControl == 0 || !dispositionStatistics_)
    return;
  (*dispositionStatistics_)->FlushBuffer();
  (*runoffStatistics_)->FlushBuffer();
  FlushTracerStatistics();
}

void siltingupclass::ReleaseMemory() {
  ReleaseOnce([this] {
    if (FlowControl == 0)
      return;
    // Each statistic is released and reset, so a later FlushStatistics finds null and returns.
    for (auto *table : {&dispositionStatistics_, &runoffStatistics_})
      if (*table) {
        (**table)->ReleaseMemory();
        table->reset();
      }
    // The registry entries are released by the indices kept at registration, and then the grids
    // are replaced by empty ones.
    for (const SiltingUpGrid grid :
         {DispositionGrid, RainPauseGrid, RunoffGrid, EnergyGrid, TillageGrid})
      RegisteredEntries.Release(gridIndex_[grid]);
    for (Grid &grid : grids_)
      grid = Grid();
    evaluators_.clear();
  });
}

} // namespace tavro
