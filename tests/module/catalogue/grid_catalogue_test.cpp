// The catalogue of shared grids: every entry is complete and names one grid
// of its own, and the names built at run time (numbered layers, per-tracer
// grids) take the form that control files and the other modules use.
#include "module/catalogue/grid_catalogue.h"

#include "module/catalogue/tracer_grid_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace tavro::catalogue {
namespace {

TEST(GridCatalogueTest, EveryEntryHasANameAUnitAndAProducer) {
  for (const GridEntry *entry : kAllEntries) {
    EXPECT_FALSE(entry->Name.empty());
    EXPECT_FALSE(entry->Unit.empty()) << entry->Name;
    EXPECT_FALSE(entry->Producer.empty()) << entry->Name;
    // A registry name is one word: control files read it up to a blank.
    EXPECT_EQ(entry->Name.find_first_of(" \t\n"), std::string_view::npos) << entry->Name;
  }
}

TEST(GridCatalogueTest, NoTwoEntriesShareAName) {
  std::map<std::string_view, int> uses;
  for (const GridEntry *entry : kAllEntries)
    ++uses[entry->Name];
  for (const auto &[name, count] : uses)
    EXPECT_EQ(count, 1) << name;
  // The names that stand for "no grid" are no entry's.
  EXPECT_EQ(uses.count(kNoGrid), 0U);
  EXPECT_EQ(uses.count(kNoTracerGrid), 0U);
}

TEST(GridCatalogueTest, NoEntryIsListedTwice) {
  std::map<const GridEntry *, int> listed;
  for (const GridEntry *entry : kAllEntries)
    EXPECT_EQ(++listed[entry], 1) << entry->Name;
}

TEST(GridCatalogueTest, NumberedNamesAppendTheNumber) {
  struct Case {
    const GridEntry *entry;
    int number;
    std::string_view expected;
  };
  const Case cases[] = {
      {&kLanduse, 1, "landuse1"},
      {&kThroughfall, 0, "throughfall0"},
      {&kConductivityX, 2, "gw_k_x_2"},
      {&kRootDepth, 12, "root_depth12"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NumberedName(*c.entry, c.number), c.expected);
}

TEST(GridCatalogueTest, TracerGridsCarryTracerAndModule) {
  EXPECT_EQ(TracerStorageName(3, kTracersOfSoil), "concstor_tracer_3_unsatzon_model");
  EXPECT_EQ(TracerFluxName(1, kTracersOfInput), "concflux_tracer_1_input");
  EXPECT_EQ(TracerFluxName(12, kTracersOfSiltingUp), "concflux_tracer_12_SiltingUpModel");
  EXPECT_EQ(TracerStorageName(2, kTracersOfUpperAquifer),
            "concstor_tracer_2_layer_1_groundwater_flow");
  EXPECT_EQ(TracerDirectRunoffName(4), "_CONC_QD_4_");
  EXPECT_EQ(TracerInterflowName(10), "_CONC_QI_10_");
}

} // namespace
} // namespace tavro::catalogue
