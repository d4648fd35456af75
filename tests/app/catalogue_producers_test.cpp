// The catalogue names each shared grid's producer by the module's own name,
// the one the module is built with, so that the contract's check needs no
// table of its own: a misspelt producer fails here, not in a run.
#include "landsurface/evapotranspiration_model.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/surface_routing.h"
#include "module/catalogue/grid_catalogue.h"
#include "routing/routing_model.h"
#include "soil/unsatzon_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace tavro {
namespace {

TEST(CatalogueProducers, EveryEntryNamesAModuleByItsOwnName) {
  const std::set<std::string_view> producers{schneemodellklasse::FixedName,
                                             interzeptionsmodellklasse::FixedName,
                                             verdunstungsmodellklasse::FixedName,
                                             expokorrklasse::FixedName,
                                             siltingupclass::FixedName,
                                             unsatzonmodellklasse::FixedName,
                                             surfaceroutingclass::FixedName,
                                             gwflowclass::FixedName,
                                             abflussmodellklasse::FixedName,
                                             catalogue::kSetUp,
                                             catalogue::kMeteo};
  std::set<std::string_view> named;
  for (const catalogue::GridEntry *entry : catalogue::kAllEntries) {
    EXPECT_TRUE(producers.contains(entry->Producer)) << entry->Name << ": " << entry->Producer;
    named.insert(entry->Producer);
  }
  // Each of them produces something: the list above is no stale copy.
  EXPECT_EQ(named, producers);
}

} // namespace
} // namespace tavro
