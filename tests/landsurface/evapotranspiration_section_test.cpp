// The section "[evapotranspiration]" as the module reads and judges it, in
// one table of small control texts (what is built and what stops the run
// with which code and entry), the inputs each method requires, and the lake
// section "[lake_model]".
#include "landsurface/evapotranspiration_model.h"

#include "kernel/diagnostics_log.h"
#include "landsurface/land_surface_fixture.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Builds the evapotranspiration module (verdunstungsmodellklasse) from a control text written to
// kControl and checks either what it read or the exit code and FATAL entry of a failed
// construction. Each test first calls MakeGrids to register the input grids and fill the settings.
// Build then writes the section and constructs the module inside ExitCodeOf, so an exit becomes a
// return code. Successful builds are followed by ReleaseMemory before the module is dropped.
// LakeSectionTest reuses the fixture: it constructs the module without catching exits and runs
// only ReadLakeParameters under ExitCodeOf.
constexpr const char *kControl = "control.txt_0.$$$";
using test::EvapotranspirationRows;
using test::Logged;

// Holds one log, registry, grid set, settings and module per test. MakeGrids replaces the registry
// and grids on every call, so each case or step within a test starts from fresh inputs.
class EvapotranspirationSectionTest : public testing::Test {
protected:
  // The grids of method 1 with one layer, except those named in `without`.
  void MakeGrids(const std::set<std::string> &without = {}, int layers = 1) {
    // A new registry drops every grid of an earlier call, including grids added by hand after
    // MakeGrids.
    registry_ = std::make_unique<GridRegistry>();
    const test::SetupRaster raster{3, 4, 1, 1, 3, 0.0, 0.0, 1000.0};
    // The first cell function is constant 1.0. The second varies by row only: row 0 gives 400 and
    // row 2 gives 420.
    grids_ = std::make_unique<test::LandSurfaceGrids>(
        log_, *registry_, raster, [](long, long) { return 1.0; },
        [](long r, long) { return 400.0 + 10.0 * r; });
    // One default vegetation function set per layer.
    grids_->AddLayers(
        std::vector<test::LayerVegetationFunctions>(static_cast<std::size_t>(layers)));
    const test::WeatherFunctions w;
    // Every name here is registered unless it appears in `without`, which lets a test remove one
    // input and trigger that input's error.
    const std::vector<std::pair<std::string, test::CellFunction>> inputs = {
        {"temperature", w.temperature},
        {"temperature_night", w.temperature},
        {"sunshine_duration", w.sunshine},
        {"air_humidity", w.humidity},
        {"wind_speed", w.wind},
        {"albedo", w.albedo},
        {"SurfaceEvaporationResistance", w.soilResistance}};
    for (const auto &[name, value] : inputs)
      if (without.count(name) == 0)
        grids_->Add(name, value);
    // Runs after all inputs are added, and points the settings at section "evapotranspiration" of
    // kControl.
    grids_->FillSettings(settings_, *registry_, "evapotranspiration", kControl);
    table_ = test::MultilayerTableOf(layers);
    // Only more than one layer sets a table; with one layer the pointer stays null.
    settings_.MultilayerTable = layers > 1 ? &table_ : nullptr;
  }

  // Builds the module from the section (and what follows it); the exit
  // code of a failed construction, 0 when built.
  int Build(const EvapotranspirationRows &rows, double minutes = 1440.0,
            const std::string &after = "") {
    // Method 1 with the given time step; `rows` overrides single rows of the default section, and
    // `after` is appended behind it.
    test::WriteFixture(kControl, test::EvapotranspirationSection(1, minutes, rows) + after);
    // Starts at -1 so the check below shows whether the constructor wrote the code.
    int error = -1;
    const int code = test::ExitCodeOf(
        [&] { module_ = std::make_unique<verdunstungsmodellklasse>(error, settings_); });
    // A negative result of ExitCodeOf means construction returned normally. The constructor's
    // error must then be 0, or otherwise equal the exit code.
    EXPECT_EQ(error, code < 0 ? 0 : code);
    return code < 0 ? 0 : code;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  std::unique_ptr<GridRegistry> registry_;
  std::unique_ptr<test::LandSurfaceGrids> grids_;
  MultilayerLanduseTable table_;
  ModuleSettings settings_;
  std::unique_ptr<verdunstungsmodellklasse> module_;
};

// Prefix of the model's FATAL entries; SingleLayerMethodsNeedOneLayerAndDailySteps prepends it to
// the expected text.
const std::string kModelRule =
    "FATAL: ;---------------------- error in evapotranspiration model ------------------- ;";

// Each case overrides a few rows of the default section and expects an exit code (0 when built)
// and, if given, a logged fragment.
TEST_F(EvapotranspirationSectionTest, SectionTexts) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, std::string>> rows;
    int code;
    std::string entry; // a fragment of the FATAL entry
  };
  // Twelve valid fh values, used to show that text following them lands where fk is read.
  const std::string twelve = "0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3";
  // Row values may span line breaks and blank lines: 5+4+3 PEC values and 6+6 fh values each make
  // 12. Eleven values followed by a label stop with 45. Both c0 bounds, 0.05 and 0.5, are
  // accepted, while 0.04 and 0.51 are refused. Coefficient sums of 1.005 (0.2+0.45+0.45-0.095)
  // pass, but 1.02 is refused. For row 27, "0 1 0 0" passes, "0.5 1 0 0" has no root in 0..1, and
  // "0.3 0 0 0" has a zero linear coefficient.
  const std::vector<Case> cases = {
      {"rows 4 and 5 across line breaks",
       {{4, "1 1 1 1 1\n1 1 1 1\n\n1 1 1"},
        {5, "0.3 0.3 0.3 0.3 0.3 0.3\n0.3 0.3 0.3 0.3 0.3 0.3"}},
       0,
       ""},
      {"11 PEC values and a label",
       {{4, "1 1 1 1 1 1 1 1 1 1 1 PEC"}},
       45,
       "there have to be 12 (monthly) values for the PEC-parameter for ;HAMON-evaporation in "
       "the control file."},
      {"11 fh values and a label",
       {{5, "0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 fh"}},
       45,
       "there have to be 12 (monthly) values for the fh-parameter for ;HAUDE-evaporation in the "
       "control file."},
      {"text between the fh values and fk", {{5, twelve + " fh"}}, 17, "fk - Coastfactor"},
      {"short row 30",
       {{30, "4 5 6 7 8 9 9 8 7 6 5 amplitudes"}},
       10,
       "FATAL: error reading row 30 of [evapotranspiration]: 12 numbers expected"},
      {"short row 26",
       {{26, "0.2 0.45 0.35 coefficients"}},
       10,
       "FATAL: error reading row 26 of [evapotranspiration]: 4 numbers expected"},
      {"short row 31",
       {{31, "0.6 fraction"}},
       10,
       "FATAL: error reading fraction for temperature amplitude for day/night;or the annual "
       "variability"},
      {"c0 0.05", {{26, "0.05 0.5 0.5 -0.05"}}, 0, ""},
      {"c0 0.5", {{26, "0.5 0.3 0.3 -0.1"}}, 0, ""},
      {"c0 0.04",
       {{26, "0.04 0.5 0.5 -0.04"}},
       10,
       "FATAL: fraction of diffuse radiation is too small: 0.04 (should be 0.05 ... 0.5)"},
      {"c0 0.51",
       {{26, "0.51 0.3 0.3 -0.11"}},
       10,
       "FATAL: fraction of diffuse radiation is too large: 0.51 (should be 0.05 ... 0.5)"},
      {"coefficient sum 1.005", {{26, "0.2 0.45 0.45 -0.095"}}, 0, ""},
      {"coefficient sum 1.02",
       {{26, "0.2 0.45 0.45 -0.08"}},
       10,
       "FATAL: die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer "
       "Summe 1 ergeben; derzeitige Summe: 0.2 + 0.45 + 0.45 + -0.08 = 1.02"},
      {"amplitude split above 1",
       {{31, "1.2 0"}},
       10,
       "has to be done in a way that the fraction for the bright day is between 0..1;read: "
       "amplitude_fraction_day: 1.2"},
      {"sunshine threshold at 0", {{27, "0 1 0 0"}}, 0, ""},
      {"sunshine threshold outside 0..1",
       {{27, "0.5 1 0 0"}},
       10,
       "No null point (root) was found between 0 and 1!;CS[0]=0.5, CS[1]=1, CS[2]=0, CS[3]=0"},
      {"no linear sunshine relation",
       {{27, "0.3 0 0 0"}},
       10,
       "There must be at minimum a linear relationship;between radiation and sunshine "
       "duration;CS[0]=0.3, CS[1]=0, CS[2]=0, CS[3]=0"},
      {"unreadable writecode", {{8, "x Writegrid ETP"}}, 17, "Writegrid ETP for ; "},
      {"method 5",
       {{3, "5 Methode"}},
       46,
       "Evapotranspiration requires at least one of the following entities;erlative sunshine "
       "duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).;or net radiation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh grids for every case, so a failed build leaves nothing behind.
    MakeGrids();
    EvapotranspirationRows rows;
    for (const auto &[row, text] : c.rows)
      rows.Set(row, text);
    EXPECT_EQ(Build(rows), c.code);
    // An empty fragment skips the log check; for failing cases it only checks the code.
    if (!c.entry.empty()) {
      EXPECT_TRUE(Logged(c.entry)) << c.entry;
    }
    // Only a built module releases memory; a failed one is just reset.
    if (c.code == 0)
      module_->ReleaseMemory();
    module_.reset();
  }
}

// Checks values read from the default section plus overrides of row 4, which spans two lines, and
// row 31.
TEST_F(EvapotranspirationSectionTest, ReadsEveryRow) {
  MakeGrids();
  EvapotranspirationRows rows;
  // Row 31 sets the day fraction (0.55) and the annual amplitude (0.05); the trailing word is
  // ignored.
  rows.Set(4, "1 2 3 4 5 6\n7 8 9 10 11 12").Set(31, "0.55 0.05 split");
  ASSERT_EQ(Build(rows), 0);
  const EvapotranspirationSection &s = module_->Section();
  EXPECT_EQ(s.method, 1);
  EXPECT_EQ(s.pec[1], 1.0);
  EXPECT_EQ(s.pec[12], 12.0);
  // The monthly arrays wrap at both ends: index 0 repeats December (12 here) and index 13 repeats
  // January (1).
  EXPECT_EQ(s.pec[0], 12.0); // December before January
  EXPECT_EQ(s.pec[13], 1.0);
  EXPECT_EQ(s.fh[4], 0.29);
  EXPECT_EQ(s.coastFactor, 1.0);
  EXPECT_EQ(s.realTranspiration.fileName, "etr.grd");
  EXPECT_EQ(s.snowEvaporation.statistics.name, "snowevap.stat");
  EXPECT_EQ(s.transmissivityAmplitude, 0.05);
  EXPECT_EQ(s.amplitudeScale, 1000.0);
  EXPECT_EQ(s.amplitudes[7], 9.0);
  EXPECT_EQ(s.amplitudeFractionDay, 0.55);
  EXPECT_EQ(s.annualAmplitude, 0.05);
  EXPECT_EQ(s.cloudiness.name, "cloud.stat");
  // The example coefficients of the sunshine relation.
  EXPECT_NEAR(s.radiation.x0, 0.243103, 1e-6);
  // The default grids give wind, humidity, sunshine and temperature, but neither vapour pressure
  // nor radiation.
  EXPECT_EQ(module_->InputAvailabilityMask(),
            verdunstungsmodellklasse::WindBit | verdunstungsmodellklasse::HumidityBit |
                verdunstungsmodellklasse::SunshineBit | verdunstungsmodellklasse::TemperatureBit);
  // The control file is closed once construction finishes.
  EXPECT_FALSE(module_->ControlFile().IsOpen());
  module_->ReleaseMemory();
}

// Row 32 is left empty, followed by nothing, by another section, or by an unrelated line. In all
// three cases the cloudiness entry falls back to name "cloudiness" and code 0.
TEST_F(EvapotranspirationSectionTest, CloudinessLineIsOptional) {
  for (const std::string &after :
       {std::string(), std::string("\n[lake_model]\n1\n"), std::string("x\n")}) {
    MakeGrids();
    ASSERT_EQ(Build(EvapotranspirationRows().Set(32, ""), 1440.0, after), 0);
    EXPECT_EQ(module_->Section().cloudiness.name, "cloudiness");
    EXPECT_EQ(module_->Section().cloudiness.code, 0);
    module_->ReleaseMemory();
  }
}

// Method 2 is refused with 44 both for two layers and for 720-minute steps. The "no factors" row 4
// would otherwise stop with 45, which shows these checks come first.
TEST_F(EvapotranspirationSectionTest, SingleLayerMethodsNeedOneLayerAndDailySteps) {
  // Both are judged right after the method, before the Hamon factors.
  MakeGrids({}, 2);
  EXPECT_EQ(Build(EvapotranspirationRows().Set(3, "2 Methode").Set(4, "no factors")), 44);
  EXPECT_TRUE(Logged(kModelRule + ";Modelling evapotranspiration after HAMON, WENDLING or "
                                  "HAUDE is only possible;for unlayered Vegetation. Actual "
                                  "parameters: method: 2, number of layers: 2"));
  MakeGrids();
  EXPECT_EQ(Build(EvapotranspirationRows().Set(3, "2 Methode").Set(4, "no factors"), 720.0), 44);
  EXPECT_TRUE(Logged("for daily time steps or larger. The actual time step is less than 1440 "
                     "min.;actual parameters: method: 2, timestep: 720 minutes"));
  // Hamon needs neither radiation nor humidity.
  MakeGrids({"sunshine_duration", "air_humidity", "albedo"});
  // With sunshine, humidity and albedo removed, method 2 still builds, and with one layer.
  EXPECT_EQ(Build(EvapotranspirationRows().Set(3, "2 Methode")), 0);
  EXPECT_EQ(module_->LayerCount(), 1);
  module_->ReleaseMemory();
}

// Covers the inputs each method requires. Method 1 without humidity and method 3 without sunshine
// both stop with 46. Vapour pressure plus global radiation can stand in for humidity and sunshine.
// A missing parameter grid stops with 33.
TEST_F(EvapotranspirationSectionTest, RequiredInputsOfTheMethods) {
  const std::string humidity = "FATAL: ---------------------------- ERROR "
                               "---------------------------------------;Evapotranspiration "
                               "requires at least one of the following entities;vapor pressure "
                               "(e, in mbar) or relative air humidity (RLF, in 1/1).";
  MakeGrids({"air_humidity"});
  EXPECT_EQ(Build({}), 46);
  EXPECT_TRUE(Logged(humidity));
  MakeGrids({"sunshine_duration"});
  EXPECT_EQ(Build(EvapotranspirationRows().Set(3, "3 Methode")), 46);
  // Vapour pressure serves as well as humidity.
  MakeGrids({"air_humidity"});
  // Vapour pressure replaces the removed humidity; global radiation is added next to sunshine.
  grids_->Add("vapor_pressure", [](long, long) { return 9.0; });
  grids_->Add("global_radiation", [](long, long) { return 2000.0; });
  ASSERT_EQ(Build({}), 0);
  // The mask records vapour pressure and radiation, and humidity is absent because its grid was
  // removed.
  EXPECT_EQ(module_->InputAvailabilityMask() &
                (verdunstungsmodellklasse::VapourPressureBit |
                 verdunstungsmodellklasse::RadiationBit | verdunstungsmodellklasse::HumidityBit),
            verdunstungsmodellklasse::VapourPressureBit | verdunstungsmodellklasse::RadiationBit);
  EXPECT_FALSE(module_->NetRadiationInput());
  module_->ReleaseMemory();
  // A missing parameter grid stops with the look-up entry.
  MakeGrids({"albedo"});
  EXPECT_EQ(Build({}), 33);
  EXPECT_TRUE(Logged("albedo not found in memory,;These data are needed within "
                     "evapotranspiration"));
  // Long steps of method 1 use the night temperature.
  MakeGrids({"temperature_night"});
  // At 1440 minutes the missing night temperature stops with 33.
  EXPECT_EQ(Build({}), 33);
  MakeGrids({"temperature_night"});
  // At 720 minutes it builds, and NightTemperature returns the same as DayTemperature.
  EXPECT_EQ(Build({}, 720.0), 0);
  EXPECT_EQ(module_->NightTemperature(), module_->DayTemperature());
  module_->ReleaseMemory();
}

// Method 0 leaves the module inactive. The unreadable row 3 is never read, construction reports 0,
// and no pot_transpiration0 grid is registered. Every step method then runs on the inactive module
// without exiting.
TEST_F(EvapotranspirationSectionTest, InactiveModuleReadsNothingMoreAndRegistersNothing) {
  MakeGrids();
  test::WriteFixture(
      kControl, test::EvapotranspirationSection(0, 1440.0, EvapotranspirationRows().Set(3, "x")));
  int error = -1;
  verdunstungsmodellklasse module(error, settings_);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(registry_->FindGrid("pot_transpiration0", true), 0);
  module.PotentialEvapotranspiration(0, 1, 7, 2005);
  module.SnowEvaporationOnGlacier(0, 1, 7, 2005);
  module.RealEvapotranspiration(0, 1, 7, 2005);
  module.FinishTimeStep(0, 1, 7, 2005);
  module.FlushStatistics();
  module.ReleaseMemory();
}

// --- "[lake_model]" ------------------------------------------------------------

class LakeSectionTest : public EvapotranspirationSectionTest {
protected:
  // The lake code grid marks row 2 with 4 and all other rows with 0; the ponding grid is added
  // only when `ponding` is true. `flowControl` is passed as the first argument of
  // EvapotranspirationSection, which elsewhere sets the method, so its default of 0 builds an
  // inactive module.
  int ReadLake(const std::string &lakeRows, bool ponding = true, int spinUp = 0,
               int flowControl = 0) {
    MakeGrids();
    settings_.SpinUpSwitch = spinUp;
    grids_->Add("lake_codes", [](long r, long) { return r == 2 ? 4.0 : 0.0; });
    if (ponding)
      grids_->Add("ponding_storage", [](long, long) { return 0.3; });
    // The lake rows follow the section header directly.
    test::WriteFixture(kControl, test::EvapotranspirationSection(flowControl, 1440.0) +
                                     "[lake_model]\n" + lakeRows);
    int error = -1;
    // Construction runs outside ExitCodeOf; only the lake read is caught.
    module_ = std::make_unique<verdunstungsmodellklasse>(error, settings_);
    const int code = test::ExitCodeOf([&] { module_->ReadLakeParameters("[lake_model]"); });
    return code < 0 ? 0 : code;
  }
};

TEST_F(LakeSectionTest, ReadsOpenWaterParameters) {
  // Rows are read in order: flow control, initialization method, open-water albedo, z0.
  ASSERT_EQ(ReadLake("1 flow control\n2 initialization\n0.08 Albedo_OpenWater\n0.001 z0\n"), 0);
  EXPECT_EQ(module_->Lake().flowControl, 1);
  EXPECT_EQ(module_->Lake().initializationMethod, 2);
  EXPECT_EQ(module_->Lake().albedo, 0.08);
  EXPECT_EQ(module_->Lake().roughnessLength, 0.001);
  EXPECT_TRUE(module_->ModelsOpenWater());
}

// Initialization method 3 stops with 211, a missing ponding grid stops with 28, and an unreadable
// albedo stops with 17. Spin-up and flow control 0 both stop reading, so the broken row after them
// causes no error.
TEST_F(LakeSectionTest, FailuresAndSwitches) {
  EXPECT_EQ(ReadLake("1\n3\n0.08\n0.001\n"), 211);
  EXPECT_TRUE(Logged("FATAL: ;=======================================;!!!! ERROR !!!! ;; Error in "
                     "initialization method for [lake_model].;Allowed values are 1 (no change of "
                     "grids) or 2 (adjust DEM, SLOPE, DRAIN).;In either case, theta_soil will be "
                     "set to saturated, if the cell is marked as lake and POND is > 0."));
  EXPECT_EQ(ReadLake("1\n1\n0.08\n0.001\n", false), 28);
  EXPECT_TRUE(Logged("LAKE-grid was found, but no POND-Grid. For using lakes,;both grids as well "
                     "as the MAXPOND grid must be present."));
  EXPECT_EQ(ReadLake("1\n1\nx\n"), 17);
  // Off under spin-up: nothing more is read, so the broken row goes unnoticed.
  EXPECT_EQ(ReadLake("1\n1\nx\n", true, 1), 0);
  EXPECT_EQ(module_->Lake().flowControl, 0);
  EXPECT_FALSE(module_->ModelsOpenWater());
  // Flow control 0 reads nothing after it, so "x" goes unnoticed and open water stays off.
  EXPECT_EQ(ReadLake("0\nx\n"), 0);
  EXPECT_FALSE(module_->ModelsOpenWater());
}

// The open water's aerodynamic resistance takes ln(z / z0): a roughness
// length not above 0 would make it nan and the lake evaporate nothing.
TEST_F(LakeSectionTest, ARoughnessLengthNotAbove0IsRefused) {
  // Even a negative value as close to 0 as -1e-300 is refused with 17.
  for (const std::string bad : {"-1", "0", "-1e-300"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ReadLake("1\n1\n0.08\n" + bad + " z0\n"), 17);
    EXPECT_TRUE(Logged("FATAL: error in control file, z0_OpenWater (must be above 0, found " + bad +
                       "); "));
  }
}

// Without a lake code grid, ReadLakeParameters only logs the INFO entry and returns without an
// exit, even though the file has no "[lake_model]" section.
TEST_F(LakeSectionTest, WithoutLakeGridTheSectionIsNotRead) {
  MakeGrids();
  test::WriteFixture(kControl, test::EvapotranspirationSection(0, 1440.0));
  int error = -1;
  verdunstungsmodellklasse module(error, settings_);
  module.ReadLakeParameters("[lake_model]"); // no such section either
  EXPECT_TRUE(Logged("INFO: no LAKE-grid was found in evapotranspiration;Lake modelling is "
                     "switched off for evapotranspiration."));
  EXPECT_FALSE(module.ModelsOpenWater());
}

} // namespace
} // namespace tavro
