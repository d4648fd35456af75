// Groundwater module: step output, the control-cell records and their file,
// the statistics flush and the groundwater part of "[lake_model]".
#include "lateral/groundwater_flow.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "lateral/groundwater_names.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/interrupts_deferred.h"

#include <cstdio>

namespace tavro {

// Writes nothing while the module is switched off. Otherwise it writes five state grids for each
// layer, then each tracer's concentration in that layer, and closes that layer's tracer statistics
// for the step.
void gwflowclass::WriteStepOutput(long hour, long day, long month, long year) {
  if (FlowControl == 0)
    return;
  SetActualStep(hour, day, month, year);
  // "baseflow" is the soil-water module's grid, which that module writes by
  // its writecode at the end of the step (with the values left here); a
  // second write would date-stamp a copy and count the step twice in the
  // period sums.
  for (int k = 1; k <= LayerCount(); ++k) {
    const GroundwaterLayerGrids &layer = Layer(k);
    // Previous-step and previous-iteration heads, transmissivities, leakage and the upper limit
    // are solver state and are never written as output.
    for (GroundwaterGridSlot slot : {kHead, kHeadOld, kFlowX, kFlowY, kBalance})
      WriteGridOutput(layer.Index[slot]);
    for (GroundwaterTracer &tracer : Tracers) {
      const std::size_t l = static_cast<std::size_t>(k - 1);
      WriteGridOutput(tracer.ConcentrationIndex[l]);
      // A layer can have no statistics table, so the null check is needed before ending the step.
      if (tracer.Statistics[l])
        tracer.Statistics[l]->EndOfStep(year, month, day, hour, 1);
    }
  }
}

// Empties the buffers that outlive a single step: each tracer's zonal statistics, and then any
// control-cell records still held.
void gwflowclass::FlushStatistics() {
  if (FlowControl == 0)
    return;
  for (GroundwaterTracer &tracer : Tracers)
    for (auto &table : tracer.Statistics)
      if (table)
        table->FlushBuffer();
  // A control row above zero means a control cell is configured. Processes that do not own the
  // cell hold no records, so WriteControlPointFluxes returns at once there.
  if (section_.controlRow > 0)
    WriteControlPointFluxes();
}

// Buffers one record per sub-step on the process that owns the control cell. A record is four date
// integers plus six values per layer. The flush at the end keeps ControlCount below
// ControlCapacity on entry, so the writes stay inside vectors sized for that capacity.
void gwflowclass::RecordControlPoint() {
  if (!OwnsControlCell || ControlCapacity == 0)
    return;
  const long r = section_.controlRow, c = section_.controlColumn;
  const std::size_t record = ControlCount++;
  std::int64_t *date = &ControlDates[4 * record];
  date[0] = ActualYear;
  date[1] = ActualMonth;
  date[2] = ActualDay;
  date[3] = ActualHour;
  // Example: with 2 layers a record holds 12 values, so record 3 starts at ControlValues[36] and
  // ControlDates[12].
  const std::size_t perRecord = 6 * static_cast<std::size_t>(LayerCount());
  double *values = &ControlValues[perRecord * record];
  for (int k = 1; k <= LayerCount(); ++k) {
    const Grid &h = Layer(k)[kHead];
    auto at = [&](long rn, long cn) {
      // A neighbour outside the raster is recorded as -8888 rather than read. For a control cell
      // in row 1, the north value is -8888.
      return rn < 1 || rn > NRows || cn < 1 || cn > NCols ? -8888.0 : h[rn][cn];
    };
    *values++ = h[r][c];
    *values++ = at(r - 1, c);
    *values++ = at(r, c + 1);
    *values++ = at(r + 1, c);
    *values++ = at(r, c - 1);
    *values++ = (*Baseflow)[r][c];
  }
  // A full buffer is appended to the file at once, which resets ControlCount before the next
  // sub-step records.
  if (ControlCount >= ControlCapacity)
    WriteControlPointFluxes();
}

// Appends each buffered record as one tab-separated line: year, month, day and hour, then the
// values in %g. The file is reopened in append mode on every flush.
void gwflowclass::WriteControlPointFluxes() {
  if (ControlCount == 0)
    return;
  const InterruptsDeferred deferred;
  std::FILE *file = OpenOutputFile(*Log, section_.controlPointFileName, "a");
  if (file == nullptr)
    ThrowFatal(*Log, ControlFileAppendExitCode,
               "error opening file " + section_.controlPointFileName);
  const std::size_t perRecord = 6 * static_cast<std::size_t>(LayerCount());
  for (std::size_t i = 0; i < ControlCount; ++i) {
    const std::int64_t *date = &ControlDates[4 * i];
    std::fprintf(file, "%ld\t%ld\t%ld\t%ld", static_cast<long>(date[0]), static_cast<long>(date[1]),
                 static_cast<long>(date[2]), static_cast<long>(date[3]));
    const double *v = &ControlValues[perRecord * i];
    for (std::size_t j = 0; j < perRecord; ++j)
      std::fprintf(file, "\t%g", v[j]);
    std::fputc('\n', file);
  }
  // The stream's error flag is read before fclose, because the stream cannot be queried once
  // closed. A failed write and a failed close both stop the run.
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    ThrowFatal(*Log, ControlFileAppendExitCode,
               "error opening file " + section_.controlPointFileName);
  Log->Entry(Concat("write ", section_.controlPointFileName, "(",
                    ControlRecordBytes(LayerCount()) * ControlCount, " of ", 2097152,
                    " buffer-bytes)", DiagnosticsLog::EndToken));
  // The count is reset only after the records reached the file, so the next record starts at the
  // front of both buffers.
  ControlCount = 0;
}

// Lake modelling is optional. Without a lake-code grid it logs that lakes are off and returns,
// leaving LakeFlowControl at 0.
void gwflowclass::ReadLakeParameters(const std::string &section) {
  const Grid *lakeCodes = Declare().ReadsIfPresent(catalogue::kLakeCodes);
  if (lakeCodes == nullptr) {
    Log->Entry(Concat("INFO: no LAKE-grid was found in ", ModuleName, "\n",
                      "Lake modelling is switched off for ", ModuleName, ".\n",
                      DiagnosticsLog::EndToken));
    return;
  }
  if (!OpenControlFile())
    ThrowFatal(*Log, OpenErrorExitCode, "error opening " + ControlFileName);
  // The guard closes the control file on every way out, including the early return below and
  // thrown fatal errors. It checks IsOpen first because the normal path closes the file itself
  // further down.
  struct CloseOnExit {
    gwflowclass &module;
    ~CloseOnExit() {
      if (module.ControlFile().IsOpen())
        module.CloseControlFile();
    }
  } closer{*this};
  FindControlKey(section, true);
  ReadControlValue(LakeFlowControl, "flow control parameter for ");
  // A spin-up run switches lakes off whatever the section says.
  if (SpinUpSwitch != 0)
    LakeFlowControl = 0;
  if (LakeFlowControl == 0)
    return;
  const std::string banner = "\n=======================================\n";
  // Lakes require pond use in the groundwater section, so the run stops here if pond_use is not 1.
  if (section_.pondUse != 1)
    ThrowFatal(*Log, LakeExitCode,
               Concat(banner, "!!!! ERROR !!!! \n\n", "Error in initialization method for ",
                      section, ".\n", "pond_use must be set in ", ModuleName, "\n",
                      "for using the ", section, "\n", banner));
  ReadControlValue(LakeInitMethod, "initialization method for ");
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseErrorExitCode,
               Concat("error closing ", ControlFileName, "after reading initialization method for ",
                      section));
  // The lake-code grid is linked only once the lake is switched on. The ponding-storage grid must
  // then also be present.
  LakeCodes = lakeCodes;
  LakePonding = Declare().ReadsIfPresent(catalogue::kPondingStorage);
  if (LakePonding == nullptr)
    ThrowFatal(*Log, NoPondGridExitCode,
               Concat(banner, "!!!! ERROR !!!! \n\n",
                      "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                      "\nboth grids must be present.", banner));
  // The initialisation method is checked only after both grids are linked. Any value other than 1
  // or 2 stops the run.
  if (LakeInitMethod != 1 && LakeInitMethod != 2)
    ThrowFatal(
        *Log, LakeExitCode,
        Concat(banner, "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", section,
               ".\n", "Lake initialization method (", LakeInitMethod, ") not valid.\n",
               "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
               "In either case, theta_soil will be set to saturation,\n",
               "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
               "will be set to 0.", banner));
}

} // namespace tavro
