// The catalogue names each shared grid's producer by the module's own name,
// the one the module is built with, so that the contract's check needs no
// table of its own: a misspelt producer fails here, not in a run. The
// modules' names come from the rows of the module table (each row's class's
// FixedName), so a new module needs nothing here.
#include "module/catalogue/grid_catalogue.h"
#include "module_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace tavro {
namespace {

TEST(CatalogueProducers, EveryEntryNamesAModuleByItsOwnName) {
  std::set<std::string_view> producers{catalogue::kSetUp, catalogue::kMeteo};
  for (const ModuleEntry &row : ModuleTable())
    if (!row.Name.empty())
      producers.insert(row.Name);
  std::set<std::string_view> named;
  for (const catalogue::GridEntry *entry : catalogue::kAllEntries) {
    EXPECT_TRUE(producers.contains(entry->Producer)) << entry->Name << ": " << entry->Producer;
    named.insert(entry->Producer);
  }
  // The set-up's and the meteorology's names are the catalogue's own: each
  // names the producer of some entry, and the modules of the rows name the
  // rest (the snow's, the soil water's, ...).
  EXPECT_TRUE(named.contains(catalogue::kSetUp));
  EXPECT_TRUE(named.contains(catalogue::kMeteo));
  EXPECT_TRUE(named.contains(RowOf(ModuleId::Snow).Name));
  EXPECT_TRUE(named.contains(RowOf(ModuleId::SoilWater).Name));
}

} // namespace
} // namespace tavro
