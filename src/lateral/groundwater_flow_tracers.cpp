// Groundwater module: dissolved tracers in every layer: their grids and
// statistics tables, the decay per sub-step, the upwind mixing with the
// lateral and vertical flows, and their release.
#include "lateral/groundwater_flow.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/tracer_info.h"
#include "lateral/groundwater/tracer_mixing.h"
#include "module/output/module_statistic.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/strip_exchange.h"

#include <cstdio>
#include <new>

namespace tavro {
namespace {

// Formats into a fixed 2600-character buffer, so snprintf cuts any longer text; the result is
// copied out as a std::string.
std::string Formatted(const char *format, auto... values) {
  char text[2600];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

} // namespace

// Sets error to 0, then does nothing when flow control is off or there are no tracers. For each
// tracer and each layer it builds a zone table copy, a zonal statistics table and a concentration
// grid, and registers them; each tracer also gets one working grid. Any earlier set of tracers is
// released first, so calling this again rebuilds rather than leaks. An int thrown inside, or a
// failed allocation, ends up in error instead of escaping.
void gwflowclass::InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                                  StatisticsRegistry *registry, int capacity) {
  error = 0;
  if (FlowControl == 0 || tracerCount < 1)
    return;
  try {
    if (!Tracers.empty())
      FinishTracerGrids();
    TracerCount = tracerCount;
    TracerInfoTable = info;
    if (info == nullptr || info->Count() < static_cast<std::size_t>(tracerCount))
      ThrowFatal(*Log, OtherFailureExitCode,
                 Concat("tracer grids of module ", ModuleName, ": the tracer description holds ",
                        info == nullptr ? 0 : info->Count(), " of ", tracerCount, " tracers"));
    const int layers = LayerCount();
    // Sub-step length in days, if TimeStep counts minutes (1440 per day). For example, 60 and 4
    // sub-steps give 15/1440 ≈ 0.0104 days.
    const double dtDays = TimeStep / SubstepCount / 1440.0;
    // The tracer grids are written at the module's own cells alone.
    TotalVolume = NewCellGrid(FirstRow, LastRow);
    // Tracers is zero-based while the description table is one-based, so tracer t lives at index t
    // - 1.
    Tracers.resize(static_cast<std::size_t>(tracerCount));
    for (int t = 1; t <= tracerCount; ++t) {
      const TracerInfo &ti = (*info)[static_cast<std::size_t>(t)];
      GroundwaterTracer &tracer = Tracers[static_cast<std::size_t>(t - 1)];
      tracer.Radioactive = ti.radioactive == 1;
      if (tracer.Radioactive)
        tracer.DecayFactor = groundwater::DecayFactor(dtDays, ti.half_time);
      tracer.Concentration.resize(static_cast<std::size_t>(layers));
      tracer.ConcentrationIndex.assign(static_cast<std::size_t>(layers), 0);
      tracer.Zones.resize(static_cast<std::size_t>(layers));
      tracer.Statistics.resize(static_cast<std::size_t>(layers));
      for (int k = 1; k <= layers; ++k) {
        const std::size_t l = static_cast<std::size_t>(k - 1);
        // Each layer gets its own copy of the zone table, so the statistics of different layers
        // never share zone records.
        tracer.Zones[l] = CopyZoneTable(ZoneTable, ZoneCount);
        int failure = 0;
        // In the name, %.3s and %.4s cut the tracer name and module name to three and four
        // characters. %.1d still prints every digit of k, so layer 12 gives "12".
        tracer.Statistics[l] = std::make_unique<zonalstatistic>(
            failure, *Log, registry, capacity, CellWeights, NRows, NCols,
            std::span<ZoneRecord>(tracer.Zones[l]), ti.statcode, zonalstatistic::SignificantDigits,
            Formatted("%s%.3s%.4s%.1d.%s", ti.path.c_str(), ti.name.c_str(), ModuleName.c_str(), k,
                      ti.statext.c_str()),
            DefaultOutputDirectory, OutputCodes(*this), NoData);
        // Thrown as an int so the catch below turns it into the error code.
        if (failure != 0)
          throw failure;
        tracer.Statistics[l]->WriteHeader(
            Formatted("tracer concentration for tracer %d in layer %d (%s) ", t, k,
                      ti.name.c_str()),
            ModuleName, registry, capacity);
        const std::string identifier =
            Formatted("concstor_tracer_%d_layer_%d_%s", t, k, ModuleName.c_str());
        // Unlike the statistics name, the layer digit comes before the module name here.
        const std::string fileName =
            Formatted("%s%.3s%.1d%.4s.%s", ti.path.c_str(), ti.name.c_str(), k, ModuleName.c_str(),
                      ti.gridext.c_str());
        Grid &conc = tracer.Concentration[l];
        if (GridReadParameter == 1) {
          ReadStateGrid(fileName, conc, 0, true, true, 0.0, false, false, true);
          RefuseStateGridCells(fileName, conc, "groundwater tracer");
        } else {
          // Rows run over the halo so that mixing can read the neighbouring rows. Cells outside
          // the model stay NoData.
          conc = NewCellGrid(HaloFirstRow, HaloLastRow);
          conc.Fill(NoData);
          // Every tracer is a concentration here: the mixing weighs it with
          // the water volumes, and the soil-water module reads and writes
          // layer 1 as the concentration of its groundwater.
          ForModelCells([&](long r, long c) { conc[r][c] = ti.gwini; });
        }
        // Registered with tracerEntries_, so FinishTracerGrids releases every concentration and
        // working grid in one ReleaseAll.
        tracer.ConcentrationIndex[l] =
            Declare().Registers(identifier, GridRegistration{.FileName = fileName,
                                                             .Data = &conc,
                                                             .Writecode = ti.gridcode,
                                                             .FirstRow = conc.FirstRow(),
                                                             .LastRow = conc.LastRow(),
                                                             .ReleasedWith = &tracerEntries_});
        // Read from a state file, the grid holds its halo already.
        if (GridReadParameter != 1)
          Declare().Publishes(catalogue::kGroundwaterTracerConcentration, conc);
      }
      // A single working grid per tracer serves all layers. MixTracers writes the mixed value for
      // the layer in hand, and AddTracerStatistics reads it before the next layer overwrites it.
      tracer.Working = NewCellGrid(HaloFirstRow, HaloLastRow);
      const std::string working = Formatted("concflux_tracer_%d_%s", t, ModuleName.c_str());
      tracer.WorkingIndex =
          Declare().Registers(working, GridRegistration{.Data = &tracer.Working,
                                                        .FirstRow = HaloFirstRow,
                                                        .LastRow = HaloLastRow,
                                                        .ReleasedWith = &tracerEntries_});
    }
  } catch (int code) {
    // The code thrown by a failing statistics table, or by ThrowFatal if it throws an int.
    error = code;
  } catch (const std::bad_alloc &) {
    error = 1;
    Log->Entry(Concat("FATAL: memory allocation error in ", ModuleName, DiagnosticsLog::EndToken));
  }
}

// Touches only cell (r, c) of layer k. PublishDecayedTracers must follow before mixing reads
// neighbours, or those reads see values that are not yet decayed.
void gwflowclass::DecayTracers(int k, long r, long c) {
  for (GroundwaterTracer &tracer : Tracers)
    if (tracer.Radioactive)
      tracer.Concentration[static_cast<std::size_t>(k - 1)][r][c] *= tracer.DecayFactor;
}

// The decay rewrote the concentrations of the own cells: a module that reads
// them with its neighbours (the mixing here) sees the decayed value of another
// process's cell too.
void gwflowclass::PublishDecayedTracers(int k) {
  ModuleContract contract = Declare();
  for (GroundwaterTracer &tracer : Tracers)
    if (tracer.Radioactive)
      contract.Publishes(catalogue::kGroundwaterTracerConcentration,
                         tracer.Concentration[static_cast<std::size_t>(k - 1)]);
}

// Upwind mixing: each of the six directions starts with the cell's own concentration. It takes the
// neighbour's concentration only when that direction has inflow and the flow sign points into the
// cell. The north side uses qy of row r - 1 being above 0, east uses qx of the cell being 0 or
// below, south uses qy of the cell being 0 or below, and west uses qx of column c - 1 being above
// 0.
void gwflowclass::MixTracers(int k, long r, long c, double volume,
                             const std::array<double, 6> &inflows) {
  if (Tracers.empty())
    return;
  const GroundwaterLayerGrids &layer = Layer(k);
  const Grid &qx = layer[kFlowX];
  const Grid &qy = layer[kFlowY];
  const std::size_t l = static_cast<std::size_t>(k - 1);
  for (GroundwaterTracer &tracer : Tracers) {
    const Grid &conc = tracer.Concentration[l];
    const double own = conc[r][c];
    // A direction at the raster edge or without upstream flow thus mixes in the cell's own value
    // and changes nothing.
    groundwater::CellInflows from{own, own, own, own, own, own};
    if (r > 1 && inflows[groundwater::kNorth] != 0.0 && qy[r - 1][c] > 0.0)
      from[groundwater::kNorth] = conc[r - 1][c];
    if (c < NCols && inflows[groundwater::kEast] != 0.0 && qx[r][c] <= 0.0)
      from[groundwater::kEast] = conc[r][c + 1];
    if (r < NRows && inflows[groundwater::kSouth] != 0.0 && qy[r][c] <= 0.0)
      from[groundwater::kSouth] = conc[r + 1][c];
    if (c > 1 && inflows[groundwater::kWest] != 0.0 && qx[r][c - 1] > 0.0)
      from[groundwater::kWest] = conc[r][c - 1];
    // Water comes from above when the leakage of layer k - 1 is negative.
    if (k > 1 && Layer(k - 1)[kLeakage][r][c] < 0.0)
      from[groundwater::kAbove] = tracer.Concentration[l - 1][r][c];
    // Written as !(x < 0) so that a NaN leakage counts as not negative and takes the layer below.
    if (k < LayerCount() && !(layer[kLeakage][r][c] < 0.0))
      from[groundwater::kBelow] = tracer.Concentration[l + 1][r][c];
    double total = 0.0;
    tracer.Working[r][c] = groundwater::MixedConcentration(own, volume, inflows, from, total);
    // TotalVolume is overwritten for every tracer, so the total from the last tracer is the one
    // kept.
    TotalVolume[r][c] = total;
  }
}

// Adds the freshly mixed working values of layer k to each active table. The loop is serial, so
// values enter in a fixed order whatever the thread count. Cells fully under glacier (factor 1 or
// more) and cells that do not conduct are skipped.
void gwflowclass::AddTracerStatistics(int k) {
  const std::size_t l = static_cast<std::size_t>(k - 1);
  const GroundwaterLayerGrids &layer = Layer(k);
  // Row and column order, after the parallel pass.
  for (GroundwaterTracer &tracer : Tracers) {
    zonalstatistic *table = tracer.Statistics[l].get();
    if (table == nullptr || !table->Active())
      continue;
    for (long r = FirstRow; r <= LastRow; ++r)
      for (long c = 1; c <= NCols; ++c)
        if (IsModelCell(r, c) && GlacierAt(r, c) < 1.0 && ConductsAt(layer, r, c))
          table->AddValue(r, c, ZoneIndexOf(*this, (*Zone)[r][c]), tracer.Working[r][c], 1.0);
  }
}

// Does nothing with flow control off. Otherwise it frees each statistics table's memory, releases
// the registered grids and empties Tracers, so a later InitTracerGrids starts clean.
void gwflowclass::FinishTracerGrids() {
  if (FlowControl == 0)
    return;
  for (GroundwaterTracer &tracer : Tracers) {
    for (std::size_t l = 0; l < tracer.Concentration.size(); ++l) {
      if (tracer.Statistics[l])
        tracer.Statistics[l]->ReleaseMemory();
    }
  }
  tracerEntries_.ReleaseAll();
  Tracers.clear();
}

} // namespace tavro
