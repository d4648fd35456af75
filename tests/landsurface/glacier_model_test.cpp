// Glaciers and permafrost in the snow module on a small catchment: the
// "[ice_firn]" and "[permafrost]" sections with their errors and defaults,
// the checks of the glacier grids, the firn a glacier starts with, ice and
// firn melt under the glacier's snow and debris, the reservoirs replacing the
// runoff of glacier subbasins only, and the permafrost thaw.
#include "landsurface/snow_model.h"

#include "glacier_fixture.h"
#include "kernel/module_exchange.h"
#include "landsurface/glacier/glacier_melt.h"
#include "module/non_finite_water.h"
#include "snow_fixture.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::ExitCodeOf;
using test::IceFirnText;
using test::Logged;
using test::PermafrostText;
using test::SnowSectionText;

// Nodata value of every grid here: cells outside the catchment, cells without a glacier code and
// the firn of glacier-free cells compare against it.
constexpr double N = -9999.0;
// Run end in the same hour, day, month, year order that ComputeTimeStep takes, so every step date
// below lies inside the run.
const ModelDate kEnd{0, 31, 12, 2012};

// Subbasin 1 (columns 1, 2) and 2 (columns 3, 4); one cell outside.
double Zone(long r, long c) {
  // Cell (3, 4) lies outside the catchment. Subbasin 1 therefore has 6 cells and subbasin 2 has 5,
  // which the reservoir and yearly-update tests count on.
  if (r == 3 && c == 4)
    return N;
  return c <= 2 ? 1.0 : 2.0;
}
// Row 1 at 3100 m, row 2 at 2800 m, row 3 at 2500 m.
double Elevation(long r, long) { return 3400.0 - 300.0 * r; }

// Glacier 5 in subbasin 1 (row 1 and a half cell below), glacier 6 in 2.
double Glacierized(long r, long c) {
  // Glacierized area by subbasin: subbasin 1 has (1, 1), (1, 2) and half of (2, 1), so 2.5 cells;
  // subbasin 2 has (1, 3) and (1, 4), so 2 cells.
  if (r == 1)
    return 1.0;
  return r == 2 && c == 1 ? 0.5 : 0.0;
}
// Codes follow the column split of Zone, so glacier 5 lies wholly in subbasin 1 and glacier 6
// wholly in subbasin 2. Unglacierized cells get nodata, as the grid checks require.
double Codes(long r, long c) {
  if (Glacierized(r, c) <= 0.0)
    return N;
  return c <= 2 ? 5.0 : 6.0;
}

// Snow module on the 3 by 4 raster of Zone and Elevation. Each test adds its input grids before
// building, because construction looks them up.
class GlacierModuleTest : public test::SnowModuleFixture {
protected:
  GlacierModuleTest() : SnowModuleFixture(3, 4, 2, Zone, Elevation) {}

  // Gives every cell the same temperature and precipitation. The night temperature gets the same
  // value.
  void AddWeather(double temperature, double precipitation) {
    catchment_.AddCommonInputs([=](long, long) { return temperature; },
                               [=](long, long) { return precipitation; });
    catchment_.AddInput("temperature_night", temperature);
  }
  // Grids of the dynamic glacier model. Tests of the static method 1 give an "ice_firn" grid
  // instead.
  void AddDynamicGrids() {
    catchment_.AddInput("GlacierizedCells", Glacierized);
    catchment_.AddInput("GlacierCodes", Codes);
  }
  // Daily step (1440 min). The glacier section and any extra sections follow the snow section, and
  // an "[after]" header comes last. The error code is returned through error.
  std::unique_ptr<schneemodellklasse> Build(const IceFirnText &glacier, int &error,
                                            const std::string &more = "") {
    SnowSectionText snow;
    snow.minutes = 1440.0;
    return Construct(snow.Text() + glacier.Text() + more + "[after]\n", snow.minutes, kEnd, error);
  }
  // Overload for setups that must succeed. It expects error 0 and calls SelectWaterInput only when
  // a module was built, so a failed build yields a null pointer rather than a crash here.
  std::unique_ptr<schneemodellklasse> Build(const IceFirnText &glacier,
                                            const std::string &more = "") {
    int error = -1;
    auto module = Build(glacier, error, more);
    EXPECT_EQ(error, 0);
    if (module)
      module->SelectWaterInput(false);
    return module;
  }
  // Returns the exit code the fixture catches while the module is constructed.
  int FailureOf(const IceFirnText &glacier, const std::string &more = "") {
    return SnowModuleFixture::FailureOf([&](int &error) { Build(glacier, error, more); });
  }
};

// --- Sections ------------------------------------------------------------------------

TEST_F(GlacierModuleTest, SectionErrorsStopTheSetUpWithTheirEntries) {
  AddWeather(0.0, 0.0);
  AddDynamicGrids();
  // One row of the default section changed per case, the exit code expected and a text the log
  // must hold.
  struct Case {
    std::function<void(IceFirnText &)> change;
    int code;
    std::string entry;
  };
  // Most refusals end with 80. The unreadable DDFice (nan) ends with 17 and an entry naming the
  // value, whereas a negative DDFice ends with 80.
  const std::vector<Case> cases = {
      {[](IceFirnText &t) { t.method = 3; }, 80,
       "Method for glacier melt must be 1(resp 11 for dynamic model; t-index)"},
      {[](IceFirnText &t) { t.firnRow = "4 3000  # short"; }, 80,
       "Could not read the three parameters firn_levels (int),;firn_base (double), and "
       "deltafirnper100m (double)"},
      {[](IceFirnText &t) { t.evalRow = "30  # short"; }, 80,
       "Could not read the two parameters GMBEvalDay (int 1...31);and GMBEvalMonth (int 1..12)"},
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 1.36 3  # short"; }, 80,
       "Could not read the four parameters VAscaling, VAexponent, numElevBands and "
       "extraWeightFactorBand0"},
      {[](IceFirnText &t) { t.evalRow = "30 13"; }, 80, "GMBEvalMonth must lie within 1...12"},
      {[](IceFirnText &t) { t.evalRow = "31 9"; }, 80,
       "GMBEvalDay must lie within 1...30 in month 9 for dynamic glacier modelling. Here: 31"},
      {[](IceFirnText &t) { t.evalRow = "0 1"; }, 80, "GMBEvalDay must lie within 1...31"},
      {[](IceFirnText &t) { t.firnRow = "0 3000 0.5"; }, 80,
       "firn_levels must be at least 1 for dynamic glacier modelling. Here: 0"},
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 1.36 0 1"; }, 80,
       "numElevBands must lie within 1...10000 for dynamic glacier modelling. Here: 0"},
      // Counts that would only allocate: refused before any glacier has bands.
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 1.36 10001 1"; }, 80,
       "numElevBands must lie within 1...10000 for dynamic glacier modelling. Here: 10001"},
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 1.36 2000000000 1"; }, 80,
       "numElevBands must lie within 1...10000 for dynamic glacier modelling. Here: 2000000000"},
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 1.36 3 -1"; }, 80,
       "extraWeightFactorBand0 must not be negative"},
      {[](IceFirnText &t) { t.volumeAreaRow = "0 1.36 3 1"; }, 80,
       "VAscaling must be above 0 for dynamic glacier modelling. Here: 0"},
      {[](IceFirnText &t) { t.volumeAreaRow = "28.5 -1 3 1"; }, 80, "VAexponent must be above 0"},
      {[](IceFirnText &t) { t.kFirn = "-0.5"; }, 80,
       "the storage constant kfirn_els of the glacier reservoirs must not be negative. Here: "
       "-0.5"},
      {[](IceFirnText &t) { t.ddfIce = std::nan(""); }, 17, "DDFice  for "},
      // No ice melts by a factor below 0.
      {[](IceFirnText &t) { t.ddfIce = -8.0; }, 80,
       "the melt factor DDFice of the glaciers must not be negative. Here: -8"},
      {[](IceFirnText &t) { t.ddfFirn = -6.0; }, 80, "the melt factor DDFfirn of the glaciers"},
      {[](IceFirnText &t) { t.ddfSnow = -0.5; }, 80, "the melt factor DDFsnow of the glaciers"},
      {[](IceFirnText &t) { t.mf = -2.0; }, 80, "the melt factor MF of the glaciers"},
  };
  // Each case starts from a fresh default IceFirnText, so only its own change differs from a valid
  // section.
  for (const Case &c : cases) {
    IceFirnText text;
    c.change(text);
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(FailureOf(text), c.code);
    EXPECT_TRUE(Logged(c.entry));
  }
  // The three permafrost grids are added first, so the method row of 2 is what the setup refuses.
  PermafrostText permafrost;
  permafrost.method = 2;
  catchment_.AddInput("ThawCoeffPermaFrost", 0.1);
  catchment_.AddInput("PermafrostThawDepth", 0.0);
  catchment_.AddInput("root_depth1", 1.0);
  EXPECT_EQ(FailureOf(IceFirnText{}, permafrost.Text()), 80);
  EXPECT_TRUE(Logged("FATAL: method for permafrost melt must be 1 (alpha*sqrt(time))"));
}

// Method 1 is the static model. It needs an "ice_firn" grid and takes its total-melt table name
// from the section.
TEST_F(GlacierModuleTest, StaticMethodsNeedTheirGridAndADotInTheTotalMeltFile) {
  AddWeather(0.0, 0.0);
  AddDynamicGrids();
  IceFirnText text;
  text.method = 1;
  // Without the "ice_firn" grid the setup stops with 33.
  EXPECT_EQ(FailureOf(text), 33) << "ice_firn is missing";
  catchment_.AddInput("ice_firn", Glacierized);
  // The table name gets "_qsgl_" before its last dot: "a.b.txt" becomes "a.b_qsgl_.txt", so the
  // split is at the final dot, not the first.
  text.qglacTable = "a.b.txt 3001";
  auto module = Build(text);
  EXPECT_EQ(module->GlacierSection().SnowMeltTable.name, "a.b_qsgl_.txt");
  EXPECT_EQ(module->GlacierSection().SnowMeltTable.code, 3001);
  EXPECT_EQ(module->GlacierMethod(), 1);
  // Memory is released before the next failing setup builds another module.
  module->ReleaseMemory();
  // A name without any dot is refused with 103, and the entry points at row 22 of the section.
  text.qglacTable = "qglac 0";
  EXPECT_EQ(FailureOf(text), 103);
  EXPECT_TRUE(Logged("row 22 of [ice_firn]"));
}

// The row is optional. Both values are read when present. An empty row gives 1000 and 0.25. A
// single value keeps the limit but falls back to the 0.25 size. Both incomplete rows log the
// warning.
TEST_F(GlacierModuleTest, NewGlacierLimitsAreOptional) {
  AddWeather(0.0, 0.0);
  AddDynamicGrids();
  struct Case {
    std::string row;
    double limit, size;
    bool warned;
  };
  for (const Case &c : {Case{"1200 0.4", 1200.0, 0.4, false}, Case{"", 1000.0, 0.25, true},
                        Case{"1200  # one", 1200.0, 0.25, true}}) {
    IceFirnText text;
    text.newGlacierRow = c.row;
    auto module = Build(text);
    EXPECT_EQ(module->GlacierSection().MaxSnowPackToCreateGlacier, c.limit) << c.row;
    EXPECT_EQ(module->GlacierSection().Glaciers.RelSizeNewGlacier, c.size) << c.row;
    EXPECT_EQ(Logged("Could not read the optional parameters maxSnowPackToCreateGlacier"), c.warned)
        << c.row;
    module->ReleaseMemory();
  }
}

// --- Glacier grids and firn ------------------------------------------------------------

TEST_F(GlacierModuleTest, GlacierGridsAreChecked) {
  // Grids start all zero and all nodata. That is the first refusal.
  AddWeather(0.0, 0.0);
  Grid &fraction = catchment_.AddInput("GlacierizedCells", 0.0);
  Grid &codes = catchment_.AddInput("GlacierCodes", N);
  EXPECT_EQ(FailureOf(IceFirnText{}), 80);
  EXPECT_TRUE(Logged("There are no glacierized cells in GlacierizedCells-grid (all nodata or "
                     "equal to 0)!"));
  // Cells (1, 1) and (2, 3) become glacierized, but only (2, 3) gets a code. The scan reports (1,
  // 1) as the cell without a valid code.
  fraction[1][1] = 0.5;
  fraction[2][3] = 0.5;
  codes[2][3] = 2.0;
  EXPECT_EQ(FailureOf(IceFirnText{}), 80);
  EXPECT_TRUE(Logged("There is a cell in the GlacierizedCells-grid having no valid value in ;"
                     "GlacierCodes (must be an integer ID for each separate glacier) at row 1 "
                     "and col 1"));
  // The only remaining code is negative and is refused as "nodata values only", so a negative code
  // counts as no code.
  codes[1][1] = -3.0;
  codes[2][3] = N;
  fraction[2][3] = 0.0;
  EXPECT_EQ(FailureOf(IceFirnText{}), 80);
  EXPECT_TRUE(Logged("The GlacierCodes grid (GlacierCodes)contains nodata values only. ;"));
}

// Every glacier cell is coded 5, so glacier 5 spans both subbasins. The scan meets subbasin 1
// first and reports (1, 3), the first cell of subbasin 2 in row 1. The setup stops with 84.
TEST_F(GlacierModuleTest, AGlacierInTwoSubbasinsStopsTheSetUp) {
  AddWeather(0.0, 0.0);
  catchment_.AddInput("GlacierizedCells", Glacierized);
  catchment_.AddInput("GlacierCodes", [](long r, long c) { return Codes(r, c) == N ? N : 5.0; });
  EXPECT_EQ(FailureOf(IceFirnText{}), 84);
  EXPECT_TRUE(Logged("glacier 5 is located in more than one subbasin:;First cell was found in "
                     "subbasin 1,;whereas the cell in row 1 and col 3 belongs to subbasin 2.;"
                     "Please make sure that each single glacier belongs to one specific subbasin "
                     "only."));
}

// With the default section the cells of row 1 start with four firn layers of 50 mm. Cell (2, 1) at
// 2800 m starts with none.
TEST_F(GlacierModuleTest, FirnStartsPerMetreAboveTheBase) {
  AddWeather(0.0, 0.0);
  AddDynamicGrids();
  auto module = Build(IceFirnText{});
  const Stack &firn = module->FirnStack();
  // Row 1 at 3100 m: 4 layers of 50; the half cell of row 2 at 2800 m: 0.
  for (int l = 1; l <= 4; ++l) {
    EXPECT_EQ(firn[1][1][l], 50.0);
    EXPECT_EQ(firn[2][1][l], 0.0);
  }
  // Layer index 0 holds the stack's total: 4 × 50 = 200.
  EXPECT_EQ(firn[1][1][0], 200.0);
  // The "firn_WE_stack" grid shows the same total as layer 0 of the stack.
  EXPECT_EQ(Module(*module, "firn_WE_stack")[1][1], 200.0);
  EXPECT_EQ(Module(*module, "firn_WE_stack")[2][1], 0.0);
  EXPECT_EQ(Module(*module, "firn_WE_stack")[3][1], N) << "no glacier";
  const glacier::DynamicGlaciers *glaciers = module->Glaciers();
  ASSERT_NE(glaciers, nullptr);
  // One entry per glacier code: 5 and 6.
  ASSERT_EQ(glaciers->Glaciers().size(), 2u);
  // Glacier 5: 2.5 cells of 1000 m = 2.5 km².
  EXPECT_NEAR(glaciers->Glaciers()[0].OldArea, 2.5, 1e-9);
  // Start volume from area by V = 28.5 · A^1.36, the scaling and exponent of the section's
  // volume-area row: 28.5 · 2.5^1.36.
  EXPECT_NEAR(glaciers->Glaciers()[0].OldVolume, 28.5 * std::pow(2.5, 1.36), 1e-9);
}

// --- Melt ----------------------------------------------------------------------------

TEST_F(GlacierModuleTest, IceMeltsOnlyUnderABareGlacierAndDebrisScalesIt) {
  // Melt is 8 mm per °C and day at 5 °C, so 40 mm under a debris factor of 1 and 20 mm under 0.5.
  // Debris is 0.5 everywhere but cell (1, 1), which holds nodata.
  AddWeather(5.0, 0.0);
  AddDynamicGrids();
  catchment_.AddInput("debris_on_glaciers",
                      [](long r, long c) { return r == 1 && c == 1 ? N : 0.5; });
  IceFirnText text;
  // The firn base of 5000 m lies above every cell, so no cell starts with firn and ice melts
  // directly.
  text.firnRow = "4 5000 0.5"; // no firn
  auto module = Build(text);
  // 100 mm of glacier snow outlasts a 20 mm melt step, so cell (1, 3) stays covered.
  Module(*module, "SolidSnowStorage_onGlacier")[1][3] = 100.0; // snow on the glacier
  Module(*module, "TotalSnowStorage_onGlacier")[1][3] = 100.0;
  // 4 mm of glacier snow melts away within the step. The rest of the step's melt goes to ice.
  Module(*module, "SolidSnowStorage_onGlacier")[1][4] = 4.0; // runs out in this step
  Module(*module, "TotalSnowStorage_onGlacier")[1][4] = 4.0;
  module->ComputeTimeStep(0, 15, 7, 2012);
  const Grid &ice = Module(*module, "melt_from_ice");
  EXPECT_EQ(ice[1][3], 0.0) << "under snow";
  // The step's 20 mm of melt first takes the 4 mm of snow: 0.5 · 8 · 5 − 4 = 16 mm of ice.
  EXPECT_DOUBLE_EQ(ice[1][4], 0.5 * 8.0 * 5.0 - 4.0) << "reduced by the snow melt";
  EXPECT_DOUBLE_EQ(ice[1][1], 8.0 * 5.0) << "nodata debris counts as 1";
  EXPECT_DOUBLE_EQ(ice[1][2], 0.5 * 8.0 * 5.0);
  EXPECT_DOUBLE_EQ(Module(*module, "SnowMelt_onGlacier")[1][4], 4.0);
  EXPECT_EQ(ice[3][1], 0.0) << "no glacier";
  // The step's balance of the glacier cells.
  EXPECT_DOUBLE_EQ(Module(*module, "GlacierMassBalance")[1][4], -4.0 - 16.0);
}

// Method 13: the glacier's own snow pack melts by the snow model, at 4 °C with 6 mm of
// precipitation and 100 of radiation.
TEST_F(GlacierModuleTest, MethodThirteenMeltsTheGlacierSnowByTheSnowModel) {
  AddWeather(4.0, 6.0);
  AddDynamicGrids();
  catchment_.AddInput("global_radiation", 100.0);
  IceFirnText text;
  text.method = 13;
  auto module = Build(text);
  // The half-glacierized cell (2, 1): both packs start alike, so the
  // glacier pack, on the same split and by the same melt, ends alike too.
  const bool owned = catchment_.Owns(2, 1);
  if (owned)
    for (const char *id : {"snowstorage_solid", "snow_storage_total", "SolidSnowStorage_onGlacier",
                           "TotalSnowStorage_onGlacier"})
      Module(*module, id)[2][1] = 50.0;
  module->ComputeTimeStep(0, 15, 7, 2012);
  if (!owned)
    return;
  EXPECT_GT(Module(*module, "snowcover_outflow")[2][1], 0.0);
  EXPECT_EQ(Module(*module, "SnowMelt_onGlacier")[2][1],
            Module(*module, "snowcover_outflow")[2][1]);
  EXPECT_EQ(Module(*module, "SolidSnowStorage_onGlacier")[2][1],
            Module(*module, "snowstorage_solid")[2][1]);
  EXPECT_EQ(Module(*module, "TotalSnowStorage_onGlacier")[2][1],
            Module(*module, "snow_storage_total")[2][1]);
  EXPECT_GT(Module(*module, "snowstorage_solid")[2][1], 0.0) << "snow left: no ice melt";
  EXPECT_EQ(Module(*module, "melt_from_ice")[2][1], 0.0);
}

// Static method 1 with ice only in row 1 of subbasin 1. The subbasin runoff arrays are given to
// the module through SetQg so it can overwrite them.
TEST_F(GlacierModuleTest, ReservoirsReplaceTheRunoffOfGlacierSubbasinsOnly) {
  AddWeather(5.0, 0.0);
  catchment_.AddInput("ice_firn", [](long r, long c) { return r == 1 && c <= 2 ? 1.0 : 0.0; });
  IceFirnText text;
  text.method = 1;
  auto module = Build(text);
  SubbasinRunoffArrays qg;
  qg.Resize(2);
  module->SetQg(&qg);
  for (int step = 1; step <= 3; ++step) {
    // Both subbasins get 7 in component 0 before each step. Only a glacier subbasin's value may
    // change.
    qg.Components[0][1] = qg.Components[0][2] = 7.0;
    module->ComputeTimeStep(0, 14 + step, 7, 2012);
    // Subbasin 1: 2 of 6 cells melt 40 mm of ice: 40 mm over the glacier.
    const double z = 2.0 / 6.0;
    // The reservoir fed 40 mm (8 · 5) each step gives out 40 · (1 − e^(−step/2)): about 15.7, 25.3
    // and 31.1 mm over the three steps.
    const double q = 40.0 * (1.0 - std::exp(-step / 2.0));
    // The subbasin arrays are checked on rank 0 only.
    if (test::Rank() == 0) {
      // Subbasin 1's runoff becomes the reservoir outflow scaled to its glacierized share, q ·
      // 2/6, in place of the 7 it was given.
      EXPECT_NEAR(qg.Components[0][1], q * z, 1e-12) << step;
      EXPECT_EQ(qg.Components[0][2], 7.0) << "no glacier in subbasin 2";
      EXPECT_NEAR(module->Reservoirs().Ice[1], q, 1e-12);
    }
  }
  // Shares are counted in cells: 2 glacierized and 4 unglacierized cells in subbasin 1.
  const auto &share = module->GlacierSubbasins();
  EXPECT_TRUE(share[1].HasGlacier);
  EXPECT_EQ(share[1].Glacierized, 2.0);
  EXPECT_EQ(share[1].Unglacierized, 4.0);
  EXPECT_FALSE(share[2].HasGlacier);
}

// At −5 °C nothing melts, so only the yearly update moves snow into firn and glacier cells.
TEST_F(GlacierModuleTest, YearlyUpdateTurnsSnowIntoFirnAndNewGlaciers) {
  AddWeather(-5.0, 0.0);
  AddDynamicGrids();
  auto module = Build(IceFirnText{});
  // Writes only where this process holds row r, so the same setup runs on any number of processes.
  const auto set = [&](const char *id, long r, long c, double value) {
    if (Module(*module, id).HasRow(r))
      Module(*module, id)[r][c] = value;
  };
  // A glacier-free cell of subbasin 2 with 1400 mm, next to glacier 6.
  for (const char *id : {"snowstorage_solid", "snow_storage_total"})
    set(id, 2, 4, 1400.0);
  // Snow on the glacier pack of a glacier cell becomes its top firn layer.
  for (const char *id : {"SolidSnowStorage_onGlacier", "TotalSnowStorage_onGlacier"})
    set(id, 1, 1, 80.0);
  // The update runs on the evaluation date of the section, here 30 September. The step of the 29th
  // must not log it.
  module->ComputeTimeStep(0, 29, 9, 2012);
  EXPECT_FALSE(Logged("INFO: yearly update of the dynamic glaciers"));
  module->ComputeTimeStep(0, 30, 9, 2012);
  EXPECT_TRUE(Logged("INFO: yearly update of the dynamic glaciers on 30.9.2012"));
  if (catchment_.Owns(2, 4)) {
    // The pack is cut to 1000 mm, the value the NewGlacierLimitsAreOptional test shows as the
    // default maxSnowPackToCreateGlacier.
    EXPECT_EQ(Module(*module, "snow_storage_total")[2][4], 1000.0);
    // Its 2600 mm of mass balance let glacier 6 grow a little beyond 0.25.
    EXPECT_GT(Module(*module, "GlacierizedCells")[2][4], 0.25);
    EXPECT_LT(Module(*module, "GlacierizedCells")[2][4], 0.3);
    // The new glacier cell takes code 6 from its glacier neighbours in row 1.
    EXPECT_EQ(Module(*module, "GlacierCodes")[2][4], 6.0) << "joins its neighbour";
    // The new cell's firn is a single top layer. The firn grid shows the same total.
    EXPECT_EQ(module->FirnStack()[2][4][1], 2600.0);
    EXPECT_EQ(Module(*module, "firn_WE_stack")[2][4], 2600.0);
    // The update copies the balance of the year into the old balance.
    EXPECT_EQ(Module(*module, "GlacierMassBalance")[2][4],
              Module(*module, "OldGlacierMassBalance")[2][4]);
  }
  if (catchment_.Owns(1, 1)) {
    // The 80 mm of glacier snow become the new top layer and the start layers move down one. With
    // four layers kept, the total is 80 + 3 · 50 = 230 mm.
    EXPECT_EQ(module->FirnStack()[1][1][1], 80.0);
    EXPECT_EQ(module->FirnStack()[1][1][2], 50.0);
    EXPECT_EQ(module->FirnStack()[1][1][0], 80.0 + 3 * 50.0);
    // The glacier pack is emptied by moving into the firn.
    EXPECT_EQ(Module(*module, "TotalSnowStorage_onGlacier")[1][1], 0.0);
  }
  // The new glacier cell counts in its subbasin from now on.
  const Grid &fraction = Module(*module, "GlacierizedCells");
  // The sum below needs rows 1 to 3 on this process.
  if (fraction.HasRow(1) && fraction.HasRow(3)) {
    // Subbasin 2's glacierized share is the sum of the fractions of its five cells, the new cell
    // (2, 4) included.
    EXPECT_DOUBLE_EQ(module->GlacierSubbasins()[2].Glacierized,
                     fraction[1][3] + fraction[1][4] + fraction[2][3] + fraction[2][4] +
                         fraction[3][3]);
  }
}

// --- Permafrost ------------------------------------------------------------------------

// A warm, dry catchment with permafrost: thaw coefficient 0.1, no thaw yet,
// root depth 0.25 m.
class PermafrostTest : public GlacierModuleTest {
protected:
  // References to the registered grids, so a test can change them between steps.
  struct Inputs {
    Grid &temperature, &night, &precipitation, &coefficient, &depth, &root;
  };
  Inputs AddInputs() {
    Inputs inputs{catchment_.AddInput("temperature", 5.0),
                  catchment_.AddInput("temperature_night", 5.0),
                  catchment_.AddInput("precipitation", 0.0),
                  catchment_.AddInput("ThawCoeffPermaFrost", 0.1),
                  catchment_.AddInput("PermafrostThawDepth", 0.0),
                  catchment_.AddInput("root_depth1", 0.25)};
    catchment_.AddInput("albedo", 0.2);
    catchment_.AddInput("landuse1", 1.0);
    return inputs;
  }
  // The module on the inputs, with its permafrost set up.
  std::unique_ptr<schneemodellklasse> Build() {
    // Writes the control file with the snow section and the default permafrost section, then
    // constructs the module directly on the catchment's settings.
    SnowSectionText snow;
    test::WriteFixture(test::kSnowControl, snow.Text() + PermafrostText{}.Text());
    settings_ = catchment_.Settings(kEnd);
    settings_.MinToIntEnd = snow.minutes;
    int error = -1;
    auto module = std::make_unique<schneemodellklasse>(error, settings_);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(module->HasPermafrost());
    module->SelectWaterInput(false);
    return module;
  }
};

TEST_F(PermafrostTest, ThawDepthFollowsTheSnowFreeDays) {
  const Inputs inputs = AddInputs();
  Grid &temperature = inputs.temperature;
  Grid &night = inputs.night;
  Grid &precipitation = inputs.precipitation;
  Grid &depth = inputs.depth;
  Grid &root = inputs.root;
  const std::unique_ptr<schneemodellklasse> built = Build();
  schneemodellklasse &module = *built;
  const bool owned = catchment_.Owns(2, 2);
  // Snow-free day after day, the thaw depth grows as 0.1 · √day: 0.1 on day 1 and 0.3 on day 9.
  // The root depth is capped by it: 0.245 on day 6, then 0.25 from day 7 on, since 0.1 · √7 ≈
  // 0.265.
  for (int day = 1; day <= 9; ++day) {
    // The step overwrites the root depth with the thaw cap, so it is reset to 0.25 before each
    // step.
    root.Fill(0.25); // the land-use tables set the root depth of the day
    module.ComputeTimeStep(0, day, 7, 2012);
    if (owned) {
      EXPECT_NEAR(depth[2][2], 0.1 * std::sqrt(day), 1e-15) << day;
      EXPECT_EQ(root[2][2], std::min(0.25, 0.1 * std::sqrt(day)));
    }
  }
  // Snow: the cover days count, and after two days the ground refreezes.
  temperature.Fill(-5.0);
  night.Fill(-5.0);
  precipitation.Fill(30.0);
  // The first snow day leaves the depth of day 9 (0.1 · √9 = 0.3) and counts one cover day.
  module.ComputeTimeStep(0, 10, 7, 2012);
  if (owned) {
    EXPECT_NEAR(depth[2][2], 0.3, 1e-15) << "one snow day is not enough";
    EXPECT_EQ(Module(module, "SnowCoverDaysGrid")[2][2], 1.0);
  }
  // After the second snow day the thaw depth, the snow-free day count and the root depth all drop
  // to 0.
  module.ComputeTimeStep(0, 11, 7, 2012);
  if (owned) {
    EXPECT_EQ(depth[2][2], 0.0);
    EXPECT_EQ(Module(module, "SnowFreeDaysGrid")[2][2], 0.0);
    EXPECT_EQ(root[2][2], 0.0);
  }
  module.ReleaseMemory();
}

// A thaw coefficient far out of range gives thaw depths that no table can
// sum: the step stops with the module's range check, naming the grid and
// the cell, instead of writing nan into every cell of the thaw-depth table.
TEST_F(PermafrostTest, AThawDepthOutOfRangeStopsTheStep) {
  // On day 1 the depth of cell (2, 2) becomes 1e300 · √1. Only processes holding row 2 set it.
  Grid &coefficient = AddInputs().coefficient;
  if (coefficient.HasRow(2))
    coefficient[2][2] = 1e300;
  const std::unique_ptr<schneemodellklasse> built = Build();
  schneemodellklasse &module = *built;
  EXPECT_EQ(test::ExitCodeOf([&] { module.ComputeTimeStep(0, 1, 7, 2012); }),
            NonFiniteWaterExitCode);
  if (test::Rank() == 0) {
    // Only rank 0 checks the entry naming the grid, the value and the cell.
    EXPECT_TRUE(Logged("PermafrostThawDepth holds 1e+300 at row 2, col 2"));
  }
  module.ReleaseMemory();
}

} // namespace
} // namespace tavro
