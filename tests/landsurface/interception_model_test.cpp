// The interception module on a small raster whose potential rates are
// registered by the test as the evapotranspiration registers them: the worked
// example of a half-covered layer, the water balance over random rain and
// layer patterns with gaps, the tracer of an undivided canopy, glacierised
// cells, the method and the statistics of each layer.
#include "landsurface/interception_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/tracer_info.h"
#include "landsurface/land_surface_fixture.h"
#include "module/non_finite_water.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Control file the sections are written to. FillSettings passes it to the module.
constexpr const char *kControl = "control.txt_0.$$$";
// Nodata value for the cell outside the catchment and for layers without land use.
constexpr double N = -9999.0;
using test::CellFunction;
using test::InterceptionValues;
using test::LastValue;
using test::LayerVegetationFunctions;

// Every cell but (3, 4) lies in zone 1, so the default catchment has 11 cells.
double Zone(long r, long c) { return r == 3 && c == 4 ? N : 1.0; }

// The interception module with its own registry: the land-use grids of the
// layers, the rates of the evapotranspiration and the rain.
struct Bench {
  // Log shared with the test fixture. It must outlive the Bench.
  DiagnosticsLog &log;
  GridRegistry registry;
  std::unique_ptr<test::LandSurfaceGrids> grids;
  // Used only with more than one layer, when settings point at it.
  MultilayerLanduseTable table;
  OneBasedArray<landuse_class> landuse;
  ModuleSettings settings;
  // Built by Build, after each test has adjusted the settings or grids.
  std::unique_ptr<interzeptionsmodellklasse> module;
  // Number of vegetation layers. The grid suffixes run from 1 to layers, with 0 for the cell
  // total.
  int layers;

  Bench(DiagnosticsLog &l, const std::vector<LayerVegetationFunctions> &vegetation,
        const CellFunction &zone = Zone)
      : log(l), layers(static_cast<int>(vegetation.size())) {
    // A 3 by 4 raster of 1000 m cells, with an elevation of 500 m everywhere.
    const test::SetupRaster raster{3, 4, 1, 1, 3, 0.0, 0.0, 1000.0};
    grids = std::make_unique<test::LandSurfaceGrids>(log, registry, raster, zone,
                                                     [](long, long) { return 500.0; });
    grids->AddLayers(vegetation);
    // Rate grids for layers 0 to layers. Layer 0 holds the cell's total.
    for (int k = 0; k <= layers; ++k) {
      grids->Add("pot_transpiration" + std::to_string(k), [](long, long) { return 0.0; });
      grids->Add("potential_InterceptionEvap" + std::to_string(k), [](long, long) { return 0.0; });
    }
    grids->Add("precipitation", [](long, long) { return 0.0; });
    grids->FillSettings(settings, registry, "interception_model", kControl);
    table = test::MultilayerTableOf(layers);
    // A single layer leaves the multilayer table null.
    settings.MultilayerTable = layers > 1 ? &table : nullptr;
    // Record 1 gives its IntercepCap, records 2 and 3 none, record 4 0.
    landuse = test::LanduseTableOf(log, {0.5, -1.0, -1.0, 0.0});
    // The settings keep the addresses of table and landuse, so the module stays valid only while
    // this Bench stays in place.
    settings.LanduseTable = &landuse;
  }

  // The section is written before construction, since the constructor reads it. The ASSERT returns
  // only from Build, so a test must not use module after a failed build.
  void Build(const InterceptionValues &values = {}, int flowControl = 1) {
    test::WriteFixture(kControl, test::InterceptionSection(flowControl, 1440.0, values));
    int error = -1;
    module = std::make_unique<interzeptionsmodellklasse>(error, settings);
    ASSERT_EQ(error, 0);
    module->SetInitialized(1);
  }

  // FindGrid gives a positive index for a registered identifier and 0 otherwise. The EXPECT names
  // the missing identifier.
  Grid &G(const std::string &identifier) {
    const int index = registry.FindGrid(identifier, true);
    EXPECT_GT(index, 0) << identifier;
    return *registry[index].Data;
  }
  // Writes value(r, c) into the registered grid through the test terrain.
  void Set(const std::string &identifier, const CellFunction &value) {
    grids->terrain.Set(G(identifier), value);
  }
};

class InterceptionModuleTest : public testing::Test {
protected:
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

LayerVegetationFunctions HalfCovered() {
  LayerVegetationFunctions layer;
  layer.leafAreaIndex = [](long, long) { return 2.0; };
  layer.cover = [](long, long) { return 0.5; };
  return layer; // record 1: IntercepCap 0.5, so a capacity of 1 mm
}

// Both methods run on the same rain: 4 mm against a 1 mm capacity leaves 3 mm of throughfall.
TEST_F(InterceptionModuleTest, HalfCoveredLayerInRain) {
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method);
    Bench bench(log_, {HalfCovered()});
    InterceptionValues values;
    values.method = method;
    bench.Build(values);
    bench.Set("precipitation", [](long, long) { return 4.0; });
    bench.Set("pot_transpiration1", [](long, long) { return 0.3; });
    // The cell total is the layer's 0.3 plus the soil's 0.2.
    bench.Set("pot_transpiration0", [](long, long) { return 0.5; }); // with the soil's 0.2
    bench.Set("potential_InterceptionEvap1", [](long, long) { return 0.9; });
    bench.module->ComputeTimeStep(0, 1, 6, 2004);
    // Method 1 evaporates 0.3 at the transpiration's rate; method 2 0.9 at
    // the interception's, taking only the 0.3 the transpiration has.
    const double evaporated = method == 1 ? 0.3 : 0.9;
    // With a single layer the totals of layer 0 equal layer 1's.
    for (const int k : {0, 1}) {
      const std::string layer = std::to_string(k);
      EXPECT_DOUBLE_EQ(bench.G("throughfall" + layer)[2][2], 3.0);
      EXPECT_NEAR(bench.G("interception_storage" + layer)[2][2], 1.0 - evaporated, 1e-15);
      EXPECT_DOUBLE_EQ(bench.G("interception_evaporation" + layer)[2][2], evaporated);
      // Both methods use up layer 1's 0.3. With one layer the total is set to the layer's
      // remaining rate, so it also drops to 0 and the soil's 0.2 is not left over.
      EXPECT_DOUBLE_EQ(bench.G("pot_transpiration" + layer)[2][2], 0.0);
    }
    // The cell outside the catchment keeps nodata.
    EXPECT_EQ(bench.G("throughfall0")[3][4], N);
    EXPECT_EQ(bench.G("interception_storage0")[3][4], N);
    bench.module->ReleaseMemory();
  }
}

TEST_F(InterceptionModuleTest, CapacityFromTheLanduseTableOrTheLeafArea) {
  LayerVegetationFunctions layer = HalfCovered();
  // Records 1 (IntercepCap 0.5), 2 (none: LAI x 0.2) and 4 (IntercepCap 0).
  layer.landuse = [](long, long c) { return c == 1 ? 1.0 : (c == 2 ? 2.0 : 4.0); };
  // Capacities: column 1 has 0.5 · 2 = 1.0. Column 2 has 2 · 0.2 = 0.4. Columns 3 and 4 have 0, so
  // their 4 mm all fall through.
  Bench bench(log_, {layer});
  bench.Build();
  bench.Set("precipitation", [](long, long) { return 4.0; });
  bench.module->ComputeTimeStep(0, 1, 6, 2004);
  const Grid &store = bench.G("interception_storage1");
  EXPECT_DOUBLE_EQ(store[1][1], 1.0);
  EXPECT_DOUBLE_EQ(store[1][2], 0.4);
  EXPECT_DOUBLE_EQ(store[1][3], 0.0);
  EXPECT_DOUBLE_EQ(bench.G("throughfall1")[1][3], 4.0);
  bench.module->ReleaseMemory();
}

// Layers with random cover and leaf area; "landuse" + k absent where
// gap(k, r, c) says so.
std::vector<LayerVegetationFunctions> RandomLayers(int count, unsigned seed,
                                                   std::function<bool(int, long, long)> gap) {
  // Layer k is stored at index k − 1.
  std::vector<LayerVegetationFunctions> layers(static_cast<std::size_t>(count));
  for (int k = 1; k <= count; ++k) {
    LayerVegetationFunctions &l = layers[static_cast<std::size_t>(k - 1)];
    // Records cycle through 1 to 3 with r + c + k, so capped and uncapped layers mix. Cells in a
    // gap get nodata.
    l.landuse = [k, gap](long r, long c) { return gap(k, r, c) ? N : 1.0 + (r + c + k) % 3; };
    // Leaf area and cover depend only on r, c, k and seed, so each case gets the same vegetation
    // on every run: leaf area in [0, 5) and cover in [0, 1).
    l.leafAreaIndex = [seed, k](long r, long c) {
      return std::fmod(1.7 * (r + 2 * c + k + seed), 5.0);
    };
    l.cover = [seed, k](long r, long c) { return std::fmod(0.37 * (r * c + k + seed), 1.0); };
  }
  return layers;
}

TEST_F(InterceptionModuleTest, RainIsThroughfallEvaporationAndStoreChange) {
  struct Case {
    int layers;
    int method;
    std::function<bool(int, long, long)> gap;
  };
  // Patterns without gaps.
  const auto none = [](int, long, long) { return false; };
  // Gaps above, between and below, and a cell without any land use.
  const auto gaps = [](int k, long r, long c) {
    return (c == 1 && k == 2) || (c == 2 && k == 1) || (c == 3 && k == 3) || (r == 3 && c == 1);
  };
  const Case cases[] = {{1, 1, none}, {1, 12, gaps}, {3, 1, none},
                        {3, 2, gaps}, {3, 11, gaps}, {3, 12, gaps}};
  // The fixed seed makes the random rain and rates the same on each run.
  std::mt19937 random(17);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, method " << c.method);
    Bench bench(log_, RandomLayers(c.layers, 3, c.gap));
    InterceptionValues values;
    values.method = c.method;
    bench.Build(values);
    for (int step = 1; step <= 8; ++step) {
      Grid before(1, 3, 4, 3, log_), rates(1, 3, 4, 3, log_);
      bench.Set("precipitation",
                [&](long, long) { return unit(random) < 0.3 ? 0.0 : 6.0 * unit(random); });
      for (int k = 1; k <= c.layers; ++k) {
        const std::string layer = std::to_string(k);
        bench.Set("pot_transpiration" + layer, [&](long, long) { return unit(random); });
        bench.Set("potential_InterceptionEvap" + layer, [&](long, long) { return unit(random); });
      }
      // The cell total is set to the layers' sum plus 0.25 for the soil. The sum and the stores
      // before the step are kept for the checks.
      for (long r = 1; r <= 3; ++r)
        for (long col = 1; col <= 4; ++col) {
          double sum = 0.0;
          for (int k = 1; k <= c.layers; ++k)
            sum += bench.G("pot_transpiration" + std::to_string(k))[r][col];
          bench.G("pot_transpiration0")[r][col] = sum + 0.25;
          rates[r][col] = sum;
          before[r][col] = bench.G("interception_storage0")[r][col];
        }
      bench.module->ComputeTimeStep(0, step, 6, 2004);
      double rain = 0.0;
      for (long r = 1; r <= 3; ++r)
        for (long col = 1; col <= 4; ++col) {
          if (Zone(r, col) == N)
            continue;
          const double p = bench.G("precipitation")[r][col];
          const double tf = bench.G("throughfall0")[r][col];
          const double stored = bench.G("interception_storage0")[r][col];
          const double e = bench.G("interception_evaporation0")[r][col];
          // Per cell, the rain equals throughfall plus the change of the store plus evaporation.
          EXPECT_NEAR(p, tf + stored - before[r][col] + e, 1e-12);
          // The cell's throughfall is what leaves the bottom layer.
          EXPECT_EQ(tf, bench.G("throughfall" + std::to_string(c.layers))[r][col]);
          double layers = 0.0, stores = 0.0, used = 0.0;
          for (int k = 1; k <= c.layers; ++k) {
            const std::string layer = std::to_string(k);
            layers += bench.G("interception_evaporation" + layer)[r][col];
            stores += bench.G("interception_storage" + layer)[r][col];
            used += bench.G("pot_transpiration" + layer)[r][col];
          }
          // The totals of layer 0 are the sums over the layers.
          EXPECT_NEAR(layers, e, 1e-12);
          EXPECT_NEAR(stores, stored, 1e-12);
          // What the stores took from the transpiration, the total lost too
          // (with one layer the total is the layer's rate).
          const double taken = rates[r][col] - used;
          EXPECT_NEAR(bench.G("pot_transpiration0")[r][col],
                      c.layers == 1 ? used : rates[r][col] + 0.25 - taken, 1e-12);
          rain += p;
        }
      // The step's balance covers all catchment cells. Its input must equal the rain summed over
      // the 11 cells.
      const interception::InterceptionBalance &b = bench.module->StepBalance();
      EXPECT_NEAR(b.Residual(), 0.0, 1e-10);
      EXPECT_NEAR(b.input, rain, 1e-10);
    }
    bench.module->ReleaseMemory();
  }
}

// Layer 1 uses record 2 and layer 3 record 3. Both have no IntercepCap, so each holds 2 · 0.2 =
// 0.4. Layer 2 has no land use.
TEST_F(InterceptionModuleTest, LayerWithoutLanduseBetweenTwoPassesTheRainOn) {
  std::vector<LayerVegetationFunctions> layers(3, HalfCovered());
  layers[0].landuse = [](long, long) { return 2.0; };
  layers[1].landuse = [](long, long) { return N; };
  layers[2].landuse = [](long, long) { return 3.0; };
  Bench bench(log_, layers);
  bench.Build();
  bench.Set("precipitation", [](long, long) { return 4.0; });
  bench.module->ComputeTimeStep(0, 1, 6, 2004);
  // Layer 1 keeps 0.4 (LAI 2 x 0.2), layer 3 another 0.4 of the 3.6 it gets.
  EXPECT_DOUBLE_EQ(bench.G("throughfall1")[1][1], 3.6);
  // The layer without land use passes all 3.6 mm on and stores nothing.
  EXPECT_DOUBLE_EQ(bench.G("throughfall2")[1][1], 3.6);
  EXPECT_DOUBLE_EQ(bench.G("interception_storage2")[1][1], 0.0);
  EXPECT_DOUBLE_EQ(bench.G("throughfall3")[1][1], 3.2);
  EXPECT_DOUBLE_EQ(bench.G("throughfall0")[1][1], 3.2);
  EXPECT_DOUBLE_EQ(bench.G("interception_storage0")[1][1], 0.8);
  bench.module->ReleaseMemory();
}

TEST_F(InterceptionModuleTest, NonEvaporatingTracerIsStoredOrExported) {
  Bench bench(log_, {HalfCovered()});
  // The tracer concentration of the rain is 2 + r + c in each cell.
  bench.grids->Add("concflux_tracer_1_input", [](long r, long c) { return 2.0 + r + c; });
  InterceptionValues values;
  values.throughfallStatistics = "tf.stat 1001";
  bench.Build(values);
  OneBasedArray<TracerInfo> tracers(1);
  tracers[1].name = "chl";
  tracers[1].max_conc = 100.0;
  tracers[1].statcode = 1001;
  tracers[1].path = "./";
  tracers[1].statext = "sta";
  int error = -1;
  // Sets up one tracer. Its records are read through TracerRecords[1].
  bench.module->InitTracerGrids(error, 1, &tracers, nullptr, 0);
  ASSERT_EQ(error, 0);
  TracerRecord &tracer = bench.module->TracerRecords[1];
  std::mt19937 random(23);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int step = 1; step <= 6; ++step) {
    bench.Set("precipitation", [&](long, long) { return 5.0 * unit(random); });
    bench.Set("pot_transpiration1", [&](long, long) { return 0.5 * unit(random); });
    // The tracer storage before the step, for the balance below.
    Grid stored(1, 3, 4, 3, log_);
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c)
        stored[r][c] = tracer.StorageGrid[r][c];
    bench.module->ComputeTimeStep(0, step, 6, 2004);
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        if (Zone(r, c) == N)
          continue;
        // The tracer's mass enters as concentration times rain and leaves only as flux times
        // throughfall, so the balance has no evaporation term.
        const double input = (2.0 + r + c) * bench.G("precipitation")[r][c];
        const double exported = tracer.FluxGrid[r][c] * bench.G("throughfall1")[r][c];
        EXPECT_NEAR(tracer.StorageGrid[r][c] - stored[r][c] + exported, input, 1e-10);
      }
  }
  bench.module->FinishTracerGrids();
  // After FinishTracerGrids the statistics file for "chl" with extension "sta" is "chlinter.sta".
  EXPECT_TRUE(test::FileExists("chlinter.sta"));
  bench.module->ReleaseMemory();
}

TEST_F(InterceptionModuleTest, GlacierisedCells) {
  struct Case {
    double glacier;
    int method;
  };
  for (const Case c : {Case{0.4, 1}, Case{1.0, 1}, Case{1.0, 12}}) {
    SCOPED_TRACE(testing::Message() << c.glacier << ", method " << c.method);
    // Every cell is in zone 1, so all 12 cells take part.
    Bench bench(log_, {HalfCovered()}, [](long, long) { return 1.0; });
    bench.grids->Add("GlacierizedCells", [&](long, long) { return c.glacier; });
    InterceptionValues values;
    values.method = c.method;
    values.throughfallStatistics = "tf.stat 1001";
    values.storageStatistics = "si.stat 1001";
    values.evaporationStatistics = "ei.stat 1001";
    bench.Build(values);
    bench.Set("precipitation", [](long, long) { return 4.0; });
    bench.Set("pot_transpiration1", [](long, long) { return 0.3; });
    bench.module->ComputeTimeStep(0, 1, 6, 2004);
    bench.module->FlushStatistics();
    const Grid &throughfall = bench.G("throughfall0");
    // Only 0.6 of the cell is free of glacier. The grids keep full-cell values: 3 mm throughfall,
    // 0.7 mm stored and 0.3 mm evaporated. The statistics scale each by 0.6, e.g. 0.6 · 3 = 1.8.
    if (c.glacier < 1.0) {
      // The grids hold the cell's whole interception; the statistics count
      // the glacier's 0.4 with zeros.
      EXPECT_DOUBLE_EQ(throughfall[2][2], 3.0);
      EXPECT_NEAR(LastValue("tf.stat"), 0.6 * 3.0, 1e-5);
      EXPECT_NEAR(LastValue("si.stat"), 0.6 * 0.7, 1e-5);
      EXPECT_NEAR(LastValue("ei.stat"), 0.6 * 0.3, 1e-5);
      EXPECT_NEAR(bench.module->StepBalance().Residual(), 0.0, 1e-10);
    } else {
      // No interception: before snow the rain goes on to the glacier's
      // snow, after it the glacier has taken the cell's water.
      EXPECT_DOUBLE_EQ(throughfall[2][2], c.method > 10 ? 4.0 : 0.0);
      EXPECT_EQ(bench.G("interception_storage1")[2][2], 0.0);
      EXPECT_EQ(bench.G("interception_evaporation0")[2][2], 0.0);
      // The glacier cell leaves the layer's transpiration rate untouched.
      EXPECT_EQ(bench.G("pot_transpiration1")[2][2], 0.3);
      EXPECT_NEAR(LastValue("si.stat"), 0.0, 1e-12);
      const interception::InterceptionBalance &b = bench.module->StepBalance();
      EXPECT_NEAR(b.Residual(), 0.0, 1e-10);
      EXPECT_NEAR(b.glacier, c.method > 10 ? 0.0 : 4.0 * 12, 1e-10);
    }
    bench.module->ReleaseMemory();
  }
}

TEST_F(InterceptionModuleTest, MethodAndWaterInput) {
  struct Case {
    int flowControl, method;
    bool snowOutflow;
    int expected;
    const char *input;
  };
  // In these cases flow control 0 gives method 0 and no water input. Method 2 reads the snow
  // cover's outflow when it is registered. Methods 1, 11 and 12 read the precipitation, 12 even
  // with a snow outflow grid present.
  const Case cases[] = {{1, 12, true, 12, "precipitation"},
                        {1, 11, false, 11, "precipitation"},
                        {1, 2, true, 2, "snowcover_outflow"},
                        {1, 1, false, 1, "precipitation"},
                        {0, 12, true, 0, ""},
                        // On as 1 is: a negative switch once left the
                        // method 0, and the interception ran after the snow.
                        {-1, 12, true, 12, "precipitation"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    Bench bench(log_, {HalfCovered()});
    if (c.snowOutflow)
      bench.grids->Add("snowcover_outflow", [](long, long) { return 0.0; });
    InterceptionValues values;
    values.method = c.method;
    bench.Build(values, c.flowControl);
    EXPECT_EQ(bench.module->GetMethod(), c.expected);
    EXPECT_EQ(bench.module->WaterInputName(), c.input);
    bench.module->ReleaseMemory();
  }
}

TEST_F(InterceptionModuleTest, ThreeLayersRegisterTheirGridsAndStatistics) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(3));
  InterceptionValues values;
  values.throughfallStatistics = "out/tf.stat 1001";
  values.storageStatistics = "si.stat 1001";
  values.evaporationStatistics = "ei.stat 1001";
  // The directory must exist before Build, which writes the statistics file into it.
  std::filesystem::create_directory("out");
  // The module registers its grids from the first free index on.
  const int first = bench.registry.FirstFreeIndex();
  bench.Build(values);
  for (int k = 0; k <= 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const std::string layer = std::to_string(k);
    // Each layer registers three grids in the order storage, evaporation, throughfall. For layer 2
    // these are first + 6, + 7 and + 8.
    EXPECT_EQ(bench.module->StorageIndexes()[i], first + 3 * k);
    EXPECT_EQ(bench.module->EvaporationIndexes()[i], first + 3 * k + 1);
    EXPECT_EQ(bench.module->ThroughfallIndexes()[i], first + 3 * k + 2);
    EXPECT_EQ(bench.registry[first + 3 * k].Identifier, "interception_storage" + layer);
    // Layer 0 keeps the given name. Layers 1 to 3 get "_Layer_k" before the extension.
    EXPECT_EQ(bench.registry[first + 3 * k + 2].FileName,
              k == 0 ? "tf.grd" : "tf_Layer_" + layer + ".grd");
  }
  // Statistics files follow the same naming, keep the directory of the given path and carry a
  // title naming the quantity, the layer and the module.
  const std::pair<std::string, std::string> titles[] = {
      {"out/tf_Layer_2.stat", "throughfall_in_mm_layer_2__submodel:interception_model"},
      {"ei.stat", "interception_evaporation_in_mm_layer_0__submodel:interception_model"},
      {"si_Layer_3.stat", "interception_storage_in_mm_layer_3__submodel:interception_model"},
  };
  for (const auto &[file, title] : titles)
    EXPECT_NE(test::ReadWholeFile(file).find(title), std::string::npos) << file;
  bench.module->ReleaseMemory();
  // Releasing the module unregisters its grids, so the lookup returns 0.
  EXPECT_EQ(bench.registry.FindGrid("throughfall0", true), 0);
}

TEST_F(InterceptionModuleTest, SectionValuesInTheirOrder) {
  Bench bench(log_, {HalfCovered()});
  InterceptionValues values;
  values.method = 12;
  values.throughfall = "a.grd";
  values.throughfallWritecode = 1;
  values.throughfallStatistics = "a.stat 3";
  values.evaporation = "b.grd";
  values.evaporationWritecode = 2;
  values.evaporationStatistics = "b.stat 4";
  values.storage = "c.grd";
  values.storageWritecode = 3;
  values.storageStatistics = "c.stat 5";
  values.thickness = 0.35;
  bench.Build(values);
  // The section's rows come back in their own fields, in their order. No readgrid value is given,
  // so it stays 0.
  const InterceptionSection &s = bench.module->Section();
  EXPECT_EQ(s.method, 12);
  const InterceptionLayerNames &n = s.names;
  EXPECT_EQ(std::vector<std::string>({n.throughfall, n.evaporation, n.storage}),
            std::vector<std::string>({"a.grd", "b.grd", "c.grd"}));
  EXPECT_EQ(std::vector<std::string>({n.throughfallStatistics.name, n.evaporationStatistics.name,
                                      n.storageStatistics.name}),
            std::vector<std::string>({"a.stat", "b.stat", "c.stat"}));
  EXPECT_EQ(std::vector<int>({n.throughfallStatistics.code, n.evaporationStatistics.code,
                              n.storageStatistics.code}),
            std::vector<int>({3, 4, 5}));
  EXPECT_EQ(std::vector<int>({s.throughfallWritecode, s.evaporationWritecode, s.storageWritecode}),
            std::vector<int>({1, 2, 3}));
  EXPECT_DOUBLE_EQ(s.maxThickness, 0.35);
  EXPECT_DOUBLE_EQ(bench.module->MaxWaterLayerThickness(), 0.35);
  EXPECT_EQ(s.readGrid, 0);
  bench.module->ReleaseMemory();
}

TEST_F(InterceptionModuleTest, AValueThatCannotBeReadEndsWith17) {
  struct Case {
    const char *label; // the row whose value is no number
    std::string text;
  };
  // Head of the section up to the method row. Each case then ends at the row whose value cannot be
  // read.
  const std::string head = "[interception_model]\n1 flow control\n1440 time interval\n";
  // In the last case the readgrid row is missing entirely, so a row absent at the end is refused
  // like an unreadable one.
  const std::vector<Case> cases = {
      {" method for ", head + "x method\n"},
      {"write code outflow grid for ", head + "1\ntf.grd\nx\n"},
      {"parameter interception storage maximum water layer thickness for ",
       head + "1\ntf.grd\n0\ntf.stat 0\nei.grd\n0\nei.stat 0\nsi.grd\n0\nsi.stat 0\nthick\n"},
      {"readgrid parameter for ",
       head + "1\ntf.grd\n0\ntf.stat 0\nei.grd\n0\nei.stat 0\nsi.grd\n0\nsi.stat 0\n0.2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Bench bench(log_, {HalfCovered()});
    test::WriteFixture(kControl, c.text);
    int error = -1;
    // Construction ends the process with 17, which ExitCodeOf catches. The code is also left in
    // error.
    EXPECT_EQ(test::ExitCodeOf([&] { interzeptionsmodellklasse m(error, bench.settings); }), 17);
    EXPECT_EQ(error, 17);
    EXPECT_TRUE(test::Logged(std::string("FATAL: error in control file, ") + c.label +
                             "; interception_modelnot found!"));
  }
}

TEST_F(InterceptionModuleTest, MissingPotentialRatesStopTheConstruction) {
  Bench bench(log_, {HalfCovered()});
  // Removes the layer's potential interception rate, which construction needs, so construction
  // stops with 33.
  bench.registry.ReleaseGrid(bench.registry.FindGrid("potential_InterceptionEvap1", true));
  test::WriteFixture(kControl, test::InterceptionSection(1, 1440.0));
  int error = -1;
  EXPECT_EQ(test::ExitCodeOf([&] { interzeptionsmodellklasse m(error, bench.settings); }), 33);
  EXPECT_EQ(error, 33);
}

// Water that is no usable number in the rain or in a layer's store stops the
// step with its exit code and a FATAL entry naming the module, the grid and
// the cell.
TEST_F(InterceptionModuleTest, WaterThatIsNoNumberStopsTheRun) {
  struct Case {
    const char *grid; // the grid given the bad value at (2, 2)
    double value;
    const char *named; // the grid and value the entry names
  };
  // A nan rain is reported under precipitation. An infinite store is reported under throughfall0,
  // the grid where it shows after the step.
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case &k : {Case{"precipitation", std::nan(""), "precipitation holds nan"},
                        Case{"interception_storage1", inf, "throughfall0 holds inf"}}) {
    SCOPED_TRACE(k.grid);
    Bench bench(log_, {HalfCovered()});
    bench.Build();
    bench.Set("precipitation", [](long, long) { return 4.0; });
    bench.G(k.grid)[2][2] = k.value;
    const int code = test::ExitCodeOf([&] { bench.module->ComputeTimeStep(0, 1, 6, 2004); });
    EXPECT_EQ(code, NonFiniteWaterExitCode);
    EXPECT_TRUE(test::Logged(std::string("FATAL: interception_model: water out of range on "
                                         "1.6.2004 0h: ") +
                             k.named + " at row 2, col 2"))
        << test::ReadWholeFile("Tavro_Diag_0.xml");
    bench.module->ReleaseMemory();
  }
}

} // namespace
} // namespace tavro
