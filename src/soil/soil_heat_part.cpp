// The soil-water module's heat part: the completed soil table, the heat
// model's constants and the saturated conductivities.
#include "soil/soil_heat_part.h"

#include "tables/soil_class.h"

#include <algorithm>

namespace tavro {

// Copies table into soilTable_, which the part owns; a later call replaces that copy, so the
// reference returned by an earlier call is no longer valid. In each record 1..Count(), every
// negative dry heat capacity, density, dry conductivity and minimum frozen conductivity becomes
// the section's default, and the freezing curves are built.
const OneBasedArray<soil_class> &
SoilHeatPart::CompleteSoilTable(const HeatTransferConfiguration &h,
                                const OneBasedArray<soil_class> &table) {
  soilTable_ = std::make_unique<OneBasedArray<soil_class>>(table);
  auto replaceNegative = [](double &value, double by) {
    if (value < 0.0)
      value = by;
  };
  for (std::size_t i = 1; i <= soilTable_->Count(); ++i) {
    soil_class &soil = (*soilTable_)[i];
    // Only layers that have an entry in all three vectors are filled; entries beyond the shortest
    // vector keep their values, negative or not.
    const auto layers = std::min(
        {soil.DryHeatCapacity.size(), soil.DryDensity.size(), soil.DryThermalConduct.size()});
    for (std::size_t j = 0; j < layers; ++j) {
      replaceNegative(soil.DryHeatCapacity[j], h.dTModCDrySoil);
      replaceNegative(soil.DryDensity[j], h.dTModRhoDrySoil);
      replaceNegative(soil.DryThermalConduct[j], h.dTModLamDrySoil);
    }
    replaceNegative(soil.KMinFrozenSoil, h.dTModKmin);
    // Builds LayerCount + 1 curves (indices 0..LayerCount), so a soil with 3 layers gets 4; a soil
    // with no layers gets none.
    if (soil.LayerCount >= 1)
      for (int j = 0; j <= soil.LayerCount; ++j)
        soil.MakeFreezingCurve(j, h.dTModFactor);
  }
  return *soilTable_;
}

// Copies the constants into settings_ and sizes conductivity_ so that it can be indexed by soil
// record. Element 0 and soils without layers stay default-constructed. The vector always holds at
// least one element afterwards, so Prepared() is true even for an empty table.
void SoilHeatPart::Prepare(const HeatTransferConfiguration &h, bool fluxLowerBoundary,
                           const OneBasedArray<soil_class> &table) {
  settings_.method = h.HeatTransferMethod;
  settings_.lamWater = h.dTModLamWat;
  settings_.lamIce = h.dTModLamIce;
  settings_.latentHeat = h.dTModLatHeat;
  settings_.rhoWater = h.dTModRhoWater;
  settings_.cWater = h.dTModCWater;
  settings_.cIce0 = h.dTModCIce0;
  settings_.cIce20 = h.dTModCIce20;
  settings_.shortestStep = h.dTModShortestStep;
  settings_.longestStep = h.dTModLongestStep;
  settings_.seForStat = h.dTModSEForStat;
  settings_.fluxLowerBoundary = fluxLowerBoundary;
  conductivity_.resize(table.Count() + 1);
  for (std::size_t i = 1; i <= table.Count(); ++i) {
    const soil_class &soil = table[i];
    if (soil.LayerCount >= 1)
      conductivity_[i] = MakeSaturatedHeatConductivity(soil.theta_sat, soil.DryThermalConduct,
                                                       soil.LayerCount, h.dTModLamWat);
  }
}

} // namespace tavro
