// A module's one door for the grids it produces: Registers takes the first
// free registry entry, registers through the owning module (so that its
// immediate output runs), keeps the entry for the owner's release and
// declares the write; a full registry and a contract without its module end
// the run with 12.
#include "module/catalogue/module_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "kernel/registry_entries.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/modelobject.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavro {
namespace {

class ModuleRegisters : public testing::Test {
protected:
  void SetUp() override {
    log_ = std::make_unique<DiagnosticsLog>("Tavro_Diag.xml", 3, test::ThisProcess());
    owner_ = std::make_unique<modelobject>(*log_, "interception_model", "none.ctl");
    owner_->Registry = &registry_;
    owner_->Contract = &contract_;
    owner_->NCols = 2;
    owner_->NRows = 2;
    for (Grid &grid : grids_)
      grid = Grid(1, 2, 2, 2, *log_);
    // A hole at 2: the first free entry is taken, not the one after the last.
    Fill(1, "taken_first");
    Fill(3, "taken_third");
  }
  void TearDown() override { CloseLog(); }
  // The owner goes first: its release logs.
  void CloseLog() {
    owner_.reset();
    log_.reset();
  }
  void Fill(int index, const std::string &name) {
    registry_.AddGrid(index, "", &held_, nullptr, 1, name, 0, 1, 2, 2, 2, *log_);
  }
  GridRegistration Of(Grid &grid, int writecode = 0) {
    return GridRegistration{.Data = &grid, .Writecode = writecode, .FirstRow = 1, .LastRow = 2};
  }
  const DataContract::Write *WriteOf(std::string_view name) const {
    for (const DataContract::Write &write : contract_.DeclaredWrites())
      if (write.Entry.Name == name)
        return &write;
    return nullptr;
  }

  std::unique_ptr<DiagnosticsLog> log_;
  GridRegistry registry_;
  DataContract contract_;
  std::unique_ptr<modelobject> owner_;
  Grid held_;
  Grid grids_[4];
};

TEST_F(ModuleRegisters, TakesTheFirstFreeEntryAndDeclaresTheWrite) {
  ModuleContract contract = owner_->Declare();
  const int index = contract.Registers(
      catalogue::kInterceptionStorage,
      GridRegistration{.FileName = "storage.asc", .Data = &grids_[0], .FirstRow = 1, .LastRow = 2});
  EXPECT_EQ(index, 2);
  const GridEntry &entry = registry_[2];
  EXPECT_EQ(entry.Identifier, catalogue::kInterceptionStorage.Name);
  EXPECT_EQ(entry.FileName, "storage.asc");
  EXPECT_EQ(entry.Data, &grids_[0]);
  EXPECT_EQ(entry.RegisteredBy, "interception_model");
  EXPECT_TRUE(owner_->RegisteredEntries.Holds(2));
  const DataContract::Write *write = WriteOf(catalogue::kInterceptionStorage.Name);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->Module, "interception_model");
  EXPECT_EQ(write->How, DataContract::Kind::Produces);
  // The next one passes over the taken entries; an empty file name is the identifier.
  EXPECT_EQ(contract.Registers(catalogue::kInterceptionEvaporation, Of(grids_[1])), 4);
  EXPECT_EQ(registry_[4].FileName, catalogue::kInterceptionEvaporation.Name);
}

// "throughfall0" is a member of the family "throughfall": the write is the
// family's, so that a read of any member finds its producer.
TEST_F(ModuleRegisters, AFamilyMemberDeclaresTheFamily) {
  owner_->Declare().Registers(catalogue::kThroughfall, 0, Of(grids_[0]));
  owner_->Declare().Registers(catalogue::kThroughfall, 1, Of(grids_[1]));
  EXPECT_EQ(registry_[2].Identifier, "throughfall0");
  EXPECT_EQ(registry_[4].Identifier, "throughfall1");
  ASSERT_EQ(contract_.DeclaredWrites().size(), 1u);
  EXPECT_EQ(contract_.DeclaredWrites()[0].Entry.Name, catalogue::kThroughfall.Name);
  contract_.Reads("soil", catalogue::kThroughfall, DataContract::Neighbours::No,
                  DataContract::Need::Required, NumberedGrids{0, 1});
  EXPECT_EQ(test::ExitCodeOf([&] { contract_.Check(registry_, *log_); }), -1);
}

// A name known at run time is interned: a read of that name finds the
// registering module as its producer; a catalogue name given at run time is
// its entry. A second producer of the name is refused by the check.
TEST_F(ModuleRegisters, ARunTimeNameIsTheProducerOfTheName) {
  {
    modelobject interpolator(*log_, "temperature_of_the_control_file", "none.ctl");
    interpolator.Registry = &registry_;
    interpolator.Contract = &contract_;
    std::string name = "temperature_of_the_control_file";
    interpolator.Declare().Registers(name, Of(grids_[0]));
    name.assign("overwritten"); // the contract keeps its own copy of the name
    modelobject precipitation(*log_, std::string(catalogue::kPrecipitation.Name), "none.ctl");
    precipitation.Registry = &registry_;
    precipitation.Contract = &contract_;
    precipitation.Declare().Registers(std::string(catalogue::kPrecipitation.Name), Of(grids_[1]));
    ModuleContract(&contract_, "soil", &registry_, log_.get())
        .Reads("temperature_of_the_control_file");
    ASSERT_EQ(contract_.DeclaredWrites().size(), 2u);
    const DataContract::Write &named = contract_.DeclaredWrites()[0];
    EXPECT_EQ(named.Entry.Name, "temperature_of_the_control_file");
    EXPECT_EQ(named.Entry.Unit, "");
    EXPECT_EQ(named.How, DataContract::Kind::Produces);
    EXPECT_EQ(contract_.DeclaredWrites()[1].Entry.Unit, catalogue::kPrecipitation.Unit);
    EXPECT_EQ(test::ExitCodeOf([&] { contract_.Check(registry_, *log_); }), -1);

    modelobject superposition(*log_, "RegionalSuperposition", "none.ctl");
    superposition.Registry = &registry_;
    superposition.Contract = &contract_;
    superposition.Declare().Registers("temperature_of_the_control_file", Of(grids_[2]));
    EXPECT_EQ(test::RunCapturingConsole([&] { contract_.Check(registry_, *log_); }).code,
              GridRegistry::NotFoundExitCode);
  }
  CloseLog();
  if (test::Rank() == 0) {
    EXPECT_TRUE(test::Logged("temperature_of_the_control_file is produced by more than one "
                             "module: temperature_of_the_control_file, RegionalSuperposition"));
  }
}

// The owner's release frees the entries it registered, and only those; a
// list of its own (the groundwater's tracers) is released apart.
TEST_F(ModuleRegisters, TheOwnersReleaseFreesItsEntries) {
  ModuleContract contract = owner_->Declare();
  RegistryEntries tracers;
  const int own = contract.Registers(catalogue::kInterceptionStorage, Of(grids_[0]));
  GridRegistration apart = Of(grids_[1]);
  apart.ReleasedWith = &tracers;
  const int tracer = contract.Registers("concstor_tracer_1_interception_model", apart);
  EXPECT_FALSE(owner_->RegisteredEntries.Holds(tracer));
  owner_->RegisteredEntries.ReleaseAll();
  EXPECT_TRUE(registry_[own].IsFree());
  EXPECT_FALSE(registry_[tracer].IsFree());
  EXPECT_FALSE(registry_[1].IsFree());
  tracers.ReleaseAll();
  EXPECT_TRUE(registry_[tracer].IsFree());
  // What remains registered goes with the owner.
  contract.Registers(catalogue::kThroughfall, 0, Of(grids_[2]));
  owner_.reset();
  EXPECT_TRUE(registry_[2].IsFree());
}

// The registration runs AddGrid's immediate output (units digit 8) through
// the owner, as a direct registration did.
TEST_F(ModuleRegisters, TheImmediateOutputRunsThroughTheOwner) {
  std::vector<int> written;
  registry_.ImmediateOutput = [&](modelobject &caller, int index) {
    EXPECT_EQ(&caller, owner_.get());
    written.push_back(index);
  };
  owner_->Declare().Registers(catalogue::kInterceptionStorage, Of(grids_[0], 8));
  owner_->Declare().Registers(catalogue::kThroughfall, 0, Of(grids_[1], 0));
  EXPECT_EQ(written, std::vector<int>{2});
}

struct RefusedCase {
  const char *what;
  int code;
  const char *logged;
};

// A full registry ends the run with 12, naming the module and the grid; so
// does a registration or a publish through a contract that knows no module
// (one built by hand, not taken from the module), which could not be released and,
// without a decomposition, would publish nothing.
TEST_F(ModuleRegisters, AFullRegistryOrAContractWithoutItsModuleIsFatal) {
  for (int index = 1; index <= GridRegistry::LastIndex; ++index)
    if (registry_[index].IsFree())
      Fill(index, "filler");
  ModuleContract handmade(&contract_, "snow_model", &registry_, log_.get());
  const int full = test::ExitCodeOf(
      [&] { owner_->Declare().Registers(catalogue::kInterceptionStorage, Of(grids_[0])); });
  const int registered =
      test::ExitCodeOf([&] { handmade.Registers(catalogue::kInterceptionStorage, Of(grids_[0])); });
  const int published =
      test::ExitCodeOf([&] { handmade.Publishes(catalogue::kSnowOutflow, grids_[1]); });
  EXPECT_EQ(WriteOf(catalogue::kInterceptionStorage.Name), nullptr);
  CloseLog();
  const RefusedCase cases[] = {
      {"full", full,
       "FATAL: no free grid left. Please contact the author to set the number of available grids "
       "to a larger value 1000 (interception_model registers interception_storage; switch off an "
       "output or a module the run does not need)"},
      {"registered by hand", registered,
       "FATAL: snow_model registers interception_storage through a contract that knows "
       "no module; take the contract from the module's Declare()"},
      {"published by hand", published,
       "FATAL: snow_model publishes a grid through a contract that knows no module"},
  };
  for (const RefusedCase &c : cases) {
    EXPECT_EQ(c.code, GridRegistry::RegistryExitCode) << c.what;
    if (test::Rank() == 0) {
      EXPECT_TRUE(test::Logged(c.logged)) << c.what;
    }
  }
}

} // namespace
} // namespace tavro
