// Soil-water module: what frames the column step. The begin of a step
// (progress line, zone move, statistics reset), the pumping limit for
// irrigation, the control-point records and their writer, the flush of every
// buffer, and the end of the run (state section, control-point and summary
// lines, releases).
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/progress_line.h"
#include "kernel/system_reason.h"
#include "kernel/written_file.h"
#include "module/output/module_statistic.h"
#include "raster/parallel/interrupts_deferred.h"
#include "raster/parallel/zone_reduction.h"
#include "soil/column/initial_soil_state.h"
#include "tables/soil_class.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <mutex>
#include <span>

namespace tavro {
namespace {

// Appends one record (the date and values 0..ValueCount-1, missing ones 0) to
// the buffer of a file; a full buffer takes nothing (it is written out after
// the step's statistics, before it can fill).
void AppendRecord(std::vector<ControlPointBuffer> &buffers, ControlPointFile file,
                  const ModelDate &date, std::span<const double> values) {
  // Each buffer whose File matches gets the record. If no buffer has that file, the record is
  // dropped without notice.
  for (ControlPointBuffer &b : buffers)
    if (b.File == file)
      AppendControlPointRecord(b, date.Year, date.Month, date.Day, date.Hour, values.data(),
                               values.size());
}

} // namespace

// --- Begin of a step --------------------------------------------------------------

void unsatzonmodellklasse::BeginTimeStep(long hour, long day, long month, long year) {
  // With FlowControl at 0 the step is skipped whole: no date is set, the ponds are not cleared,
  // the zones do not move and the statistics are not reset.
  if (FlowControl == 0)
    return;
  SetActualStep(hour, day, month, year);
  // The calls within the new step are counted again from 0.
  CallOfStep = 0;
  // The ponds' terms add up over the calls of the step.
  for (SoilGrid *pond : {&Grids.PondEvaporation, &Grids.PondExchange, &Grids.PondOverflow})
    if (pond->Index != 0)
      ResetOwnGrid(pond->Values, 0.0);
  // Tracers already linked are skipped, so this only retries the ones whose surface-water grid was
  // not yet found.
  LinkSurfaceWaterTracers();
  InitialiseSoilTemperatures();
  // The shared log is locked so that the progress line of one process is not interleaved with
  // other entries.
  if (ProgressLineDue(HourDivisor, hour, HoursToIntervalEnd)) {
    std::lock_guard lock(Log->Mutex());
    *Log << std::setw(20) << ModuleName << " " << day << "." << month << "." << year << " " << hour
         << ". h "
         << "(time of meteo data)" << ProcessTag << "[end-entry]";
  }
  // Both zone sets move before the statistics are reset, so the new step starts from fresh sums.
  ZonesQD.Move();
  ZonesQI.Move();
  ResetStatisticsStep();
}

// Every table pointer is checked for null first, so tables that were never created are passed
// over. Tracer tables are reset only where a tracer has statistics.
void unsatzonmodellklasse::ResetStatisticsStep() {
  auto reset = [](ModuleStatistic *table) {
    if (table != nullptr)
      (*table)->ResetStep();
  };
  using S = SoilStatistic;
  for (const S which : {S::GWSTAND, S::GWN, S::MACRO})
    reset(Table(which));
  reset(SubstepsTable.get());
  for (const S which : {S::INFILT, S::SB_1, S::SB_2})
    reset(Table(which));
  reset(GlacierResizeTable.get());
  for (const S which :
       {S::ROOT, S::INFEX, S::QD, S::QI, S::QB, S::GWIN, S::GWEX, S::Qg, S::QDRAIN, S::POND})
    reset(Table(which));
  for (TracerRecord &record : TracerRecords)
    if (record.Statistics)
      record.Statistics->ResetStep();
  // The thaw-depth table is reset when HeatTransferActive is 1 or more. The flush below also asks
  // for HeatTransferMethod above 0.
  if (Config.Heat.HeatTransferActive >= 1)
    reset(ThawDepthTable.get());
}

// --- Pumping limit --------------------------------------------------------------------

void unsatzonmodellklasse::ComputeMaxPumping() {
  // Nothing is computed without flow, without an irrigation table or without an allocated pumping
  // grid; the grid then keeps its old values.
  if (FlowControl == 0 || IrrigationTable == nullptr || !Grids.MaxPumping.Values.Allocated())
    return;
  Grid &pumping = Grids.MaxPumping.Values;
  for (long r = FirstRow; r <= LastRow; ++r) {
    // Without per-row ranges every column from 1 to NCols is visited.
    const RowColumnRange range = RowRanges != nullptr
                                     ? (*RowRanges)[static_cast<std::size_t>(r)]
                                     : RowColumnRange{1, static_cast<std::int32_t>(NCols)};
    for (long c = range.first; c <= range.last; ++c) {
      const soil_class *soil = SoilOf(r, c);
      // Cells that are invalid, held by another process or lack a soil class get NoData.
      if (!IsValid(r, c) || !IsOwn(r, c) || soil == nullptr) {
        pumping[r][c] = NoData;
        continue;
      }
      // The drainable pore space from the groundwater layer down to the
      // layer above the deepest one.
      double room = 0.0;
      // The level is truncated to a layer index. For example, 2.7 gives 2, and with LayerCount 5
      // the loop adds layers 2, 3 and 4. A level of 0 or below starts at layer 1. A level at or
      // past LayerCount adds nothing, leaving 0.
      const int first = static_cast<int>(Grids.GroundwaterLevel.Values[r][c]);
      for (int k = std::max(first, 1); k < soil->LayerCount; ++k) {
        const auto at = static_cast<std::size_t>(k);
        // Each layer adds 1000 × thickness × (saturated minus field-capacity content). For
        // example, 0.2 × (0.45 − 0.30) × 1000 gives 30.
        room += 1000.0 * soil->thickness[at] *
                (soil->theta_sat[at] - soil->GetTheta(k, kFieldCapacitySuction));
      }
      pumping[r][c] = room;
    }
  }
}

// --- Control point -----------------------------------------------------------------------

void unsatzonmodellklasse::RecordControlPoint() {
  // Without a control point no record is taken, for the soil or for the tracers.
  if (!HasControlPoint)
    return;
  const long r = Config.control_row;
  const long c = Config.control_column;
  const int n = MaxSoilLayers;
  const ModelDate date = ActualDate();
  const auto column = [&](const Stack &stack) {
    // Each record takes n + 1 values, from level 0 up to MaxSoilLayers.
    return std::span<const double>(stack[r][c], static_cast<std::size_t>(n) + 1);
  };
  auto append = [&](ControlPointFile which, const Stack &stack) {
    AppendRecord(ControlPointBuffers, which, date, column(stack));
  };
  append(ControlPointFile::Qbottom, Grids.QDown.Levels);
  append(ControlPointFile::Theta, Grids.Theta.Levels);
  append(ControlPointFile::Hhyd, Grids.HydraulicHeads.Levels);
  // Temperature is recorded only when heat transfer is active, its method is above 0 and the stack
  // exists.
  if (Config.Heat.HeatTransferActive > 0 && Config.Heat.HeatTransferMethod > 0 &&
      Grids.SoilTemperature.Levels.Allocated())
    append(ControlPointFile::Temperature, Grids.SoilTemperature.Levels);
  AppendTracerPointRecords(date);
  // Full buffers are written out (the hydraulic heads too, whose records
  // would otherwise be lost once their buffer is full).
  for (const ControlPointFile which :
       {ControlPointFile::Qbottom, ControlPointFile::Theta, ControlPointFile::Hhyd,
        ControlPointFile::Temperature, ControlPointFile::Otherdata, ControlPointFile::EtrDetail,
        ControlPointFile::Interflow})
    for (ControlPointBuffer &b : ControlPointBuffers)
      if (b.File == which && b.Count >= b.Capacity)
        WritePointRecords(b, b.FirstWritten(), b.ValueCount - 1);
  for (SoilTracerGrids &s : SoilTracers)
    if (s.point && s.point->Count >= s.point->Capacity)
      WritePointRecords(*s.point, 1, MaxSoilLayers);
}

void unsatzonmodellklasse::RecordControlCellDetails(
    std::span<const double> evaporationAndTranspiration, std::span<const double> interflow,
    double infiltration) {
  // Without a control point the details are ignored, including the spans passed in.
  if (!HasControlPoint)
    return;
  const long r = Config.control_row;
  const long c = Config.control_column;
  const ModelDate date = ActualDate();
  AppendRecord(ControlPointBuffers, ControlPointFile::EtrDetail, date, evaporationAndTranspiration);
  AppendRecord(ControlPointBuffers, ControlPointFile::Interflow, date, interflow);
  auto at = [&](const Grid *grid) {
    // Gives NoData when the grid is missing, unallocated or has no row r on this process.
    return grid != nullptr && grid->Allocated() && grid->HasRow(r) ? (*grid)[r][c] : NoData;
  };
  const SoilWaterGrids &g = Grids;
  // A grid left unheld: the value it would hold at the control cell.
  const auto kept = [&](const SoilGrid &grid, double value) {
    return grid.Computed ? at(&grid.Values) : value;
  };
  const ControlCellDiagnostics &d = ControlDiagnostics;
  // The other values start at index 1, after this placeholder. There are 19 entries in all, before
  // the land-use values.
  const double first[] = {0.0, // value 0 unused
                          at(&g.DirectFlow.Values),
                          at(&g.Interflow.Values),
                          at(&g.Baseflow.Values),
                          infiltration,
                          at(&g.RiverInfiltration.Values),
                          at(&g.RiverExfiltration.Values),
                          at(&g.GroundwaterRecharge.Values),
                          kept(g.CapillarUprise, d.CapillaryRise),
                          kept(g.Percolation, d.Percolation),
                          kept(g.MacroporeInfiltration, d.Macropore),
                          kept(g.DrainageFlow, d.Drainage),
                          at(&g.Ponding.Values),
                          kept(g.InfiltrationExcess, d.InfiltrationExcess),
                          at(&g.GroundwaterDistance.Values),
                          at(&g.GroundwaterLevel.Values),
                          kept(g.Root, d.Root),
                          at(Links.Albedo),
                          at(Links.SurfaceEvaporationResistance)};
  // The member vector is overwritten on each call.
  std::vector<double> &values = otherData_;
  values.assign(std::begin(first), std::end(first));
  // Each land-use layer adds six values. With 2 layers a record holds 19 + 12 = 31 values.
  for (int l = 1; l <= LanduseLayerCount; ++l) {
    const LanduseLayerLinks &layer = Links.Layers[static_cast<std::size_t>(l)];
    for (const Grid *grid : {layer.LeafAreaIndex, layer.VegetationCover, layer.CanopyResistance,
                             layer.InterceptionResistance, layer.RootDepth, layer.RoughnessLength})
      values.push_back(at(grid));
  }
  AppendRecord(ControlPointBuffers, ControlPointFile::Otherdata, date, values);
}

void unsatzonmodellklasse::WritePointRecords(ControlPointBuffer &buffer, int first, int last) {
  // An empty buffer opens no file and writes no log entry.
  if (buffer.Count == 0)
    return;
  if (last == 0)
    last = MaxSoilLayers;
  // Kept for the whole write, up to the return or a throw below.
  const InterruptsDeferred deferred;
  Log->Entry(Concat("write ", buffer.FileName, DiagnosticsLog::EndToken));
  // The file is opened for appending, so each write adds rows after the earlier ones. A failed
  // open ends the run.
  std::FILE *file = OpenOutputFile(*Log, buffer.FileName, "a");
  if (file == nullptr)
    ThrowFatal(*Log, PointFileExitCode, "\nerror opening file " + buffer.FileName);
  const auto width = static_cast<std::size_t>(buffer.ValueCount);
  for (std::size_t i = 0; i < buffer.Count; ++i) {
    // Each record holds four date fields, in the order year, month, day, hour, as
    // AppendControlPointRecord received them.
    const std::int64_t *date = &buffer.Dates[4 * i];
    std::fprintf(file, "%ld\t%ld\t%ld\t%ld", static_cast<long>(date[0]), static_cast<long>(date[1]),
                 static_cast<long>(date[2]), static_cast<long>(date[3]));
    const double *values = &buffer.Values[width * i];
    // Indices at or past the record width are cut off. For example, with width 8, first 1 and last
    // 10, values 1 to 7 are written.
    for (int v = first; v <= last && static_cast<std::size_t>(v) < width; ++v)
      std::fprintf(file, "\t%g", values[v]);
    std::fputs("\n", file);
  }
  // Rows that do not reach the file (a full disk, a FIFO whose reader has
  // gone) end the run, naming the file.
  if (const int reason = FinishWriting(file); reason != 0)
    ThrowFatal(*Log, PointFileExitCode,
               WithSystemReason("\nerror writing file " + buffer.FileName, reason));
  // The logged byte count is (MaxSoilLayers × 8 + 32) × Count. For example, 6 layers and 100
  // records give 8000.
  Log->Entry(Concat("(", static_cast<long long>((MaxSoilLayers * 8 + 32) * buffer.Count), " of ",
                    2097152, " buffer-bytes)", DiagnosticsLog::EndToken));
  // Count is zeroed only after the rows are written and closed, so the buffer refills from its
  // start.
  buffer.Count = 0;
}

// Unlike the per-step check, every buffer is written here whether full or not. Empty ones return
// at once.
void unsatzonmodellklasse::FlushControlPointBuffers() {
  if (!HasControlPoint)
    return;
  for (const ControlPointFile which :
       {ControlPointFile::Qbottom, ControlPointFile::Theta, ControlPointFile::Hhyd,
        ControlPointFile::Otherdata, ControlPointFile::EtrDetail, ControlPointFile::Interflow,
        ControlPointFile::Temperature})
    for (ControlPointBuffer &b : ControlPointBuffers) {
      if (b.File != which)
        continue;
      WritePointRecords(b, b.FirstWritten(), b.ValueCount - 1);
    }
  for (SoilTracerGrids &s : SoilTracers)
    if (s.point)
      WritePointRecords(*s.point, 1, MaxSoilLayers);
}

// --- Flush -----------------------------------------------------------------------------

void unsatzonmodellklasse::FlushStatistics() {
  if (FlowControl == 0)
    return;
  // The control-point buffers are written before the statistics tables are flushed.
  FlushControlPointBuffers();
  auto flush = [](ModuleStatistic *table) {
    if (table != nullptr)
      (*table)->FlushBuffer();
  };
  using S = SoilStatistic;
  for (const S which : {S::QD, S::QI, S::QB, S::GWIN, S::GWEX, S::Qg, S::SB_1, S::SB_2})
    flush(Table(which));
  flush(GlacierResizeTable.get());
  for (const S which : {S::ROOT, S::GWSTAND, S::GWN, S::INFILT, S::MACRO})
    flush(Table(which));
  flush(SubstepsTable.get());
  for (const S which : {S::INFEX, S::POND, S::QDRAIN})
    flush(Table(which));
  // The thaw-depth table needs both an active heat transfer and a method above 0 to be flushed.
  if (Config.Heat.HeatTransferActive > 0 && Config.Heat.HeatTransferMethod > 0)
    flush(ThawDepthTable.get());
  FlushTracerStatistics();
}

// --- End of the run ------------------------------------------------------------------------

void unsatzonmodellklasse::WriteState(StateFileProgress &file) {
  WriteStateOnce([&] {
    // Storage is written only by a module that is on, set up (Initialized 1) and given a file
    // name.
    if (IsOn() && Initialized == 1 && !StorageFileName.empty())
      WriteStorage(StorageFileName, file.Started);
    // Once any module that is on has passed, Started stays true for the modules after it.
    file.Started = file.Started || IsOn();
  });
}

void unsatzonmodellklasse::ReportEndOfRun() {
  // The control cell's water comes to rank 0 with the sums, so that its line
  // joins the others in the one log file whatever the number of processes.
  const std::array<ExactZoneSums, 2> sums = SoilWaterSums();
  if (MPIRank != 0)
    return;
  std::string text;
  // Owner carries the holding rank plus one, so 0 means no process holds the control cell. For
  // example, rank 3 gives 4 and is printed as 3.
  const double owner = sums[1].RelCellSum.ToDouble();
  if (owner > 0.0) {
    // A line longer than 255 characters is cut off by snprintf.
    std::array<char, 256> line{};
    std::snprintf(line.data(), line.size(),
                  "(mpi_rank %d) soil water content (control point r=%d c=%d) at model-end: %lf "
                  "mm\n",
                  static_cast<int>(owner) - 1, Config.control_row, Config.control_column,
                  sums[1].sx.ToDouble());
    text += line.data();
  }
  // The mean lines take the count, sum and weight of sums[0] and the count of sums[1].
  text += MeanSoilWaterLines(sums[0].n.ToDouble(), sums[0].sx.ToDouble(),
                             sums[0].RelCellSum.ToDouble(), sums[1].n.ToDouble(), "model-end");
  // A log that cannot be opened costs only the report; the run goes on after a warning.
  if (!AppendToReportLog(*Log, "modell_0.log", text))
    Log->Entry(Concat("WARNING: log file modell_0.log could not be opened: the soil water at "
                      "model-end is not reported there",
                      DiagnosticsLog::EndToken));
}

} // namespace tavro
