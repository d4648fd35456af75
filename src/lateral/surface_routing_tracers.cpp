// Surface routing: its tracers. At set-up the soil's runoff tracer grids
// and the storage grid of the water left on the surface; per sub-step the
// input of the direct runoff's tracer (as a concentration), its booking into
// the flow-time zones as flow-weighted concentrations, and the hand-back of
// the surface water's tracer; the release at the end. The storage pass
// carries the concentrations with the water (OverlandPasses).
#include "lateral/surface_routing.h"

#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "kernel/tracer_concentration.h"
#include "kernel/tracer_info.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/module_construction.h"
#include "raster/parallel/strip_exchange.h"

#include <algorithm>

namespace tavro {
namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

Grid &surfaceroutingclass::TracerConcentration(int tracer) {
  return TracerRecords[At(tracer)].StorageGrid;
}

void surfaceroutingclass::SetUpTracers() {
  Tracers.clear();
  passes_.SetTracers({});
  if (TracerCount < 1)
    return;
  if (TracerCount > kMaxOverlandTracers || TracerInfoTable == nullptr ||
      TracerInfoTable->Count() < At(TracerCount))
    ThrowFatal(*Log, OtherFailureExitCode,
               Concat("tracer grids of module ", ModuleName, ": ", TracerCount,
                      " tracers, at most ", kMaxOverlandTracers, " with a description each"));
  AllStorageFromSiltingUp = true;
  Tracers.resize(At(TracerCount) + 1);
  std::vector<OverlandTracer> carried;
  for (int t = 1; t <= TracerCount; ++t) {
    const TracerInfo &info = (*TracerInfoTable)[At(t)];
    SurfaceTracerGrids &s = Tracers[At(t)];
    s.direct = &Declare().Reads(catalogue::TracerDirectRunoffName(t));
    s.interflow = &Declare().Reads(catalogue::TracerInterflowName(t));
    LinkSiltingGrid(t, info);
    s.evaporating = info.evaporating == 1;
    // The water of a sub-step decays over the sub-step alone.
    s.decay = info.radioactive == 1
                  ? TracerDecayFactor(TimeStep / std::max(1, SubstepCount), info.half_time)
                  : 1.0;
    s.start = Grid(haloFirst_, haloLast_, NCols, NRows, *Log);
    carried.push_back(OverlandTracer{&TracerConcentration(t), &s.start, s.direct});
  }
  passes_.SetTracers(std::move(carried));
}

void surfaceroutingclass::LinkSiltingGrid(int t, const TracerInfo &info) {
  SurfaceTracerGrids &s = Tracers[At(t)];
  const std::string identifier = catalogue::TracerStorageName(t, catalogue::kTracersOfSiltingUp);
  if (Grid *silting = Declare().ReadsIfPresent(identifier, DataContract::Neighbours::No,
                                               ModuleContract::Fallback::OwnGrid)) {
    s.silting = silting;
    s.siltingIndex = -1;
    return;
  }
  AllStorageFromSiltingUp = false;
  s.siltingOwn = Grid(haloFirst_, haloLast_, NCols, NRows, *Log);
  s.siltingOwn.Fill(NoData);
  // The tracer's grid file holds this grid at the end of a step (both carry
  // its name, WriteTracerGrids): a continued run takes it up from the grid read.
  const Grid &read = TracerConcentration(t);
  const bool continued = GridReadParameter == 1;
  ForOwnCells([&](long r, long c) { s.siltingOwn[r][c] = continued ? read[r][c] : 0.0; });
  s.siltingIndex = Declare().Registers(
      identifier, OwnGrid(s.siltingOwn, TracerRecords[At(t)].GridFileName, info.gridcode));
  s.silting = &s.siltingOwn;
  RefreshOwnHalo({&s.siltingOwn});
}

void surfaceroutingclass::TakeCellTracers(long r, long c, double direct) {
  for (int t = 1; t <= TracerCount; ++t) {
    SurfaceTracerGrids &s = Tracers[At(t)];
    double &delivered = (*s.direct)[r][c];
    // An amount tracer arrives as the amount its water carried.
    double concentration = s.evaporating ? delivered : (direct > 0.0 ? delivered / direct : 0.0);
    if (!AllStorageFromSiltingUp)
      concentration *= s.decay;
    TracerConcentration(t)[r][c] = concentration;
    (*s.silting)[r][c] = 0.0;
    delivered = 0.0;
  }
}

void surfaceroutingclass::BookCellTracers(long r, long c, int k, int z, double w, bool river,
                                          double direct, std::vector<ZoneAdditions> &qd,
                                          std::vector<ZoneAdditions> &qi) {
  const double inter = (*Interflow)[r][c];
  for (int t = 1; t <= TracerCount; ++t) {
    SurfaceTracerGrids &s = Tracers[At(t)];
    Grid &own = TracerConcentration(t);
    // The water left on the surface goes back to the soil with its tracer.
    (*s.silting)[r][c] = own[r][c];
    own[r][c] = 0.0;
    double &delivered = (*s.direct)[r][c];
    if (river)
      delivered = direct > 0.0 ? delivered / direct : 0.0;
    if (k < 1 || qd.empty())
      continue;
    // Flow-weighted: each cell weighs its concentration by its water.
    const double water = river ? direct : 0.0;
    qd[At(t)].Add(k, z, water, w * water * (river ? delivered : 0.0), w * water);
    const double interConc = s.evaporating ? (*s.interflow)[r][c]
                             : inter > 0.0 ? (*s.interflow)[r][c] / inter
                                           : 0.0;
    qi[At(t)].Add(k, z, inter, w * inter * interConc, w * inter);
  }
}

void surfaceroutingclass::WriteTracerGrids(int t) {
  // What a continued run reads back: the water left on the surface keeps its
  // tracer in the grid this module made, when it made one; that grid shares
  // the file name of the module's own concentration grid, which is written
  // otherwise.
  const SurfaceTracerGrids &s = Tracers[At(t)];
  WriteGridOutput(s.siltingIndex > 0 ? s.siltingIndex : TracerRecords[At(t)].StorageGridIndex);
}

void surfaceroutingclass::ReleaseTracers() {
  passes_.SetTracers({});
  for (SurfaceTracerGrids &s : Tracers)
    if (s.siltingIndex > 0)
      RegisteredEntries.Release(s.siltingIndex);
  Tracers.clear();
}

} // namespace tavro
