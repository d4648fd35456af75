// One daily step of the potential evapotranspiration (Penman-Monteith,
// relative sunshine and humidity as inputs, day and night parts, the
// temperature amplitude of long steps) over a 1000 x 1000 raster on one
// process, with one and with three vegetation layers, side by side with a
// minimal hand-written loop of the same arithmetic over plain arrays, which
// reads and writes what the module's cell loop does (the zone test, the
// sunshine memory, the zeroed real rates, the layers' totals). The arguments
// are the number of OpenMP threads and of layers; compare the real times. The
// module's step reports its parallel cell loop ("cells_ms") and its serial
// rest, the statistics of the cells ("tail_ms"), apart.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "kernel/solar_geometry.h"
#include "kernel/zone_record.h"
#include "landsurface/evapotranspiration/penman_monteith.h"
#include "landsurface/evapotranspiration_model.h"
#include "landsurface/radiation/radiation_balance.h"
#include "module/module_settings.h"
#include "tables/multilayer_landuse.h"

namespace {

namespace et = tavro::evapotranspiration;
namespace rad = tavro::radiation;

// Grids are indexed 1 to kSize in rows and columns, and the plain arrays 0 to kCells - 1. kCells
// (one million) is also the item count reported per step.
constexpr long kSize = 1000;
constexpr long kCells = kSize * kSize;
// Every iteration of both benchmarks computes the same date, hour 0 of 15 July 2005.
constexpr long kHour = 0, kDay = 15, kMonth = 7, kYear = 2005;
// One step is one day of 1440 minutes, matching MinToIntEnd and the 1440 in kSection.
constexpr double kMinutes = 1440.0;
// The fields are latitude, longitude and reference meridian; these also fill the module's
// settings.
const tavro::solar::Observer kObserver{47.0, 8.0, 15.0};

// The inputs of a cell, as functions of its row and column.
double Temperature(long r, long c) { return 12.0 + 8.0 * std::sin(r * 0.013) + 0.002 * c; }
// These are smooth, deterministic inputs: sunshine 0.3 to 0.8, humidity 0.5 to 0.8, wind 0.5 to
// 3.5.
double Sunshine(long r, long c) { return 0.3 + 0.5 * std::fabs(std::sin((r + c) * 0.007)); }
double Humidity(long r, long) { return 0.5 + 0.3 * std::fabs(std::cos(r * 0.011)); }
double Wind(long, long c) { return 0.5 + 3.0 * std::fabs(std::sin(c * 0.009)); }
// Elevation runs from 301.1 at row 1, column 1 to 1400 at row 1000, column 1000.
double Elevation(long r, long c) { return 300.0 + 0.8 * r + 0.3 * c; }
struct LayerValues {
  double lai, cover, rsc, rsi, z0;
};
// v lies in [0, 1], so LAI is 1 to 4, cover 0.5 to 0.9, canopy resistance 50 to 90 and
// interception resistance 20 to 30. z0 depends only on the layer: 0.45 for layer 1 and 1.25 for
// layer 3. Adding k inside the sine makes the layers differ at the same cell.
LayerValues Layer(int k, long r, long c) {
  const double v = std::fabs(std::sin((r * c) * 1e-5 + k));
  return {1.0 + 3.0 * v, 0.5 + 0.4 * v, 50.0 + 40.0 * v, 20.0 + 10.0 * v, 0.05 + k * 0.4};
}

// The module parses this text from the control file written at construction. The hand loop reads
// the parsed values back through Section(), so both use the same parameters.
const char *const kSection =
    "[evapotranspiration]\n1\n1440\n1 method\n"
    "1 1 1 1 1 1 1 1 1 1 1 1\n0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3\n"
    "1.0 fk\netp.grd\n0\netp.stat 1001\netr.grd\n0\netr.stat 1001\nevap.grd\n0\nevap.stat 1001\n"
    "evar.grd\n0\nevar.stat 1001\nsnow.grd\n0\nsnow.stat 1001\neip.grd\n0\neip.stat 1001\n"
    "rgex.stat 1001\n0.2 0.45 0.45 -0.1\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n1000\n"
    "4 5 6 7 8 9 9 8 7 6 5 4\n0.6 0.1\ncloud.stat 1001\n";

// One instance exists per layer count. It owns the log, the registry and its grids, the module,
// and the plain arrays the hand loop works on.
struct EvapotranspirationBenchData {
  explicit EvapotranspirationBenchData(int layerCount)
      : layers(layerCount),
        directory(std::filesystem::temp_directory_path() /
                  ("tavro_evapotranspiration_bench_" + std::to_string(layerCount))),
        log((std::filesystem::create_directories(directory), (directory / "bench.xml").string()), 1,
            tavro::ProcessPlace{}) {
    // Each grid is heap-held through unique_ptr. The registry keeps &g, so the grid's address must
    // stay fixed while the vector grows. The lambda returns the grid so the layer grids can be
    // filled after they are registered.
    const auto add = [&](const std::string &identifier, double (*value)(long, long)) {
      grids.push_back(std::make_unique<tavro::Grid>(1, kSize, kSize, kSize, log));
      tavro::Grid &g = *grids.back();
      for (long r = 1; r <= kSize; ++r)
        for (long c = 1; c <= kSize; ++c)
          g[r][c] = value(r, c);
      // The free index is taken right before AddGrid, so each grid gets a distinct index.
      const int index = registry.FirstFreeIndex();
      registry.AddGrid(index, identifier, &g, nullptr, 1, identifier, 0, 1, kSize, kSize, kSize,
                       log);
      return &g;
    };
    // Every cell lies in zone 1, the single entry of zoneTable, so no cell is skipped.
    add("zones", [](long, long) { return 1.0; });
    add("elevation", Elevation);
    add("RelCellArea", [](long, long) { return 1.0; });
    add("temperature", Temperature);
    add("temperature_night", Temperature);
    add("sunshine_duration", Sunshine);
    add("air_humidity", Humidity);
    add("wind_speed", Wind);
    add("albedo", [](long, long) { return 0.2; });
    add("SurfaceEvaporationResistance", [](long, long) { return 150.0; });
    // The "landuse" grid exists only with more than one layer, just as MultilayerTable is set only
    // then.
    if (layers > 1)
      add("landuse", [](long, long) { return 1.0; });
    // Layer grids carry suffixes 1 to layers. They are registered with zeros and then filled from
    // Layer.
    for (int k = 1; k <= layers; ++k) {
      const std::string n = std::to_string(k);
      add("landuse" + n, [](long, long) { return 1.0; });
      tavro::Grid *lai = add("leaf_area_index" + n, [](long, long) { return 0.0; });
      tavro::Grid *cover = add("vegetation_coverage_degree" + n, [](long, long) { return 0.0; });
      tavro::Grid *rsc = add("SurfaceCanopyResistance" + n, [](long, long) { return 0.0; });
      tavro::Grid *rsi = add("SurfaceIntercepResistance" + n, [](long, long) { return 0.0; });
      tavro::Grid *z0 = add("RoughnessLength" + n, [](long, long) { return 0.0; });
      for (long r = 1; r <= kSize; ++r)
        for (long c = 1; c <= kSize; ++c) {
          // This uses the same Layer(k, r, c) as MakePlainArrays, so the module and the hand loop
          // see the same vegetation.
          const LayerValues v = Layer(k, r, c);
          (*lai)[r][c] = v.lai;
          (*cover)[r][c] = v.cover;
          (*rsc)[r][c] = v.rsc;
          (*rsi)[r][c] = v.rsi;
          (*z0)[r][c] = v.z0;
        }
    }

    // The temporary ofstream is written and closed at the end of this statement, before the module
    // reads the file.
    std::ofstream(directory / "control.txt_0.$$$") << kSection;
    zoneIndex = tavro::OneBasedArray<int>(1, 1);
    zoneTable = tavro::OneBasedArray<tavro::ZoneRecord>(1);
    zoneTable[1].zonenwert = 1.0;
    zoneTable[1].rel = 1.0;
    multilayer = tavro::MultilayerLanduseTable(1);
    multilayer[1].LayerCount = layers;
    tavro::ModuleSettings s;
    s.Log = &log;
    s.ModuleName = "evapotranspiration";
    s.ControlFileName = (directory / "control.txt_0.$$$").string();
    s.DefaultOutputDirectory = directory.string() + "/";
    s.Registry = &registry;
    s.NCols = kSize;
    s.NRows = kSize;
    s.FirstRow = 1;
    s.LastRow = kSize;
    s.CellSize = 100.0;
    s.HourDivisor = 24;
    s.ZoneIndex = &zoneIndex;
    s.ZoneTable = &zoneTable;
    s.ZoneCount = 1;
    s.MaxZoneCode = 1;
    s.Latitude = kObserver.latitude;
    s.Longitude = kObserver.longitude;
    s.ReferenceMeridian = kObserver.referenceMeridian;
    s.MinToIntEnd = 1440.0;
    s.EndDate = tavro::ModelDate{0, 31, 12, 2005};
    s.MultilayerTable = layers > 1 ? &multilayer : nullptr;
    // The module reports a failed construction through error. Throwing it stops the benchmark
    // before a half-built module is used.
    int error = 0;
    module = std::make_unique<tavro::verdunstungsmodellklasse>(error, s);
    if (error != 0)
      throw error;
    module->SetInitialized(1);
    MakePlainArrays();
  }

  // Arrays are row-major with index (r - 1) * kSize + c - 1, so row 2, column 3 is index 1002.
  void MakePlainArrays() {
    const auto fill = [](std::vector<double> &a, double (*value)(long, long)) {
      a.resize(static_cast<std::size_t>(kCells));
      for (long r = 1; r <= kSize; ++r)
        for (long c = 1; c <= kSize; ++c)
          a[static_cast<std::size_t>((r - 1) * kSize + c - 1)] = value(r, c);
    };
    fill(temperature, Temperature);
    fill(nightTemperature, Temperature);
    fill(sunshine, Sunshine);
    fill(humidity, Humidity);
    fill(wind, Wind);
    fill(elevation, Elevation);
    fill(albedo, [](long, long) { return 0.2; });
    fill(soilResistance, [](long, long) { return 150.0; });
    fill(globalRadiation, [](long, long) { return 0.0; });
    fill(cloudiness, [](long, long) { return 0.0; });
    // The sunshine memory starts at 0.5, and the hand loop overwrites it every step.
    fill(remembered, [](long, long) { return 0.5; });
    fill(soil, [](long, long) { return 0.0; });
    fill(zone, [](long, long) { return 1.0; });
    for (auto *a :
         {&realEvaporation, &snowEvaporation, &totalTranspiration, &totalInterception, &totalReal})
      fill(*a, [](long, long) { return 0.0; });
    plainLayers.resize(static_cast<std::size_t>(layers));
    for (int k = 1; k <= layers; ++k) {
      PlainLayer &l = plainLayers[static_cast<std::size_t>(k - 1)];
      for (auto *a :
           {&l.lai, &l.cover, &l.rsc, &l.rsi, &l.z0, &l.transpiration, &l.interception, &l.real})
        a->resize(static_cast<std::size_t>(kCells));
      // i / kSize + 1 and i % kSize + 1 recover the 1-based row and column, so i = 1002 gives row
      // 2, column 3.
      for (long i = 0; i < kCells; ++i) {
        const LayerValues v = Layer(k, i / kSize + 1, i % kSize + 1);
        const auto j = static_cast<std::size_t>(i);
        l.lai[j] = v.lai;
        l.cover[j] = v.cover;
        l.rsc[j] = v.rsc;
        l.rsi[j] = v.rsi;
        l.z0[j] = v.z0;
      }
    }
  }

  // lai to z0 are inputs; transpiration, interception and real are the outputs the hand loop
  // writes each step.
  struct PlainLayer {
    std::vector<double> lai, cover, rsc, rsi, z0, transpiration, interception, real;
  };

  // Members initialise in declaration order, so directory is set before log. log's initialiser
  // creates the directory before it opens bench.xml inside it.
  int layers;
  std::filesystem::path directory;
  tavro::DiagnosticsLog log;
  tavro::GridRegistry registry;
  // The registry holds pointers into these grids, so they must outlive it.
  std::vector<std::unique_ptr<tavro::Grid>> grids;
  tavro::OneBasedArray<int> zoneIndex;
  tavro::OneBasedArray<tavro::ZoneRecord> zoneTable;
  tavro::MultilayerLanduseTable multilayer;
  // The module is built last, after every grid it looks up is registered.
  std::unique_ptr<tavro::verdunstungsmodellklasse> module;
  std::vector<double> temperature, nightTemperature, sunshine, humidity, wind, elevation, albedo,
      soilResistance, globalRadiation, cloudiness, remembered, soil, zone, realEvaporation,
      snowEvaporation, totalTranspiration, totalInterception, totalReal;
  std::vector<PlainLayer> plainLayers;
};

// The static map builds each layer count once and keeps it. The slow setup is never timed, and
// both benchmarks with the same layer count share one module and one set of arrays.
EvapotranspirationBenchData &Data(int layers) {
  static std::map<int, std::unique_ptr<EvapotranspirationBenchData>> data;
  auto &entry = data[layers];
  if (!entry)
    entry = std::make_unique<EvapotranspirationBenchData>(layers);
  return *entry;
}

// range(0) is the thread count and range(1) the layer count, in the order ThreadsAndLayers passes
// them.
void BM_PotentialEvapotranspirationStep(benchmark::State &state) {
  auto &data = Data(static_cast<int>(state.range(1)));
  // This sets the thread count for the parallel regions that this thread starts next.
  omp_set_num_threads(static_cast<int>(state.range(0)));
  double cells = 0.0, tail = 0.0;
  for (auto _ : state) {
    data.module->PotentialEvapotranspiration(kHour, kDay, kMonth, kYear);
    // The step's own timings are read after each step and summed.
    cells += data.module->LastPotentialStepTimes().cells;
    tail += data.module->LastPotentialStepTimes().tail;
  }
  const double steps = static_cast<double>(state.iterations());
  // The summed seconds are averaged per step and turned into milliseconds: 0.5 s over 10 steps
  // gives 50 ms.
  state.counters["cells_ms"] = 1000.0 * cells / steps;
  state.counters["tail_ms"] = 1000.0 * tail / steps;
  state.SetItemsProcessed(state.iterations() * kCells);
}

// The same arithmetic over plain arrays: the radiation of the cell, the
// temperature shift, the air and energy of each part, the layers from the
// top, the sums.
void BM_HandLoop(benchmark::State &state) {
  auto &d = Data(static_cast<int>(state.range(1)));
  omp_set_num_threads(static_cast<int>(state.range(0)));
  // Only the module's parsed section is read from it here; its step is never called.
  const tavro::verdunstungsmodellklasse &m = *d.module;
  const tavro::EvapotranspirationSection &s = m.Section();
  const int layers = d.layers;
  for (auto _ : state) {
    // The values for the date are computed once per iteration, outside the cell loop, and all
    // threads only read them.
    const tavro::solar::Daylight light =
        tavro::solar::DaylightFraction({kDay, kMonth, kHour, 24.0, kMinutes}, kObserver);
    rad::ClearSkyGeometry geometry;
    geometry.Compute(
        {kDay, kMonth, kHour, 24.0, kMinutes, light.dayFraction, light.nightBeforeSunrise},
        kObserver);
    const double tau =
        rad::Transmissivity(s.transmissivityMean, s.transmissivityAmplitude, kDay, kMonth);
    const double cap = rad::RadiationCap(kMinutes, light.dayFraction);
    const double amplitude = et::AmplitudeOfDate(s.amplitudes, kDay, kMonth, 31);
    const double annual = et::AnnualTerm(s.annualAmplitude, tavro::solar::DayOfYear(kDay, kMonth));
    // Index 0 is night and index 1 is day, the same order as the part loops below.
    const std::array<double, 2> fractions{light.nightFraction, light.dayFraction};
#pragma omp parallel for schedule(runtime)
    for (long r = 0; r < kSize; ++r)
      for (long c = 0; c < kSize; ++c) {
        const auto i = static_cast<std::size_t>(r * kSize + c);
        // The negated comparison also skips NaN. Here every zone is 1, so no cell is skipped, but
        // the read stays, as in the module.
        if (!(d.zone[i] > -9999.0))
          continue;
        const double z = d.elevation[i];
        rad::CellRadiationInput in;
        in.sunshine = d.sunshine[i];
        // The clear-sky radiation uses the cell's own air pressure, derived from its elevation and
        // temperature.
        in.clearSky = geometry.ClearSkyRadiation(tau, et::BarometricPressure(z, d.temperature[i]));
        in.cap = cap;
        in.albedo = d.albedo[i];
        const rad::CellRadiation cell = rad::CellRadiationOfDay(s.radiation, in);
        d.globalRadiation[i] = cell.global;
        d.cloudiness[i] = cell.cloudiness;
        // Multiplying by 0.0 is not folded away under IEEE rules, so the old value is still read,
        // while the stored result is just cell.sunshine.
        d.remembered[i] = d.remembered[i] * 0.0 + cell.sunshine;
        d.realEvaporation[i] = 0.0;
        d.snowEvaporation[i] = 0.0;
        d.totalReal[i] = 0.0;
        const et::TemperatureShift shift = et::DayNightShift(
            cell.relative, amplitude, z, s.amplitudeScale, s.amplitudeFractionDay, annual);
        // The shift is applied in place, so each iteration starts from the temperatures the
        // previous one left.
        d.temperature[i] += shift.dayRise;
        d.nightTemperature[i] -= shift.nightFall;
        std::array<et::LayerWeather, 2> air;
        std::array<double, 2> energy{};
        for (std::size_t p = 0; p < 2; ++p) {
          const double t = p == 1 ? d.temperature[i] : d.nightTemperature[i];
          // The vapour pressure is the relative humidity times the saturation vapour pressure at
          // the part's temperature.
          air[p] = {t, et::BarometricPressure(z, t),
                    d.humidity[i] * et::SaturationVapourPressure(t), d.wind[i]};
          const double loss = et::LongWaveLoss(air[p].vapourPressure, s.radiation.c[0],
                                               cell.sunshine, fractions[p], kMinutes, t);
          // Only the day part includes net shortwave radiation; the night energy comes from
          // long-wave loss and temperature alone.
          energy[p] = p == 1 ? et::AvailableEnergyOfDay(cell.netShortwave, loss, t)
                             : et::AvailableEnergyOfNight(loss, t);
        }
        // carry passes from layer to layer, top first. leafAreaAbove grows by each layer's LAI, so
        // a lower layer receives the summed LAI above it.
        et::LayerCarry carry;
        double soil = 0.0, sumTranspiration = 0.0, sumInterception = 0.0;
        for (int k = 0; k < layers; ++k) {
          auto &l = d.plainLayers[static_cast<std::size_t>(k)];
          et::LayerVegetation v;
          v.leafAreaIndex = l.lai[i];
          v.vegetationCover = l.cover[i];
          v.canopyResistance = l.rsc[i];
          v.interceptionResistance = l.rsi[i];
          v.roughnessLength = l.z0[i];
          v.soilResistance = d.soilResistance[i];
          // Only the last layer is lowest; with one layer, that layer is both top and lowest.
          v.lowest = k == layers - 1;
          double transpiration = 0.0, interception = 0.0;
          for (std::size_t p = 0; p < 2; ++p) {
            // LayerStep takes the 1-based layer number, hence k + 1.
            const et::LayerStep step{k + 1, p == 1 ? et::StepPart::Day : et::StepPart::Night,
                                     fractions[p], kMinutes, energy[p]};
            const et::LayerRates rates = et::PenmanMonteithLayer(step, air[p], v, carry);
            transpiration += rates.transpiration;
            interception += rates.interceptionEvaporation;
            soil += rates.soilEvaporation;
          }
          // Rates are clamped at zero before they enter the totals.
          l.transpiration[i] = std::max(0.0, transpiration);
          l.interception[i] = std::max(0.0, interception);
          l.real[i] = 0.0;
          sumTranspiration += l.transpiration[i];
          sumInterception += l.interception[i];
          carry.leafAreaAbove += v.leafAreaIndex;
        }
        d.soil[i] = soil;
        // The total transpiration includes the soil evaporation summed over all layers and parts.
        d.totalTranspiration[i] = sumTranspiration + soil;
        d.totalInterception[i] = sumInterception;
      }
    // Passing one cell's result to DoNotOptimize keeps the compiler from dropping the loop as
    // unused work.
    benchmark::DoNotOptimize(d.soil[kCells / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

// Threads 1, 2, 4 and 8 with one and with three layers, real time.
void ThreadsAndLayers(benchmark::internal::Benchmark *b) {
  // This gives eight configurations, with layers in the outer loop and threads in the inner one.
  for (const int layers : {1, 3})
    for (const int threads : {1, 2, 4, 8})
      b->Args({threads, layers});
  // Real time is used because CPU time would add up over the threads and hide any speed-up.
  b->ArgNames({"threads", "layers"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PotentialEvapotranspirationStep)->Apply(ThreadsAndLayers);
// Both benchmarks get the same arguments and therefore share the Data instance of each layer
// count.
BENCHMARK(BM_HandLoop)->Apply(ThreadsAndLayers);

} // namespace
