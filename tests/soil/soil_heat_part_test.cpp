// The soil-water module's heat part: the soil table it completes for the
// heat model (missing properties from the section, given ones kept, the
// run's table untouched) and the constants it hands to the heat kernels.
#include "soil/soil_heat_part.h"

#include "kernel/diagnostics_log.h"
#include "support/soil_water_inputs.h"
#include "support/test_support.h"
#include "tables/soil_class.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Values unlike the section's defaults, so that a default taken from
// elsewhere shows.
HeatTransferConfiguration Section() {
  HeatTransferConfiguration h;
  h.HeatTransferActive = 1;
  h.HeatTransferMethod = 12;
  h.dTModCDrySoil = 910.0;
  h.dTModRhoDrySoil = 1450.0;
  h.dTModLamDrySoil = 0.61;
  h.dTModKmin = 3e-9;
  h.dTModLamWat = 0.57;
  h.dTModLamIce = 2.2;
  h.dTModLatHeat = 333000.0;
  h.dTModCIce0 = 2100.0;
  h.dTModShortestStep = 30.0;
  h.dTModLongestStep = 900.0;
  return h;
}

TEST(SoilHeatPart, CompletesACopyOfTheSoilTable) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  SoilTable table = test::LoamAndSandyLoam(log, 4);
  // Sandy loam gives its own dry heat capacity in its first layer.
  ASSERT_FALSE(table[2].DryHeatCapacity.empty());
  table[2].DryHeatCapacity[0] = 777.0;
  const HeatTransferConfiguration h = Section();
  SoilHeatPart part;
  const OneBasedArray<soil_class> &completed = part.CompleteSoilTable(h, table);

  ASSERT_EQ(completed.Count(), table.Count());
  for (std::size_t i = 1; i <= completed.Count(); ++i) {
    const soil_class &soil = completed[i];
    for (std::size_t j = 0; j < soil.DryHeatCapacity.size(); ++j) {
      const bool given = i == 2 && j == 0;
      EXPECT_EQ(soil.DryHeatCapacity[j], given ? 777.0 : h.dTModCDrySoil) << i << " " << j;
      EXPECT_EQ(soil.DryDensity[j], h.dTModRhoDrySoil) << i << " " << j;
      EXPECT_EQ(soil.DryThermalConduct[j], h.dTModLamDrySoil) << i << " " << j;
    }
    EXPECT_EQ(soil.KMinFrozenSoil, h.dTModKmin);
    // The run's table stays as it was read.
    EXPECT_LT(table[i].KMinFrozenSoil, 0.0);
    EXPECT_LT(table[i].DryDensity[0], 0.0);
  }
}

TEST(SoilHeatPart, HandsTheSectionsConstantsToTheKernels) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  const SoilTable table = test::LoamAndSandyLoam(log, 4);
  const HeatTransferConfiguration h = Section();
  SoilHeatPart part;
  EXPECT_FALSE(part.Prepared());
  part.Prepare(h, true, part.CompleteSoilTable(h, table));

  ASSERT_TRUE(part.Prepared());
  const ColumnHeatSettings &s = part.Settings();
  EXPECT_EQ(s.method, 12);
  EXPECT_EQ(s.lamWater, h.dTModLamWat);
  EXPECT_EQ(s.lamIce, h.dTModLamIce);
  EXPECT_EQ(s.latentHeat, h.dTModLatHeat);
  EXPECT_EQ(s.cIce0, h.dTModCIce0);
  EXPECT_EQ(s.shortestStep, h.dTModShortestStep);
  EXPECT_EQ(s.longestStep, h.dTModLongestStep);
  EXPECT_TRUE(s.fluxLowerBoundary);
  // Every soil type with layers has its saturated conductivities, the
  // completed dry conductivity among them.
  for (std::size_t i = 1; i <= table.Count(); ++i) {
    const SaturatedHeatConductivity &k = part.Conductivity(i);
    ASSERT_GE(k.dry.size(), 2u) << i;
    EXPECT_EQ(k.dry.size(), k.water.size());
  }
  EXPECT_FALSE(part.StartProfileSet());
  part.MarkStartProfileSet();
  EXPECT_TRUE(part.StartProfileSet());
}

} // namespace
} // namespace tavro
