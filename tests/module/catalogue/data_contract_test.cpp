// The check of the declared reads and writes: a read is resolved by a module
// that writes it or by a grid the registry holds (a standard grid or an
// interpolated variable); a required read of nothing ends the set-up with the
// not-found code and names the reader and the grid; an optional one never
// fails; at DEBUG level the diagnostics file lists producers and readers.
#include "module/catalogue/module_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/modelobject.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tavro {
namespace {

using catalogue::GridEntry;
using catalogue::Location;
using Neighbours = DataContract::Neighbours;
using Need = DataContract::Need;

constexpr GridEntry kMelt{"melt_of_the_test", "mm", Location::Cell, "snow"};
constexpr GridEntry kStandard{"standard_of_the_test", "m", Location::Cell, "set-up"};
constexpr GridEntry kHeads{"heads_of_the_test", "m", Location::Layer, "groundwater"};

class ContractCheck : public testing::Test {
protected:
  void SetUp() override {
    log_ = std::make_unique<DiagnosticsLog>("Tavro_Diag.xml", threshold_, test::ThisProcess());
    standard_ = Grid(1, 2, 2, 2, *log_);
    registry_.AddGrid(registry_.FirstFreeIndex(), "standard.asc", &standard_, nullptr, 1,
                      std::string(kStandard.Name), 0, 1, 2, 2, 2, *log_);
  }
  // The code the check throws (-1 when it passes); the log is closed after it.
  int CheckCode() {
    const int code = test::RunCapturingConsole([&] { contract_.Check(registry_, *log_); }).code;
    log_.reset();
    return code;
  }

  int threshold_ = 4;
  std::unique_ptr<DiagnosticsLog> log_;
  Grid standard_;
  GridRegistry registry_;
  DataContract contract_;
};

struct ResolvedCase {
  const char *what;
  std::function<void(DataContract &)> declare;
};

TEST_F(ContractCheck, ReadsWithAProducerOrAnOptionalNeedPass) {
  const ResolvedCase cases[] = {
      {"a module writes it",
       [](DataContract &c) {
         c.Writes("snow", kMelt);
         c.Reads("soil", kMelt);
       }},
      {"written after it is read",
       [](DataContract &c) {
         c.Reads("soil", kMelt, Neighbours::Yes);
         c.Writes("snow", kMelt);
       }},
      {"the registry holds it", [](DataContract &c) { c.Reads("soil", kStandard); }},
      {"optional",
       [](DataContract &c) { c.Reads("soil", kMelt, Neighbours::Yes, Need::Optional); }},
      {"nothing read", [](DataContract &c) { c.Writes("snow", kMelt); }},
  };
  for (const ResolvedCase &each : cases) {
    DataContract contract;
    each.declare(contract);
    EXPECT_EQ(test::RunCapturingConsole([&] { contract.Check(registry_, *log_); }).code, -1)
        << each.what;
  }
}

TEST_F(ContractCheck, ARequiredReadOfNothingEndsTheSetUpNamingBothSides) {
  contract_.Writes("snow", kMelt);
  contract_.Reads("soil", kMelt);
  contract_.Reads("soil", kStandard);
  contract_.Reads("groundwater", kHeads, Neighbours::Yes);
  ASSERT_EQ(CheckCode(), GridRegistry::NotFoundExitCode);
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged("FATAL: \n---------------- !!! ERROR !!!  --------------------------\n"
                             "heads_of_the_test not found in memory,\nThese data are needed "
                             "within groundwater \nno module produces heads_of_the_test and it "
                             "is no standard grid of the set-up nor an interpolated variable,"));
    EXPECT_FALSE(test::Logged("melt_of_the_test not found"));
  }
}

// A family read as its numbered grids (the transpiration of each land-use
// layer, read as standard grids with the module off) is held when the
// registry holds every number the reader takes; the entry names the first
// one missing.
TEST_F(ContractCheck, NumberedReadsAreHeldByEveryNumberedGrid) {
  constexpr GridEntry kLayered{"layered_of_the_test", "mm", Location::Cell, "evapotranspiration"};
  Grid layers[2] = {Grid(1, 2, 2, 2, *log_), Grid(1, 2, 2, 2, *log_)};
  for (int k = 0; k < 2; ++k)
    registry_.AddGrid(registry_.FirstFreeIndex(), "layered.asc", &layers[k], nullptr, 1,
                      catalogue::NumberedName(kLayered, k), 0, 1, 2, 2, 2, *log_);
  ModuleContract held(&contract_, "soil");
  held.Declares(kLayered, NumberedGrids{0, 1});
  ASSERT_EQ(test::RunCapturingConsole([&] { contract_.Check(registry_, *log_); }).code, -1);
  ModuleContract more(&contract_, "interception");
  more.Declares(kLayered, NumberedGrids{0, 2});
  ASSERT_EQ(CheckCode(), GridRegistry::NotFoundExitCode);
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged("DEBUG: data contract: layered_of_the_test (mm, per cell) produced "
                             "by the set-up, read by soil, interception"));
    EXPECT_TRUE(test::Logged("FATAL: \n---------------- !!! ERROR !!!  --------------------------\n"
                             "layered_of_the_test2 not found in memory,\nThese data are needed "
                             "within interception \nno module produces layered_of_the_test2 and "
                             "it is no standard grid of the set-up nor an interpolated variable,"));
  }
}

TEST_F(ContractCheck, DebugLevelListsProducersAndReaders) {
  contract_.Writes("snow", kMelt);
  contract_.Reads("soil", kMelt, Neighbours::Yes);
  contract_.Reads("routing", kMelt, Neighbours::No, Need::Optional);
  contract_.Reads("soil", kStandard);
  contract_.Reads("routing", kHeads, Neighbours::No, Need::Optional);
  ASSERT_EQ(CheckCode(), -1);
  if (test::Rank() != 0)
    return;
  const std::string listed[] = {
      "DEBUG: data contract: melt_of_the_test (mm, per cell) produced by snow, read by soil "
      "(with neighbours), routing (if present)",
      "DEBUG: data contract: standard_of_the_test (m, per cell) produced by the set-up, read by "
      "soil",
      "DEBUG: data contract: heads_of_the_test (m, per layer) produced by nothing, read by "
      "routing (if present)",
  };
  for (const std::string &line : listed)
    EXPECT_TRUE(test::Logged(line)) << line;
}

class ContractCheckAtInfo : public ContractCheck {
protected:
  ContractCheckAtInfo() { threshold_ = 3; }
};

TEST_F(ContractCheckAtInfo, ListsNothingBelowDebugLevel) {
  contract_.Writes("snow", kMelt);
  contract_.Reads("soil", kMelt);
  ASSERT_EQ(CheckCode(), -1);
  if (test::Rank() == 0) {
    EXPECT_FALSE(test::Logged("data contract:"));
  }
}

TEST(ContractDeclarations, AModuleBuiltWithoutAContractDeclaresNothing) {
  ModuleContract alone(nullptr, "snow");
  alone.Declares(kMelt); // nothing to declare to: no failure
  DataContract contract;
  ModuleContract soil(&contract, "soil");
  soil.Declares(kStandard);
  soil.Declares(kMelt, Neighbours::Yes);
  soil.Declares(kHeads, DataContract::Neighbours::No, DataContract::Need::Optional);
  soil.DeclaresWrite(kHeads);
  ASSERT_EQ(contract.DeclaredReads().size(), 3u);
  EXPECT_EQ(contract.DeclaredReads()[1].Module, "soil");
  EXPECT_EQ(contract.DeclaredReads()[1].Halo, Neighbours::Yes);
  EXPECT_EQ(contract.DeclaredReads()[2].Needed, Need::Optional);
  EXPECT_TRUE(contract.ReadWithNeighbours(kMelt));
  EXPECT_FALSE(contract.ReadWithNeighbours(kStandard));
  ASSERT_EQ(contract.DeclaredWrites().size(), 1u);
  EXPECT_EQ(contract.DeclaredWrites()[0].Entry.Name, kHeads.Name);
}

// Two modules that both produce one grid would overwrite each other's values
// in an order nobody chose: the check refuses them, naming both. A rewrite in
// place (a correction of what another produced) is no second producer.
TEST_F(ContractCheck, AGridWithTwoProducersIsRefusedARewriteIsNot) {
  contract_.Writes("snow", kMelt);
  contract_.Writes("glacier", kMelt, DataContract::Kind::Rewrites);
  contract_.Reads("soil", kMelt);
  ASSERT_EQ(test::RunCapturingConsole([&] { contract_.Check(registry_, *log_); }).code, -1);
  contract_.Writes("interception", kMelt);
  ASSERT_EQ(CheckCode(), GridRegistry::NotFoundExitCode);
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged("melt_of_the_test is produced by more than one module: snow, "
                             "interception\nonly one module may write a shared grid"));
  }
}

// A second declaration of the same read by the same module widens the first
// instead of listing the module twice; of a numbered family, an optional
// member beside required ones stays optional (the evapotranspiration's
// "landuse0" beside its layers 1..n), or the check would require it.
TEST(ContractDeclarations, ARepeatedReadWidensTheFirst) {
  DataContract contract;
  contract.Reads("soil", kStandard, Neighbours::No, Need::Optional);
  contract.Reads("soil", kStandard, Neighbours::Yes, Need::Required);
  contract.Reads("soil", kMelt, Neighbours::No, Need::Required, NumberedGrids{1, 1});
  contract.Reads("soil", kMelt, Neighbours::Yes, Need::Required, NumberedGrids{3, 3});
  contract.Reads("soil", kMelt, Neighbours::No, Need::Optional, NumberedGrids{0, 0});
  contract.Reads("soil", kMelt, Neighbours::No, Need::Required); // the family's own name
  ASSERT_EQ(contract.DeclaredReads().size(), 4u);
  const DataContract::Read &standard = contract.DeclaredReads()[0];
  EXPECT_EQ(standard.Halo, Neighbours::Yes);
  EXPECT_EQ(standard.Needed, Need::Required);
  const DataContract::Read &layers = contract.DeclaredReads()[1];
  EXPECT_EQ(layers.Halo, Neighbours::Yes);
  EXPECT_EQ(layers.Needed, Need::Required);
  EXPECT_EQ(layers.Numbered.First, 1);
  EXPECT_EQ(layers.Numbered.Last, 3);
  const DataContract::Read &optional = contract.DeclaredReads()[2];
  EXPECT_EQ(optional.Needed, Need::Optional);
  EXPECT_EQ(optional.Numbered.First, 0);
  EXPECT_EQ(optional.Numbered.Last, 0);
  EXPECT_LT(contract.DeclaredReads()[3].Numbered.Last, contract.DeclaredReads()[3].Numbered.First);
}

// A module's grid is registered through its contract, which declares the
// write: a catalogue entry (or member of a numbered family) in the registry
// that no module declares written is refused, unless the catalogue names the
// set-up or the meteorology as its producer, or the set-up registered it
// (read in from the grid list in place of the module that is off).
struct RegisteredCase {
  const char *what;
  std::string identifier;
  const char *registeredBy;
  bool declared;
  int code;
};

TEST_F(ContractCheck, ARegisteredGridOfAModuleNeedsItsDeclaredWrite) {
  const RegisteredCase cases[] = {
      {"undeclared family member", catalogue::NumberedName(catalogue::kThroughfall, 0),
       "interception_model", false, GridRegistry::NotFoundExitCode},
      {"undeclared entry", std::string(catalogue::kSnowOutflow.Name), "snow_model", false,
       GridRegistry::NotFoundExitCode},
      {"declared", catalogue::NumberedName(catalogue::kThroughfall, 0), "interception_model", true,
       -1},
      {"the set-up's producer", std::string(catalogue::kSlopeAngle.Name), "interception_model",
       false, -1},
      {"the meteorology's producer", std::string(catalogue::kPrecipitation.Name), "temperature",
       false, -1},
      {"registered by the set-up", std::string(catalogue::kSnowOutflow.Name), "defaults", false,
       -1},
      {"a name the catalogue does not know", "concflux_tracer_1_snow_model", "snow_model", false,
       -1},
  };
  for (const RegisteredCase &c : cases) {
    GridRegistry registry;
    Grid grid(1, 2, 2, 2, *log_);
    registry.AddGrid(1, "", &grid, nullptr, 1, c.identifier, 0, 1, 2, 2, 2, *log_);
    registry[1].RegisteredBy = c.registeredBy;
    DataContract contract;
    if (c.declared)
      contract.Writes(c.registeredBy, catalogue::kThroughfall);
    EXPECT_EQ(test::RunCapturingConsole([&] { contract.Check(registry, *log_); }).code, c.code)
        << c.what;
  }
  log_.reset();
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged(
        "throughfall0 is registered by interception_model, but no module declares it written "
        "(the catalogue names interception_model as the producer of throughfall);\nregister it "
        "through the module's contract (Declare().Registers), which declares the write"));
  }
}

// The catalogue names the module that produces each shared grid: a write by
// another module is refused, naming the grid, both modules and the fix.
TEST_F(ContractCheck, AWriterThatIsNotTheCataloguesProducerIsRefused) {
  const struct {
    const char *module;
    const GridEntry *entry;
    int code;
  } cases[] = {
      {"interception_model", &catalogue::kThroughfall, -1},
      {"snow_model", &catalogue::kSnowOutflow, -1},
      {"unsatzon_model", &catalogue::kSoilThawDepth, -1},
      {"radiation_correction", &catalogue::kShadow, -1},
      {"SurfaceRoutingModel", &catalogue::kPlanCurvature, -1},
      {"precipitation", &catalogue::kPrecipitation, -1},         // an interpolator, by its own name
      {"RegionalSuperposition", &catalogue::kPrecipitation, -1}, // an entity of the variable
      {"defaults", &catalogue::kSlopeAngle, -1},                 // the set-up object
      {"interception_model", &catalogue::kSlopeAngle, GridRegistry::NotFoundExitCode},
      {"interception_model", &catalogue::kPrecipitation, GridRegistry::NotFoundExitCode},
      {"snow_model", &catalogue::kThroughfall, GridRegistry::NotFoundExitCode},
      {"temperature", &catalogue::kPrecipitation, GridRegistry::NotFoundExitCode},
  };
  for (const auto &c : cases) {
    DataContract contract;
    contract.Writes(c.module, *c.entry);
    EXPECT_EQ(test::RunCapturingConsole([&] { contract.Check(registry_, *log_); }).code, c.code)
        << c.module << " writing " << c.entry->Name;
  }
  // A rewrite produces nothing: the precipitation correction changes what the
  // interpolator produced.
  DataContract rewrite;
  rewrite.Writes("precipitation_correction", catalogue::kPrecipitation,
                 DataContract::Kind::Rewrites);
  EXPECT_EQ(test::RunCapturingConsole([&] { rewrite.Check(registry_, *log_); }).code, -1);
  log_.reset();
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged("throughfall is written by snow_model, but the catalogue names "
                             "interception_model as its producer;\nlet interception_model "
                             "write it, or "
                             "correct the producer of throughfall in the catalogue"));
  }
}

// A new module names itself as the producer of its catalogue entries: its
// write passes the check with no other table to fill in, and another
// module's write of the entry is refused.
TEST_F(ContractCheck, ANewModuleIsTheProducerOfTheEntriesThatNameIt) {
  constexpr GridEntry kOwn{"own_of_the_test", "mm", Location::Cell, "new_module_of_the_test"};
  DataContract written;
  written.Writes("new_module_of_the_test", kOwn);
  written.Reads("snow_model", kOwn);
  EXPECT_EQ(test::RunCapturingConsole([&] { written.Check(registry_, *log_); }).code, -1);
  DataContract other;
  other.Writes("snow_model", kOwn);
  EXPECT_EQ(test::RunCapturingConsole([&] { other.Check(registry_, *log_); }).code,
            GridRegistry::NotFoundExitCode);
}

// The DEBUG listing names the module that registered a grid as its producer,
// the set-up only for what the registry holds without a module's write.
TEST_F(ContractCheck, DebugListingNamesTheModuleThatRegistersAGrid) {
  modelobject interception(*log_, "interception_model", "none.ctl");
  interception.Registry = &registry_;
  interception.Contract = &contract_;
  Grid throughfall(1, 2, 2, 2, *log_);
  interception.Declare().Registers(
      catalogue::kThroughfall, 0,
      GridRegistration{.Data = &throughfall, .FirstRow = 1, .LastRow = 2});
  contract_.Reads("unsatzon_model", catalogue::kThroughfall, Neighbours::No, Need::Required,
                  NumberedGrids{0, 0});
  contract_.Reads("unsatzon_model", kStandard);
  ASSERT_EQ(test::RunCapturingConsole([&] { contract_.Check(registry_, *log_); }).code, -1);
  interception.RegisteredEntries.ReleaseAll();
  log_.reset();
  if (test::Rank() != 0)
    return;
  EXPECT_TRUE(test::Logged("DEBUG: data contract: throughfall (mm, per cell) produced by "
                           "interception_model, read by unsatzon_model"));
  EXPECT_TRUE(test::Logged("DEBUG: data contract: standard_of_the_test (m, per cell) produced by "
                           "the set-up, read by unsatzon_model"));
}

} // namespace
} // namespace tavro
