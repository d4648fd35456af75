// A module's reads through its contract: each read returns the registry's
// grid and stands in the contract as declared, so that the check and the
// demand for grids see exactly what the module uses.
#include "module/catalogue/module_contract.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tavro {
namespace {

using Slot = tavro::GridEntry;
using Neighbours = DataContract::Neighbours;
using Need = DataContract::Need;

class ModuleReads : public testing::Test {
protected:
  void SetUp() override {
    log_ = std::make_unique<DiagnosticsLog>("Tavro_Diag.xml", 3, test::ThisProcess());
    for (Grid &grid : grids_)
      grid = Grid(1, 2, 2, 2, *log_);
    Register(0, std::string(catalogue::kPrecipitation.Name));
    Register(1, catalogue::NumberedName(catalogue::kThroughfall, 0));
    Register(2, "temperature_of_the_control_file");
  }
  void Register(int grid, const std::string &name) {
    registry_.AddGrid(registry_.FirstFreeIndex(), name + ".asc", &grids_[grid], nullptr, 1, name, 0,
                      1, 2, 2, 2, *log_);
  }
  // The read of the contract's module and entry name, or none.
  const DataContract::Read *ReadOf(std::string_view name) const {
    for (const DataContract::Read &read : contract_.DeclaredReads())
      if (read.Entry.Name == name)
        return &read;
    return nullptr;
  }

  std::unique_ptr<DiagnosticsLog> log_;
  Grid grids_[3];
  GridRegistry registry_;
  DataContract contract_;
  ModuleContract Soil() { return ModuleContract(&contract_, "soil", &registry_, log_.get()); }
};

TEST_F(ModuleReads, EachReadReturnsTheRegisteredGridAndIsDeclared) {
  ModuleContract soil = Soil();
  EXPECT_EQ(&soil.Reads(catalogue::kPrecipitation), &grids_[0]);
  EXPECT_EQ(&soil.Reads(catalogue::kThroughfall, 0, Neighbours::Yes), &grids_[1]);
  EXPECT_EQ(&soil.Reads("temperature_of_the_control_file"), &grids_[2]);
  EXPECT_EQ(soil.ReadsIfPresent(catalogue::kSnowOutflow), nullptr);

  const DataContract::Read *precipitation = ReadOf(catalogue::kPrecipitation.Name);
  ASSERT_NE(precipitation, nullptr);
  EXPECT_EQ(precipitation->Module, "soil");
  EXPECT_EQ(precipitation->Needed, Need::Required);
  const DataContract::Read *throughfall = ReadOf(catalogue::kThroughfall.Name);
  ASSERT_NE(throughfall, nullptr);
  EXPECT_EQ(throughfall->Halo, Neighbours::Yes);
  EXPECT_EQ(throughfall->Numbered.First, 0);
  EXPECT_EQ(throughfall->Numbered.Last, 0);
  // A name known only at run time is kept by the contract itself.
  ASSERT_NE(ReadOf("temperature_of_the_control_file"), nullptr);
  ASSERT_NE(ReadOf(catalogue::kSnowOutflow.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kSnowOutflow.Name)->Needed, Need::Optional);
}

// The water input: the first candidate present is read, and only it is
// declared, as a member of its family when it is one.
TEST_F(ModuleReads, TheFirstPresentCandidateAloneIsDeclared) {
  ModuleContract soil = Soil();
  const std::string throughfall = catalogue::NumberedName(catalogue::kThroughfall, 0);
  Slot &input = soil.ReadsFirstRegistrySlotOf(
      {catalogue::kSnowOutflow.Name, throughfall, catalogue::kPrecipitation.Name});
  EXPECT_EQ(input.Data, &grids_[1]);
  EXPECT_EQ(input.Identifier, throughfall);
  EXPECT_EQ(ReadOf(catalogue::kSnowOutflow.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kPrecipitation.Name), nullptr);
  ASSERT_NE(ReadOf(catalogue::kThroughfall.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kThroughfall.Name)->Numbered.Last, 0);
}

// A module that owns a grid unless another registered one under its name
// declares the read only when it takes the other's: its own grid, registered
// under the name afterwards, is then no one's read.
TEST_F(ModuleReads, AReadInsteadOfAnOwnGridIsDeclaredOnlyWhenTaken) {
  ModuleContract routing = Soil();
  const auto fallback = ModuleContract::Fallback::OwnGrid;
  EXPECT_EQ(routing.ReadsIfPresent(catalogue::kPlanCurvature.Name, Neighbours::No, fallback),
            nullptr);
  EXPECT_EQ(ReadOf(catalogue::kPlanCurvature.Name), nullptr);
  EXPECT_EQ(routing.ReadsIfPresent(catalogue::kPrecipitation.Name, Neighbours::Yes, fallback),
            &grids_[0]);
  const DataContract::Read *precipitation = ReadOf(catalogue::kPrecipitation.Name);
  ASSERT_NE(precipitation, nullptr);
  EXPECT_EQ(precipitation->Halo, Neighbours::Yes);
  EXPECT_EQ(precipitation->Needed, Need::Optional);
}

// The set-up's zone grid and elevation model are its registry entries 1 and
// 2, whatever they are named (here a precipitation and a throughfall), read
// in the required or the optional form and declared optional; a probe of presence declares
// nothing; a rewrite declared ahead is a read and a rewrite.
TEST_F(ModuleReads, TheSetUpsEntriesAProbeAndARewriteDeclaredAhead) {
  ModuleContract soil = Soil();
  EXPECT_EQ(&soil.Reads(catalogue::kZoneGrid, Neighbours::Yes), &grids_[0]);
  EXPECT_EQ(soil.ReadsIfPresent(catalogue::kElevationModel), &grids_[1]);
  ASSERT_NE(ReadOf(catalogue::kZoneGrid.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kZoneGrid.Name)->Halo, Neighbours::Yes);
  // Held in every run by their slot, not found by the check's search of a name.
  EXPECT_EQ(ReadOf(catalogue::kZoneGrid.Name)->Needed, Need::Optional);
  ASSERT_NE(ReadOf(catalogue::kElevationModel.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kElevationModel.Name)->Needed, Need::Optional);

  const Slot *probed = soil.ProbesRegistrySlot("temperature_of_the_control_file");
  ASSERT_NE(probed, nullptr);
  EXPECT_EQ(soil.RegistryIndexOf(*probed), 3);
  EXPECT_EQ(soil.ProbesRegistrySlot("nothing_of_the_test"), nullptr);
  EXPECT_EQ(ReadOf("temperature_of_the_control_file"), nullptr);

  soil.DeclaresRewrite(catalogue::kSnowOutflow);
  ASSERT_NE(ReadOf(catalogue::kSnowOutflow.Name), nullptr);
  EXPECT_EQ(ReadOf(catalogue::kSnowOutflow.Name)->Needed, Need::Required);
  ASSERT_EQ(contract_.DeclaredWrites().size(), 1u);
  EXPECT_EQ(contract_.DeclaredWrites()[0].How, DataContract::Kind::Rewrites);
}

// A required read of a grid nobody registered ends the run at once with the
// registry's entry (33), naming the reading module; a run without a registry
// ends with 12.
TEST_F(ModuleReads, AMissingRequiredReadEndsTheRunNamingTheModule) {
  const struct {
    const char *what;
    std::function<void()> read;
    int code;
    std::string logged;
  } cases[] = {
      {"one grid", [&] { Soil().Reads(catalogue::kSnowOutflow); }, GridRegistry::NotFoundExitCode,
       std::string(catalogue::kSnowOutflow.Name) +
           " not found in memory,\nThese data are needed within soil"},
      {"candidates",
       [&] {
         Soil().ReadsFirstRegistrySlotOf({catalogue::kSnowOutflow.Name, "nothing_of_the_test"});
       },
       GridRegistry::NotFoundExitCode, "nothing_of_the_test"},
      {"the set-up's elevation model, its entry empty",
       [&] {
         registry_.ReleaseGrid(2);
         Soil().Reads(catalogue::kElevationModel);
       },
       GridRegistry::NotFoundExitCode,
       "the elevation model (registry entry 2) is not in memory, but soil needs it"},
      {"no registry",
       [&] {
         ModuleContract(&contract_, "soil", nullptr, log_.get()).Reads(catalogue::kSnowOutflow);
       },
       GridRegistry::RegistryExitCode, "no grid registry linked to soil"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::RunCapturingConsole(c.read).code, c.code);
  }
  log_.reset();
  if (test::Rank() == 0) {
    for (const auto &c : cases)
      EXPECT_TRUE(test::Logged(c.logged)) << c.logged;
  }
}

// A rewrite reads what another produced and changes it in place: declared as
// a read and a rewrite, whether the grid or its registry slot is returned.
TEST_F(ModuleReads, ARewriteIsAReadAndANamedWrite) {
  for (const bool slot : {false, true}) {
    DataContract contract;
    ModuleContract correction(&contract, "precipitation_correction", &registry_, log_.get());
    const int index =
        slot
            ? correction.RegistryIndexOf(correction.RewritesRegistrySlot(catalogue::kPrecipitation))
            : correction.RegistryIndexOf(correction.Rewrites(catalogue::kPrecipitation));
    EXPECT_EQ(index, 1) << slot;
    ASSERT_EQ(contract.DeclaredReads().size(), 1u) << slot;
    EXPECT_EQ(contract.DeclaredReads()[0].Entry.Name, catalogue::kPrecipitation.Name) << slot;
    ASSERT_EQ(contract.DeclaredWrites().size(), 1u) << slot;
    EXPECT_EQ(contract.DeclaredWrites()[0].How, DataContract::Kind::Rewrites) << slot;
    EXPECT_EQ(contract.DeclaredWrites()[0].Entry.Name, catalogue::kPrecipitation.Name) << slot;
  }
}

// The index of an entry a read returned, also of one without grid data.
TEST_F(ModuleReads, TheIndexOfAReturnedEntry) {
  registry_.AddGrid(registry_.FirstFreeIndex(), "x.asc", nullptr, nullptr, 1, "named_only", 0, 1, 2,
                    2, 2, *log_);
  ModuleContract setup(nullptr, "set-up", &registry_, log_.get());
  const auto *named = setup.ReadsRegistrySlot("named_only", DataContract::Need::Optional);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(setup.RegistryIndexOf(*named), 4);
  EXPECT_EQ(setup.RegistryIndexOf(*setup.ReadsRegistrySlot("temperature_of_the_control_file",
                                                           DataContract::Need::Optional)),
            3);
}

} // namespace
} // namespace tavro
