// The grid output engine: accumulation on own cells, due moments, names and
// writing.
#include "module/output/grid_output.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/decomposition_grids.h"
#include "module/modelobject.h"
#include "module/modelobject_file_context.h"
#include "raster/files/distributed_grid_writer.h"
#include "raster/output/banded_grid_output.h"
#include "raster/output/grid_output_names.h"
#include "raster/output/period_aggregates.h"
#include "raster/parallel/mpi_decomposition.h"

#include <string>

namespace tavro {
namespace {

bool IsOutputIndex(int index) { return index >= 1 && index < GridRegistry::EntryCount; }

OwnCells OwnCellsOf(const modelobject &object, const GridEntry &entry) {
  OwnCells cells;
  cells.FirstRow = entry.FirstRow;
  cells.LastRow = entry.LastRow;
  cells.NCols = object.NCols;
  cells.NoData = object.NoData;
  cells.RowRanges = object.RowRanges;
  // The zone grid masks what the output writes for whichever object writes:
  // no read of the module's, so the probe declares nothing.
  const GridEntry *zone = object.ProbesRegistrySlot(catalogue::kZoneGrid.Name);
  cells.Zone = zone != nullptr ? zone->Data : nullptr;
  cells.Regions = object.MPIRegions;
  cells.Rank = object.MPIRank;
  return cells;
}

// Once the raster is divided every file holds the owners' cells, as a
// gathered copy would, also with one process, so that no file depends on the
// process count (nodata wherever no process owns a cell). Before the division a
// single process writes its grid as it is.
bool WritesGatheredCopy(const modelobject &object) {
  return object.MPIProcessCount > 1 || object.Halo.Decomposition != nullptr;
}

enum class GridWriter { Whole, Strip };

void WriteOutputGrid(modelobject &object, const std::string &name, Grid &grid, GridWriter writer) {
  const bool keepRanges = writer == GridWriter::Strip;
  if (!WritesGatheredCopy(object)) {
    if (keepRanges)
      object.WriteStripGrid(name, grid, object.WriteAsciiGrids, object.WriteDoubleGrids);
    else
      object.WriteGrid(name, grid, object.WriteAsciiGrids, object.WriteDoubleGrids);
    return;
  }
  // Every process writes its own cells, unless some process does not hold
  // the data of its strip rows: then rank 0 writes the rows as they arrive.
  if (WriteDistributedGrid(FileContextOf(object), name, grid, keepRanges, object.WriteAsciiGrids,
                           object.WriteDoubleGrids))
    return;
  WriteGridInBands(object.StripDecomposition(), FileContextOf(object), name, grid, keepRanges,
                   object.WriteAsciiGrids, object.WriteDoubleGrids);
}

OutputMoments MomentsOf(const modelobject &object) {
  return MomentsOf(object.ActualDate(), object.HoursToIntervalEnd, object.DaysPerMonth,
                   object.EndDateCode);
}

// A phenology grid of the vegetation period; fatal (33) when it is not
// registered or holds no data.
Grid *PhenologyGrid(modelobject &object, const std::string &identifier) {
  Grid *grid = object.Declare().ReadsRegistrySlot(identifier)->Data;
  if (grid == nullptr)
    ThrowFatal(*object.Log, GridRegistry::NotFoundExitCode,
               Concat("grid ", identifier, " is registered without data, but ", object.ModuleName,
                      " needs it for a vegetation-period output"));
  return grid;
}

// sample: the step's grid joins the period's sum (a call of WriteDueGridOutput
// takes no sample, but writes and restarts the period on its days).
void VegetationPeriodOutput(modelobject &object, GridEntry &entry, const OwnCells &cells,
                            bool accumulateOnly, bool sample) {
  if (entry.VegetationStartGrid == nullptr || entry.VegetationStopGrid == nullptr ||
      entry.VegetationDurationGrid == nullptr) {
    const std::string layer = VegetationLayerSuffix(entry.outname);
    entry.VegetationStartGrid =
        PhenologyGrid(object, std::string(catalogue::kVegetationStart.Name) + layer);
    entry.VegetationStopGrid =
        PhenologyGrid(object, std::string(catalogue::kVegetationStop.Name) + layer);
    entry.VegetationDurationGrid =
        PhenologyGrid(object, std::string(catalogue::kVegetationDuration.Name) + layer);
  }
  Grid &sum = *entry.VegetationPeriodGrid;
  // A period that begins with this step counts this step, as its duration
  // does (the land-use update restarts the duration on the reset day before
  // counting the step): the sum restarts before the step's value is added,
  // so that the mean is taken over the steps the duration counts. A period
  // that ends with this step as well is written first, this step included,
  // and the sum restarts after it: the next period begins with the next step.
  // The duration does the same on that day (the land-use update counts the
  // step to the period written and restarts with the next step), so the
  // mean written divides by the ended period's steps.
  const bool endsToo = entry.VegetationPeriodEnded == 1;
  if (entry.VegetationPeriodBegins == 1 && !endsToo) {
    ResetOwnCells(cells, sum, 0.0, true);
    entry.VegetationPeriodBegins = 0;
  }
  if (sample)
    AddToVegetationPeriod(cells, *entry.Data, *entry.VegetationStartGrid, *entry.VegetationStopGrid,
                          sum);
  if (accumulateOnly || !endsToo)
    return;
  entry.VegetationPeriodEnded = 0;
  const bool mean = entry.VegetationPeriod == 2;
  if (mean)
    DivideByDuration(cells, sum, *entry.VegetationDurationGrid);
  WriteOutputGrid(object,
                  VegetationPeriodName(entry.VegetationPeriodFileName, object.ActualYear, mean),
                  sum, GridWriter::Strip);
  if (entry.VegetationPeriodBegins == 1) {
    ResetOwnCells(cells, sum, 0.0, true);
    entry.VegetationPeriodBegins = 0;
  }
}

void OwnGridOutput(modelobject &object, GridEntry &entry, const OutputMoments &moments,
                   bool accumulateOnly) {
  const int kind = entry.OutputKind;
  if (GridOutputDue(kind, moments)) {
    DateStampState stamp{entry.StampDate, entry.StampCount};
    const std::string name = GridOutputName(kind, entry.outname, object.ActualDate(), stamp);
    entry.StampDate = stamp.Date;
    entry.StampCount = stamp.Count;
    WriteOutputGrid(object, name, *entry.Data, GridWriter::Whole);
  }
  // The last state also under the plain name, for kinds whose names change
  // (by the step's last call).
  if (moments.EndOfRun && !accumulateOnly && (IsDateStampedKind(kind) || kind == 8))
    WriteOutputGrid(object, entry.outname, *entry.Data, GridWriter::Whole);
}

void MinMaxOutput(modelobject &object, GridEntry &entry) {
  if (entry.WriteMinimum != 0 && entry.Minimum != nullptr)
    WriteOutputGrid(object, MinimumName(entry.MinimumFileName), *entry.Minimum, GridWriter::Strip);
  if (entry.WriteMaximum != 0 && entry.Maximum != nullptr)
    WriteOutputGrid(object, MaximumName(entry.MaximumFileName), *entry.Maximum, GridWriter::Strip);
}

void PeriodAggregateOutput(modelobject &object, GridEntry &entry, const OwnCells &cells) {
  Grid &aggregate = *entry.Aggregate;
  if (IsMeanAggregate(entry.PeriodAggregate))
    DivideOwnCells(cells, aggregate, entry.AggregateCount);
  WriteOutputGrid(
      object,
      PeriodAggregateName(entry.AggregateFileName, entry.PeriodAggregate, object.ActualDate()),
      aggregate, GridWriter::Strip);
  entry.AggregateCount = 0.0;
  ResetOwnCells(cells, aggregate, 0.0, false);
}

// The step's output of an entry; sample: the step's grid joins the period
// aggregates, minimum, maximum and vegetation-period sum (WriteGridOutput),
// or not (WriteDueGridOutput).
void EndOfStepOutput(modelobject &object, int index, bool accumulateOnly, bool sample) {
  if (!IsOutputIndex(index) || object.Registry == nullptr)
    return;
  GridEntry &entry = (*object.Registry)[index];
  const bool minMax = entry.WriteMinimum != 0 || entry.WriteMaximum != 0;
  const bool anything =
      entry.OutputKind != 0 || entry.PeriodAggregate != 0 || minMax || entry.VegetationPeriod != 0;
  if (!anything || entry.Data == nullptr)
    return;

  LinkDecompositionGrids(object);
  const OwnCells cells = OwnCellsOf(object, entry);
  const OutputMoments moments = MomentsOf(object);
  if (sample) {
    entry.AggregateCount += 1.0;
    // A stack's period aggregates, minimum and maximum follow its level 1.
    if (entry.StackData != nullptr && (entry.PeriodAggregate != 0 || minMax))
      CopyStackLevel(cells, *entry.StackData, 1, *entry.Data);
    if (entry.PeriodAggregate != 0 && entry.Aggregate != nullptr)
      AddToAggregate(cells, *entry.Data, *entry.Aggregate);
    if (minMax) {
      UpdateMinMax(cells, *entry.Data, entry.Minimum.get(), entry.Maximum.get(),
                   entry.MinMaxStarted != 0);
      entry.MinMaxStarted = 1;
    }
  }
  if (entry.VegetationPeriod != 0 && entry.VegetationPeriodGrid != nullptr)
    VegetationPeriodOutput(object, entry, cells, accumulateOnly, sample);

  // The output kind of a stack entry is the stack's (WriteStackOutput): its
  // level grid under the stack's name would clash with the stack files.
  if (entry.StackData == nullptr)
    OwnGridOutput(object, entry, moments, accumulateOnly);
  if (accumulateOnly)
    return;
  // Extremes and aggregates of no sample are no values: a grid sampled only
  // in some steps writes none for a run or period without a sample.
  if (minMax && moments.EndOfRun && entry.MinMaxStarted != 0)
    MinMaxOutput(object, entry);
  if (entry.PeriodAggregate != 0 && entry.Aggregate != nullptr && entry.AggregateCount > 0.0 &&
      PeriodComplete(entry.PeriodAggregate, moments))
    PeriodAggregateOutput(object, entry, cells);
}

} // namespace

void WriteOutputGrid(modelobject &object, const std::string &name, Grid &grid) {
  WriteOutputGrid(object, name, grid, GridWriter::Whole);
}

void WriteOutputStack(modelobject &object, const std::string &name, Stack &stack, int levels) {
  if (!object.WriteAsciiGrids) {
    // Binary stacks are written by every process for its own cells (MPI-IO).
    object.WriteStack(name, stack, levels, false, object.WriteDoubleGrids);
    return;
  }
  if (!WritesGatheredCopy(object)) {
    object.WriteStack(name, stack, levels, true, object.WriteDoubleGrids);
    return;
  }
  if (WriteDistributedAsciiStack(FileContextOf(object), name, stack, levels))
    return;
  WriteAsciiStackInBands(object.StripDecomposition(), FileContextOf(object), name, stack, levels);
}

void WriteGridOutput(modelobject &object, int index, bool accumulateOnly) {
  EndOfStepOutput(object, index, accumulateOnly, true);
}

void WriteDueGridOutput(modelobject &object, int index) {
  EndOfStepOutput(object, index, false, false);
}

void WriteStackOutput(modelobject &object, int index, int ownWriteCode) {
  if (!IsOutputIndex(index) || object.Registry == nullptr)
    return;
  GridEntry &entry = (*object.Registry)[index];
  if ((entry.OutputKind == 0 && entry.PeriodAggregate == 0) || entry.StackData == nullptr)
    return;

  LinkDecompositionGrids(object);
  const OutputMoments moments = MomentsOf(object);
  bool plainNameWritten = false;
  if (StackOutputDue(entry.OutputKind, moments)) {
    DateStampState stamp{entry.StampDate, entry.StampCount};
    const std::string name =
        StackOutputName(entry.OutputKind, entry.FileName, object.ActualDate(), stamp);
    entry.StampDate = stamp.Date;
    entry.StampCount = stamp.Count;
    WriteOutputStack(object, name, *entry.StackData, entry.Levels);
    plainNameWritten = name == entry.FileName;
  }
  // The last state under the plain name, unless this step has just written it.
  const bool ownCodeWritesPlain = ownWriteCode == 1 || ownWriteCode == 3 || ownWriteCode == 4;
  if (moments.EndOfRun && !ownCodeWritesPlain && !plainNameWritten)
    WriteOutputStack(object, entry.FileName, *entry.StackData, entry.Levels);
}

void WriteImmediateOutput(modelobject &object, int index) {
  if (!IsOutputIndex(index) || object.Registry == nullptr)
    return;
  GridEntry &entry = (*object.Registry)[index];
  if (entry.OutputKind != 8 || entry.Data == nullptr)
    return;
  LinkDecompositionGrids(object);
  WriteOutputGrid(object, entry.outname + ".filled", *entry.Data, GridWriter::Whole);
}

} // namespace tavro
