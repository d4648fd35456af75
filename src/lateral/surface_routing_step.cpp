// Surface routing: one sub-step of overland flow. The soil's direct runoff
// becomes surface water; inner steps of one stable length (the smallest over
// all processes) compute every cell's fluxes from its neighbourhood, limit
// each cell's outflow to its water, then update every cell from the fluxes
// of its neighbours; water reaching a river cell leaves into "directflow".
// At the end the river cells' water and the interflow go to the flow-time
// zones and the surface storage to its statistics.
#include "lateral/surface_routing.h"

#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "lateral/overland/outflow_weights.h"
#include "lateral/overland/stable_step.h"
#include "lateral/overland/storage_update.h"
#include "lateral/overland/surface_slope.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/non_finite_water.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "raster/parallel/thread_partials.h"
#include "tables/landuse_class.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro {

using overland::kDirections;

bool surfaceroutingclass::IsLandUseRecord(double code) const {
  // The layer grids hold record numbers; a missing layer holds the run's
  // no-data value or the -9999 of the multilayer table.
  if (code == NoData || code == -9999.0)
    return false;
  if (LanduseTable == nullptr)
    return true; // built without a table: nothing to look up yet
  const long record = std::lround(code);
  return record >= 1 && static_cast<std::size_t>(record) <= LanduseTable->Count();
}

overland::LandUseResistance surfaceroutingclass::LandUseOf(long r, long c) const {
  overland::LandUseResistance u;
  for (int layer = LanduseLayerCount; layer >= 1; --layer) {
    const double code = (*Landuse[static_cast<std::size_t>(layer - 1)])[r][c];
    if (!IsLandUseRecord(code))
      continue;
    const landuse_class &record = (*LanduseTable)[static_cast<std::size_t>(std::lround(code))];
    u.Cultivation = record.GetSRCultivation();
    u.Strickler = record.GetSRKST();
    const double z = (*Elevation)[r][c];
    const int day = static_cast<int>(ActualDay), month = static_cast<int>(ActualMonth),
              year = static_cast<int>(ActualYear);
    if (u.Cultivation == 1) {
      record.GetSRRoughCoeff1(u.RoughCoefficients1[0], u.RoughCoefficients1[1],
                              u.RoughCoefficients1[2]);
      record.GetSRRoughCoeff2(u.RoughCoefficients2[0], u.RoughCoefficients2[1],
                              u.RoughCoefficients2[2]);
      u.ResidueCover = record.GetSRResidCovrg(*Log, day, month, year, layer, static_cast<int>(r),
                                              static_cast<int>(c), z);
    } else if (u.Cultivation == 2) {
      u.DragCoefficient = record.GetSRCWR();
      u.StemSpacingX = record.GetSRCropDistX();
      u.StemSpacingY = record.GetSRCropDistY();
      u.StemDiameter = record.GetSRStemDiameter(*Log, day, month, year, layer, static_cast<int>(r),
                                                static_cast<int>(c), z);
    }
    return u;
  }
  return u; // construction refused cells without a land use
}

// The processes agreed on the flux stack's levels when it was set up, so
// its exchanges within a step need no collective.
void surfaceroutingclass::ExchangeFlowHalos() {
  const std::array<HaloField, 1> fluxes{&FluxStack};
  PendingHalo pending = BeginOwnHalo(fluxes);
  FinishHalo(pending);
  ExchangeStorageHalos();
}

void surfaceroutingclass::StoragePassBesideFluxHalo() {
  const std::array<HaloField, 1> fluxes{&FluxStack};
  PendingHalo pending = BeginOwnHalo(fluxes);
  passes_.StartStoragePass();
  for (const StripRows rows : haloRows_.inner)
    passes_.StorageRows(innerStep_, rows.first, rows.last);
  FinishHalo(pending);
  passes_.NoteHaloFluxes();
  for (const StripRows rows : haloRows_.edge)
    passes_.StorageRows(innerStep_, rows.first, rows.last);
}

void surfaceroutingclass::ExchangeStorageHalos() {
  RefreshOwnHalo({&Depth});
  // A cell's tracer inflow reads its neighbours' concentrations.
  for (int t = 1; t <= TracerCount && !Tracers.empty(); ++t)
    RefreshOwnHalo({&TracerConcentration(t)});
}

void surfaceroutingclass::BuildPasses() {
  OverlandGrids g;
  g.Zone = Zone;
  g.Elevation = Elevation;
  g.RiverDepth = RiverDepth;
  g.RiverWidth = RiverWidth;
  g.PlanCurvature = PlanCurvature;
  g.CriticalShear = CriticalShear;
  g.CriticalShearEverywhere = UniformCriticalShear;
  g.Depth = &Depth;
  g.Storage = SurfaceStorage;
  g.DirectFlow = DirectFlow;
  g.QIn = QIn;
  g.QOut = QOut;
  g.Velocity = &VelocityStack;
  g.Fluxes = &FluxStack;
  g.Weights = &WeightStack;
  passes_ =
      OverlandPasses(StripCellsOf(*this, Zone), OverlandRaster{NRows, NCols, CellSize, NoData}, g,
                     section_.velocity, [this](long r, long c) { return LandUseOf(r, c); });
  haloRows_ = Halo.Decomposition != nullptr
                  ? SplitRowsByHalo(*Halo.Decomposition, FirstRow, LastRow)
                  : FieldRows{{StripRows{FirstRow, LastRow}}, {}};
  passes_.SetFloatingPointReport(
      {&FpeFlag, [this](long r, long c, int slopeCase, int innerStep, double slope, double aspect,
                        double depth, double direct, double storage) {
         ReportFPE(static_cast<int>(r), static_cast<int>(c), slopeCase, innerStep, slope, aspect,
                   depth, direct, storage);
       }});
}

double surfaceroutingclass::MinimumTimeStep() const { return passes_.MinimumTimeStep(); }

bool surfaceroutingclass::IsRiver(long r, long c) const { return passes_.IsRiver(r, c); }

void surfaceroutingclass::StartSubstep() {
  // Each thread sums its cells' input exactly: the total is that of one pass.
  ThreadPartials<ExactSum> input{ExactSum{}};
  CellIteration(StripCellsOf(*this, Zone)).ForEachOwnCellOnThreads([&](long r, long c) {
    double &d = (*DirectFlow)[r][c];
    input.Mine().Add(d);
    TakeCellTracers(r, c, d);
    Depth[r][c] = d / 1000.0;
    (*SurfaceStorage)[r][c] = d;
    d = 0.0;
  });
  ExactSum total;
  input.ForEach([&](const ExactSum &part) { total.Add(part); });
  balance_ = OverlandBalance{};
  balance_.Input = total.ToDouble();
}

void surfaceroutingclass::InnerStep(int innerStep, int &recomputeStep) {
  const double perRecompute = SubstepLength / section_.velocity.MaxSubTimeStep;
  if (innerStep == 0) {
    // The sub-step's start changed the own cells' depths and tracers.
    ExchangeFlowHalos();
    passes_.KernelPass(innerStep, recomputeStep);
    const double minimum = AllReduce(MinimumTimeStep(), Reduction::Min, StripDecomposition().comm);
    const overland::InnerSteps steps = overland::StableInnerStep(
        SubstepLength, minimum, section_.velocity.MinSubTimeStep, section_.velocity.MaxSubTimeStep);
    innerStep_ = steps.Length;
    foreseenSteps_ = steps.Foreseen;
    recomputeStep = static_cast<int>(recomputeStep + foreseenSteps_ / perRecompute);
    passes_.LimitOutflow(innerStep_);
  } else {
    // The length is known: the limiter runs in the kernel pass's sweep. The
    // halo rows are as the last inner step's storage pass left them.
    passes_.KernelAndLimitPass(innerStep, recomputeStep, innerStep_);
    if (innerStep == recomputeStep)
      recomputeStep = static_cast<int>(recomputeStep + foreseenSteps_ / perRecompute);
  }
  // The storage pass reads the neighbours' limited fluxes; the next kernel
  // pass their depths and the storage pass their tracers.
  StoragePassBesideFluxHalo();
  ExchangeStorageHalos();
}

// What the threads of BookSubstep book, each into its own copy; every sum is
// exact, so the merged copies give the bits of one pass over the cells.
struct surfaceroutingclass::SubstepBook {
  ExactSum surface;
  ExactSum rivers;
  zonalstatistic::Partial storage;
  std::vector<ZoneAdditions> qd;
  std::vector<ZoneAdditions> qi;
};

void surfaceroutingclass::BookSubstep() {
  const double m = SubstepCount;
  ModuleStatistic *storage = Table(4);
  SubstepBook empty;
  if (storage != nullptr)
    empty.storage = (*storage)->NewPartial();
  empty.qd.assign(AdditionsQD.size(), ZoneAdditions(ZonesQD));
  empty.qi.assign(AdditionsQI.size(), ZoneAdditions(ZonesQI));
  ThreadPartials<SubstepBook> books(empty);
  CellIteration(StripCellsOf(*this, Zone)).ForEachOwnCellOnThreads([&](long r, long c) {
    SubstepBook &book = books.Mine();
    const int k = ZoneIndexOf(*this, (*Zone)[r][c]);
    const double s = (*SurfaceStorage)[r][c];
    const bool river = IsRiver(r, c);
    const double d = (*DirectFlow)[r][c];
    book.surface.Add(s);
    book.rivers.Add(river ? d : 0.0);
    const int z = FlowTimes != nullptr ? static_cast<int>((*FlowTimes)[r][c]) : 1;
    const double w = CellWeights != nullptr && CellWeights->HasRow(r) ? (*CellWeights)[r][c] : 1.0;
    BookCellTracers(r, c, k, z, w, river, d, book.qd, book.qi);
    if (k < 1)
      return;
    if (storage != nullptr)
      (*storage)->AddValueTo(book.storage, r, c, k, s, 1.0);
    if (book.qd.empty())
      return;
    // Both reach the routing whole: m sub-steps of mm per sub-step.
    book.qd[0].Add(k, z, 1.0, river ? w * m * d : 0.0, w);
    book.qi[0].Add(k, z, 1.0, w * m * (*Interflow)[r][c], w);
  });
  ExactSum surface, rivers;
  books.ForEach([&](SubstepBook &book) {
    surface.Add(book.surface);
    rivers.Add(book.rivers);
    if (storage != nullptr)
      (*storage)->Merge(book.storage);
    for (std::size_t row = 0; row < book.qd.size(); ++row) {
      AdditionsQD[row].Merge(book.qd[row]);
      AdditionsQI[row].Merge(book.qi[row]);
    }
  });
  balance_.Surface = surface.ToDouble();
  balance_.Rivers = rivers.ToDouble();
}

void surfaceroutingclass::ComputeTimeStep(long hour, long day, long month, long year) {
  if (!IsOn())
    return;
  SetActualStep(hour, day, month, year);
  StartSubstep();
  innerStepsRun_ = 0;
  const double minStep = section_.velocity.MinSubTimeStep;
  if (SubstepLength - 0.5 * minStep > 0.0) {
    // The first inner step fixes the length of all of them.
    int recompute = 0;
    InnerStep(0, recompute);
    const int count = overland::InnerStepCount(SubstepLength, innerStep_, minStep);
    for (int i = 1; i < count; ++i)
      InnerStep(i, recompute);
    innerStepsRun_ = count;
  }
  BookSubstep();
  StopIfNotFinite();
}

// The sub-step's balance sums the input, the stored and the river water of
// every own cell.
void surfaceroutingclass::StopIfNotFinite() const {
  const std::array<WaterGrid, 2> grids{
      {{std::string(catalogue::kSiltingUpSurfaceStorage.Name), SurfaceStorage},
       {std::string(catalogue::kDirectFlow.Name), DirectFlow}}};
  StopIfWaterNotFinite(*this, CellIteration(StripCellsOf(*this, Zone)),
                       balance_.Input + balance_.Surface + balance_.Rivers, grids);
}

} // namespace tavro
