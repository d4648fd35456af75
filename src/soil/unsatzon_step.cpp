// Soil-water module: the step of one call. The column solver over the
// rows of the strip (the call's settings and one scratch per thread; per
// cell its values gathered from the grids, the column kernel, the results
// scattered back; wholly glacierized cells and cells without a column
// aside), the copy to the members of response units, the step's statistics
// and the output grids.
#include "soil/unsatzon_model.h"

#include "kernel/checked_integer.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/written_file.h"
#include "module/grid_demand.h"
#include "raster/parallel/collective_failure.h"
#include "soil/cell_dumper.h"
#include "soil/column/column_step.h"
#include "soil/column/soil_hydraulics.h"
#include "soil/column_solver_call.h"
#include "soil/river_record_book.h"
#include "tables/soil_class.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace tavro {
namespace {

constexpr int kLogOpenExitCode = 5;
constexpr const char *kReportLog = "modell_0.log";

// Appends the lines of cells that needed more than 100 iterations to the
// report log of rank 0, one whole line at a time. A line the log cannot take
// (a full disk) stops nothing: the log records it, and the job ends with the
// write error once every output is written.
class ReportLog final : public IterationReporter {
public:
  ReportLog(const ModelDate &date, DiagnosticsLog &log, ParallelErrors &errors, std::mutex &mutex)
      : date_(date), log_(log), errors_(errors), mutex_(mutex) {}
  void SetCell(long row, long column) {
    row_ = row;
    column_ = column;
  }
  void Report(int iterations, double change) override {
    std::lock_guard lock(mutex_);
    std::FILE *file = std::fopen(kReportLog, "a");
    if (file == nullptr) {
      errors_.Record(kLogOpenExitCode, Concat("error opening log-file ", kReportLog));
      throw kLogOpenExitCode; // ends the cell loop; the entry is logged once after it
    }
    std::fprintf(file, "%2d.%2d., %2d h r=%3d, c=%3d : ziter=%3d, max_err = %lg \n",
                 static_cast<int>(date_.Day), static_cast<int>(date_.Month),
                 static_cast<int>(date_.Hour), static_cast<int>(row_), static_cast<int>(column_),
                 iterations, change);
    FinishWritingReportLog(log_, file, kReportLog);
  }

private:
  ModelDate date_;
  DiagnosticsLog &log_;
  ParallelErrors &errors_;
  std::mutex &mutex_;
  long row_ = 0;
  long column_ = 0;
};

} // namespace

CellIteration unsatzonmodellklasse::SolverCells() const {
  SpinUpUnits units;
  if (SpinUpSwitch != 0) {
    units.UnitGrid = Links.HydrologicResponseUnits;
    units.MasterGrid = Links.MasterHydrologicResponseUnits;
    units.Units = HydrologicResponseUnits;
    units.Routes = MasterRoutes;
  }
  return CellIteration(StripCellsOf(*this, Links.Subbasins, units));
}

void unsatzonmodellklasse::ComputeTimeStep(long hour, long day, long month, long year) {
  if (FlowControl == 0)
    return;
  // BeginTimeStep announced the step; the date names the dump files.
  SetActualStep(hour, day, month, year);
  ++CallOfStep;
  SolveRows();
  ShareGroundwaterTracers();
  CopyMasterHRUStates();
  PublishThawGrids();
  AddStepStatistics();
  StopIfNotFinite(AddStepRunoffToZones());
  RecordControlPoint();
}

// The aquifer reads the thaw depths and the frozen soil with its neighbours;
// the copies to the members of the units rewrite the permafrost's too.
void unsatzonmodellklasse::PublishThawGrids() {
  ModuleContract contract = Declare();
  const std::pair<const catalogue::GridEntry *, Grid *> grids[] = {
      {&catalogue::kSoilThawDepth, &Grids.ThawDepth.Values},
      {&catalogue::kFrozenSoilInGroundwater, &Grids.FrozenSoilInGroundwater.Values},
      {&catalogue::kPermafrostThawDepth, const_cast<Grid *>(Links.PermafrostThawDepth)}};
  for (const auto &[entry, grid] : grids)
    if (grid != nullptr && grid->Allocated() && HoldsHaloRows(*grid))
      contract.Publishes(*entry, *grid);
}

void unsatzonmodellklasse::EnsureColumnParameters() {
  if (!columnParameters_.empty() || SoilTable == nullptr)
    return;
  columnParameters_.resize(SoilTable->Count() + 1);
  for (std::size_t i = 1; i <= SoilTable->Count(); ++i)
    if ((*SoilTable)[i].LayerCount >= 1)
      columnParameters_[i] = std::make_unique<SoilColumnParameters>((*SoilTable)[i]);
}

ColumnSolverThread::ColumnSolverThread(int maxLayers, int landuseLayers, bool heat, int tracerCount,
                                       bool dump)
    : work(maxLayers, landuseLayers) {
  if (heat)
    this->heat.emplace(maxLayers);
  if (tracerCount > 0)
    tracers.emplace(tracerCount, maxLayers);
  if (dump) {
    snapshot.Resize(maxLayers, landuseLayers);
    landuseCodes.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
    transpiration.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
  }
}

CellDumpContext unsatzonmodellklasse::DumpBaseOfCall() const {
  CellDumpContext dumpBase;
  const ModelDate today = ActualDate();
  const int calls = std::max(1, SubstepCount);
  dumpBase.place.call = calls > 1 ? (std::max(1, CallOfStep) - 1) % calls + 1 : 0;
  dumpBase.place.year = today.Year;
  dumpBase.place.month = today.Month;
  dumpBase.place.day = today.Day;
  dumpBase.place.hour = today.Hour;
  dumpBase.stepDate = {static_cast<int>(today.Hour), static_cast<int>(today.Day),
                       static_cast<int>(today.Month), static_cast<int>(today.Year)};
  dumpBase.maxLayers = MaxSoilLayers;
  dumpBase.landuseLayers = LanduseLayerCount;
  dumpBase.options = DumpOptions{CloseAfterDump, RepairAfterDump};
  return dumpBase;
}

ColumnStepSettings unsatzonmodellklasse::ColumnSettingsOfCall() const {
  ColumnStepSettings settings;
  settings.methode = Config.methode;
  settings.dParameterMinStep = Config.dParameterMinStep;
  settings.substeps = std::max(1, SubstepCount);
  settings.intervalMinutes = TimeStep;
  settings.maxError = Config.Tuning.max_error;
  // A real bound: 1e10 iterations means "until converged".
  settings.maxIterations = LoopBound<int>(Config.Tuning.max_iterations);
  settings.ksatClay = Config.ksat_clay;
  settings.reducedKsat = Config.ReducedKsat;
  settings.cellSize = CellSize;
  settings.noData = NoData;
  settings.siltingUpIsStorage = Links.SiltingUpIsStorage != 0;
  settings.lakeFlowControl = LakeFlowControl;
  settings.groundwaterCoupled = GroundwaterCoupling != 0;
  settings.surfaceInteraction = Config.surface_interaction;
  settings.externalTable = ExternalGWTableApplied;
  return settings;
}

void unsatzonmodellklasse::PrepareSolverCall(ColumnSolverCall &call) {
  EnsureColumnParameters();
  PrepareHeat();
  call.heatRuns = HeatRuns();
  call.heatSettings = &heat_.Settings();
  call.dump = DumpMode;
  const int threads = std::max(1, omp_get_max_threads());
  call.threads.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t)
    call.threads.emplace_back(MaxSoilLayers, LanduseLayerCount, call.heatRuns, TracerCount,
                              DumpMode);
  // A floating-point report names the thread's cell.
  for (ColumnSolverThread &t : call.threads)
    if (t.tracers)
      t.tracers->report = [this, &t](int layer, int tracer, double top, double bottom,
                                     double interflow, double baseflow, double exfiltration) {
        ReportFPE(static_cast<int>(t.row), static_cast<int>(t.column), layer, tracer, top, bottom,
                  interflow, baseflow, exfiltration);
      };

  if (DumpMode)
    call.dumpBase = DumpBaseOfCall();
  call.settings = ColumnSettingsOfCall();
  call.date = ActualDate();
  call.reports = MPIRank == 0;
  call.coupledRivers = GroundwaterCoupling != 0 && river_.HasRiverBeds();
}

void unsatzonmodellklasse::SolveCell(long r, long c, ColumnSolverCall &call,
                                     ColumnSolverThread &thread, ColumnSolverCell &cell) {
  ReportLog report(call.date, *Log, call.errors, call.reportMutex);
  report.SetCell(r, c);
  std::optional<CellDumper> dumper;
  if (call.dump)
    dumper.emplace(cell.dump, thread.snapshot, *Log, call.errors);
  ColumnStep(SoilTableHydraulics(*cell.soil), *cell.geometry, call.settings, cell.in, cell.state,
             cell.stacks, thread.work, call.reports ? &report : nullptr,
             call.heatRuns ? &cell.heat : nullptr, cell.tracers, dumper ? &*dumper : nullptr);
}

void unsatzonmodellklasse::SolveRows() {
  ColumnSolverCall call;
  PrepareSolverCall(call);
  ParallelErrors &errors = call.errors;
  const bool riverTakers = RiverCellsTakeWater();
  if (riverTakers)
    CheckRiverLinks();

  // Each cell: its values from the grids, the column, its results to the grids.
  auto solveCell = [&](long r, long c, std::size_t thread, RiverRecordBook *riverBook) {
    ColumnSolverThread &own = call.threads[thread];
    if (GlacierFraction(r, c) >= 1.0) {
      ScatterGlacierCell(r, c, own);
      return;
    }
    ColumnSolverCell cell;
    if (!GatherCell(r, c, call, own, riverBook, cell))
      return;
    SolveCell(r, c, call, own, cell);
    ScatterCell(r, c, call, cell, own);
  };

  // Cells that may take river water wait for the loop: a river gives no more
  // than it carries, to its cells in row and column order.
  const CellIteration cells = SolverCells();
  const auto solveStrip = [&] {
    try {
      // The rows differ much in work (iterations per column): each goes to
      // the next free thread.
      cells.ForEachCell(
          [&](long r, long c) {
            if (!riverTakers || !MayTakeRiverWater(r, c))
              solveCell(r, c, static_cast<std::size_t>(omp_get_thread_num()), nullptr);
          },
          CellIteration::Rows::ToTheNextFreeThread);
    } catch (int code) {
      errors.ThrowIfAny(*Log); // the report log's entry, logged once
      throw;
    }
  };
  // The stop after a dump comes from the process of the misbehaving cell
  // alone: in dump mode (the same on every process) the processes agree on
  // it, so that all end the run in order with every output written.
  if (DumpMode)
    ThrowIfAnyFailed(*Log, CaptureExitCode(solveStrip));
  else
    solveStrip();
  // surface_interaction 2 runs on one process only (the configuration
  // refuses it with more), so this order is the raster's.
  if (riverTakers) {
    try {
      for (long r = cells.FirstRow(); r <= cells.LastRow(); ++r) {
        const RowColumnRange range = cells.Columns(r);
        for (long c = range.first; c <= range.last; ++c) {
          if (!cells.IsComputed(r, c) || !MayTakeRiverWater(r, c))
            continue;
          RiverRecordBook book(RiverRecordOf(r, c));
          solveCell(r, c, 0, &book);
        }
      }
    } catch (int code) {
      errors.ThrowIfAny(*Log); // the report log's entry, logged once
      throw;
    }
  }

  IterationsOfLastCall = 0;
  for (const ColumnSolverThread &thread : call.threads)
    IterationsOfLastCall += thread.work.iterations;
  SoilWaterGrids &g = Grids;

  // Every cell of the strip hands its surface flux to the grid beside the
  // stack (also registered as "q_downext"): a copy, rows on the threads.
#pragma omp parallel for schedule(static)
  for (long r = FirstRow; r <= LastRow; ++r) {
    const RowColumnRange range = RowRanges != nullptr
                                     ? (*RowRanges)[static_cast<std::size_t>(r)]
                                     : RowColumnRange{1, static_cast<std::int32_t>(NCols)};
    for (long c = range.first; c <= range.last; ++c) {
      g.QDown.Plane[r][c] = g.QDown.Levels[r][c][0];
    }
  }
}

void unsatzonmodellklasse::CopyMasterHRUStates() {
  if (SpinUpSwitch == 0)
    return;
  SoilWaterGrids &g = Grids;
  std::vector<Grid *> grids;
  // A grid left unheld (nothing reads it) takes no copies.
  auto add = [&](Grid *grid) {
    if (grid != nullptr && grid->Allocated() && !HoldsNoCell(*grid))
      grids.push_back(grid);
  };
  for (Grid *grid : {&g.Ponding.Values,
                     &g.DrainageLevel.Values,
                     &g.IrrigationAmounts.Values,
                     &g.MaxPumping.Values,
                     &g.ThawDepth.Values,
                     &g.FrozenSoilInGroundwater.Values,
                     &g.GroundwaterDistance.Values,
                     &g.GroundwaterLevel.Values,
                     &g.Baseflow.Values,
                     &g.DrainageFlow.Values,
                     &g.DirectFlow.Values,
                     &g.Interflow.Values,
                     &g.MacroporeInfiltration.Values,
                     &g.GroundwaterRecharge.Values,
                     &g.Percolation.Values,
                     &g.CapillarUprise.Values,
                     &g.InfiltrationExcess.Values,
                     &g.TotalInfiltration.Values,
                     &g.ThetaInGwLevel.Values,
                     &g.SB1.Values,
                     &g.SB2.Values,
                     &g.Root.Values,
                     &g.NumberOfSubsteps.Values,
                     &g.RiverInfiltration.Values,
                     &g.RiverExfiltration.Values})
    add(grid);
  add(Links.Etr2Etp);
  add(Links.WaterInput);
  add(Links.RealEvaporation);
  for (Grid *grid : Links.RealTranspiration)
    add(grid);
  if (Links.PermafrostThawDepth != nullptr)
    add(const_cast<Grid *>(Links.PermafrostThawDepth));
  if (Links.SiltingUp != nullptr)
    add(const_cast<Grid *>(Links.SiltingUp));
  const CellIteration cells = SolverCells();
  cells.CopyMasterResults(grids);
  std::vector<Stack *> stacks{&g.Theta.Levels, &g.GeodeticHeads.Levels, &g.HydraulicHeads.Levels,
                              &g.QDown.Levels};
  if (g.SoilTemperature.Levels.Allocated())
    stacks.push_back(&g.SoilTemperature.Levels);
  cells.CopyMasterResults(stacks);
}

} // namespace tavro
