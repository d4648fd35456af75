// Interception: construction (section, grids of the land use and of the
// evapotranspiration, the registered stores and fluxes with their
// statistics), the step with the layered stores, the single store with its
// tracers and the glacierised part of a cell, flush and release.
#include "landsurface/interception_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/tracer_info.h"
#include "landsurface/layer_file_names.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/catalogue/water_input.h"
#include "module/decomposition_grids.h"
#include "module/grid_demand.h"
#include "module/module_construction.h"
#include "module/non_finite_water.h"
#include "raster/parallel/mpi_decomposition.h"
#include "tables/landuse_class.h"
#include "tables/multilayer_landuse.h"

#include <omp.h>

#include <algorithm>

namespace tavro {
namespace {

constexpr int kStatisticsDecimals = 5;
// From this glacier fraction on a cell has no interception at all.
constexpr double kWholeGlacier = 0.99999;

using interception::InterceptionBalance;

// Exact sums of the balances of one thread's cells.
struct BalanceSums {
  ExactSum input, throughfall, evaporation, glacier, before, after;

  // Adds one cell's balance term by term into this thread's sums.
  void Add(const InterceptionBalance &b) {
    input.Add(b.input);
    throughfall.Add(b.throughfall);
    evaporation.Add(b.evaporation);
    glacier.Add(b.glacier);
    before.Add(b.before);
    after.Add(b.after);
  }
  // Merges the sums of another thread; ComputeTimeStep calls it once per thread after the parallel
  // loop.
  void Add(const BalanceSums &s) {
    input.Add(s.input);
    throughfall.Add(s.throughfall);
    evaporation.Add(s.evaporation);
    glacier.Add(s.glacier);
    before.Add(s.before);
    after.Add(s.after);
  }
  // The braces fill InterceptionBalance in the order input, throughfall, evaporation, glacier,
  // before, after, so the struct's field order must stay the same.
  InterceptionBalance Total() const {
    return {input.ToDouble(),   throughfall.ToDouble(), evaporation.ToDouble(),
            glacier.ToDouble(), before.ToDouble(),      after.ToDouble()};
  }
};

} // namespace

// The layer count must be known before ReadSection, FindGrids and the per-layer vectors, because
// every vector is sized from it. Any exception, including one thrown by a helper, ends in
// StoreConstructionFailure, which reports it through error.
interzeptionsmodellklasse::interzeptionsmodellklasse(int &error, const ModuleSettings &settings) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)) {
  // With the module off, nothing is read or registered. The other entry points also test
  // FlowControl and return at once.
  if (FlowControl == 0)
    return;
  Log->Entry(
      Concat("file interzep, compiled at ", __DATE__, ", ", __TIME__, DiagnosticsLog::EndToken));
  LinkDecompositionGrids(*this);
  // The count comes from the first multilayer record, with at least one layer. A record of 0
  // layers gives 1, and a record of 3 gives 3. Without a table the default of 1 stays.
  if (MultilayerTable != nullptr && MultilayerTable->Count() >= 1)
    layerCount_ = std::max(1, (*MultilayerTable)[1].LayerCount);
  ReadSection();
  ModuleContract contract = Declare();
  FindGrids(contract);
  // Every per-layer vector has L + 1 slots: 0 for the cell's totals and 1..L for the layers. With
  // L = 2, that is three grids each of storage, evaporation and throughfall.
  const auto layers = static_cast<std::size_t>(layerCount_) + 1;
  storage_.resize(layers);
  evaporation_.resize(layers);
  throughfall_.resize(layers);
  storageIndex_.assign(layers, 0);
  evaporationIndex_.assign(layers, 0);
  throughfallIndex_.assign(layers, 0);
  // Each layer's fluxes start out computed. LeaveUnwantedGridsUnheld may later switch off layers
  // 1..L.
  evaporationComputed_.assign(layers, 1);
  throughfallComputed_.assign(layers, 1);
  statistics_.resize(layers);
  // Layer 0 keeps the section's names unchanged. Each layer k > 0 gets the LayerFileName form of
  // every grid name and statistics file name.
  for (int k = 0; k <= layerCount_; ++k) {
    LayerNames names = section_.names;
    if (k > 0) {
      names.throughfall = LayerFileName(section_.names.throughfall, k);
      names.evaporation = LayerFileName(section_.names.evaporation, k);
      names.storage = LayerFileName(section_.names.storage, k);
      names.throughfallStatistics.name =
          LayerFileName(section_.names.throughfallStatistics.name, k);
      names.evaporationStatistics.name =
          LayerFileName(section_.names.evaporationStatistics.name, k);
      names.storageStatistics.name = LayerFileName(section_.names.storageStatistics.name, k);
    }
    RegisterLayer(k, names);
  }
  // The cells are listed once and reused by AddStatistics in every step. This needs zone_, which
  // FindGrids sets.
  statisticsCells_ = ListStatisticsCells(StatisticsCells, *this, CellIteration(Cells()), *zone_);
  // This may be null. GlacierFraction then gives 0 for every cell.
  glacier_ = catalogue::ReadsPresentGlacierFraction(contract);
  DeclareData();
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() = default;

// It hands back the evaporation of the intercepted water. It reads the
// static glacier fraction only without a dynamic one.
void interzeptionsmodellklasse::DeclareData() {
  Declare().Declares(catalogue::kGlacierFraction, DataContract::Neighbours::No,
                     DataContract::Need::Optional);
}

void interzeptionsmodellklasse::ReadSection() {
  // rate_ follows from the method and is passed unchanged to every InterceptLayer call.
  section_ = ReadInterceptionSection(*this);
  rate_ = interception::RateOfMethod(section_.method);
  // This must be set before RegisterLayer, which tests it to decide whether the stores start from
  // grid files.
  GridReadParameter = section_.readGrid;
  CloseModuleSection(*this);
}

void interzeptionsmodellklasse::FindGrids(ModuleContract &contract) {
  const auto layers = static_cast<std::size_t>(layerCount_) + 1;
  // Slot 0 of the land use, leaf area and cover vectors stays null, because only layers 1..L read
  // them. The potential rates are read for slot 0 too, because the cell's total transpiration is
  // lowered there.
  landuse_.assign(layers, nullptr);
  leafAreaIndex_.assign(layers, nullptr);
  vegetationCover_.assign(layers, nullptr);
  potentialTranspiration_.assign(layers, nullptr);
  potentialInterception_.assign(layers, nullptr);
  for (int k = 1; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    landuse_[i] = &contract.Reads(catalogue::kLanduse, k);
    leafAreaIndex_[i] = &contract.Reads(catalogue::kLeafAreaIndex, k);
    vegetationCover_[i] = &contract.Reads(catalogue::kVegetationCover, k);
  }
  // The potential rates of the evapotranspiration.
  for (int k = 0; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    potentialTranspiration_[i] = &contract.Reads(catalogue::kPotentialTranspiration, k);
    potentialInterception_[i] = &contract.Reads(catalogue::kPotentialInterceptionEvaporation, k);
  }
  // Only methods 1 and 2 let the snow cover run first and take its outflow.
  const bool interceptionFirst = section_.method != 1 && section_.method != 2;
  const GridEntry &input = catalogue::ReadsWaterInputSlot(
      contract, catalogue::WaterReceiver::Interception, interceptionFirst);
  waterInput_ = input.Data;
  // The identifier names the input grid when StopIfNotFinite searches for a non-finite cell.
  waterInputName_ = input.Identifier;
  zone_ = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
}

void interzeptionsmodellklasse::RegisterLayer(int k, const LayerNames &names) {
  const auto i = static_cast<std::size_t>(k);
  // Nodata outside the catchment, 0 inside.
  const auto prepare = [&](Grid &grid) {
    for (long r = FirstRow; r <= LastRow; ++r)
      for (long c = 0; c <= NCols; ++c) {
        const bool inside = c >= 1 && zone_->HasRow(r) && (*zone_)[r][c] > NoData;
        double &value = grid[r][c];
        value = inside ? (value > NoData ? value : 0.0) : NoData;
      }
  };
  const auto make = [&]() { return std::make_unique<Grid>(FirstRow, LastRow, NCols, NRows, *Log); };
  storage_[i] = make();
  // Rows that the read grid lacks are set to NoData here, and prepare then turns them into 0.0
  // inside the catchment.
  if (GridReadParameter == 1) {
    // The stores start from their grid files; holes take the nearest value.
    Grid read;
    ReadStateGrid(names.storage, read, 1, true, true, 0.0, true, false, false);
    for (long r = FirstRow; r <= LastRow; ++r)
      for (long c = 1; c <= NCols; ++c)
        (*storage_[i])[r][c] = read.HasRow(r) ? read[r][c] : NoData;
  }
  prepare(*storage_[i]);
  // The registry indexes are kept for writing the output in EndStep and for the checks in
  // StopIfNotFinite and LeaveUnwantedGridsUnheld.
  ModuleContract contract = Declare();
  storageIndex_[i] =
      contract.Registers(catalogue::kInterceptionStorage, k,
                         OwnGrid(*storage_[i], names.storage, section_.storageWritecode));

  evaporation_[i] = make();
  prepare(*evaporation_[i]);
  evaporationIndex_[i] = contract.Registers(
      catalogue::kInterceptionEvaporation, k,
      OwnGrid(*evaporation_[i], names.evaporation, section_.evaporationWritecode));

  throughfall_[i] = make();
  prepare(*throughfall_[i]);
  throughfallIndex_[i] = contract.Registers(
      catalogue::kThroughfall, k,
      OwnGrid(*throughfall_[i], names.throughfall, section_.throughfallWritecode));

  // Each layer has three tables whose titles carry the layer number. For example, k = 2 gives
  // "throughfall_in_mm_layer_2_".
  LayerStatistics &tables = statistics_[i];
  const auto table = [&](const StatisticsFile &file, const char *title) {
    return std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity, file,
                                             kStatisticsDecimals, Concat(title, k, "_"),
                                             ModuleName);
  };
  tables.evaporation = table(names.evaporationStatistics, "interception_evaporation_in_mm_layer_");
  tables.storage = table(names.storageStatistics, "interception_storage_in_mm_layer_");
  tables.throughfall = table(names.throughfallStatistics, "throughfall_in_mm_layer_");
}

int interzeptionsmodellklasse::GetMethod() const { return IsOn() ? section_.method : 0; }

void interzeptionsmodellklasse::InitTracerGrids(int &error, int tracerCount,
                                                OneBasedArray<TracerInfo> *info,
                                                StatisticsRegistry *registry, int capacity) {
  // The error is cleared first, so a module that is off reports success.
  error = 0;
  if (FlowControl == 0)
    return;
  teilmodellklasse::InitTracerGrids(error, tracerCount, info, registry, capacity);
  if (error != 0)
    return;
  try {
    // Index 0 is unused because tracers count from 1. CarryTracers treats a null slot as
    // concentration 0.
    tracerInput_.assign(static_cast<std::size_t>(TracerCount) + 1, nullptr);
    ModuleContract contract = Declare();
    for (int t = 1; t <= TracerCount; ++t) {
      const std::array<std::string, 3> names{
          catalogue::TracerFluxName(t, catalogue::kTracersOfSnow),
          catalogue::TracerFluxName(t, catalogue::kTracersOfIrrigation),
          catalogue::TracerFluxName(t, catalogue::kTracersOfInput)};
      tracerInput_[static_cast<std::size_t>(t)] =
          contract
              .ReadsFirstRegistrySlotOf(
                  std::array<std::string_view, 3>{names[0], names[1], names[2]})
              .Data;
    }
  } catch (int code) {
    error = code;
  } catch (...) {
    error = OtherFailureExitCode;
  }
}

// --- The step ---------------------------------------------------------------------

CellIterationSetup interzeptionsmodellklasse::Cells() const { return StripCellsOf(*this, zone_); }

double interzeptionsmodellklasse::GlacierFraction(long row, long column) const {
  // The fraction is clamped to 0..1, so 1.2 reads as 1 and -0.1 as 0. Without a glacier grid,
  // every cell counts as free of glacier.
  return glacier_ != nullptr ? std::clamp((*glacier_)[row][column], 0.0, 1.0) : 0.0;
}

double interzeptionsmodellklasse::Capacity(long row, long column, int k) const {
  const auto i = static_cast<std::size_t>(k);
  double intercepCap = -1.0;
  // A record in 1..Count picks a table row by rounding: 2.4 gives row 2 and 2.6 gives row 3. A
  // record below 1, a record above Count, or a missing table passes -1 to StoreCapacity together
  // with the leaf area index and maxThickness.
  const double record = (*landuse_[i])[row][column];
  if (LanduseTable != nullptr && record >= 1.0 &&
      record <= static_cast<double>(LanduseTable->Count()))
    intercepCap = (*LanduseTable)[static_cast<std::size_t>(std::lround(record))].GetIntercepCap();
  return interception::StoreCapacity(intercepCap, (*leafAreaIndex_[i])[row][column],
                                     section_.maxThickness);
}

void interzeptionsmodellklasse::ComputeTimeStep(long hour, long day, long month, long year) {
  if (FlowControl == 0)
    return;
  // After the base step, every layer table and tracer table is reset before this step's values are
  // added.
  teilmodellklasse::ComputeTimeStep(hour, day, month, year);
  for (LayerStatistics &tables : statistics_) {
    (*tables.evaporation)->ResetStep();
    (*tables.storage)->ResetStep();
    (*tables.throughfall)->ResetStep();
  }
  for (TracerRecord &record : TracerRecords)
    if (record.Statistics)
      record.Statistics->ResetStep();

  const CellIteration cells(Cells());
  // There is one BalanceSums per possible thread, indexed by thread number, so rows are summed in
  // parallel without sharing an accumulator.
  std::vector<BalanceSums> sums(static_cast<std::size_t>(std::max(1, omp_get_max_threads())));
#pragma omp parallel for schedule(runtime)
  for (long row = FirstRow; row <= LastRow; ++row) {
    BalanceSums &own = sums[static_cast<std::size_t>(omp_get_thread_num())];
    const RowColumnRange range = cells.Columns(row);
    const CellIteration::RowTests tests(cells, row);
    for (long column = range.first; column <= range.last; ++column) {
      // Own cells are intercepted in full. Every other cell in the range gets NoData as
      // evaporation and throughfall in each computed layer, and its storage is left untouched.
      if (tests.IsOwnCell(column)) {
        own.Add(InterceptCell(row, column));
        continue;
      }
      for (int k = 0; k <= layerCount_; ++k)
        StoreLayerFluxes(static_cast<std::size_t>(k), row, column, NoData, NoData);
    }
  }
  // The per-thread sums are merged serially after the loop.
  BalanceSums total;
  for (const BalanceSums &s : sums)
    total.Add(s);
  balance_ = total.Total();
  // The check comes before the statistics and output, so a non-finite value stops the run before
  // it is added or written.
  StopIfNotFinite();
  AddStatistics();
  EndStep(hour, day, month, year);
}

// The step's balance sums every own cell's input, stores and fluxes; when it
// is not a usable number, one of them is not.
void interzeptionsmodellklasse::StopIfNotFinite() const {
  // A NaN or infinity in any term makes the sum non-finite. The listed grids, the input plus every
  // registered layer 0..L, let the search name the cell.
  const double sum = balance_.input + balance_.throughfall + balance_.evaporation +
                     balance_.glacier + balance_.before + balance_.after;
  std::vector<WaterGrid> grids{{waterInputName_, waterInput_}};
  const auto add = [&](const std::vector<int> &indexes) {
    for (const int index : indexes)
      grids.push_back({(*Registry)[index].Identifier, (*Registry)[index].Data});
  };
  add(storageIndex_);
  add(evaporationIndex_);
  add(throughfallIndex_);
  StopIfWaterNotFinite(*this, CellIteration(Cells()), sum, grids);
}

InterceptionBalance interzeptionsmodellklasse::InterceptCell(long row, long column) {
  const double glacier = GlacierFraction(row, column);
  // before sums only layers 1..L, because layer 0 holds their total from the last step.
  double before = 0.0;
  for (int k = 1; k <= layerCount_; ++k)
    before += (*storage_[static_cast<std::size_t>(k)])[row][column];
  const double input = (*waterInput_)[row][column];
  // Partly glacierised cells are intercepted as usual. A fraction between kWholeGlacier and 1,
  // such as 0.999995, is intercepted and then cleared, while exactly 1 is only cleared.
  if (glacier < 1.0) {
    // Only the single-layer path carries tracers.
    if (layerCount_ > 1)
      InterceptLayers(row, column, input);
    else
      InterceptSingleLayer(row, column, input);
  }
  if (glacier >= kWholeGlacier)
    ClearGlacierCell(row, column, input + before);
  // The balance reads the layer 0 totals after either path, so a cleared cell contributes zeros
  // apart from its throughfall.
  InterceptionBalance balance;
  balance.input = input;
  balance.before = before;
  balance.throughfall = (*throughfall_[0])[row][column];
  balance.evaporation = (*evaporation_[0])[row][column];
  balance.after = (*storage_[0])[row][column];
  // For methods up to 10, the cleared water is booked as glacier and throughfall0 is 0. For
  // methods above 10, it sits in throughfall0 and glacier stays 0, so it is counted once. Example:
  // method 11 with input 2 and before 1 gives throughfall 3 and glacier 0.
  if (glacier >= kWholeGlacier && section_.method <= 10)
    balance.glacier = input + before;
  return balance;
}

void interzeptionsmodellklasse::InterceptLayers(long row, long column, double input) {
  double water = input;
  double evaporated = 0.0;
  double stored = 0.0;
  // The cell's total potential transpiration in layer 0 is lowered by every layer's use, alongside
  // each layer's own value.
  double &total = (*potentialTranspiration_[0])[row][column];
  for (int k = 1; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    interception::LayerState layer;
    double &storage = (*storage_[i])[row][column];
    double &transpiration = (*potentialTranspiration_[i])[row][column];
    // Without land use, the cover, capacity and rates keep the LayerState defaults, and
    // InterceptLayer still runs with the water and the existing storage.
    layer.hasLanduse = (*landuse_[i])[row][column] > NoData;
    layer.storage = storage;
    if (layer.hasLanduse) {
      layer.cover = (*vegetationCover_[i])[row][column];
      layer.capacity = Capacity(row, column, k);
      layer.potentialTranspiration = transpiration;
      layer.potentialInterception = (*potentialInterception_[i])[row][column];
    }
    const interception::LayerResult result = interception::InterceptLayer(water, layer, rate_);
    storage = result.storage;
    StoreLayerFluxes(i, row, column, result.evaporation.evaporation, result.throughfall);
    // Both grids are lowered in place, so later readers see only the transpiration the stores left
    // over.
    transpiration -= result.evaporation.transpirationUsed;
    total -= result.evaporation.transpirationUsed;
    evaporated += result.evaporation.evaporation;
    stored += result.storage;
    // Each layer's throughfall is the next layer's input. Example: input 5 with 1 caught in layer
    // 1 gives layer 2 at most 4.
    water = result.throughfall;
  }
  (*evaporation_[0])[row][column] = evaporated;
  (*storage_[0])[row][column] = stored;
  (*throughfall_[0])[row][column] = water;
}

void interzeptionsmodellklasse::InterceptSingleLayer(long row, long column, double input) {
  double &storage = (*storage_[1])[row][column];
  double &transpiration = (*potentialTranspiration_[1])[row][column];
  interception::LayerState layer;
  layer.hasLanduse = (*landuse_[1])[row][column] > NoData;
  layer.storage = storage;
  if (layer.hasLanduse) {
    layer.cover = (*vegetationCover_[1])[row][column];
    layer.capacity = Capacity(row, column, 1);
    layer.potentialTranspiration = transpiration;
    layer.potentialInterception = (*potentialInterception_[1])[row][column];
  }
  const interception::LayerResult result = interception::InterceptLayer(input, layer, rate_);
  // The tracers use the storage from before this step, so this call must come before storage is
  // overwritten below.
  if (layer.hasLanduse)
    CarryTracers(row, column, layer.storage, result.filling);
  storage = result.storage;
  transpiration -= result.evaporation.transpirationUsed;
  StoreLayerFluxes(1, row, column, result.evaporation.evaporation, result.throughfall);
  // The cell's total is its one layer; its potential transpiration too.
  (*evaporation_[0])[row][column] = result.evaporation.evaporation;
  (*storage_[0])[row][column] = result.storage;
  (*throughfall_[0])[row][column] = result.throughfall;
  (*potentialTranspiration_[0])[row][column] = transpiration;
}

// For each tracer, the state is read from its record grids, the input concentration from the first
// flux found, or 0 without one. The carried state is written back.
void interzeptionsmodellklasse::CarryTracers(long row, long column, double storeBefore,
                                             const interception::StoreFilling &filling) {
  for (int t = 1; t <= TracerCount; ++t) {
    const auto i = static_cast<std::size_t>(t);
    TracerRecord &record = TracerRecords[i];
    const TracerInfo &info = (*TracerInfoTable)[i];
    const interception::TracerProperties properties{info.evaporating != 0, record.DecayFactor,
                                                    info.max_conc};
    interception::TracerState state{record.StorageGrid[row][column], record.FluxGrid[row][column]};
    // The size check covers steps before InitTracerGrids has filled tracerInput_.
    const double concentration = tracerInput_.size() > i && tracerInput_[i] != nullptr
                                     ? (*tracerInput_[i])[row][column]
                                     : 0.0;
    interception::CarryTracer(state, properties, concentration, storeBefore, filling);
    record.StorageGrid[row][column] = state.stored;
    record.FluxGrid[row][column] = state.outflow;
  }
}

void interzeptionsmodellklasse::ClearGlacierCell(long row, long column, double water) {
  // The storage of every layer 0..L is zeroed, and evaporation only where it is computed. The
  // throughfall of layers 1..L is left as it was.
  for (int k = 0; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (evaporationComputed_[i] != 0)
      (*evaporation_[i])[row][column] = 0.0;
    (*storage_[i])[row][column] = 0.0;
  }
  // Run before snow, the cell's water goes on to the snow on the glacier.
  (*throughfall_[0])[row][column] = section_.method > 10 ? water : 0.0;
}

void interzeptionsmodellklasse::StoreLayerFluxes(std::size_t layer, long row, long column,
                                                 double evaporation, double throughfall) {
  // Grids left unheld are skipped, because LeaveUnwantedGridsUnheld released them.
  if (evaporationComputed_[layer] != 0)
    (*evaporation_[layer])[row][column] = evaporation;
  if (throughfallComputed_[layer] != 0)
    (*throughfall_[layer])[row][column] = throughfall;
}

void interzeptionsmodellklasse::LeaveUnwantedGridsUnheld(const GridDemand &demand) {
  // Layer 0 holds the cell's totals, which the step's balance reads.
  for (std::size_t i = 1; i < statistics_.size(); ++i) {
    if (evaporation_[i] == nullptr || throughfall_[i] == nullptr)
      continue; // not registered
    const LayerStatistics &tables = statistics_[i];
    const auto leave = [&](Grid &grid, int index, const std::unique_ptr<ModuleStatistic> &table) {
      // A layer's flux is wanted when the demand asks for its registry index or its statistics
      // table is active. The flag becomes 0 when LeaveUnheld reports the grid as left unheld.
      const bool wanted = demand.Wants(index) || (table != nullptr && (*table)->Active());
      return static_cast<unsigned char>(LeaveUnheld(grid, wanted, *Log) ? 0 : 1);
    };
    evaporationComputed_[i] = leave(*evaporation_[i], evaporationIndex_[i], tables.evaporation);
    throughfallComputed_[i] = leave(*throughfall_[i], throughfallIndex_[i], tables.throughfall);
  }
}

void interzeptionsmodellklasse::AddStatistics() {
  // The glacierised part e of a cell has no interception: the tables take
  // the cell's values with weight 1 - e and zeros with weight e. Jobs 0..L
  // the tables of a layer, job L + 1 those of the tracers.
  const auto tracerJob = static_cast<std::size_t>(layerCount_) + 1;
  // Each job touches only its own tables, so jobs can run side by side. Example: glacier 0.3 adds
  // the layer's values with weight 0.7 and zeros with weight 0.3.
  ForEachTableJob(tracerJob + 1, [&](std::size_t job) {
    for (const StatisticsCell &cell : statisticsCells_) {
      const long row = cell.row, column = cell.column;
      const int zone = cell.zone;
      const double glacier = GlacierFraction(row, column);
      if (job == tracerJob) {
        // A tracer that evaporates is weighted by the water it is in.
        const auto addTracers = [&](double storage) {
          for (int t = 1; t <= TracerCount; ++t) {
            TracerRecord &record = TracerRecords[static_cast<std::size_t>(t)];
            const bool evaporating = (*TracerInfoTable)[static_cast<std::size_t>(t)].evaporating;
            if (record.Statistics)
              record.Statistics->AddValue(row, column, zone, record.StorageGrid[row][column],
                                          evaporating ? storage : 1.0);
          }
        };
        // A single layer with land use adds tracers weighted by layer 1's storage. A glacierised
        // part adds them again with layer 0's storage, so a cell at glacier 0.5 is added twice.
        if (glacier < 1.0 && layerCount_ == 1 && (*landuse_[1])[row][column] > NoData)
          addTracers((*storage_[1])[row][column]);
        if (glacier > 0.0)
          addTracers((*storage_[0])[row][column]);
        continue;
      }
      LayerStatistics &tables = statistics_[job];
      const auto add = [&](double weight, bool zero) {
        (*tables.evaporation)
            ->AddValue(row, column, zone, zero ? 0.0 : (*evaporation_[job])[row][column], weight);
        (*tables.storage)
            ->AddValue(row, column, zone, zero ? 0.0 : (*storage_[job])[row][column], weight);
        (*tables.throughfall)
            ->AddValue(row, column, zone, zero ? 0.0 : (*throughfall_[job])[row][column], weight);
      };
      // Fraction 0 adds only the cell's values, and fraction 1 adds only zeros.
      if (glacier < 1.0)
        add(1.0 - glacier, false);
      if (glacier > 0.0)
        add(glacier, true);
    }
  });
}

void interzeptionsmodellklasse::EndStep(long hour, long day, long month, long year) {
  // Every table closes its step before the grids are written.
  for (LayerStatistics &tables : statistics_) {
    (*tables.evaporation)->EndOfStep(year, month, day, hour, 1);
    (*tables.storage)->EndOfStep(year, month, day, hour, 1);
    (*tables.throughfall)->EndOfStep(year, month, day, hour, 1);
  }
  // Per layer 0..L, the grids are written in the order throughfall, evaporation, storage. After
  // them come the tracers' storage grids.
  for (int k = 0; k <= layerCount_; ++k) {
    const auto i = static_cast<std::size_t>(k);
    WriteGridOutput(throughfallIndex_[i]);
    WriteGridOutput(evaporationIndex_[i]);
    WriteGridOutput(storageIndex_[i]);
  }
  WriteTracerOutput({hour, day, month, year}, &TracerRecord::StorageGridIndex);
}

// --- Flush and release ---------------------------------------------------------------

void interzeptionsmodellklasse::FlushStatistics() {
  if (FlowControl == 0)
    return;
  // Every layer's tables flush their buffers, and then the tracer statistics do.
  for (LayerStatistics &tables : statistics_) {
    (*tables.evaporation)->FlushBuffer();
    (*tables.storage)->FlushBuffer();
    (*tables.throughfall)->FlushBuffer();
  }
  FlushTracerStatistics();
}

void interzeptionsmodellklasse::ReleaseMemory() {
  // The body is handed to ReleaseOnce. With the module off nothing was set up, so it returns at
  // once.
  ReleaseOnce([this] {
    if (FlowControl == 0)
      return;
    for (LayerStatistics &tables : statistics_)
      for (auto *table : {&tables.evaporation, &tables.storage, &tables.throughfall}) {
        // A run whose set-up failed writes no final rows.
        if (*table && Initialized != 0)
          (**table)->ReleaseMemory();
        table->reset();
      }
    // The tables are cleared and the registry entries released before the grids registered with
    // them are freed.
    statistics_.clear();
    RegisteredEntries.ReleaseAll();
    storage_.clear();
    evaporation_.clear();
    throughfall_.clear();
    statisticsCells_ = {};
  });
}

} // namespace tavro
