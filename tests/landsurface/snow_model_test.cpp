// The snow module on a small catchment: its section with defaults, bounds and
// errors, the input grids each method needs, the registration of its grids,
// the cell step (two parts, albedo thresholds, fresh snow, rain on a cold
// pack, spin-up units, tracers), the state section and the lake switch.
#include "landsurface/snow_model.h"

#include "kernel/hydrologic_response_unit.h"
#include "kernel/tracer_info.h"
#include "landsurface/declared_reads.h"
#include "landsurface/snow/snow_cover.h"
#include "landsurface/snow/snow_pack.h"
#include "module/state_file.h"
#include "snow_fixture.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace tavro {
namespace {

using test::ExitCodeOf;
using test::Logged;
using test::SnowSectionText;

// Nodata value: Zone returns it for the one cell outside the catchment, and the module's stores
// hold it there (checked in GridsTakeTheFirstFreeEntriesInTheirOrder).
constexpr double N = -9999.0;
// End date handed to the settings of every module built in this file, so each construction sees
// the same run length.
const ModelDate kEnd{0, 31, 1, 2012};

// Subbasin codes 1 (columns 1, 2) and 2 (columns 3, 4); one cell outside.
double Zone(long r, long c) {
  // Cell (3,4) is the only cell outside the catchment, so every other cell has a store and a step.
  if (r == 3 && c == 4)
    return N;
  // Columns 1 and 2 give zone 1.0 and columns 3 and 4 give zone 2.0; for example, (2,3) gives 2.0.
  return c <= 2 ? 1.0 : 2.0;
}
// Heights rise 100 m per row and fall 10 m per column, so all twelve cells differ: (1,1) is 1090 m
// and (3,4) is 1260 m. This is unlike the flat catchment of
// EqualElevationsAreOrderedLaterRowMajorFirst, which has ties.
double Elevation(long r, long c) { return 1000.0 + 100.0 * r - 10.0 * c; }

class SnowModuleTest : public test::SnowModuleFixture {
protected:
  // A 3 by 4 raster with the Zone and Elevation above; catchment_, registry and log_ of the
  // fixture refer to it.
  SnowModuleTest() : SnowModuleFixture(3, 4, 2, Zone, Elevation) {}

  // Every input grid any method reads, so that only the section matters.
  void AddEveryInput() {
    // The common grids at -2 °C with an input of 4 at every cell; the first lambda is the
    // temperature and the second the precipitation, as Ready below uses them.
    catchment_.AddCommonInputs([](long, long) { return -2.0; }, [](long, long) { return 4.0; });
    // Every optional grid at 0.5, so no method stops for a missing input here; missing inputs are
    // checked separately in EachMethodNeedsItsInputGrids.
    for (const char *id :
         {"wind_speed", "vapor_pressure", "cloudiness", "air_humidity",
          "AspectCorrectedGlobalRadiation", "slidefraction1", "slidefraction2", "slidefraction3",
          "slidefraction4", "slope_angle", "deposition_index", "temperature_night"})
      catchment_.AddInput(id, 0.5);
  }
  // The snow section is framed by "[other]" before and "[after]" behind, so the reader has to find
  // "[snow_model]" among other sections and stop at the next one.
  std::unique_ptr<schneemodellklasse> Build(const SnowSectionText &text, int &error) {
    return Construct("[other]\n1\n" + text.Text() + "[after]\n", text.minutes, kEnd, error);
  }
  std::unique_ptr<schneemodellklasse> Build(const SnowSectionText &text) {
    // Starts at -1 so that a construction that never sets the error also fails the check below.
    int error = -1;
    auto module = Build(text, error);
    EXPECT_EQ(error, 0);
    return module;
  }
  // Exit code of a construction that is expected to fail (-1: it did not).
  int FailureOf(const SnowSectionText &text) {
    // Builds inside the fixture's FailureOf, which catches the exit and returns its code.
    return SnowModuleFixture::FailureOf([&](int &error) { Build(text, error); });
  }
};

// --- Section ------------------------------------------------------------------------

TEST_F(SnowModuleTest, SectionDefaultsAndAcceptedBounds) {
  AddEveryInput();
  SnowSectionText text;
  // A default section text gives method 1 with the defaults checked below.
  auto plain = Build(text);
  const SnowSection &s = plain->Section();
  EXPECT_EQ(s.Pack.Method, 1);
  EXPECT_EQ(plain->GetMethod(), 1);
  EXPECT_EQ(s.MaxDepositionSlope, 55.0);
  EXPECT_EQ(s.MaxDepositionFactor, 1.0);
  EXPECT_EQ(s.MinSlideSlope, 30.0);
  EXPECT_EQ(s.SlideMassFrac, 0.01);
  EXPECT_EQ(s.Pack.LWINcorr, 1.0);
  EXPECT_EQ(s.Pack.LWOUTcorr, 1.0);
  EXPECT_EQ(s.Pack.EnBalScaling, 1.0);
  EXPECT_EQ(s.Solid.FileName, "solid.grd");
  // The default method reads no further control file, so none stays open.
  EXPECT_FALSE(plain->ControlFile().IsOpen());
  // Frees the module's registered grids before the next construction registers its own under the
  // same identifiers.
  plain->ReleaseMemory();

  struct Bounds {
    double maxSlope, minSlide, fraction, lw;
  };
  // Both edges of each accepted range: slopes of exactly 0 and 90 from [0...90], a slide fraction
  // of 1.0 at the closed end of (0...1.0], and long-wave factors of 3.0 at the closed end of
  // (0...3.0] and 0.1 inside it.
  for (const Bounds &b : {Bounds{0.0, 0.0, 1.0, 3.0}, Bounds{90.0, 90.0, 0.5, 0.1}}) {
    // Method 6 reads the additional parameters of methods 5 to 11, so the bounds above are checked
    // at all.
    text.method = 6;
    text.maxDepositionSlope = b.maxSlope;
    text.minSlideSlope = b.minSlide;
    text.slideMassFraction = b.fraction;
    text.lwIn = text.lwOut = b.lw;
    // Given as text so that another test can leave it empty and see the warning.
    text.enBalScaling = "1.5";
    auto bounded = Build(text);
    EXPECT_EQ(bounded->Section().MaxDepositionSlope, b.maxSlope);
    EXPECT_EQ(bounded->Section().SlideMassFrac, b.fraction);
    EXPECT_EQ(bounded->Section().Pack.LWOUTcorr, b.lw);
    EXPECT_EQ(bounded->Section().Pack.EnBalScaling, 1.5);
    // With an energy-balance method the section also names the snow temperature grid
    // "snowtemp.grd".
    EXPECT_EQ(bounded->Section().SnowTemperature.FileName, "snowtemp.grd");
    bounded->ReleaseMemory();
  }
}

TEST_F(SnowModuleTest, SectionErrorsStopTheSetUpWithTheirEntries) {
  AddEveryInput();
  struct Case {
    std::function<void(SnowSectionText &)> change;
    int code;
    std::string entry;
  };
  // Each case changes a default text once. Code 17 is for errors of the main section; codes 404 to
  // 408 are for the additional parameters of methods 5 to 11. The shorter entries give only the
  // part of the logged text that tells the cases apart.
  const std::vector<Case> cases = {
      {[](SnowSectionText &t) { t.method = 15; }, 17,
       "FATAL: error in control file, method for snow_model is 15; the snow melt methods are 1 "
       "to 14"},
      {[](SnowSectionText &t) { t.method = 0; }, 17, "method for snow_model is 0"},
      {[](SnowSectionText &t) { t.method = 5, t.snowTemperatureLine = "x"; }, 404,
       "FATAL: cannot read additional parameters for snow model methods 5 to 11 from "
       "control.txt_0.$$$"},
      {[](SnowSectionText &t) { t.method = 5, t.maxDepositionSlope = 90.5; }, 405,
       "FATAL: maxDepositionSlope not within parameter bounds of [0...90] Here: 90.5"},
      {[](SnowSectionText &t) { t.method = 5, t.maxDepositionSlope = -1.0; }, 405,
       "maxDepositionSlope not within"},
      {[](SnowSectionText &t) { t.method = 5, t.maxDepositionFactor = 0.0; }, 406,
       "FATAL: maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
      {[](SnowSectionText &t) { t.method = 8, t.minSlideSlope = 91.0; }, 407,
       "FATAL: minSlideSlope not within parameter bounds of [0...90]. Here: 91"},
      {[](SnowSectionText &t) { t.method = 8, t.slideMassFraction = 0.0; }, 408,
       "FATAL: slideMassFrac not within parameter bounds of (0...1.0]. Here: 0"},
      {[](SnowSectionText &t) { t.method = 8, t.slideMassFraction = 1.5; }, 408,
       "slideMassFrac not within"},
      {[](SnowSectionText &t) { t.method = 5, t.lwIn = 0.0; }, 408,
       "FATAL: incoming long wave radiation correction factor LWINcorr not within parameter "
       "bounds of (0...3.0]. Here: 0"},
      {[](SnowSectionText &t) { t.method = 5, t.lwOut = 4.0; }, 408,
       "FATAL: outgoing long wave radiation correction factor LWOUTcorr not within parameter "
       "bounds of (0...3.0]. Here: 4"},
      {[](SnowSectionText &t) { t.c0 = std::nan(""); }, 17, "C0 for "},
      // No snow has a melt factor below 0: refused by key and value.
      {[](SnowSectionText &t) { t.c0 = -3.0; }, 17,
       "FATAL: error in control file, C0 for snow_model is -3: a melt factor cannot be below 0 "
       "(the degree-day factor C0 in mm per degree and day, C1 and C2 of the temperature-wind "
       "factor, the seasonal factors RMFMIN and RMFMAX)"},
      {[](SnowSectionText &t) { t.c1 = -2.0; }, 17, "C1 for snow_model is -2: a melt factor"},
      {[](SnowSectionText &t) { t.c2 = -0.5; }, 17, "C2 for snow_model is -0.5: a melt factor"},
      {[](SnowSectionText &t) { t.rmfMin = -1.0; }, 17,
       "RMFMIN for snow_model is -1: a melt factor"},
      {[](SnowSectionText &t) { t.rmfMax = -0.1; }, 17,
       "RMFMAX for snow_model is -0.1: a melt factor"},
  };
  // A fresh default text for each case, so only that case's change is wrong.
  for (const Case &c : cases) {
    SnowSectionText text;
    c.change(text);
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(FailureOf(text), c.code);
    EXPECT_TRUE(Logged(c.entry));
  }
}

// An empty EnBalScaling for an energy-balance method is no error: the module warns and keeps 1.0.
TEST_F(SnowModuleTest, MissingEnergyBalanceScalingWarnsAndKeepsOne) {
  AddEveryInput();
  SnowSectionText text;
  text.method = 5;
  text.enBalScaling = "";
  auto module = Build(text);
  EXPECT_EQ(module->Section().Pack.EnBalScaling, 1.0);
  // The expected entry stops partway through the message, and only that part is matched.
  EXPECT_TRUE(Logged("WARNING: ;------------- warning: -------------;Could not read the optional "
                     "parameter EnBalScaling (double),;for snow melt methods with energy ba"));
  EXPECT_TRUE(Logged("Setting default values of 1.0"));
}

TEST_F(SnowModuleTest, MeltThresholdAboveTheRainThresholdRaisesIt) {
  AddEveryInput();
  SnowSectionText text;
  // With T0 equal to the default T0R of 1.0 no contradiction exists, so T0R keeps 1.0 and no
  // warning is written.
  text.t0 = 1.0; // equal: nothing logged
  EXPECT_EQ(Build(text)->Section().Pack.T0R, 1.0);
  EXPECT_FALSE(Logged("T0R was set to T0"));
  // T0 of 2.5 lies above T0R, so T0R is raised to 2.5.
  text.t0 = 2.5;
  auto raised = Build(text);
  EXPECT_EQ(raised->Section().Pack.T0R, 2.5);
  // (The level word itself is not written.)
  EXPECT_TRUE(Logged(";" + std::string(71, '-') +
                     ";   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow "
                     "melt)  ;   because these thresholds are contradicting each other, T0R was "
                     "set to T0!"));
}

TEST_F(SnowModuleTest, EachMethodNeedsItsInputGrids) {
  struct Case {
    int method;
    double minutes;
    // Code -1 means the construction returned without an exit; 33 is the exit for a grid that is
    // not in memory. missing is the start of the entry that names it.
    std::vector<std::string> inputs; // besides albedo, landuse1 and precipitation
    int code;
    const char *missing;
  };
  // Steps longer than 720 minutes need temperature_night, as 721 shows; a step of exactly 720
  // needs it neither for method 1 nor for the others here. Method 8 slides without a deposition
  // index, 9 needs both, and 10 needs the index alone. Method 4 needs vapor_pressure besides wind,
  // 12 needs wind and all four slide fractions, and 5 needs the energy-balance weather including
  // cloudiness.
  const std::vector<Case> cases = {
      {1, 1440, {"temperature", "temperature_night"}, -1, nullptr},
      {8,
       720,
       {"temperature", "slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4",
        "slope_angle"},
       -1,
       nullptr},
      {10, 720, {"temperature", "deposition_index"}, -1, nullptr},
      {1, 720, {"temperature_14"}, -1, nullptr}, // taken as the air temperature
      {1, 720, {}, 33, "Wether corr_temperature, temperature or temperature_14"},
      {1, 721, {"temperature"}, 33, "temperature_night not found in memory"},
      {2, 720, {"temperature"}, 33, "wind_speed not found in memory"},
      {4, 720, {"temperature", "wind_speed"}, 33, "vapor_pressure not found in memory"},
      {9,
       720,
       {"temperature", "slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4",
        "slope_angle"},
       33,
       "deposition_index not found in memory"},
      {12,
       720,
       {"temperature", "wind_speed", "slidefraction1", "slidefraction2", "slidefraction4",
        "slope_angle"},
       33,
       "slidefraction3 not found in memory"},
      {5,
       720,
       {"temperature", "wind_speed", "air_humidity", "AspectCorrectedGlobalRadiation"},
       33,
       "cloudiness not found in memory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", " << c.minutes << " min");
    // A new catchment per case, so only the grids named in the case and the three below exist.
    test::SnowCatchment catchment(log_, 3, 4, 2, Zone, Elevation);
    catchment.AddInput("albedo", 0.2);
    catchment.AddInput("landuse1", 1.0);
    catchment.AddInput("precipitation", 1.0);
    for (const std::string &id : c.inputs)
      catchment.AddInput(id, 1.0);
    SnowSectionText text;
    text.method = c.method;
    text.minutes = c.minutes;
    test::WriteFixture(test::kSnowControl, text.Text());
    ModuleSettings settings = catchment.Settings(kEnd);
    int error = 0;
    // Constructed inside ExitCodeOf, so a failing set-up returns its exit code instead of ending
    // the process.
    const int code = ExitCodeOf([&] { schneemodellklasse module(error, settings); });
    EXPECT_EQ(code, c.code);
    if (c.missing != nullptr) {
      EXPECT_TRUE(Logged(c.missing));
      // Which of the two entries appears depends on whether one grid was needed or one of several
      // alternatives.
      EXPECT_TRUE(Logged("These data are needed within snow_model") ||
                  Logged("One of these data sets has to be present within snow_model"));
    }
  }
}

// Each method declares every grid of others it takes and no other, the
// cloudiness of the energy balance among them, and declares the change in
// place of the albedo.
TEST_F(SnowModuleTest, EveryGridOfOthersItTakesIsDeclared) {
  // Of every method the grids of the set-up and the other modules it takes,
  // in the order it declares them: first the zone grid, with whose
  // neighbours every module asks whether a cell belongs to the catchment.
  const std::vector<std::string> first = {"[zone_grid]",
                                          "RelCellArea",
                                          "[elevation_model]",
                                          "zonegrid_soilmodel",
                                          "MPIRegions",
                                          "MPIHelper",
                                          "albedo",
                                          "snow_evaporation",
                                          "landuse1"};
  // Declared after every grid that depends on the method, in this order.
  const std::vector<std::string> last = {"ThawCoeffPermaFrost", "precipitation"};
  const std::vector<std::string> slides = {"slidefraction1", "slidefraction2", "slidefraction3",
                                           "slidefraction4", "slope_angle",    "deposition_index"};
  const std::vector<std::string> energy = {"cloudiness", "air_humidity",
                                           "AspectCorrectedGlobalRadiation", "surfacetemperature"};
  // Concatenates the parts in the order given, since the comparison below is on the ordered list
  // of declared reads.
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const std::vector<std::string> &part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<std::string> temperatures = {"temperature", "temperature_night"};
  const std::vector<std::string> wind = {"wind_speed"};
  // Method 4 declares vapor_pressure before the wind, while 7 declares the slide grids, then the
  // energy balance, then max_deposition. Method 14 has slides without the energy balance, and 1
  // only the temperatures between the shared first and last grids.
  const std::map<int, std::vector<std::string>> expected = {
      {1, join({first, temperatures, last})},
      {4, join({first, {"vapor_pressure"}, wind, temperatures, last})},
      {5, join({first, wind, temperatures, energy, last})},
      {7, join({first, wind, temperatures, slides, energy, {"max_deposition"}, last})},
      {14, join({first, wind, temperatures, slides, {"max_deposition"}, last})},
  };
  for (const auto &[method, reads] : expected) {
    SCOPED_TRACE(testing::Message() << "method " << method);
    // A new catchment for each method, so its contract holds the declarations of this construction
    // alone.
    test::SnowCatchment catchment(log_, 3, 4, 2, Zone, Elevation);
    catchment.AddCommonInputs([](long, long) { return -2.0; }, [](long, long) { return 4.0; });
    // Also snow_evaporation, which every method declares among the first grids but AddEveryInput
    // does not add.
    for (const char *id : {"wind_speed", "vapor_pressure", "cloudiness", "air_humidity",
                           "AspectCorrectedGlobalRadiation", "slidefraction1", "slidefraction2",
                           "slidefraction3", "slidefraction4", "slope_angle", "deposition_index",
                           "snow_evaporation", "temperature_night"})
      catchment.AddInput(id, 0.5);
    SnowSectionText text;
    text.method = method;
    test::WriteFixture(test::kSnowControl, text.Text());
    ModuleSettings settings = catchment.Settings(kEnd);
    settings.MinToIntEnd = text.minutes;
    int error = -1;
    schneemodellklasse module(error, settings);
    ASSERT_EQ(error, 0);
    // Picks precipitation rather than throughfall as the water input; precipitation is the last
    // read in every expected list.
    module.SelectWaterInput(false);
    EXPECT_EQ(test::DeclaredReadNames(catchment.contract, "snow_model"), reads);
    const std::vector<DataContract::Write> &writes = catchment.contract.DeclaredWrites();
    // The albedo is declared as rewritten in place, not as a new grid of the module.
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const DataContract::Write &write) {
      return write.Module == "snow_model" && write.Entry.Name == "albedo" &&
             write.How == DataContract::Kind::Rewrites;
    }));
  }
}

TEST_F(SnowModuleTest, GridsTakeTheFirstFreeEntriesInTheirOrder) {
  AddEveryInput();
  // A hole left by a released grid is taken first.
  const int hole = catchment_.registry.FindGrid("deposition_index", false);
  catchment_.registry.ReleaseGrid(hole);
  SnowSectionText text;
  text.method = 6;
  text.writecodes["solid"] = 3;
  auto module = Build(text);
  // The registration order: after the first grid fills the hole, each later grid takes the entry
  // right after the one before it.
  const std::vector<std::string> order{
      "snowstorage_solid",  "snowstorage_liquid", "snow_storage_total", "days_snow",
      "snow_age",           "snowtemp",           "surftemp",           "max_deposition",
      "elev_order_row",     "elev_order_col",     "input_mass",         "mobile_mass",
      "deposition",         "snow_fraction",      "rain_fraction",      "snowcover_outflow",
      "melt_from_snowcover"};
  EXPECT_EQ(catchment_.registry[hole].Identifier, order[0]);
  int previous = catchment_.registry.FindGrid(order[1], false);
  EXPECT_GT(previous, hole);
  for (std::size_t k = 2; k < order.size(); ++k) {
    const int index = catchment_.registry.FindGrid(order[k], false);
    EXPECT_EQ(index, previous + 1) << order[k];
    previous = index;
  }
  // The writecode 3 given under "solid" in the section lands on the grid that filled the hole,
  // with the file name from the section's defaults.
  EXPECT_EQ(catchment_.registry[hole].FileName, "solid.grd");
  EXPECT_EQ(catchment_.registry[hole].OutputKind, 3);
  EXPECT_EQ(catchment_.registry.FindGrid("max_deposition", false) > 0,
            true); // named by its identifier
  // The storage handed to other modules is the data of the solid store.
  EXPECT_EQ(module->GetSnowStorage(), catchment_.registry[hole].Data);
  // On rank 0 the slide methods keep the stores for the whole raster.
  EXPECT_TRUE(module->WholeRaster());
  // With slides on rank 0 the module covers rows 1 to 3, the whole raster, and not just the
  // process's strip.
  EXPECT_EQ(module->ModuleFirstRow(), 1);
  EXPECT_EQ(module->ModuleLastRow(), 3);
  // Empty stores inside the zone, nodata outside; the temperatures are unset.
  EXPECT_EQ(Module(*module, "snowstorage_solid")[1][1], 0.0);
  EXPECT_EQ(Module(*module, "snowstorage_solid")[3][4], N);
  EXPECT_EQ(Module(*module, "snowtemp")[1][1], N);
  // Equal capacities fall with the slope: 1 x (1 - 0.5 / 55).
  EXPECT_DOUBLE_EQ(Module(*module, "max_deposition")[2][2], 1.0 - 0.5 / 55.0);

  module->ReleaseMemory();
  // After ReleaseMemory no identifier of the module is left in the registry.
  for (const std::string &identifier : order)
    EXPECT_EQ(catchment_.registry.Find(identifier), 0) << identifier;
}

TEST_F(SnowModuleTest, ModuleOffReadsNothingAndHandsOverNothing) {
  SnowSectionText text;
  // With the flow control at 0 the module is built but inactive.
  text.flowControl = 0;
  auto module = Build(text);
  EXPECT_EQ(module->IsActive(), 0);
  EXPECT_EQ(module->GetSnowStorage(), nullptr);
  EXPECT_EQ(module->GetMethod(), 0);
  EXPECT_EQ(catchment_.registry.Find("snowstorage_solid"), 0);
  module->SetQg(nullptr);
  // Each call below must be a harmless no-op on an inactive module, without reading, stepping or
  // writing anything.
  module->ReadStorage("state.txt", 1);
  module->ComputeTimeStep(0, 1, 1, 2012);
  test::EndRun(*module);
  EXPECT_FALSE(test::FileExists("state.txt"));
}

TEST_F(SnowModuleTest, EqualElevationsAreOrderedLaterRowMajorFirst) {
  // 2 by 2 raster, one zone, all cells at 700 m, so the elevation order is decided only by how
  // ties are broken.
  test::SnowCatchment flat(
      log_, 2, 2, 1, [](long, long) { return 1.0; }, [](long, long) { return 700.0; });
  flat.AddCommonInputs([](long, long) { return 0.0; }, [](long, long) { return 0.0; });
  flat.AddSlideInputs(0.5);
  flat.AddInput("temperature_night", 0.5);
  SnowSectionText text;
  // Method 8 uses slides, so the module builds the elevation order grids.
  text.method = 8;
  test::WriteFixture(test::kSnowControl, text.Text());
  ModuleSettings settings = flat.Settings(kEnd);
  int error = 0;
  schneemodellklasse module(error, settings);
  const Grid &rows = *flat.registry[flat.registry.FindGrid("elev_order_row", false)].Data;
  const Grid &cols = *flat.registry[flat.registry.FindGrid("elev_order_col", false)].Data;
  // The order grids hold cell coordinates. Read row by row, they list (2,2), (2,1), (1,2), (1,1):
  // with equal heights, the cell later in row-major order comes first.
  EXPECT_EQ(rows[1][1], 2.0);
  EXPECT_EQ(cols[1][1], 2.0);
  EXPECT_EQ(rows[1][2], 2.0);
  EXPECT_EQ(cols[1][2], 1.0);
  EXPECT_EQ(rows[2][2], 1.0);
  EXPECT_EQ(cols[2][2], 1.0);
}

// --- Step ----------------------------------------------------------------------------

class SnowStepTest : public SnowModuleTest {
protected:
  // Method 1 with the section's defaults; temperatures and input set per test.
  std::unique_ptr<schneemodellklasse> Ready(SnowSectionText text, double temperature, double night,
                                            double precipitation) {
    // The same temperature and input at every cell, with a separate night temperature for the
    // first part of a daily step.
    catchment_.AddCommonInputs([=](long, long) { return temperature; },
                               [=](long, long) { return precipitation; });
    catchment_.AddInput("temperature_night", night);
    auto module = Build(text);
    // Chooses precipitation as the water input; a step reads its grid, so the choice is needed
    // before stepping.
    module->SelectWaterInput(false);
    return module;
  }
  // Keeps the total equal to solid plus liquid, as the step expects of a pack.
  void SetPack(schneemodellklasse &m, long r, long c, double solid, double liquid = 0.0) {
    Module(m, "snowstorage_solid")[r][c] = solid;
    Module(m, "snowstorage_liquid")[r][c] = liquid;
    Module(m, "snow_storage_total")[r][c] = solid + liquid;
  }
};

TEST_F(SnowStepTest, DailyStepHasANightAndADayPart) {
  // Night -5 °C: snow, no melt; day 5 °C: rain and 3 x 5 mm of melt a day.
  auto module = Ready(SnowSectionText{}, 5.0, -5.0, 40.0);
  SetPack(*module, 1, 1, 100.0);
  // Hour 0 of a daily step, so the module splits it into a night part and a day part.
  module->ComputeTimeStep(0, 15, 1, 2012);
  const double night = module->NightFraction;
  const double day = module->DayFraction;
  // Both parts must weigh enough for the expected values below to tell the night's snow from the
  // day's rain and melt.
  ASSERT_GT(night, 0.3);
  ASSERT_GT(day, 0.2);
  // Worked: if night and day were each 0.5, then solid = 100 + 20 - 7.5 = 112.5, liquid = 11.25 (a
  // tenth of the solid held), and outflow = 55 × 0.5 - 11.25 = 16.25 from the day's 40 × 0.5 of
  // rain and 7.5 of melt.
  const double solid = 100.0 + 40.0 * night - 15.0 * day;
  EXPECT_NEAR(Module(*module, "snowstorage_solid")[1][1], solid, 1e-12);
  EXPECT_NEAR(Module(*module, "snowstorage_liquid")[1][1], 0.1 * solid, 1e-12);
  EXPECT_NEAR(Module(*module, "snowcover_outflow")[1][1], 55.0 * day - 0.1 * solid, 1e-12);
  EXPECT_EQ(Module(*module, "melt_from_snowcover")[1][1],
            Module(*module, "snowcover_outflow")[1][1]);
  // The grids of the split: the day's share of snow applied to the whole input.
  EXPECT_EQ(Module(*module, "snow_fraction")[1][1], 0.0);
  // At the day part's 5 °C all input is rain, so the whole 40 mm is reported as rain although the
  // night part stored snow.
  EXPECT_EQ(Module(*module, "rain_fraction")[1][1], 40.0);
}

TEST_F(SnowStepTest, HalfDayStepHasOnePart) {
  SnowSectionText text;
  text.minutes = 720.0;
  // The night temperature of -50 °C would freeze everything if used; the half-day step has one
  // part at 5 °C only.
  auto module = Ready(text, 5.0, -50.0, 0.0);
  SetPack(*module, 1, 1, 100.0);
  module->ComputeTimeStep(12, 15, 1, 2012);
  // Worked: 3 mm per degree and day × 5 °C × half a day = 7.5 mm of melt.
  EXPECT_NEAR(Module(*module, "snowstorage_solid")[1][1], 100.0 - 7.5, 1e-12);
}

TEST_F(SnowStepTest, AlbedoAndSnowDaysFollowTheirThresholds) {
  auto module = Ready(SnowSectionText{}, -3.0, -3.0, 0.0);
  // With no input at -3 °C the packs stay at 5 and 5.5 mm, one on each side of the cover
  // threshold.
  SetPack(*module, 1, 1, 5.0); // exactly 5 mm: no snow cover
  SetPack(*module, 1, 2, 5.5); // a cover of old snow
  Module(*module, "snow_age")[1][2] = 4.0;
  module->ComputeTimeStep(0, 15, 1, 2012);
  const Grid &albedo = catchment_.Input("albedo");
  // No cover: the albedo is the land use's, and the day does not count as a snow day.
  EXPECT_DOUBLE_EQ(albedo[1][1], 0.25); // the land use's
  EXPECT_EQ(Module(*module, "days_snow")[1][1], 0.0);
  // A cover: the albedo comes from the snow kernel with the age after the step (4 + 1 = 5) and the
  // step's -3 °C.
  EXPECT_DOUBLE_EQ(albedo[1][2], snow::SnowAlbedo(0.45, 0.9, 5.0, -3.0));
  EXPECT_EQ(Module(*module, "days_snow")[1][2], 1.0);
  EXPECT_EQ(Module(*module, "snow_age")[1][2], 5.0);
}

TEST_F(SnowStepTest, FreshSnowResetsTheAgeAndBrightensTheCover) {
  // 5 mm of input at -3 °C all falls as snow on an existing pack.
  auto module = Ready(SnowSectionText{}, -3.0, -3.0, 5.0);
  SetPack(*module, 1, 1, 20.0);
  Module(*module, "snow_age")[1][1] = 12.0;
  module->ComputeTimeStep(0, 15, 1, 2012);
  EXPECT_EQ(Module(*module, "snow_age")[1][1], 0.0);
  // Fresh snow gives the largest snow albedo, 0.9.
  EXPECT_DOUBLE_EQ(catchment_.Input("albedo")[1][1], 0.9);
}

TEST_F(SnowStepTest, RainOnAColdPackLeavesWithoutCountingAsMelt) {
  // At 1 °C a quarter of the input is rain (T0R 2, transzone 2), and no
  // snow melts below T0 = 2 °C.
  SnowSectionText text;
  text.t0 = 2.0;
  text.t0r = 2.0;
  text.transZone = 2.0;
  // Both parts at 1 °C, above the night-and-day split's need for a colder night.
  auto module = Ready(text, 1.0, 1.0, 40.0);
  SetPack(*module, 1, 1, 40.0, 1.0);
  module->ComputeTimeStep(0, 15, 1, 2012);
  // solid 40 + 30, liquid 1 + 10 of which 7 mm are held.
  EXPECT_NEAR(Module(*module, "snowstorage_solid")[1][1], 70.0, 1e-12);
  // Worked: liquid 1 + 10 = 11, of which a tenth of the 70 mm solid, 7 mm, is held and 4 mm leaves
  // as outflow.
  EXPECT_NEAR(Module(*module, "snowstorage_liquid")[1][1], 7.0, 1e-12);
  EXPECT_NEAR(Module(*module, "snowcover_outflow")[1][1], 4.0, 1e-12);
  // The outflow is rain passing through, not melt, so the melt grid stays 0.
  EXPECT_EQ(Module(*module, "melt_from_snowcover")[1][1], 0.0);
}

TEST_F(SnowStepTest, EnergyBalanceSeesTheLandUseAlbedoUpTo2Point5Millimetres) {
  SnowSectionText text;
  text.method = 5;
  text.minutes = 720.0;
  // 3 °C and no input, so the packs change only by the energy balance.
  catchment_.AddCommonInputs([](long, long) { return 3.0; }, [](long, long) { return 0.0; });
  const std::map<std::string, double> weather{{"wind_speed", 2.0},
                                              {"air_humidity", 0.7},
                                              {"cloudiness", 0.3},
                                              {"AspectCorrectedGlobalRadiation", 3000.0}};
  for (const auto &[identifier, value] : weather)
    catchment_.AddInput(identifier, value);
  // Preset to 99 so that the check below shows the step resets it before adding the sublimation.
  Grid &evaporation = catchment_.AddInput("snow_evaporation", 99.0);
  auto module = Build(text);
  module->SelectWaterInput(false);
  // 2.5 mm is exactly at the albedo threshold, 3.0 mm just above it.
  SetPack(*module, 1, 1, 2.5);
  SetPack(*module, 1, 2, 3.0);
  // Hour 12 of a half-day step: one part over 720 minutes.
  module->ComputeTimeStep(12, 15, 1, 2012);

  // The kernel with the albedo each pack should have seen: the land use's
  // 0.25 at 2.5 mm, the snow's (fresh: ALBsnow_max) above.
  for (const auto &[column, albedo] : {std::pair{1L, 0.25}, std::pair{2L, 0.9}}) {
    SCOPED_TRACE(column);
    snow::CellForcing f;
    f.Wind = 2.0;
    f.Humidity = 0.7;
    f.Cloudiness = 0.3;
    f.Radiation = 3000.0;
    f.Albedo = albedo;
    f.Elevation = Elevation(1, column);
    snow::PackState pack;
    // Unset temperatures, as a pack starts before its first energy-balance step.
    pack.Solid = pack.Total = column == 1 ? 2.5 : 3.0;
    pack.SnowTemperature = pack.SurfaceTemperature = N;
    snow::PrecipitationSplit split;
    const std::vector<snow::StepPart> parts{{3.0, 1.0}};
    const snow::CellWaterResult r =
        snow::AdvanceCellWater(module->Section().Pack, {720.0, 2.0, 1.0}, f, parts, split, pack);
    EXPECT_EQ(Module(*module, "snowstorage_solid")[1][column], pack.Solid);
    EXPECT_EQ(Module(*module, "snowstorage_liquid")[1][column], pack.Liquid);
    EXPECT_EQ(Module(*module, "snowcover_outflow")[1][column], r.Outflow);
    EXPECT_EQ(Module(*module, "surftemp")[1][column], pack.SurfaceTemperature);
    EXPECT_EQ(Module(*module, "snowtemp")[1][column], pack.SnowTemperature);
    // Set to 0 at the start of the step, then the pack's sublimation.
    EXPECT_EQ(evaporation[1][column], pack.Evaporation);
  }
  // The two packs lose different shares of their mass, so the albedo each saw made a difference.
  EXPECT_NE(Module(*module, "snowstorage_solid")[1][1] / 2.5,
            Module(*module, "snowstorage_solid")[1][2] / 3.0);
  // Cell (2,2) has no pack: the reset 0 stays, not the 99 of the set-up.
  EXPECT_EQ(evaporation[2][2], 0.0); // no pack: nothing sublimates
}

TEST_F(SnowStepTest, SpinUpUnitsTakeTheirMastersValues) {
  // One row of four cells at equal height; odd columns at -5 °C, even ones at 10 °C, all with 12
  // mm of input.
  test::SnowCatchment row(
      log_, 1, 4, 1, [](long, long) { return 1.0; }, [](long, long) { return 800.0; });
  row.AddCommonInputs([](long, long c) { return c % 2 == 1 ? -5.0 : 10.0; },
                      [](long, long) { return 12.0; });
  // Columns 1 and 2 form unit 1 and columns 3 and 4 unit 2. The masters are at the odd columns and
  // the rest carry nodata.
  row.AddInput("HydrologicResponseUnits", [](long, long c) { return c <= 2 ? 1.0 : 2.0; });
  row.AddInput("MasterHydrologicResponseUnits", [](long, long c) { return c % 2 == 1 ? 1.0 : N; });
  // Index 0 stays unused; units 1 and 2 have their masters at (1,1) and (1,3).
  std::vector<HydrologicResponseUnit> units(3);
  units[1].row = 1;
  units[1].column = 1;
  units[2].row = 1;
  units[2].column = 3;
  SnowSectionText text;
  text.minutes = 720.0;
  test::WriteFixture(test::kSnowControl, text.Text());
  ModuleSettings settings = row.Settings(kEnd);
  settings.MinToIntEnd = 720.0;
  // With spin-up on, the unit members take their masters' values instead of their own step.
  settings.SpinUpSwitch = 1;
  settings.HydrologicResponseUnits = &units;
  int error = 0;
  schneemodellklasse module(error, settings);
  module.SelectWaterInput(false);
  module.ComputeTimeStep(0, 15, 1, 2012);
  const Grid &solid = *row.registry[row.registry.FindGrid("snowstorage_solid", false)].Data;
  const Grid &snowfall = *row.registry[row.registry.FindGrid("snow_fraction", false)].Data;
  // The masters are cold: 12 mm of snow; their members at 10 °C copy that.
  for (long c = 1; c <= 4; ++c) {
    EXPECT_EQ(solid[1][c], 12.0) << c;
    // Even columns at 10 °C would have turned the 12 mm into rain; copying the master gives them
    // 12 mm of snow.
    EXPECT_EQ(snowfall[1][c], 12.0) << c;
  }
}

// A tracer description for the tests below; only radioactive tracers get a half time, 10 days
// here, and the others carry -9999.
TracerInfo Tracer(const std::string &name, int evaporating, int radioactive = 0) {
  TracerInfo info;
  info.name = name;
  info.evaporating = evaporating;
  info.radioactive = radioactive;
  info.half_time = radioactive != 0 ? 10.0 : -9999.0;
  info.max_conc = 1e9;
  info.path = "./";
  info.statext = "sta";
  info.gridext = "asc";
  return info;
}

TEST_F(SnowStepTest, TracersMixWithTheInputAndLeaveWithTheOutflow) {
  // Tracer 1 enters at concentration 2 and tracer 3 at 0, so tracer 3 changes only by decay and
  // outflow.
  catchment_.AddInput("concflux_tracer_1_input", 2.0);
  catchment_.AddInput("concflux_tracer_2_input", 100.0);
  // Tracer 2 has both an irrigation and an input grid; the irrigation's 3 is the one used, as the
  // mass check below shows.
  catchment_.AddInput("concflux_tracer_2_irrigation", 3.0); // taken before "input"
  catchment_.AddInput("concflux_tracer_3_input", 0.0);
  OneBasedArray<TracerInfo> tracers(3);
  tracers[1] = Tracer("chl", 1);
  tracers[2] = Tracer("nit", 0);
  tracers[3] = Tracer("ces", 0, 1);
  SnowSectionText text;
  text.minutes = 720.0;
  // 4 °C with 6 mm of input every half day, so each step has rain and melt and some outflow.
  auto module = Ready(text, 4.0, 4.0, 6.0); // rain and melt
  int error = 0;
  module->InitTracerGrids(error, 3, &tracers, &catchment_.statistics, 200);
  ASSERT_EQ(error, 0);
  Grid &stored1 = Module(*module, "concstor_tracer_1_snow_model");
  Grid &stored2 = Module(*module, "concstor_tracer_2_snow_model");
  Grid &stored3 = Module(*module, "concstor_tracer_3_snow_model");
  SetPack(*module, 1, 1, 30.0);
  // Tracer 3 starts with 8 in the pack, so its decay can be seen.
  stored3[1][1] = 8.0;
  for (int step = 0; step < 4; ++step) {
    const double before1 = stored1[1][1];
    const double before2 = stored2[1][1];
    const double before3 = stored3[1][1];
    const double water = Module(*module, "snow_storage_total")[1][1];
    // Alternates hours 0 and 12, taking two half-day steps per day: days 15, 15, 16, 16.
    module->ComputeTimeStep(12 * (step % 2), 15 + step / 2, 1, 2012);
    const double outflow = Module(*module, "snowcover_outflow")[1][1];
    ASSERT_GT(outflow, 0.0);
    // Evaporating: mixed into the pack's water; that concentration leaves.
    EXPECT_DOUBLE_EQ(stored1[1][1], (before1 * water + 2.0 * 6.0) / (water + 6.0));
    EXPECT_EQ(Module(*module, "concflux_tracer_1_snow_model")[1][1], stored1[1][1]);
    // Not evaporating: what came in is stored or left.
    const double left = Module(*module, "concflux_tracer_2_snow_model")[1][1] * outflow;
    // 6 mm at concentration 3 bring 18 per step, which is either added to the store or carried out
    // with the outflow.
    EXPECT_NEAR(stored2[1][1] - before2 + left, 6.0 * 3.0, 1e-12);
    // The radioactive one decays by its factor before anything else.
    const double decayed = before3 * std::exp(-0.5 / (10.0 * 1.442695041111));
    const double leftOf3 = Module(*module, "concflux_tracer_3_snow_model")[1][1] * outflow;
    EXPECT_NEAR(stored3[1][1] + leftOf3, decayed, 1e-12);
  }
  // Removes the tracer grids from the registry.
  module->FinishTracerGrids();
  EXPECT_EQ(catchment_.registry.Find("concstor_tracer_1_snow_model"), 0);
}

TEST_F(SnowStepTest, TracersNeedAnInputConcentration) {
  OneBasedArray<TracerInfo> tracers(1);
  tracers[1] = Tracer("chl", 1);
  auto module = Ready(SnowSectionText{}, 4.0, 4.0, 6.0);
  int error = 0;
  // No concflux grid exists for tracer 1, so the set-up stops with exit 33 and lists the names it
  // tried.
  EXPECT_EQ(
      ExitCodeOf([&] { module->InitTracerGrids(error, 1, &tracers, &catchment_.statistics, 200); }),
      33);
  EXPECT_TRUE(Logged("Wether concflux_tracer_1_irrigation, concflux_tracer_1_input or "
                     "!!_no_entry_!!"));
}

// --- State section -------------------------------------------------------------------

class SnowStateTest : public SnowModuleTest {
protected:
  std::unique_ptr<schneemodellklasse> Ready() {
    // 0 °C and no input: the state tests need a working module, not a changing pack.
    catchment_.AddCommonInputs([](long, long) { return 0.0; }, [](long, long) { return 0.0; });
    catchment_.AddInput("temperature_night", 0.0);
    auto module = Build(SnowSectionText{});
    // The module needs the runoff arrays before reading or writing its state.
    module->SetQg(&qg_);
    return module;
  }
  static std::string Section(const std::vector<std::string> &lines) {
    // Every state file here starts with another section, so the snow section has to be searched
    // for.
    std::string text = "[routing_model]\n0 (earlier section)\n";
    for (const std::string &line : lines)
      text += line + "\n";
    return text;
  }
  SubbasinRunoffArrays qg_;
};

TEST_F(SnowStateTest, WithoutGlaciersTheSectionHoldsEmptyReservoirs) {
  auto module = Ready();
  EXPECT_EQ(module->SubbasinCount(), 2);
  // Read code 0 keeps the file name so that the end of the run writes the section, but reads
  // nothing now.
  module->ReadStorage("state.txt", 0); // kept for the end, nothing read
  test::EndRun(*module);
  const std::string written = test::ReadWholeFile("state.txt");
  EXPECT_EQ(written, "[snow_model]\n2 (number of subasins)\n"
                     "1\t0(TG code and Qice_slr value)\n1\t0(TG code and Qfirn_slr value)\n"
                     "1\t0(TG code and Qsnow_slr value)\n2\t0(TG code and Qice_slr value)\n"
                     "2\t0(TG code and Qfirn_slr value)\n2\t0(TG code and Qsnow_slr value)\n\n");
  // Two header lines, six reservoir lines and a closing blank line make 9 line ends.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 9);
  EXPECT_FALSE(Logged("WARNING: in snow/glacier model"));
}

TEST_F(SnowStateTest, ReservoirsReadBackExactly) {
  // Values that need full precision to survive the trip: thirds, tiny, long-fractioned and large
  // numbers, and 0.
  const std::vector<double> values{0.1, 1.0 / 3.0, 2.5e-7, 123.456789012345678, 0.0, 1e10};
  {
    auto module = Ready();
    module->Reservoirs().Allocate(2);
    for (int i = 1; i <= 2; ++i) {
      // Worked: subbasin 1 takes values 0, 1 and 2 as ice, firn and snow, and subbasin 2 takes 3,
      // 4 and 5.
      module->Reservoirs().Ice[static_cast<std::size_t>(i)] = values[3 * i - 3];
      module->Reservoirs().Firn[static_cast<std::size_t>(i)] = values[3 * i - 2];
      module->Reservoirs().Snow[static_cast<std::size_t>(i)] = values[3 * i - 1];
    }
    // Code 3 reads nothing here but keeps the name, so EndRun writes the section that the next
    // module reads with code 1.
    module->ReadStorage("state.txt", 3);
    test::EndRun(*module);
  }
  auto next = Ready();
  next->Reservoirs().Allocate(2);
  next->ReadStorage("state.txt", 1);
  for (int i = 1; i <= 2; ++i) {
    // Equality, not nearness: the written text has to give back the same double.
    EXPECT_EQ(next->Reservoirs().Ice[static_cast<std::size_t>(i)], values[3 * i - 3]);
    EXPECT_EQ(next->Reservoirs().Firn[static_cast<std::size_t>(i)], values[3 * i - 2]);
    EXPECT_EQ(next->Reservoirs().Snow[static_cast<std::size_t>(i)], values[3 * i - 1]);
  }
}

// The section is written once: a second call, as from a release made twice,
// appends nothing; the progress of the state file is left as it is.
TEST_F(SnowStateTest, TheSectionIsWrittenOnce) {
  auto module = Ready();
  // Keeps the name for writing without reading, so WriteState has a file to append to.
  module->ReadStorage("state.txt", 0);
  // The state file already holds another module's section, which must stay in front.
  test::WriteFixture("state.txt", "[unsatzon_model]\n\n");
  StateFileProgress file;
  module->WriteState(file);
  module->WriteState(file);
  module->ReleaseMemory();
  // The module leaves the file's Started flag unset.
  EXPECT_FALSE(file.Started);
  const std::string written = test::ReadWholeFile("state.txt");
  EXPECT_EQ(written.rfind("[unsatzon_model]\n\n[snow_model]\n", 0), 0u);
  // Only one "[snow_model]" section, whatever WriteState and ReleaseMemory are called.
  EXPECT_EQ(written.find("[snow_model]", written.find("[snow_model]") + 1), std::string::npos);
}

TEST_F(SnowStateTest, ReadCodesTwoAndFourAndNoNameKeepNothing) {
  // Codes 2 and 4, and an empty name with code 1, each leave the module without a file name to
  // write.
  for (const auto &[name, code] :
       {std::pair{"state.txt", 2}, std::pair{"state.txt", 4}, std::pair{"", 1}}) {
    auto module = Ready();
    module->ReadStorage(name, code);
    EXPECT_EQ(module->StorageFileName(), "");
    test::EndRun(*module);
    // No file name kept, so EndRun writes no state file.
    EXPECT_FALSE(test::FileExists("state.txt"));
  }
}

TEST_F(SnowStateTest, AFileOrSectionThatIsNotThereStartsCold) {
  auto module = Ready();
  module->Reservoirs().Allocate(2);
  // A value set before reading, to show that a failed read keeps it.
  module->Reservoirs().Ice[1] = 4.0;
  module->ReadStorage("missing.txt", 1);
  EXPECT_TRUE(Logged("WARNING: in snow/glacier model: error opening storage content file "
                     "missing.txt"));
  EXPECT_TRUE(Logged("WARNING: glacier model will be run with cold start initialization values"));
  // A file that exists but holds only another module's section.
  test::WriteFixture("other.txt", Section({"[unsatzon_model]", "2 (number of subasins)"}));
  module->ReadStorage("other.txt", 1);
  EXPECT_TRUE(Logged("WARNING: in snow/glacier model: [snow_model] not found in storage content "
                     "file other.txt"));
  // Neither warning case touches the reservoirs: the 4.0 set before stays.
  EXPECT_EQ(module->Reservoirs().Ice[1], 4.0);
}

TEST_F(SnowStateTest, SectionsThatDoNotFitStopWithTheirMismatch) {
  struct Case {
    std::vector<std::string> lines;
    std::string entry;
  };
  // The first case has a subbasin count of 3 against the control's 2. In the second, the first
  // reservoir line carries code 2 where 1 comes first. In the third, subbasin 1's firn line has a
  // code but no number after it.
  const std::vector<Case> cases = {
      {{"[snow_model]", "3 (number of subasins)"},
       "FATAL: (snow model) error in storage file content reading number of subbasins:;value in "
       "actual control is:   2;but value in storage file is: 3;Tavro throws..."},
      {{"[snow_model]", "2 (number of subasins)", "2\t0.5(TG code and Qice_slr value)"},
       "reading subbasin code:;value in actual control is:   1;but value in storage file is: 2"},
      {{"[snow_model]", "2 (number of subasins)", "1\t0.5(TG code and Qice_slr value)", "1\t"},
       "but value in storage file is: (no number could be read there)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    auto module = Ready();
    module->Reservoirs().Allocate(2);
    test::WriteFixture("state.txt", Section(c.lines));
    // Every mismatch stops with exit 71, the code of the storage check.
    EXPECT_EQ(ExitCodeOf([&] { module->ReadStorage("state.txt", 1); }), 71);
    EXPECT_TRUE(Logged(c.entry));
  }
}

TEST_F(SnowStateTest, StoredValuesAreCheckedWithTheRelativeTolerance) {
  auto module = Ready();
  struct Case {
    const char *stored;
    double current;
    int code;
  };
  // Equal zeros pass; 100 against 100.0005 (a relative gap of 5e-6) passes, while 100.002 (2e-5)
  // stops with 71.
  for (const Case &c : {Case{"0", 0.0, -1}, Case{"100", 100.0005, -1}, Case{"100", 100.002, 71}}) {
    SCOPED_TRACE(c.current);
    test::WriteFixture("check.txt", std::string("[s]\n") + c.stored + " (value)\n");
    // The mismatch handler forwards to the module's own report, which writes the FATAL entry
    // checked below.
    StateFileReader file(*module, "check.txt",
                         [&](std::string_view d, double current, std::optional<double> stored) {
                           module->ThrowStorageMismatch(d, current, stored);
                         });
    ASSERT_TRUE(file.FindSection("[s]"));
    EXPECT_EQ(ExitCodeOf([&] { module->CheckStorageValue(file, c.current, "T0"); }), c.code);
  }
  EXPECT_TRUE(Logged("FATAL: (snow model) error in storage file content reading T0:"));
}

TEST_F(SnowStateTest, DirectoriesStandBeforeTheStateFile) {
  // Both directories must exist for the write to out/ to succeed.
  ASSERT_EQ(std::system("mkdir -p in out"), 0);
  settings_.InitialStateDirectory = "in/";
  auto module = Ready();
  module->DefaultOutputDirectory = "out/";
  // Reading uses the initial state directory, and writing the default output directory, each put
  // in front of the bare name.
  module->InitialStateDirectory = "in/";
  module->Reservoirs().Allocate(2);
  module->ReadStorage("state.txt", 1);
  // in/ holds no state.txt, so the warning names the prefixed path.
  EXPECT_TRUE(Logged("error opening storage content file in/state.txt"));
  test::EndRun(*module);
  EXPECT_TRUE(test::FileExists("out/state.txt"));
}

// --- Lakes ---------------------------------------------------------------------------

class SnowLakeTest : public SnowModuleTest {
protected:
  // Snow at -10 °C, 5 mm of input, and "[lake_model]" with the lake switch.
  std::unique_ptr<schneemodellklasse> Ready(test::SnowCatchment &catchment, int lakeSwitch) {
    // -10 °C with 5 mm of input, so every cell not covered by a lake rule gets 5 mm of snow in one
    // daily step.
    catchment.AddCommonInputs([](long, long) { return -10.0; }, [](long, long) { return 5.0; });
    catchment.AddInput("temperature_night", -10.0);
    // A "[lake_model]" section after the snow section, holding only the lake switch that
    // ReadLakeParameters reads.
    test::WriteFixture(test::kSnowControl, SnowSectionText{}.Text() + "[lake_model]\n" +
                                               std::to_string(lakeSwitch) + "\n");
    settings_ = catchment.Settings(kEnd);
    settings_.MinToIntEnd = 1440.0;
    int error = 0;
    auto module = std::make_unique<schneemodellklasse>(error, settings_);
    module->SelectWaterInput(false);
    return module;
  }
  std::unique_ptr<schneemodellklasse> Ready(int lakeSwitch) {
    return Ready(catchment_, lakeSwitch);
  }
};

TEST_F(SnowLakeTest, WithoutLakeGridLakesAreOff) {
  auto module = Ready(1);
  // The switch is 1, but without a lake grid lakes stay off and an INFO entry says so.
  module->ReadLakeParameters("[lake_model]");
  EXPECT_EQ(module->LakeFlag(), 0);
  EXPECT_TRUE(Logged("INFO: no LAKE-grid was found in snow_model;Lake modelling is switched off "
                     "for snow_model."));
}

TEST_F(SnowLakeTest, LakeCellsWithPondingWaterTakeOnlyRain) {
  // Either ponding grid turns lake handling on.
  for (const char *ponding : {"ponding_storage", "ponding_storage_top"}) {
    SCOPED_TRACE(ponding);
    test::SnowCatchment catchment(log_, 3, 4, 2, Zone, Elevation);
    // Lake code 7 at (1,1) and (1,2) only; ponding water of 10 only in column 1, so (2,1) has
    // ponding water but no lake.
    catchment.AddInput("lake_codes", [](long r, long c) { return r == 1 && c <= 2 ? 7.0 : 0.0; });
    catchment.AddInput(ponding, [](long, long c) { return c == 1 ? 10.0 : 0.0; });
    auto module = Ready(catchment, 1);
    module->ReadLakeParameters("[lake_model]");
    EXPECT_EQ(module->LakeFlag(), 1);
    module->ComputeTimeStep(0, 15, 1, 2012);
    const Grid &solid = catchment.Input("snowstorage_solid");
    // Lake and ponding water together: the 5 mm arrive as rain, so no snow is stored.
    EXPECT_EQ(solid[1][1], 0.0); // a lake with water: rain
    EXPECT_EQ(catchment.Input("rain_fraction")[1][1], 5.0);
    EXPECT_EQ(solid[1][2], 5.0); // a lake without ponding water: snow
    // Ponding water outside a lake changes nothing: snow as elsewhere.
    EXPECT_EQ(solid[2][1], 5.0);
  }
}

TEST_F(SnowLakeTest, LakeGridWithoutPondingGridIsFatalAndSpinUpTurnsLakesOff) {
  catchment_.AddInput("lake_codes", 1.0);
  auto module = Ready(1);
  // A lake grid without a ponding grid stops with exit 28.
  EXPECT_EQ(ExitCodeOf([&] { module->ReadLakeParameters("[lake_model]"); }), 28);
  EXPECT_TRUE(Logged("LAKE-grid was found, but no POND-Grid. For using lakes,;both grids as well "
                     "as the MAXPOND grid must be present."));
  module->SpinUpSwitch = 1;
  // During spin-up the same set-up turns lakes off instead of stopping.
  module->ReadLakeParameters("[lake_model]");
  EXPECT_EQ(module->LakeFlag(), 0);
  // A missing "[lake_model]" section stops with 17, the code of control file errors.
  EXPECT_EQ(ExitCodeOf([&] { module->ReadLakeParameters("[no_such_section]"); }), 17);
}

TEST_F(SnowStepTest, WaterInputFollowsTheOrderOfInterceptionAndSnow) {
  struct Case {
    bool interceptionFirst, throughfall;
    double snowfall; // at -5 °C all of the input
  };
  // Interception first with a throughfall grid takes its 2 mm, while otherwise, or with no
  // throughfall grid, the 7 mm of precipitation are taken.
  for (const Case &c : {Case{true, true, 2.0}, Case{false, true, 7.0}, Case{true, false, 7.0}}) {
    SCOPED_TRACE(testing::Message() << c.interceptionFirst << " " << c.throughfall);
    test::SnowCatchment catchment(log_, 3, 4, 2, Zone, Elevation);
    catchment.AddCommonInputs([](long, long) { return -5.0; }, [](long, long) { return 7.0; });
    catchment.AddInput("temperature_night", -5.0);
    if (c.throughfall)
      catchment.AddInput("throughfall0", 2.0);
    test::WriteFixture(test::kSnowControl, SnowSectionText{}.Text());
    ModuleSettings settings = catchment.Settings(kEnd);
    settings.MinToIntEnd = 1440.0;
    int error = 0;
    schneemodellklasse module(error, settings);
    module.SelectWaterInput(c.interceptionFirst);
    // Only the first choice counts; this second call with the opposite flag changes nothing.
    module.SelectWaterInput(!c.interceptionFirst); // the first choice stays
    module.ComputeTimeStep(0, 15, 1, 2012);
    EXPECT_EQ(catchment.Input("snow_fraction")[1][1], c.snowfall);
  }
  // A catchment with neither throughfall nor precipitation, so both choices of water input stop.
  test::SnowCatchment dry(log_, 3, 4, 2, Zone, Elevation);
  dry.AddInput("albedo", 0.2);
  dry.AddInput("landuse1", 1.0);
  dry.AddInput("temperature", 0.0);
  dry.AddInput("temperature_night", 0.0);
  test::WriteFixture(test::kSnowControl, SnowSectionText{}.Text());
  ModuleSettings settings = dry.Settings(kEnd);
  int error = 0;
  schneemodellklasse module(error, settings);
  // Interception first looks for throughfall0 and then precipitation, and stops with 33 listing
  // the names tried.
  EXPECT_EQ(ExitCodeOf([&] { module.SelectWaterInput(true); }), 33);
  EXPECT_TRUE(Logged("Wether throughfall0, precipitation or ungueltiger_Name"));
  EXPECT_EQ(ExitCodeOf([&] { module.SelectWaterInput(false); }), 33);
  EXPECT_TRUE(Logged("precipitation not found in memory"));
}

// The module's own entry to one part of a pack: the cell's grids in, the pack
// of the caller's storages out, as the kernel computes it.
TEST_F(SnowStepTest, SnowPackAdaptsTheCellsGridsToTheKernel) {
  SnowSectionText text;
  text.minutes = 720.0;
  text.method = 9;
  catchment_.AddCommonInputs([](long, long) { return 0.5; }, [](long, long) { return 8.0; });
  catchment_.AddSlideInputs(0.5);
  catchment_.AddInput("deposition_index", 0.25);
  auto module = Build(text);
  module->SelectWaterInput(false);
  double solid = 10.0, liquid = 1.0, total = 11.0, snowTemperature = 0.0, surface = 0.0,
         evaporation = 0.0, share = -1.0;
  // Passes the cell's storages by pointer. SnowPack writes the new pack into them and returns the
  // melt, the way AdvancePackPart does with the same part values 3.0 and 0.5.
  const double melt = module->SnowPack(2, 2, share, &solid, &liquid, 3.0, 0.5, &total,
                                       &snowTemperature, &surface, &evaporation, false);
  snow::CellForcing f;
  f.Precipitation = 8.0;
  f.DepositionIndex = 0.25;
  snow::PackState pack;
  pack.Solid = 10.0;
  pack.Liquid = 1.0;
  pack.Total = 11.0;
  snow::PrecipitationSplit split;
  // The kernel applied to the same cell values: the deposition index of 0.25 and the 8 mm of
  // input.
  const snow::PartResult expected = snow::AdvancePackPart(
      module->Section().Pack, {1440.0, 1.0, 1.0}, f, 3.0, 0.5, false, split, pack);
  EXPECT_EQ(melt, expected.Melt);
  EXPECT_EQ(share, expected.SnowShare);
  EXPECT_EQ(solid, pack.Solid);
  EXPECT_EQ(liquid, pack.Liquid);
  EXPECT_EQ(total, pack.Total);
  // The split of the part is written to the module's snow and rain grids at the cell.
  EXPECT_EQ(Module(*module, "snow_fraction")[2][2], split.Snow);
  EXPECT_EQ(Module(*module, "rain_fraction")[2][2], split.Rain);
  // SnowPack leaves the input grid as it was: still the 8 mm of the set-up.
  EXPECT_EQ(catchment_.Input("precipitation")[2][2], 8.0); // the caller raises the input
}

} // namespace
} // namespace tavro
