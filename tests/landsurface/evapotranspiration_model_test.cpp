// The evapotranspiration module on a small raster: the grids and statistics
// of three layers, a layer without land use between two others, the copies
// of spin-up units, the day-night temperature shift of daily steps behind the
// exposure correction, the evaporation of snow and of glacier snow, and the
// sum of the real evapotranspiration with the weights of glacierised cells.
#include "landsurface/evapotranspiration_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/hydrologic_response_unit.h"
#include "landsurface/declared_reads.h"
#include "landsurface/evapotranspiration/penman_monteith.h"
#include "landsurface/evapotranspiration/single_layer_pet.h"
#include "landsurface/land_surface_fixture.h"
#include "landsurface/radiation/exposure_geometry.h"
#include "landsurface/radiation_correction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

// The control file that Build writes the sections to and that the module constructors read.
constexpr const char *kControl = "control.txt_0.$$$";
// The no-data value: Zone gives it for the cell outside the catchment, and the module leaves such
// cells at it.
constexpr double N = -9999.0;
using test::CellFunction;
using test::EvapotranspirationRows;
using test::LastValue;
using test::LayerVegetationFunctions;

// 3 x 4 cells of one zone; the last cell lies outside.
double Zone(long r, long c) { return r == 3 && c == 4 ? N : 1.0; }
// Elevations differ in every cell, by 40 per row and 5 per column, so cells with the same weather
// still get different results.
double Elevation(long r, long c) { return 400.0 + 40.0 * r + 5.0 * c; }

// One module with its own registry and grids.
struct Bench {
  // The caller's log; it must outlive the bench.
  DiagnosticsLog &log;
  // Indexes from FindGrid and FirstFreeIndex refer to this registry only.
  GridRegistry registry;
  std::unique_ptr<test::LandSurfaceGrids> grids;
  MultilayerLanduseTable table;
  ModuleSettings settings;
  DataContract contract; // what the module declares
  // Empty until Build, so settings and grids can still be changed between construction and Build.
  std::unique_ptr<verdunstungsmodellklasse> module;

  // Registers the raster, the layers' parameter grids and the weather, then fills the settings for
  // the module named evapotranspiration; the control file is not read until Build.
  Bench(DiagnosticsLog &l, const std::vector<LayerVegetationFunctions> &layers,
        const CellFunction &zone = Zone, const test::WeatherFunctions &weather = {},
        const CellFunction &elevation = Elevation)
      : log(l) {
    const test::SetupRaster raster{3, 4, 1, 1, 3, 0.0, 0.0, 1000.0};
    grids = std::make_unique<test::LandSurfaceGrids>(log, registry, raster, zone, elevation);
    grids->AddLayers(layers);
    grids->AddWeather(weather);
    // temperature_night starts from the same function as the day temperature; one test releases it
    // before Build.
    grids->Add("temperature_night", weather.temperature);
    grids->FillSettings(settings, registry, "evapotranspiration", kControl);
    settings.Contract = &contract;
    table = test::MultilayerTableOf(static_cast<int>(layers.size()));
    // The multilayer table is passed only with two or more layers; a single layer gets nullptr.
    settings.MultilayerTable = layers.size() > 1 ? &table : nullptr;
  }

  // Writes the evapotranspiration section with the given rows and step length plus any other
  // sections, then builds the module; a nonzero constructor error fails the test and leaves Build
  // before SetInitialized.
  void Build(const EvapotranspirationRows &rows = {}, double minutes = 1440.0,
             const std::string &otherSections = "") {
    test::WriteFixture(kControl, test::EvapotranspirationSection(1, minutes, rows) + otherSections);
    int error = -1;
    module = std::make_unique<verdunstungsmodellklasse>(error, settings);
    ASSERT_EQ(error, 0);
    module->SetInitialized(1);
  }

  // Looks the identifier up in this bench's registry; a failed lookup is reported with the
  // identifier.
  Grid &G(const std::string &identifier) {
    const int index = registry.FindGrid(identifier, true);
    EXPECT_GT(index, 0) << identifier;
    return *registry[index].Data;
  }
};

// A built bench of one layer under glaciers (fractions 1 at (1, 3), 0.4 at
// (2, 1), none elsewhere) with the snow module's grids on them; returns the
// solid snow on the glaciers, which glacierSnow fills.
Grid &BuildUnderGlaciers(Bench &bench, const CellFunction &glacierSnow) {
  bench.grids->Add("GlacierizedCells", [](long r, long c) {
    return r == 1 && c == 3 ? 1.0 : (r == 2 && c == 1 ? 0.4 : 0.0);
  });
  // Built before the snow module's glacier grids exist, so the module has to find them at its
  // steps rather than at construction.
  bench.Build();
  bench.grids->Add("SnowEvaporation_onGlacier", [](long, long) { return 0.0; });
  bench.grids->Add("TotalSnowStorage_onGlacier", [](long, long) { return 0.0; });
  // Returned so the test can set the glacier snow directly.
  return bench.grids->Add("SolidSnowStorage_onGlacier", glacierSnow);
}

class EvapotranspirationModuleTest : public testing::Test {
protected:
  // One log shared by every bench of a test.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
};

// Every grid of the module holds the process's strip only, on rank 0 too:
// the module reads and writes the own cells alone, so no grid needs the
// whole raster there.
TEST_F(EvapotranspirationModuleTest, EveryGridHoldsTheStripOnly) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(2));
  // Rows 2 to 3 are this process's strip.
  bench.settings.FirstRow = 2;
  bench.settings.LastRow = 3;
  // Taken before Build, so the loop below visits only the grids the module registers.
  const int first = bench.registry.FirstFreeIndex();
  bench.Build();
  // The strip rule is checked on rank 0, where a whole raster could otherwise be expected.
  ASSERT_EQ(bench.module->MPIRank, 0);
  int grids = 0;
  for (int index = first; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = bench.registry[index];
    if (entry.IsFree() || entry.Data == nullptr)
      continue;
    EXPECT_EQ(entry.Data->FirstRow(), 2) << entry.Identifier;
    EXPECT_EQ(entry.Data->LastRow(), 3) << entry.Identifier;
    EXPECT_FALSE(entry.Data->HasRow(1)) << entry.Identifier;
    ++grids;
  }
  // pot./real transpiration and interception of layers 0..2, six cell grids.
  EXPECT_EQ(grids, 15);
  // Cell (2, 1) lies in the strip and starts at 0.
  EXPECT_EQ(bench.G("real_transpiration1")[2][1], 0.0);
}

TEST_F(EvapotranspirationModuleTest, ThreeLayersRegisterConsecutiveGridsAndTheirStatistics) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(3));
  EvapotranspirationRows rows;
  // Changes the entry " 0" of each of these rows to " 1001", as row 32 does for cloud.stat, so
  // their statistics tables are written, which the count of .stat files below checks.
  for (const int row : {9, 12, 15, 18, 21, 24, 25})
    rows.Set(row, rows.rows[row].replace(rows.rows[row].find(" 0"), 2, " 1001"));
  rows.Set(32, "cloud.stat 1001");
  // Taken before Build so the indexes can be checked relative to it.
  const int first = bench.registry.FirstFreeIndex();
  bench.Build(rows);
  const verdunstungsmodellklasse::RegistryIndexes &x = bench.module->Indexes();
  const char *names[] = {"etp", "etr", "eip"};
  // Layer 0 holds the totals and layers 1 to 3 the three layers; each takes three consecutive
  // indexes, transpiration, real transpiration and interception in that order, so layer k starts
  // at first + 3 k.
  for (int k = 0; k <= 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int entries[] = {x.potentialTranspiration[i], x.realTranspiration[i],
                           x.potentialInterception[i]};
    const std::string identifiers[] = {"pot_transpiration", "real_transpiration",
                                       "potential_InterceptionEvap"};
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(entries[j], first + 3 * k + j);
      EXPECT_EQ(bench.registry[entries[j]].Identifier, identifiers[j] + std::to_string(k));
      // Layer 0's files carry no layer suffix; the others get _Layer_ and the number.
      const std::string file = k == 0
                                   ? std::string(names[j]) + ".grd"
                                   : std::string(names[j]) + "_Layer_" + std::to_string(k) + ".grd";
      EXPECT_EQ(bench.registry[entries[j]].FileName, file);
    }
  }
  const int cellEntries[] = {x.potentialEvaporation, x.realEvaporation, x.snowEvaporation,
                             x.correctedRadiation,   x.cloudiness,      x.sunshineMemory};
  const char *cellNames[] = {
      "potential_evaporation",          "real_evaporation", "snow_evaporation",
      "AspectCorrectedGlobalRadiation", "cloudiness",       "SSDTemp"};
  for (int j = 0; j < 6; ++j) {
    // The six cell grids follow the twelve layer grids, from first + 12.
    EXPECT_EQ(cellEntries[j], first + 12 + j);
    EXPECT_EQ(bench.registry[cellEntries[j]].Identifier, cellNames[j]);
  }
  EXPECT_EQ(bench.registry[x.correctedRadiation].FileName, "correctedradiation");
  // Inside the catchment SSDTemp starts at 0.5; outside, like the layer grids, at N.
  EXPECT_EQ(bench.G("SSDTemp")[2][2], 0.5);
  EXPECT_EQ(bench.G("SSDTemp")[3][4], N);
  EXPECT_EQ(bench.G("real_transpiration2")[3][4], N);

  // 3 (n + 1) + 5 tables, each headed by its title.
  int tables = 0;
  for (const auto &entry : std::filesystem::directory_iterator("."))
    tables += entry.path().extension() == ".stat" ? 1 : 0;
  // With n = 3 layers, 3 x 4 + 5 = 17 tables.
  EXPECT_EQ(tables, 17);
  // Some titles carry line breaks before and after, so each is searched anywhere in its file.
  const std::pair<const char *, const char *> titles[] = {
      {"etp.stat", "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration"},
      {"etp_Layer_3.stat", "pot_transpiration3(Penman/Monteith)__submodel:evapotranspiration"},
      {"etr.stat", "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__submodel:"
                   "evapotranspiration"},
      {"etr_Layer_2.stat", "real_transpiration2_submodel:evapotranspiration"},
      {"eip_Layer_1.stat", "potential_InterceptionEvap1_submodel:evapotranspiration"},
      {"evap.stat", "\npotential_evaporation_submodel:\n"},
      {"snowevap.stat", "\nsnow_evaporation_submodel:\n"},
      {"rgex.stat", "Global_Radiation_corrected_by_Exposition__submodel:evapotranspiration"},
      {"cloud.stat", "\ncloudiness_submodel:evapotranspiration\n"},
  };
  for (const auto &[file, title] : titles)
    EXPECT_NE(test::ReadWholeFile(file).find(title), std::string::npos) << file;

  // ReleaseMemory unregisters the module's grids, after which FindGrid gives 0.
  bench.module->ReleaseMemory();
  EXPECT_EQ(bench.registry.FindGrid("pot_transpiration0", true), 0);
  EXPECT_EQ(bench.registry.FindGrid("SSDTemp", true), 0);
}

// Three layers whose parameters differ; "landuse" + k from the functions.
std::vector<LayerVegetationFunctions> ThreeLayers(const CellFunction &landuse1,
                                                  const CellFunction &landuse2) {
  std::vector<LayerVegetationFunctions> layers(3);
  layers[0].landuse = landuse1;
  layers[0].leafAreaIndex = [](long, long) { return 4.0; };
  layers[0].cover = [](long, long) { return 0.9; };
  layers[0].canopyResistance = [](long, long) { return 80.0; };
  layers[0].roughness = [](long, long) { return 1.2; };
  layers[1].landuse = landuse2;
  layers[1].leafAreaIndex = [](long, long) { return 2.5; };
  layers[1].cover = [](long, long) { return 0.7; };
  layers[1].roughness = [](long, long) { return 0.3; };
  layers[2].landuse = [](long, long) { return 7.0; };
  layers[2].leafAreaIndex = [](long, long) { return 1.5; };
  layers[2].cover = [](long, long) { return 0.6; };
  layers[2].canopyResistance = [](long, long) { return 50.0; };
  layers[2].roughness = [](long, long) { return 0.05; };
  return layers;
}

TEST_F(EvapotranspirationModuleTest, LayerWithoutLanduseIsSkippedAndOnlyTheLowestEvaporates) {
  // Column 1: codes 5, -9999, 7; column 2: -9999, 6, 7; elsewhere all three.
  Bench three(log_, ThreeLayers([](long, long c) { return c == 2 ? N : 5.0; },
                                [](long, long c) { return c == 1 ? N : 6.0; }));
  three.Build();
  // Computes the potential rates for day 15 of month 7 of 2005.
  three.module->PotentialEvapotranspiration(0, 15, 7, 2005);
  // The same cells as two layers: the layer above layer 3 is layer 1 in
  // column 1 and layer 2 in column 2.
  std::vector<LayerVegetationFunctions> all =
      ThreeLayers([](long, long) { return 5.0; }, [](long, long) { return 6.0; });
  // A two-layer bench of the top and bottom layers; its top layer's landuse stays 5 everywhere.
  std::vector<LayerVegetationFunctions> pair = {all[0], all[2]};
  // Rewrites one parameter of pair[0] to take the middle layer's function in column 2 and the top
  // layer's elsewhere; both are copied by value into the new function.
  const auto pick = [&](CellFunction LayerVegetationFunctions::*field) {
    const CellFunction top = all[0].*field, middle = all[1].*field;
    pair[0].*field = [top, middle](long r, long c) { return c == 2 ? middle(r, c) : top(r, c); };
  };
  // Every vegetation parameter but landuse is switched, so the upper layer of the pair matches
  // whichever of layers 1 and 2 the three-layer bench keeps in that column.
  for (auto field :
       {&LayerVegetationFunctions::leafAreaIndex, &LayerVegetationFunctions::cover,
        &LayerVegetationFunctions::canopyResistance,
        &LayerVegetationFunctions::interceptionResistance, &LayerVegetationFunctions::roughness})
    pick(field);
  Bench two(log_, pair);
  two.Build();
  two.module->PotentialEvapotranspiration(0, 15, 7, 2005);

  for (long r = 1; r <= 3; ++r)
    for (long c = 1; c <= 2; ++c) {
      SCOPED_TRACE(testing::Message() << r << "," << c);
      // Column 1 lacks layer 2 and column 2 lacks layer 1; the one present corresponds to layer 1
      // of the pair, and layer 3 to its layer 2.
      const int missing = c == 1 ? 2 : 1;
      const int present = 3 - missing;
      // A layer without landuse keeps zero rates.
      EXPECT_EQ(three.G("pot_transpiration" + std::to_string(missing))[r][c], 0.0);
      EXPECT_EQ(three.G("potential_InterceptionEvap" + std::to_string(missing))[r][c], 0.0);
      // Compared with ==: skipping a layer must give exactly the results of a bench without it.
      EXPECT_EQ(three.G("pot_transpiration" + std::to_string(present))[r][c],
                two.G("pot_transpiration1")[r][c]);
      EXPECT_EQ(three.G("pot_transpiration3")[r][c], two.G("pot_transpiration2")[r][c]);
      EXPECT_EQ(three.G("potential_InterceptionEvap3")[r][c],
                two.G("potential_InterceptionEvap2")[r][c]);
      EXPECT_EQ(three.G("potential_evaporation")[r][c], two.G("potential_evaporation")[r][c]);
      EXPECT_EQ(three.G("pot_transpiration0")[r][c], two.G("pot_transpiration0")[r][c]);
      // Positive soil evaporation keeps the equalities from being a comparison of zeros.
      EXPECT_GT(three.G("potential_evaporation")[r][c], 0.0);
    }
  // "pot_transpiration0": the layers and the one soil evaporation.
  for (long r = 1; r <= 3; ++r)
    for (long c = 1; c <= 4; ++c) {
      if (Zone(r, c) == N)
        continue;
      // Layer 0 must hold the sum of the three layers plus the one soil evaporation, and
      // interception 0 the sum of the layers' interception.
      double layers = 0.0, interception = 0.0;
      for (int k = 1; k <= 3; ++k) {
        layers += three.G("pot_transpiration" + std::to_string(k))[r][c];
        interception += three.G("potential_InterceptionEvap" + std::to_string(k))[r][c];
      }
      EXPECT_NEAR(three.G("pot_transpiration0")[r][c],
                  layers + three.G("potential_evaporation")[r][c], 1e-12);
      EXPECT_NEAR(three.G("potential_InterceptionEvap0")[r][c], interception, 1e-12);
    }
  // With the middle layer present there is more leaf area above layer 3.
  EXPECT_NE(three.G("pot_transpiration3")[1][3], two.G("pot_transpiration2")[1][3]);
  // Outside the catchment nothing is computed.
  EXPECT_EQ(three.G("pot_transpiration1")[3][4], N);
  three.module->ReleaseMemory();
  two.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, UnitCellsEqualTheirMastersExactly) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(2));
  // Unit 1: its master at (1, 1), members at (2, 3) and (3, 2).
  const auto member = [](long r, long c) { return (r == 2 && c == 3) || (r == 3 && c == 2); };
  // The unit grid marks the master and both members with 1 and all other cells with 0.
  bench.grids->Add("HydrologicResponseUnits",
                   [&](long r, long c) { return (r == 1 && c == 1) || member(r, c) ? 1.0 : 0.0; });
  // Members carry N in the master grid; the master and the other cells carry 1.
  bench.grids->Add("MasterHydrologicResponseUnits",
                   [&](long r, long c) { return member(r, c) ? N : 1.0; });
  // Unit 1 sits at index 1 of the vector with its master's cell; index 0 stays default.
  std::vector<HydrologicResponseUnit> units(2);
  units[1].number = 1;
  units[1].row = 1;
  units[1].column = 1;
  // With the spin-up switch and the unit list set, member cells take their master's values.
  bench.settings.SpinUpSwitch = 1;
  bench.settings.HydrologicResponseUnits = &units;
  bench.Build();
  bench.module->PotentialEvapotranspiration(0, 20, 6, 2006);
  const std::vector<std::string> copied = {"pot_transpiration0",
                                           "pot_transpiration1",
                                           "pot_transpiration2",
                                           "potential_InterceptionEvap0",
                                           "potential_InterceptionEvap2",
                                           "potential_evaporation",
                                           "AspectCorrectedGlobalRadiation",
                                           "cloudiness"};
  // Compared with ==: the members must hold the master's bits, not a value computed again.
  for (const std::string &name : copied) {
    SCOPED_TRACE(name);
    const Grid &g = bench.G(name);
    EXPECT_EQ(g[2][3], g[1][1]);
    EXPECT_EQ(g[3][2], g[1][1]);
  }
  // A cell outside the unit keeps its own values.
  EXPECT_NE(bench.G("pot_transpiration1")[2][2], bench.G("pot_transpiration1")[1][1]);
  bench.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, OpenWaterEvaporatesLikeBareWetGround) {
  // Row 1 is a lake with water on it; row 2 the same weather over a layer
  // without leaves, canopy or soil resistance, with the open water's albedo
  // and roughness. The lake's transpiration is row 2's soil evaporation.
  constexpr double kOpenWaterAlbedo = 0.08, kOpenWaterRoughness = 0.001;
  LayerVegetationFunctions layer;
  layer.leafAreaIndex = [](long r, long) { return r == 2 ? 0.0 : 3.0; };
  layer.cover = [](long r, long) { return r == 2 ? 0.0 : 0.8; };
  layer.canopyResistance = [](long r, long) { return r == 2 ? 0.0 : 70.0; };
  layer.roughness = [=](long r, long) { return r == 2 ? kOpenWaterRoughness : 0.5; };
  test::WeatherFunctions weather;
  // The weather changes by column only, so rows 1 and 2 of a column see the same air.
  weather.temperature = [](long, long c) { return 15.0 + c; };
  weather.sunshine = [](long, long c) { return 0.2 * c; };
  weather.humidity = [](long, long c) { return 0.4 + 0.1 * c; };
  weather.wind = [](long, long c) { return 0.5 * c; };
  weather.albedo = [=](long r, long) { return r == 2 ? kOpenWaterAlbedo : 0.2; };
  // Row 2 has no soil resistance, so its soil evaporates like open water.
  weather.soilResistance = [](long r, long) { return r == 2 ? 0.0 : 150.0; };
  // The elevation depends on the column alone, like the weather.
  Bench bench(log_, {layer}, Zone, weather, [](long, long c) { return 300.0 + 10.0 * c; });
  // Lake code 3 marks row 1 as a lake.
  bench.grids->Add("lake_codes", [](long r, long) { return r == 1 ? 3.0 : 0.0; });
  // Water stands on columns 1 to 3 of the lake only; column 4 stays dry.
  bench.grids->Add("ponding_storage", [](long r, long c) { return r == 1 && c < 4 ? 0.5 : 0.0; });
  // Appends a lake section with the open water's albedo and roughness.
  bench.Build({}, 1440.0,
              "[lake_model]\n1 flow control\n1 initialization\n" +
                  std::to_string(kOpenWaterAlbedo) + " albedo\n" +
                  std::to_string(kOpenWaterRoughness) + " z0\n");
  // Read after Build; ModelsOpenWater must then hold, or the comparisons below would test land.
  bench.module->ReadLakeParameters("[lake_model]");
  ASSERT_TRUE(bench.module->ModelsOpenWater());
  bench.module->PotentialEvapotranspiration(0, 10, 6, 2004);
  for (long c = 1; c <= 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GT(bench.G("pot_transpiration1")[1][c], 0.0);
    // The wet lake cell's whole evaporation is the layer rate, equal to row 2's soil evaporation
    // under the same air.
    EXPECT_NEAR(bench.G("pot_transpiration1")[1][c], bench.G("potential_evaporation")[2][c], 1e-12);
    EXPECT_EQ(bench.G("potential_InterceptionEvap1")[1][c], 0.0);
    // Nothing goes to interception or soil on the wet lake cell.
    EXPECT_EQ(bench.G("potential_evaporation")[1][c], 0.0);
  }
  // Without water on it the lake cell is land.
  EXPECT_GT(bench.G("potential_evaporation")[1][4], 0.0);
  bench.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, SingleLayerMethodsGiveTheirFormulasAmount) {
  struct Case {
    int method;
    double minutes;
  };
  const test::WeatherFunctions weather;
  // Methods 2, 3 and 4 on daily steps, and method 2 again on two-day steps.
  for (const Case m : {Case{2, 1440.0}, Case{3, 1440.0}, Case{4, 1440.0}, Case{2, 2880.0}}) {
    SCOPED_TRACE(testing::Message() << m.method << ", " << m.minutes);
    Bench bench(log_, {LayerVegetationFunctions{}}, Zone, weather);
    // The _14 grids feed Haude: temperature 18 + c and humidity 0.3 + 0.1 r.
    bench.grids->Add("temperature_14", [](long, long c) { return 18.0 + c; });
    bench.grids->Add("air_humidity_14", [](long r, long) { return 0.3 + 0.1 * r; });
    bench.grids->Add("global_radiation", [](long, long c) { return 3000.0 + 200.0 * c; });
    // MinToIntEnd takes the step length of the case.
    bench.settings.MinToIntEnd = m.minutes;
    // Row 3 of the section names the method.
    bench.Build(EvapotranspirationRows().Set(3, std::to_string(m.method) + " Methode"), m.minutes);
    bench.module->PotentialEvapotranspiration(0, 10, 6, 2004);
    const EvapotranspirationSection &s = bench.module->Section();
    // 1 for daily steps, 2 for 2880 minutes; only Hamon runs on the longer step here.
    const double days = m.minutes / 1440.0;
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        if (Zone(r, c) == N)
          continue;
        double expected = 0.0;
        if (m.method == 2) {
          // Hamon's factor for 10 June in a 30-day month, with the module's DayFraction, times the
          // days of the step.
          const double pec = evapotranspiration::HamonFactorOfDate(s.pec, 10, 6, 30);
          expected =
              evapotranspiration::Hamon(weather.temperature(r, c), pec, bench.module->DayFraction) *
              days;
        } else if (m.method == 3) {
          // The measured radiation, no correction, under the cap.
          EXPECT_EQ(bench.G("AspectCorrectedGlobalRadiation")[r][c], 3000.0 + 200.0 * c);
          // Wendling with albedo 0.2 and the section's coast factor, on the measured radiation.
          expected = evapotranspiration::Wendling(3000.0 + 200.0 * c, 0.2, s.coastFactor,
                                                  weather.temperature(r, c));
        } else {
          const double deficit = evapotranspiration::HaudeDeficitFromHumidity(0.3 + 0.1 * r);
          // Haude with June's factor fh[6].
          expected = evapotranspiration::Haude(18.0 + c, deficit, s.fh[6]);
        }
        // Each of the four grids holds the whole rate of the formula.
        for (const char *name : {"pot_transpiration0", "pot_transpiration1",
                                 "potential_InterceptionEvap0", "potential_InterceptionEvap1"})
          EXPECT_NEAR(bench.G(name)[r][c], expected, 1e-12) << name;
        // These methods give no separate soil evaporation.
        EXPECT_EQ(bench.G("potential_evaporation")[r][c], 0.0);
        // Hamon and Haude count the step as night for the radiation.
        if (m.method != 3) {
          EXPECT_EQ(bench.G("AspectCorrectedGlobalRadiation")[r][c], 0.0);
          EXPECT_EQ(bench.G("cloudiness")[r][c], 0.5);
        }
      }
    bench.module->ReleaseMemory();
  }
}

TEST_F(EvapotranspirationModuleTest, DailyStepsShiftDayAndNightTemperatureAnewEachStep) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(1));
  // The night temperature is released before Build; the asserts below find temperature_night
  // registered again and used by the module.
  bench.registry.ReleaseGrid(bench.registry.FindGrid("temperature_night", true));
  bench.settings.MinToIntEnd = 1440.0; // the data hour starts the step
  test::RadiationCorrectionValues exposure;
  exposure.steps = 3; // the factors are new on steps 1, 4, 7 and 10
  const std::string radiationSection = test::RadiationCorrectionSection(1, 1440.0, exposure);
  // The correction module reads a file with its section alone; Build later rewrites the file with
  // both sections.
  test::WriteFixture(kControl, radiationSection);
  // The same settings under the radiation correction module's name.
  ModuleSettings radiationSettings = bench.settings;
  radiationSettings.ModuleName = "radiation_correction";
  int error = -1;
  expokorrklasse correction(error, radiationSettings);
  ASSERT_EQ(error, 0);
  bench.Build({}, 1440.0, radiationSection);
  // Hands the correction factors to the module; its day temperature must be corr_temperature.
  bench.module->SetRadiationCorrectionGrid(correction.GetRadiationCorrectionGrid());
  ASSERT_EQ(bench.module->DayTemperature(), &bench.G("corr_temperature"));
  ASSERT_EQ(bench.module->NightTemperature(), &bench.G("temperature_night"));

  const EvapotranspirationSection &s = bench.module->Section();
  const Grid &factor = *correction.GetRadiationCorrectionGrid();
  Grid &temperature = bench.G("temperature");
  const test::WeatherFunctions weather;
  for (long day = 1; day <= 10; ++day) {
    SCOPED_TRACE(day);
    // The input rises by a degree each day, so a shift added onto last step's values instead of
    // this step's input would show.
    const auto input = [&](long r, long c) { return 14.0 + day + 0.3 * r - 0.2 * c; };
    bench.grids->terrain.Set(temperature, input);
    // The correction runs first, so the module sees this step's factors.
    correction.ComputeTimeStep(0, day, 7, 2005);
    bench.module->PotentialEvapotranspiration(0, day, 7, 2005);
    const double amplitude = evapotranspiration::AmplitudeOfDate(s.amplitudes, day, 7, 31);
    // Day of year 181 + day: January to June of 2005 hold 181 days.
    const double annual = evapotranspiration::AnnualTerm(s.annualAmplitude, 181.0 + day);
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        if (Zone(r, c) == N)
          continue;
        // The relative radiation from the section's cubic of the sunshine.
        const double relative = radiation::EvaluateCubic(s.radiation.c, weather.sunshine(r, c));
        const evapotranspiration::TemperatureShift shift = evapotranspiration::DayNightShift(
            relative, amplitude, Elevation(r, c), s.amplitudeScale, s.amplitudeFractionDay, annual);
        // A zero rise would let the checks pass without any shift.
        ASSERT_GT(shift.dayRise, 0.0);
        // The exposure-corrected temperature of this step's input.
        const double corrected = radiation::CorrectedTemperature(
            input(r, c), factor[r][c], exposure.scaling, weather.sunshine(r, c), true);
        // By day the corrected temperature plus the rise; by night the raw input minus the fall,
        // both from this step's input.
        EXPECT_NEAR(bench.G("corr_temperature")[r][c], corrected + shift.dayRise, 1e-12);
        EXPECT_NEAR(bench.G("temperature_night")[r][c], input(r, c) - shift.nightFall, 1e-12);
      }
  }
  bench.module->ReleaseMemory();
  correction.ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, SnowBalanceDoesNotDependOnTheThreads) {
  // The cells' snow evaporates on the threads and the balance is summed per
  // thread; stores from 1e-4 to 1e6 mm, whose plain double sums depend on the
  // order, give the same bits on 1, 2 and 3 threads, glaciers included.
  Bench bench(log_, std::vector<LayerVegetationFunctions>(1));
  // The glacier snow starts empty; the runs below set it.
  Grid &glacierSnow = BuildUnderGlaciers(bench, [](long, long) { return 0.0; });
  Grid snow(1, 3, 4, 3, log_);
  // The module takes this store and changes it in place.
  bench.module->SetSnowStorage(&snow);
  bench.module->SetSnowMethod(1);
  // Stores from 1e-4 to 1e6, mixed over the cells by (3 r + c) mod 5.
  const double scales[] = {1e6, 1e-4, 2.5, 3e3, 7e-2};
  const auto store = [&](long r, long c) { return scales[(r * 3 + c) % 5] * (1.0 + 0.1 * r); };
  // The function runs on 1, 2 and 3 threads, and the values of the runs must match in bits.
  const std::vector<double> one = test::ExpectSameBitsOnThreads([&] {
    // Each run computes the rates again and then overwrites every input, so all runs start from
    // the same values.
    bench.module->PotentialEvapotranspiration(0, 1, 3, 2006);
    Grid &layer = bench.G("pot_transpiration1");
    Grid &soil = bench.G("potential_evaporation");
    // The layer takes the stores transposed, the soil one row down and the glacier two columns on,
    // so the grids do not line up.
    bench.grids->terrain.Set(layer, [&](long r, long c) { return store(c, r) / 3.0; });
    bench.grids->terrain.Set(soil, [&](long r, long c) { return store(r + 1, c) / 7.0; });
    bench.grids->terrain.Set(snow, store);
    bench.grids->terrain.Set(glacierSnow, [&](long r, long c) { return store(r, c + 2); });
    bench.module->SnowEvaporationOnGlacier(0, 1, 3, 2006);
    const snow_evaporation::SnowEvaporationBalance &open = bench.module->SnowBalance();
    const snow_evaporation::SnowEvaporationBalance &glacier = bench.module->GlacierSnowBalance();
    // Both balances and every cell's outputs are compared.
    std::vector<double> values = {open.before,    open.after,    open.evaporated,
                                  glacier.before, glacier.after, glacier.evaporated};
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c)
        values.insert(values.end(), {snow[r][c], glacierSnow[r][c], layer[r][c], soil[r][c]});
    return values;
  });
  ASSERT_GE(one.size(), 6u);
  // Positive evaporation on open snow and on glaciers keeps the sums from being zeros alone.
  EXPECT_GT(one[2], 0.0);
  EXPECT_GT(one[5], 0.0);
  bench.module->ReleaseMemory();
}

// Every grid of others that the module takes is declared, the snow module's
// glacier grids that it finds at its first step included; it declares the
// temperatures that long steps shift in place and the snow it takes from the
// glaciers as changed in place.
TEST_F(EvapotranspirationModuleTest, EveryGridOfOthersItTakesIsDeclared) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(2));
  BuildUnderGlaciers(bench, [](long, long) { return 1.0; });
  Grid snow(1, 3, 4, 3, log_);
  bench.module->SetSnowStorage(&snow);
  // The first steps, where the glacier grids are found and declared.
  bench.module->SnowEvaporationOnGlacier(0, 1, 3, 2006);
  bench.module->RealEvapotranspiration(0, 1, 3, 2006);
  // The module's own grids aside, every grid it takes from the set-up and the
  // other modules, the glacier grids registered after it was built included.
  EXPECT_EQ(test::DeclaredReadNames(bench.contract, "evapotranspiration"),
            (std::vector<std::string>{"[zone_grid]",
                                      "RelCellArea",
                                      "MPIRegions",
                                      "MPIHelper",
                                      "air_pressure",
                                      "landuse0",
                                      "wind_speed",
                                      "air_humidity",
                                      "vapor_pressure",
                                      "net_radiation",
                                      "global_radiation",
                                      "sunshine_duration",
                                      "corr_temperature",
                                      "temperature",
                                      "temperature_night",
                                      "[elevation_model]",
                                      "albedo",
                                      "SurfaceEvaporationResistance",
                                      "GlacierizedCells",
                                      "landuse",
                                      "landuse1",
                                      "landuse2",
                                      "leaf_area_index1",
                                      "leaf_area_index2",
                                      "vegetation_coverage_degree1",
                                      "vegetation_coverage_degree2",
                                      "SurfaceCanopyResistance1",
                                      "SurfaceCanopyResistance2",
                                      "SurfaceIntercepResistance1",
                                      "SurfaceIntercepResistance2",
                                      "RoughnessLength1",
                                      "RoughnessLength2",
                                      "interception_evaporation",
                                      "ice_firn",
                                      "ponding_storage",
                                      "SnowEvaporation_onGlacier",
                                      "TotalSnowStorage_onGlacier",
                                      "SolidSnowStorage_onGlacier",
                                      "interception_evaporation0"}));
  // Only grids the module declares as changed in place.
  std::vector<std::string> rewritten;
  for (const DataContract::Write &write : bench.contract.DeclaredWrites())
    if (write.Module == "evapotranspiration" && write.How == DataContract::Kind::Rewrites)
      rewritten.emplace_back(write.Entry.Name);
  // In the order of the declarations.
  EXPECT_EQ(rewritten,
            (std::vector<std::string>{"temperature", "temperature_night",
                                      "SnowEvaporation_onGlacier", "SolidSnowStorage_onGlacier"}));
  bench.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, SnowEvaporatesAtThePotentialRates) {
  Bench bench(log_, std::vector<LayerVegetationFunctions>(1));
  // Glacier snow of 3.0 under the whole glacier and 0.7 under the 0.4 glacier.
  Grid &glacierSnow = BuildUnderGlaciers(bench, [](long r, long c) {
    return r == 1 && c == 3 ? 3.0 : (r == 2 && c == 1 ? 0.7 : 0.0);
  });
  Grid snow(1, 3, 4, 3, log_);
  bench.module->SetSnowStorage(&snow);
  bench.module->SetSnowMethod(1);

  bench.module->PotentialEvapotranspiration(0, 1, 3, 2006);
  Grid &layer = bench.G("pot_transpiration1");
  Grid &soil = bench.G("potential_evaporation");
  // Rates of 1.5 for the layer and 1.0 for the soil in every cell.
  bench.grids->terrain.Set(layer, [](long, long) { return 1.5; });
  bench.grids->terrain.Set(soil, [](long, long) { return 1.0; });
  bench.grids->terrain.Set(snow, [](long r, long c) {
    return r == 1 ? (c == 1 ? 2.0 : (c == 2 ? 0.5 : 1.0)) : (r == 2 && c == 1 ? 1.0 : 0.0);
  });
  bench.module->SnowEvaporationOnGlacier(0, 1, 3, 2006);
  const Grid &evaporated = bench.G("snow_evaporation");
  const Grid &onGlacier = bench.G("SnowEvaporation_onGlacier");
  struct Expected {
    long r, c;
    double evaporated, layer, soil, snow, glacierEvaporated, glacierSnow;
  };
  // Snow takes first from the layer's rate, then from the soil's: at (1, 1) 2.0 of snow empties
  // the 1.5 and takes 0.5 of the 1.0; under the whole glacier the open snow of 1.0 stays while the
  // glacier's 3.0 loses both rates' 2.5; at (2, 1) the open 1.0 takes the layer to 0.5 and the
  // glacier's 0.7 goes whole.
  const Expected cases[] = {
      {1, 1, 2.0, 0.0, 0.5, 0.0, 0.0, 0.0},
      {1, 2, 0.5, 1.0, 1.0, 0.0, 0.0, 0.0},
      // A whole glacier: its snow evaporates, the rates stay for the others.
      {1, 3, 0.0, 1.5, 1.0, 1.0, 2.5, 0.5},
      // Each part at the full rates from its own store.
      {2, 1, 1.0, 0.5, 1.0, 0.0, 0.7, 0.0},
      {2, 2, 0.0, 1.5, 1.0, 0.0, 0.0, 0.0},
  };
  for (const Expected &e : cases) {
    SCOPED_TRACE(testing::Message() << e.r << "," << e.c);
    EXPECT_DOUBLE_EQ(evaporated[e.r][e.c], e.evaporated);
    EXPECT_DOUBLE_EQ(layer[e.r][e.c], e.layer);
    EXPECT_DOUBLE_EQ(soil[e.r][e.c], e.soil);
    EXPECT_DOUBLE_EQ(snow[e.r][e.c], e.snow);
    EXPECT_DOUBLE_EQ(onGlacier[e.r][e.c], e.glacierEvaporated);
    EXPECT_DOUBLE_EQ(glacierSnow[e.r][e.c], e.glacierSnow);
  }

  // Random stores and rates: the snow lost is what evaporated and what the
  // rates gave up.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> amount(0.0, 3.0);
  for (int round = 0; round < 20; ++round) {
    // New rates each round, overwritten below with random ones.
    bench.module->PotentialEvapotranspiration(0, 2, 3, 2006);
    Grid before(1, 3, 4, 3, log_), rates(1, 3, 4, 3, log_);
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        snow[r][c] = before[r][c] = amount(random);
        layer[r][c] = amount(random) / 2.0;
        soil[r][c] = amount(random) / 2.0;
        // The rates before evaporation, to measure what the snow took.
        rates[r][c] = layer[r][c] + soil[r][c];
      }
    bench.module->SnowEvaporationOnGlacier(0, 2, 3, 2006);
    double lost = 0.0;
    for (long r = 1; r <= 3; ++r)
      for (long c = 1; c <= 4; ++c) {
        // Outside the catchment and under the whole glacier the open snow does not evaporate.
        if (Zone(r, c) == N || (r == 1 && c == 3))
          continue;
        // What the snow took from the layer and soil rates.
        const double taken = rates[r][c] - layer[r][c] - soil[r][c];
        EXPECT_NEAR(before[r][c] - snow[r][c], evaporated[r][c], 1e-12);
        EXPECT_NEAR(taken, evaporated[r][c], 1e-12);
        lost += before[r][c] - snow[r][c];
      }
    // The balance must close: before, after and evaporated agree.
    EXPECT_NEAR(bench.module->SnowBalance().Residual(), 0.0, 1e-12);
    EXPECT_NEAR(bench.module->SnowBalance().evaporated, lost, 1e-12);
  }

  // An energy-balance snow method: no evaporation of its own here, and no
  // potential rates under snow.
  bench.module->SetSnowMethod(6);
  bench.module->PotentialEvapotranspiration(0, 3, 3, 2006);
  bench.grids->terrain.Set(snow, [](long r, long) { return r == 1 ? 2.0 : 0.0; });
  // Read from a cell without snow before the snow step.
  const double layerWithoutSnow = layer[2][2];
  bench.module->SnowEvaporationOnGlacier(0, 3, 3, 2006);
  // Under snow the rates drop to zero and the snow stays.
  EXPECT_EQ(layer[1][2], 0.0);
  EXPECT_EQ(soil[1][2], 0.0);
  EXPECT_EQ(evaporated[1][2], 0.0);
  EXPECT_EQ(snow[1][2], 2.0);
  EXPECT_EQ(layer[2][2], layerWithoutSnow);
  bench.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, RealEvapotranspirationIsSummedAndWeightedByTheGlacier) {
  // Every cell lies in the zone, so all 12 enter the statistics.
  Bench bench(log_, std::vector<LayerVegetationFunctions>(2), [](long, long) { return 1.0; });
  // Every cell is 0.4 glacier.
  bench.grids->Add("GlacierizedCells", [](long, long) { return 0.4; });
  EvapotranspirationRows rows;
  // Rows 12 and 18 write etr.stat and evar.stat.
  rows.Set(12, "etr.stat 1001").Set(18, "evar.stat 1001");
  bench.Build(rows);
  // The snow module's grids, registered after Build; interception 0.1 in every cell.
  bench.grids->Add("SnowEvaporation_onGlacier", [](long, long) { return 0.0; });
  bench.grids->Add("TotalSnowStorage_onGlacier", [](long, long) { return 0.0; });
  bench.grids->Add("SolidSnowStorage_onGlacier", [](long, long) { return 0.0; });
  bench.grids->Add("interception_evaporation0", [](long, long) { return 0.1; });
  Grid snow(1, 3, 4, 3, log_);
  bench.module->SetSnowStorage(&snow);

  // The steps in the order a time step runs them.
  bench.module->PotentialEvapotranspiration(0, 1, 8, 2006);
  bench.module->SnowEvaporationOnGlacier(0, 1, 8, 2006);
  bench.module->RealEvapotranspiration(0, 1, 8, 2006);
  // What the snow and soil-water modules booked in the step.
  const auto set = [&](const char *name, double value) {
    bench.grids->terrain.Set(bench.G(name), [value](long, long) { return value; });
  };
  set("snow_evaporation", 0.3);
  set("SnowEvaporation_onGlacier", 0.8);
  set("real_transpiration1", 1.0);
  set("real_transpiration2", 0.5);
  set("real_evaporation", 0.2);
  set("real_transpiration0", 99.0); // replaced by the sum
  // FinishTimeStep forms layer 0 as the sum; FlushStatistics writes the tables.
  bench.module->FinishTimeStep(0, 1, 8, 2006);
  bench.module->FlushStatistics();
  // 0.1 interception + 0.3 snow + 0.2 soil + 1.0 + 0.5 of the layers = 2.1, the 99 replaced.
  EXPECT_DOUBLE_EQ(bench.G("real_transpiration0")[2][2], 0.1 + 0.3 + 0.2 + 1.0 + 0.5);
  // The glacierised 0.4 of every cell adds zeros, or its snow evaporation.
  EXPECT_NEAR(LastValue("etr_Layer_1.stat"), 0.6, 1e-5);
  // 0.6 x 0.5.
  EXPECT_NEAR(LastValue("etr_Layer_2.stat"), 0.3, 1e-5);
  // 0.6 x 2.1 + 0.4 x 0.8 = 1.58.
  EXPECT_NEAR(LastValue("etr.stat"), 0.6 * 2.1 + 0.4 * 0.8, 1e-5);
  // 0.6 x 0.2.
  EXPECT_NEAR(LastValue("evar.stat"), 0.12, 1e-5);
  bench.module->ReleaseMemory();
}

TEST_F(EvapotranspirationModuleTest, WithoutInterceptionTheTotalIsSnowSoilAndLayers) {
  // No interception grid is registered here.
  Bench bench(log_, std::vector<LayerVegetationFunctions>(1));
  bench.Build();
  bench.module->PotentialEvapotranspiration(0, 1, 8, 2006);
  bench.module->RealEvapotranspiration(0, 1, 8, 2006);
  bench.grids->terrain.Set(bench.G("real_transpiration1"), [](long, long) { return 0.7; });
  // Set before FinishTimeStep, which must replace it.
  bench.grids->terrain.Set(bench.G("real_transpiration0"), [](long, long) { return 5.0; });
  bench.module->FinishTimeStep(0, 1, 8, 2006);
  // With snow and soil at zero here, the sum is the layer's 0.7 alone.
  EXPECT_DOUBLE_EQ(bench.G("real_transpiration0")[1][1], 0.7);
  bench.module->ReleaseMemory();
}

} // namespace
} // namespace tavro
