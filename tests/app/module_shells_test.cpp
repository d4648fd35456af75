// The module shells: each reads its section's flow control parameter and
// time interval (off / on), a missing section ends the run with 17 and the
// documented entry (the special output stays off instead), the construction
// error convention, and the documented wiring and state-file effects.
#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/radiation_correction_fixture.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "module/module_settings.h"
#include "module/output/special_output.h"
#include "module/state_file.h"
#include "routing/routing_model.h"
#include "setup/tracer_ini_class.h"
#include "soil/unsatzon_model.h"
#include "support/decomposed_raster.h"
#include "support/diagnostics_entries.h"
#include "support/soil_water_inputs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

// Every test writes its control file under this one name, and the settings point the modules
// there, so each constructor reads the fixture that was written just before it.
constexpr const char *kControl = "control.txt_0.$$$";
// The values of an active surface routing section after its two base values.
constexpr const char *kSurfaceRoutingValues =
    "1 method\nqdsr.sta 0\nqisr.sta 0\nqbsr.sta 0\nqgsr.sta 0\nvelocity.stk\n0\n"
    "fluxes.stk\n0\n0.0001\n30\n0.0001\n50\n10\n600\n0.005\n1\n0 readgrids\n"
    "sstor.sta 0\nsurface_state.txt\n";
using test::Logged;

// Builds one process's small model world: a 3 by 4 grid with a subbasin grid, snow and soil-water
// inputs, terrain, a soil table and a halo decomposition, all registered where active modules look
// for them.
class ModuleShellsTest : public testing::Test {
protected:
  // The settings are filled in last and hold addresses of the members, so they stay valid only
  // while the fixture lives.
  ModuleShellsTest() {
    // The set-up's own zone table: zone 1 with code 1; the soil-water module's copy later replaces
    // codes and table in a settings copy, never in these.
    zoneTable_[1].zonenwert = 1;
    settings_.Log = &log_;
    settings_.ControlFileName = kControl;
    settings_.Registry = &registry_;
    settings_.ZoneIndex = &zoneIndex_;
    settings_.ZoneTable = &zoneTable_;
    // Two zones with codes up to 2 here; the soil module's subbasins raise the largest code to 9
    // in its copy.
    settings_.ZoneCount = 2;
    settings_.MaxZoneCode = 2;
    // One process covering rows 1 to 3 of a 3 by 4 grid, the same shape every grid below is built
    // with.
    settings_.NCols = 4;
    settings_.NRows = 3;
    settings_.FirstRow = 1;
    settings_.LastRow = 3;
    settings_.EndDate = ModelDate{23, 31, 12, 2001};
    // The soil-water module ranks its subbasins 4 and 9 from this grid.
    subbasins_.Fill(9.0);
    // One cell coded 4, ten coded 9 and one without data at row 3, column 4: the soil module later
    // finds subbasin 9 with ten cells.
    subbasins_[1][1] = 4.0;
    subbasins_[3][4] = -9999.0;
    // Placed at entry 3 explicitly, so the zone-grid test can release exactly this entry.
    registry_.AddGrid(3, "subbasins.asc", &subbasins_, nullptr, 1, "zonegrid_soilmodel", 0, 1, 3, 4,
                      3, log_);
    // What an active snow module reads every step.
    std::size_t k = 0;
    // The registry keeps each grid's address, so the grids live in a fixture member rather than in
    // the loop.
    for (const char *identifier : {"albedo", "landuse1", "temperature", "precipitation"}) {
      Grid &grid = snowInputs_[k++];
      // Same shape as the subbasin grid, and filled with 1.0 so every cell holds data.
      grid = Grid(1, 3, 4, 3, log_);
      grid.Fill(1.0);
      registry_.AddGrid(registry_.FirstFreeIndex(), identifier, &grid, nullptr, 1, identifier, 0, 1,
                        3, 4, 3, log_);
    }
    // What an active soil-water module links: land use, evapotranspiration,
    // soil types of a four-layer soil table.
    test::AddSoilModuleInputs(soilInputs_, 1, 3, 30.0, [](long, long) { return 1.0; });
    // The table has four layers, matching the four-layer soil types registered just above.
    settings_.SoilTable = &soils_;
    // Surface routing exchanges halo rows: one process, one strip.
    Grid whole;
    // The decomposition leaves out the same cell (3, 4) that the subbasin grid marks as without
    // data.
    decomposition_ = test::DecomposeZones(
        whole, 4, 3, -9999.0, [](long r, long c) { return r == 3 && c == 4 ? -9999.0 : 1.0; },
        log_);
    settings_.Halo.Decomposition = &decomposition_;
    // What an active surface routing links besides the soil-water grids.
    for (const char *identifier :
         {"SurfStorSiltingUp", "river_depth", "river_width", "river_links"})
      soilInputs_.Add(identifier, 1, 3, [](long, long) { return 0.0; });
  }

  // The soil-water module's runoff grids for a surface routing built alone;
  // their registry entries.
  std::vector<int> AddSoilRunoffGrids() {
    // Only an active surface routing built without a soil module needs these; the entries are
    // returned so each case can release them and the next add them again.
    std::vector<int> entries;
    for (const char *identifier : {"directflow", "interflow"}) {
      soilInputs_.Add(identifier, 1, 3, [](long, long) { return 0.0; });
      entries.push_back(registry_.FindGrid(identifier, false));
    }
    return entries;
  }

  // The diagnostics file of this process, with its _0 suffix, read whole for searches.
  std::string Diagnostics() const { return test::ReadWholeFile("Tavro_Diag_0.xml"); }
  // Declared first because members are built in declaration order and the grids, terrain and soil
  // table below all take the log.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  MpiDecomposition decomposition_;
  // Declared before the terrain and soil inputs, which register grids into it while they are
  // built.
  GridRegistry registry_;
  // The set-up grids the radiation correction reads when it is on.
  test::TerrainGrids terrain_{log_,
                              registry_,
                              {3, 4, 2, 1, 3},
                              [](long, long) { return 1.0; },
                              [](long r, long c) { return 100.0 * r + 10.0 * c; }};
  // The zone index and table the settings point to.
  OneBasedArray<int> zoneIndex_{2, 1};
  OneBasedArray<ZoneRecord> zoneTable_{2};
  // Rows 1 to 3, 4 columns, 3 rows: the shape of every grid here.
  Grid subbasins_{1, 3, 4, 3, log_};
  // Left empty here; the constructor assigns and registers each grid.
  std::array<Grid, 4> snowInputs_;
  test::RegisteredGrids soilInputs_{log_, registry_, 3, 4};
  SoilTable soils_ = test::LoamAndSandyLoam(log_, 4);
  // Last, since the constructor body points it at the members above.
  ModuleSettings settings_;
};

// The two statistics lines of "[irrigation]" (no output).
constexpr const char *kIrrigationValues = "irrgw.sta 0\nirrsw.sta 0\n";

// The values of "[snow_model]" after its first two: the degree-day method,
// its parameters, and the grid and statistics files (no output).
constexpr const char *kSnowValues =
    "1\n1.0\n0.5\n0.0\n0.1\n0.05\n3.0\n2.0\n0.5\n0.01\n1.0\n1.0\n0.45\n0.9\n"
    "rain.asc\n0\nrain.sta 0\nsnow.asc\n0\nsnow.sta 0\ndays.asc\n0\ndays.sta 0\n"
    "age.asc\n0\nage.sta 0\nalbedo.sta 0\noutflow.asc\n0\noutflow.sta 0\nmelt.asc\n0\n"
    "melt.sta 0\nsolid.asc\n0\nliquid.asc\n0\nstorage.sta 0\ntotal.asc\n0\n0\n";

// The soil-water section of the subbasins 4 and 9.
test::SoilSectionText SoilWaterValues(int flowControl) {
  // Two subbasins, 4 and 9, matching the codes in the subbasin grid; each value row carries one
  // column per subbasin.
  test::SoilSectionText s;
  s.flowControl = flowControl;
  s.timeStep = 60;
  s.codeRow = "4 9";
  s.valueRows = {"1 1", "1 1", "1 1", "20 20", "1 1", "0 0"};
  return s;
}

// The full soil-water section text, head values included, for tests that write it alone.
std::string SoilWaterSection(int flowControl) {
  return test::SoilSection(SoilWaterValues(flowControl));
}

using Factory = std::function<std::unique_ptr<teilmodellklasse>(int &, const ModuleSettings &)>;

// One module shell: its section name, how to build it, and the text that must follow its two head
// values for an active module to read through.
struct ShellCase {
  const char *section;
  Factory make;
  std::string ownValues = {}; // what the module reads after the two head values
};

// For modules built from just the error code and the settings.
template <class T> Factory Plain() {
  return [](int &error, const ModuleSettings &s) { return std::make_unique<T>(error, s); };
}

// Routing has no values of its own here because the section writer appends them. Regional
// superposition takes no error code, so its factory sets it to 0 itself.
std::vector<ShellCase> Shells() {
  return {
      {"radiation_correction", Plain<expokorrklasse>(), test::RadiationCorrectionLines({})},
      {"snow_model", Plain<schneemodellklasse>(), kSnowValues},
      {"unsatzon_model",
       [](int &e, const ModuleSettings &s) {
         return std::make_unique<unsatzonmodellklasse>(e, s, nullptr, 2);
       },
       test::SoilSectionValues(SoilWaterValues(1))},
      {"SurfaceRoutingModel",
       [](int &e, const ModuleSettings &s) {
         return std::make_unique<surfaceroutingclass>(e, s, 2);
       },
       kSurfaceRoutingValues},
      {"irrigation",
       [](int &e, const ModuleSettings &s) {
         return std::make_unique<irrigationclass>(e, s, nullptr);
       },
       kIrrigationValues},
      {"routing_model",
       [](int &e, const ModuleSettings &s) {
         return std::make_unique<abflussmodellklasse>(e, s, 0, nullptr, 1);
       }},
      {"RegionalSuperposition",
       [](int &e, const ModuleSettings &s) {
         // Set before construction so the error check passes for a module that never writes it;
         // when construction throws, it stays 0.
         e = 0;
         return std::make_unique<RegionalSuperposition>(s, RegionTableRef{});
       },
       "NumberOfEntities = 0;\n"},
      {"special_output",
       [](int &e, const ModuleSettings &s) {
         return std::make_unique<SpecialOutputClass>(e, s, 2);
       },
       "numfiles = 0;\n"},
  };
}

// Example: Section("snow_model", 2, 60) gives "[snow_model]\n2  # flow control
// parameter\n60.000000  # time interval\n", since to_string prints six decimals; the modules still
// read 60 as their step.
std::string Section(const std::string &name, int flowControl, double interval) {
  std::string text = "[" + name + "]\n" + std::to_string(flowControl) +
                     "  # flow control parameter\n" + std::to_string(interval) +
                     "  # time interval\n";
  // An active routing reads its values and descriptions (none) on.
  if (name == "routing_model" && flowControl != 0)
    text += "1 1000 10 1\nq.stat 0\nobserved.dat\n0\n0\n\n";
  // Only an active routing gets its values here.
  return text;
}

// Each shell is built off (0) and on (3). Its section sits between "[other]" and "[after]", so the
// reader must skip one section and stop before the next. IsActive returns the parameter itself, 3,
// not just 1.
TEST_F(ModuleShellsTest, EveryShellReadsItsSectionOffAndOn) {
  for (const ShellCase &shell : Shells()) {
    SCOPED_TRACE(shell.section);
    for (int flowControl : {0, 3}) {
      // Rewritten every pass, since each shell and each switch needs its own file.
      test::WriteFixture(kControl, "[other]\n1\n" + Section(shell.section, flowControl, 60.0) +
                                       shell.ownValues + "[after]\n");
      std::vector<int> runoff;
      // The runoff grids are added only for the active case, so the inactive pass shows surface
      // routing needs none of them.
      if (shell.section == std::string("SurfaceRoutingModel") && flowControl != 0)
        runoff = AddSoilRunoffGrids();
      // Starts at -1 so an expected 0 proves the constructor wrote it.
      int error = -1;
      auto module = shell.make(error, settings_);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(module->ModuleName, shell.section);
      EXPECT_EQ(module->IsActive(), flowControl);
      EXPECT_EQ(module->GetTimeStep(), 60);
      // The shell closes the section whether the module is on or off.
      EXPECT_FALSE(module->ControlFile().IsOpen());
      // Released before the next pass, which registers the same grids again.
      module->ReleaseMemory();
      for (int entry : runoff)
        registry_.ReleaseGrid(entry);
    }
  }
}

// The control file has only "[other]", so every shell's section search hits the end of file, and
// it throws 17 after logging the entry that names its section.
TEST_F(ModuleShellsTest, MissingSectionEndsTheRunWithItsEntry) {
  test::WriteFixture(kControl, "[other]\n1\n60\n");
  for (const ShellCase &shell : Shells()) {
    // A missing special output section is not fatal; the next test covers it.
    if (std::string(shell.section) == "special_output")
      continue;
    SCOPED_TRACE(shell.section);
    int error = -1;
    int thrown = 0;
    try {
      shell.make(error, settings_);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, 17);
    // Its factory set the error to 0 before the constructor threw, so only the thrown code can be
    // checked.
    if (std::string(shell.section) != "RegionalSuperposition") {
      EXPECT_EQ(error, 17);
    }
    EXPECT_TRUE(Logged(std::string("FATAL: error in control file, [") + shell.section +
                       "]; (EOF)not found!"));
  }
}

// Without its section the special output stays off, yet sampling, flushing and release still run,
// and it logs an info entry only.
TEST_F(ModuleShellsTest, MissingSpecialOutputSectionLeavesItOffWithoutFatal) {
  test::WriteFixture(kControl, "[other]\n1\n60\n");
  int error = -1;
  SpecialOutputClass output(error, settings_, 2);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(output.IsActive(), 0);
  output.SampleStep(0, 1, 1, 2000, true, 1);
  output.FlushFiles();
  output.ReleaseMemory();
  // An inactive output writes no level entries into the diagnostics file.
  EXPECT_EQ(Diagnostics().find("level=\"0\""), std::string::npos);
  EXPECT_TRUE(Logged("INFO: no section [special_output]: special output is off"));
}

// With both sections active and no log, the snow model gives 103 and the special output 104, each
// stored in the error and thrown as the same code.
TEST_F(ModuleShellsTest, ConstructionFailuresThatAreNoExitCodeBecomeTheModulesCode) {
  test::WriteFixture(kControl, Section("snow_model", 1, 60) + Section("special_output", 1, 60));
  ModuleSettings withoutLog = settings_;
  withoutLog.Log = nullptr; // the base refuses settings without a log
  struct Case {
    std::function<void(int &)> make;
    int code;
  };
  // Each case builds the module inside the lambda, so the throw leaves it before the object
  // exists.
  const std::vector<Case> cases = {
      {[&](int &e) { schneemodellklasse m(e, withoutLog); }, 103},
      {[&](int &e) { SpecialOutputClass m(e, withoutLog, 1); }, 104},
  };
  for (const Case &c : cases) {
    int error = -1;
    int thrown = 0;
    try {
      c.make(error);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(thrown, c.code);
  }
}

// The radiation correction is on with method 1, snow is switched on with 2 but its values start
// with method 1, and silting-up is off.
TEST_F(ModuleShellsTest, LandSurfaceHandOversFollowTheFlowControlParameter) {
  test::WriteFixture(kControl, test::RadiationCorrectionSection(1, 60) +
                                   Section("snow_model", 2, 60) + kSnowValues +
                                   Section("SiltingUpModel", 0, 60));
  int error = 0;
  expokorrklasse radiation(error, settings_);
  schneemodellklasse snow(error, settings_);
  siltingupclass silting(error, settings_);

  Grid *correction = radiation.GetRadiationCorrectionGrid();
  ASSERT_NE(correction, nullptr);
  // Right after construction the test expects 0.0 in a cell of the correction grid.
  EXPECT_EQ((*correction)[2][3], 0.0);
  // Handed over by address: the snow model keeps the very grid, not a copy.
  snow.SetRadiationCorrectionGrid(correction);
  EXPECT_EQ(snow.RadiationCorrection(), correction);
  EXPECT_NE(snow.GetSnowStorage(), nullptr);
  EXPECT_EQ(snow.GetMethod(), 1); // the method of the section, not its switch

  // An active snow model switches its water input to what interception passes on.
  snow.SelectWaterInput(true);
  silting.SelectWaterInput(true); // inactive: keeps precipitation as input
  EXPECT_TRUE(snow.WaterInputFromInterception());
  EXPECT_FALSE(silting.WaterInputFromInterception());
}

// Every module here is off, or the radiation correction is set to 2, so each hand-over getter
// returns null.
TEST_F(ModuleShellsTest, InactiveModulesHandOverNothing) {
  test::WriteFixture(kControl,
                     test::RadiationCorrectionSection(2, 60) + Section("snow_model", 0, 60) +
                         Section("interception_model", 0, 60) + Section("unsatzon_model", 0, 60) +
                         Section("SurfaceRoutingModel", 0, 60) + Section("irrigation", 0, 60) +
                         Section("routing_model", 0, 60));
  int error = 0;
  expokorrklasse radiation(error, settings_);
  schneemodellklasse snow(error, settings_);
  interzeptionsmodellklasse interception(error, settings_);
  unsatzonmodellklasse soil(error, settings_, nullptr, 1);
  surfaceroutingclass surface(error, settings_, 1);
  irrigationclass irrigation(error, settings_, nullptr);
  abflussmodellklasse routing(error, settings_, 0, nullptr, 1);

  EXPECT_EQ(radiation.GetRadiationCorrectionGrid(), nullptr); // only method 1 has one
  EXPECT_EQ(snow.GetSnowStorage(), nullptr);
  EXPECT_EQ(snow.GetMethod(), 0);
  EXPECT_EQ(interception.GetMethod(), 0);
  EXPECT_EQ(soil.GetQg(), nullptr);
  EXPECT_EQ(soil.GetQBb(), nullptr);
  EXPECT_EQ(soil.GetKelsqd(), nullptr);
  EXPECT_EQ(soil.GetRiverflowTable(), nullptr);
  EXPECT_EQ(surface.GetQg(), nullptr);
  EXPECT_EQ(irrigation.GetIrrigationAmounts(), nullptr);
  EXPECT_EQ(routing.GetMaxIrrig(), nullptr);
  EXPECT_EQ(routing.GetAbfrel(), nullptr);
  // An inactive irrigation accepts routing's missing arrays.
  irrigation.SetMaxIrrig(routing.GetMaxIrrig(), routing.GetMaxIrrigFromReservoirs());
  // An inactive soil model registers no mean root-zone moisture grid; FindGrid returns 0 for an
  // identifier it does not find.
  EXPECT_EQ(registry_.FindGrid("MeanThetaInRootZone", false), 0);
}

// Soil water feeds surface routing, which feeds routing; irrigation, groundwater and routing are
// built from the soil model's zones. The soil and surface runoff arrays exist only after
// InitTracerGrids.
TEST_F(ModuleShellsTest, SoilSurfaceAndRoutingHandOverTheirArrays) {
  test::WriteFixture(kControl, SoilWaterSection(1) + Section("SurfaceRoutingModel", 1, 60) +
                                   kSurfaceRoutingValues + Section("irrigation", 1, 60) +
                                   kIrrigationValues + Section("groundwater_flow", 0, 60) +
                                   Section("routing_model", 1, 60));
  int error = 0;
  unsatzonmodellklasse soil(error, settings_, nullptr, 2);
  // A copy, so the soil module's zones reach the later modules without touching the fixture's
  // settings.
  ModuleSettings soilZones = settings_;
  soil.CopyZoneTableTo(soilZones);
  // Built from the fixture's own settings, not the soil module's zones.
  surfaceroutingclass surface(error, settings_, 2);
  irrigationclass irrigation(error, soilZones, nullptr);
  gwflowclass groundwater(error, soilZones, nullptr, 2);
  abflussmodellklasse routing(error, soilZones, 0, nullptr, 1);
  soil.InitTracerGrids(error, 0, nullptr, nullptr, 0); // creates the runoff arrays
  ASSERT_EQ(error, 0);
  surface.InitTracerGrids(error, 0, nullptr, nullptr, 0); // creates Qg
  ASSERT_EQ(error, 0);

  EXPECT_EQ(soil.GetSubstepCount(), 2);
  // The soil module's own subbasins, not the set-up's zones, go to the others.
  ASSERT_EQ(soilZones.ZoneCount, 2);
  // The largest subbasin code, 9, replaces the set-up's 2, and the index maps code 4 to row 1 and
  // code 9 to row 2.
  EXPECT_EQ(soilZones.MaxZoneCode, 9);
  EXPECT_EQ((*soilZones.ZoneIndex)[4], 1);
  EXPECT_EQ((*soilZones.ZoneIndex)[9], 2);
  EXPECT_EQ((*soilZones.ZoneTable)[2].zonenwert, 9.0);
  // Subbasin 9's sx of 10.0 equals its cell count: 12 cells less the one coded 4 and the one
  // without data.
  EXPECT_EQ((*soilZones.ZoneTable)[2].sx, 10.0);
  // The copy points to a table of its own; the fixture's table keeps code 1.
  EXPECT_NE(soilZones.ZoneTable, settings_.ZoneTable);
  ASSERT_NE(soil.GetQg(), nullptr);
  EXPECT_EQ(soil.GetQg()->SubbasinCount(), 2);
  EXPECT_NE(soil.GetQg(), soil.GetQBb());
  const int meanTheta = registry_.FindGrid("MeanThetaInRootZone", false);
  ASSERT_GT(meanTheta, 0);
  // The soil init registered this grid: 0 inside the subbasins, the no-data value outside.
  EXPECT_EQ((*registry_[meanTheta].Data)[1][1], 0.0);
  EXPECT_EQ((*registry_[meanTheta].Data)[3][4], -9999.0); // outside the subbasins

  // Each setter keeps the address it is given; the checks below compare addresses.
  surface.SetQBb(soil.GetQBb());
  surface.SetKelsqd(soil.GetKelsqd());
  surface.SetKelsqi(soil.GetKelsqi());
  routing.SetQg(surface.GetQg());
  EXPECT_EQ(surface.QBb(), soil.GetQBb());
  EXPECT_EQ(surface.Kelsqi(), soil.GetKelsqi());
  ASSERT_NE(surface.GetQg(), nullptr);
  EXPECT_EQ(routing.Qg(), surface.GetQg());

  // Routing's arrays go to irrigation and irrigation's to routing, so both modules had to exist
  // before either setter runs.
  routing.SetIrrigationAmounts(irrigation.GetIrrigationAmounts());
  routing.SetRiverflowTable(soil.GetRiverflowTable());
  groundwater.SetRiverflowTable(soil.GetRiverflowTable()); // off: keeps none
  irrigation.SetMaxIrrig(routing.GetMaxIrrig(), routing.GetMaxIrrigFromReservoirs());
  irrigation.SetRoutingTarget(routing.GetRoutingTarget());
  irrigation.SetAbfrel(routing.GetAbfrel());
  EXPECT_EQ(routing.Irrigation(), irrigation.GetIrrigationAmounts());
  EXPECT_EQ(groundwater.RiverflowTable(), nullptr);
  EXPECT_EQ(irrigation.MaxIrrig(), routing.GetMaxIrrig());
  EXPECT_EQ(irrigation.Abfrel(), routing.GetAbfrel());

  soil.ReleaseMemory();
  // Releasing the soil model also frees its registry entry.
  EXPECT_EQ(registry_.FindGrid("MeanThetaInRootZone", true), 0); // entry released
}

// Entry 3 is the subbasin grid registered as "zonegrid_soilmodel"; without it an active soil model
// ends the run with 33.
TEST_F(ModuleShellsTest, ActiveSoilWaterNeedsItsZoneGrid) {
  registry_.ReleaseGrid(3);
  test::WriteFixture(kControl, SoilWaterSection(1));
  int error = 0;
  // ExitCodeOf runs the construction and returns the code the run ended with.
  EXPECT_EQ(test::ExitCodeOf([&] { unsatzonmodellklasse soil(error, settings_, nullptr, 1); }), 33);
  EXPECT_EQ(error, 33);
  EXPECT_TRUE(Logged("zonegrid_soilmodel not found in memory,;These data are needed within "
                     "unsatzon_model"));
}

// Active irrigation ends the run with 60 on each null routing array, logging one entry per array;
// valid addresses are then kept.
TEST_F(ModuleShellsTest, ActiveIrrigationWithoutRoutingArraysIsFatal) {
  test::WriteFixture(kControl, Section("irrigation", 1, 60) + kIrrigationValues);
  int error = 0;
  irrigationclass irrigation(error, settings_, nullptr);
  IrrigationLimits limits;
  RoutingTargets targets;
  DischargeRelations relations;
  const struct {
    std::function<void()> call;
    const char *entry;
  } cases[] = {
      {[&] { irrigation.SetMaxIrrig(nullptr, &limits); },
       "FATAL: if irrigation is modelled, also routing has to be modelled!;(Adress of array "
       "maxirrig[] is NULL;"},
      {[&] { irrigation.SetMaxIrrig(&limits, nullptr); },
       "FATAL: if irrigation is modelled, also routing has to be modelled!;(Adress of array "
       "maxirrigFromReservoirs[] is NULL;"},
      {[&] { irrigation.SetRoutingTarget(nullptr); },
       "FATAL: if irrigation is modelled, also routing has to be modelled! ;(Adress of array "
       "routing-target is NULL);"},
      {[&] { irrigation.SetAbfrel(nullptr); },
       "FATAL: if irrigation is modelled, also routing has to be modelled! ;(Adress of array "
       "abfrel is NULL);"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(test::ExitCodeOf(c.call), 60) << c.entry;
    EXPECT_TRUE(Logged(c.entry)) << c.entry;
  }
  irrigation.SetRoutingTarget(&targets);
  irrigation.SetAbfrel(&relations);
  EXPECT_EQ(irrigation.RoutingTarget(), &targets);
}

// The state file holds leftover text, and the head is compared from offset 0, so the routing's
// section, written first, must start the file anew while the others append.
TEST_F(ModuleShellsTest, StateSectionsFollowTheReleaseOrder) {
  test::WriteFixture(kControl, SoilWaterSection(1) + Section("SurfaceRoutingModel", 1, 60) +
                                   kSurfaceRoutingValues + Section("snow_model", 1, 60) +
                                   kSnowValues + Section("routing_model", 1, 60));
  const std::string state = "state.ska";
  test::WriteFixture(state, "left over from an earlier run\n");
  int error = 0;
  unsatzonmodellklasse soil(error, settings_, nullptr, 1);
  soil.StorageFileName = state;
  surfaceroutingclass surface(error, settings_, 1);
  surface.StorageFileName = state;
  schneemodellklasse snow(error, settings_);
  abflussmodellklasse routing(error, settings_, 0, nullptr, 1);
  soil.InitTracerGrids(error, 0, nullptr, nullptr, 0);
  // The routing reads with mode 2, one of the modes that read no state, so the leftover text is
  // never parsed.
  routing.ReadStorage(soil.GetStorageFileName(), 2);
  snow.SetQg(soil.GetQg()); // marks the snow module initialised
  snow.ReadStorage(soil.GetStorageFileName(), 1);
  EXPECT_EQ(snow.Initialized, 1);
  // Only modules marked initialised write state, as the next test shows.
  for (modelobject *module : std::vector<modelobject *>{&soil, &surface, &routing})
    module->SetInitialized(1);

  // The end of the run: each module's state, then its release, in the
  // order of the sections; the routing's starts the file, the others append.
  StateFileProgress file;
  for (teilmodellklasse *module :
       std::vector<teilmodellklasse *>{&routing, &soil, &surface, &snow}) {
    const std::string name = module->ModuleName; // the release clears it
    module->WriteState(file);
    module->ReleaseMemory();
    // Set by the first write and kept, so every later module appends.
    EXPECT_TRUE(file.Started) << name;
  }
  snow.WriteState(file); // a second call writes nothing more
  snow.ReleaseMemory();
  // Without glaciers the snow section holds empty reservoirs of the two subbasins.
  std::string snowSection = "[snow_model]\n2 (number of subasins)\n";
  for (const char *subbasin : {"1", "2"})
    for (const char *reservoir : {"Qice_slr", "Qfirn_slr", "Qsnow_slr"})
      snowSection += std::string(subbasin) + "\t0(TG code and " + reservoir + " value)\n";
  const std::string written = test::ReadWholeFile(state);
  // A routing section without routing descriptions: its header and the empty line.
  const std::string head = "[routing_model]\n\n[unsatzon_model]\n2 (number of subasins)\n";
  const std::string tail = "\n" + snowSection + "\n";
  ASSERT_GT(written.size(), head.size() + tail.size());
  EXPECT_EQ(written.substr(0, head.size()), head);
  EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
  // Surface routing's section (never set up here: counts only) between them.
  const std::size_t surfaceAt = written.find("\n[SurfaceRoutingModel]\n2 (number of subasins)\n");
  ASSERT_NE(surfaceAt, std::string::npos);
  EXPECT_GT(surfaceAt, head.size());
  EXPECT_LT(surfaceAt, written.size() - tail.size());
}

// No module is marked initialised and snow never got Qg, so nothing is written and the state file
// is never created.
TEST_F(ModuleShellsTest, StateIsOnlyWrittenByModulesMarkedInitialised) {
  test::WriteFixture(kControl, SoilWaterSection(1) + Section("snow_model", 1, 60) + kSnowValues);
  const std::string state = "state.ska";
  int error = 0;
  unsatzonmodellklasse soil(error, settings_, nullptr, 1);
  soil.StorageFileName = state;
  schneemodellklasse snow(error, settings_);
  // The file does not exist; with no glacier reservoirs snow does not try to open it, so no
  // warning.
  snow.ReadStorage(state, 1); // no glacier reservoirs: nothing to read, no warning
  StateFileProgress file;
  soil.WriteState(file); // not marked: nothing written
  snow.WriteState(file); // never given Qg: nothing written
  soil.ReleaseMemory();
  snow.ReleaseMemory();
  EXPECT_FALSE(test::FileExists(state));
  EXPECT_FALSE(Logged("WARNING: in snow/glacier model: error opening storage content "
                      "file state.ska"));
}

// Modes 0, 2 and 4 return without opening; mode 1 needs the file and throws 64 after logging which
// file failed to open.
TEST_F(ModuleShellsTest, RoutingStateThatDoesNotOpenIsFatal) {
  test::WriteFixture(kControl, Section("routing_model", 1, 60));
  int error = 0;
  abflussmodellklasse routing(error, settings_, 0, nullptr, 1);
  for (int mode : {0, 2, 4})
    routing.ReadStorage("missing.ska", mode); // these modes read no state
  int thrown = 0;
  try {
    routing.ReadStorage("missing.ska", 1);
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(thrown, 64);
  EXPECT_TRUE(Logged("FATAL: error opening storage content file missing.ska"));
}

// Pre-spin-up accumulation needs the heat transfer model, which this section leaves off, so it
// throws 1040.
TEST_F(ModuleShellsTest, PreSpinUpNeedsTheHeatTransferModel) {
  test::WriteFixture(kControl, SoilWaterSection(1));
  int error = 0;
  unsatzonmodellklasse soil(error, settings_, nullptr, 1);
  int thrown = 0;
  try {
    soil.PreSpinUpAccumulate(0, 1, 1, 2000);
  } catch (int code) {
    thrown = code;
  }
  EXPECT_EQ(thrown, 1040);
  EXPECT_TRUE(Logged("FATAL: heat transfer model not active in unsatzon_model. This is "
                     "required for pre-SpinUp!"));
}

// Zero tracers is accepted; 10 is over the limit of 9 (58); 2 with no parameters fails on tracer 1
// (56); a missing section gives 17.
TEST_F(ModuleShellsTest, TracerDescriptionReadsTheNumberOfTracers) {
  struct Case {
    std::string section;
    int code;
    const char *entry;
  };
  const std::vector<Case> cases = {
      {"[substance_transport]\n0  # number of tracers\n", 0, nullptr},
      {"[substance_transport]\n10\n", 58,
       "FATAL: not more than 9 tracer species are allowed at one time"},
      {"[substance_transport]\n2\n", 56, "FATAL: error reading parameters for tracer 1:"},
      {"[other]\n", 17, "FATAL: error in control file, [substance_transport]; (EOF)not found!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    test::WriteFixture(kControl, c.section);
    int error = -1;
    int thrown = 0;
    try {
      tracer_ini_class tracers(error, settings_);
      // Reached only when the constructor does not throw, which here is the zero-tracer case.
      EXPECT_EQ(tracers.GetTracerCount(), 0);
      EXPECT_EQ(tracers.GetTracerInfo(), nullptr);
      EXPECT_FALSE(tracers.ControlFile().IsOpen());
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(thrown, c.code);
    if (c.entry != nullptr) {
      EXPECT_TRUE(Logged(c.entry));
    }
  }
}

// The switch and five factors come in a fixed order: threshold, rain constant, rain slope, snow
// constant, snow slope.
TEST_F(ModuleShellsTest, PrecipitationCorrectionReadsItsSixValues) {
  test::WriteFixture(kControl, "[precipitation_correction]\n1 do_it\n0.5\n1.1\n0.02\n1.3\n0.05\n");
  int error = -1;
  // The indices come from where each identifier sits in the name list, counted from 1: temperature
  // 1, precipitation 2, wind speed 3.
  precicorrclass correction(error, settings_, {nullptr, nullptr, nullptr},
                            {"temperature", "precipitation", "wind_speed"}, 0);
  EXPECT_EQ(error, 0);
  const PrecipitationCorrectionSection &section = correction.Section();
  EXPECT_EQ(section.DoIt, 1);
  EXPECT_DOUBLE_EQ(section.Factors.Threshold, 0.5);
  EXPECT_DOUBLE_EQ(section.Factors.RainConstant, 1.1);
  EXPECT_DOUBLE_EQ(section.Factors.RainSlope, 0.02);
  EXPECT_DOUBLE_EQ(section.Factors.SnowConstant, 1.3);
  EXPECT_DOUBLE_EQ(section.Factors.SnowSlope, 0.05);
  EXPECT_EQ(correction.PrecipitationIndex, 2);
  EXPECT_EQ(correction.TemperatureIndex, 1);
  EXPECT_EQ(correction.WindIndex, 3);
  EXPECT_EQ(correction.RegionCount, 1);
  correction.SetMaxElevation(2500.0);
  EXPECT_DOUBLE_EQ(correction.MaxElevation, 2500.0);

  // Only the switch, threshold and rain constant: the rain slope is the first missing value, and
  // the entry checked below is logged for it.
  test::WriteFixture(kControl, "[precipitation_correction]\n1\n0.5\n1.1\n");
  int thrown = 0;
  try {
    precicorrclass incomplete(error, settings_, {}, {}, 1);
  } catch (int code) {
    thrown = code;
  }
  // A short section throws the same 17 as a missing one and stores it in the error.
  EXPECT_EQ(thrown, 17);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(Logged("Anstieg Regen fuer "));
}

} // namespace
} // namespace tavro
