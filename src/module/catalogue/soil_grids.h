// The shared grids and stacks that the modules of the soil library (src/soil/)
// write, each entry naming the module that writes it as its producer.
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Soil water ------------------------------------------------------------------
inline constexpr GridEntry kDownwardFlux{"q_down", "mm", Location::Layer, "unsatzon_model"};
// The extended flux is one value per cell, while q_down above is a layer stack; EntryNamed returns
// this entry for "q_downext" by exact name, and "q_down" never claims it as a family member
// because "ext" is no digit suffix.
inline constexpr GridEntry kDownwardFluxExtended{"q_downext", "mm", Location::Cell,
                                                 "unsatzon_model"};
inline constexpr GridEntry kLowerBoundaryTemperature{"T_Lower_Boundary_Condition", "degC",
                                                     Location::Cell, "unsatzon_model"};
// The producer is "set-up", not the soil module, so IsCataloguesProducer accepts only an object
// for which IsSetUp holds ("defaults" or "set-up"); "unsatzon_model" writing it would not count as
// the catalogue's producer.
inline constexpr GridEntry kLowerBoundaryHeatFlux{"HeatFlux_Lower_Boundary_Condition", "W/m2",
                                                  Location::Cell, "set-up"};
// Like every entry here whose producer is "unsatzon_model", only a module of exactly that name
// passes IsCataloguesProducer's first test; no meteo or set-up exception applies to it.
inline constexpr GridEntry kPondEvaporation{"pond_evaporation", "mm", Location::Cell,
                                            "unsatzon_model"};
inline constexpr GridEntry kPondExchange{"pond_exchange", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kPondOverflow{"pond_overflow", "mm", Location::Cell, "unsatzon_model"};
// "ponding_storage_top" is a separate set-up entry; EntryNamed keeps them apart because "_top" is
// not all digits.
inline constexpr GridEntry kPondingStorage{"ponding_storage", "mm", Location::Cell,
                                           "unsatzon_model"};
// The three runoff components share the unit "mm" and one value per cell.
inline constexpr GridEntry kDirectFlow{"directflow", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kInterflow{"interflow", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kBaseflow{"baseflow", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kGroundwaterRecharge{"groundwater_recharge", "mm", Location::Cell,
                                                "unsatzon_model"};
inline constexpr GridEntry kGroundwaterDistance{"groundwater_distance", "m", Location::Cell,
                                                "unsatzon_model"};
// Registry names are compared case for case, so the lower-case start of "frozenSoilInGroundwater"
// must be matched exactly by whoever registers or reads it.
inline constexpr GridEntry kFrozenSoilInGroundwater{"frozenSoilInGroundwater", "-", Location::Cell,
                                                    "unsatzon_model"};
// The thaw depth of the soil's heat transfer, where no permafrost model runs.
inline constexpr GridEntry kSoilThawDepth{"ThawDepthTMod", "m", Location::Cell, "unsatzon_model"};
// Unit "-": a ratio, not an amount of water.
inline constexpr GridEntry kRealToPotentialEvaporation{"ETR2ETP", "-", Location::Cell,
                                                       "unsatzon_model"};
inline constexpr GridEntry kFreezingDegreeDays{"FreezingDegreeDays", "K d", Location::Cell,
                                               "unsatzon_model"};
// The pre-spin-up's sums of the temperature, from which it starts the soil's heat.
inline constexpr GridEntry kThawingDegreeDays{"thawingDegreeDays", "K d", Location::Cell,
                                              "unsatzon_model"};
inline constexpr GridEntry kDailyTemperature{"DailyTemperature", "degC", Location::Cell,
                                             "unsatzon_model"};
inline constexpr GridEntry kAnnualTemperature{"AnnualTemperature", "degC", Location::Cell,
                                              "unsatzon_model"};
inline constexpr GridEntry kMeanThetaInRootZone{"MeanThetaInRootZone", "-", Location::Cell,
                                                "unsatzon_model"};
inline constexpr GridEntry kIrrigationAmounts{"irrigation_amounts", "mm", Location::Cell,
                                              "unsatzon_model"};
// A Layer entry: one value per soil layer in each cell, as for q_down, the heads and the soil
// temperature stack.
inline constexpr GridEntry kSoilMoisture{"theta", "-", Location::Layer, "unsatzon_model"};
// Geodetic and hydraulic heads are both layer stacks in metres, kept as two entries with two
// registry names.
inline constexpr GridEntry kGeodeticHeads{"geodetic_heads", "m", Location::Layer, "unsatzon_model"};
inline constexpr GridEntry kHydraulicHeads{"hydraulic_heads", "m", Location::Layer,
                                           "unsatzon_model"};
// A name with digits appended, such as "Soil_Temperature_Stack2", would resolve to this entry with
// member number 2 in EntryNamed, as long as no longer entry name also prefixes it.
inline constexpr GridEntry kSoilTemperature{"Soil_Temperature_Stack", "degC", Location::Layer,
                                            "unsatzon_model"};
inline constexpr GridEntry kGroundwaterLevel{"groundwater_level", "m", Location::Cell,
                                             "unsatzon_model"};
inline constexpr GridEntry kThetaInGroundwaterLevel{"Theta_in_GWLEVEL", "-", Location::Cell,
                                                    "unsatzon_model"};
inline constexpr GridEntry kExternalGroundwaterTable{"GWTableExtern", "m", Location::Cell,
                                                     "unsatzon_model"};
// The short name "Balance" matches only itself or "Balance" followed by digits; IsNameOf rejects
// any other suffix.
inline constexpr GridEntry kSoilBalance{"Balance", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kSlopeTangent{"tangens_beta", "-", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kMacroporeInfiltration{"macropore_infiltration", "mm", Location::Cell,
                                                  "unsatzon_model"};
inline constexpr GridEntry kSubstepCount{"number_of_substeps", "-", Location::Cell,
                                         "unsatzon_model"};
// "ROOTgrid" is matched case for case, so "rootgrid" names no entry here.
inline constexpr GridEntry kRootZoneWater{"ROOTgrid", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kCapillaryRise{"Capillar_Uprise", "mm", Location::Cell,
                                          "unsatzon_model"};
inline constexpr GridEntry kPercolation{"Percolation", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kInfiltrationExcess{"infiltration_excess", "mm", Location::Cell,
                                               "unsatzon_model"};
inline constexpr GridEntry kTotalInfiltration{"total_infiltration", "mm", Location::Cell,
                                              "unsatzon_model"};
inline constexpr GridEntry kSaturationExcess{"infiltration_saturation", "mm", Location::Cell,
                                             "unsatzon_model"};
// Drainage flow is an amount in mm, and the drainage level below it is a height in m; the two
// grids keep separate registry names.
inline constexpr GridEntry kDrainageFlow{"drainage_flow", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kDrainageLevel{"drainage_level", "m", Location::Cell, "unsatzon_model"};
// This threshold grid carries the unit "mm", while SB_1_grid, SBLOW_grid and SBHIGH_grid below
// carry "-".
inline constexpr GridEntry kSoilWaterSB2{"SB_2_grid", "mm", Location::Cell, "unsatzon_model"};
inline constexpr GridEntry kRiverInfiltration{"river_infiltration", "mm", Location::Cell,
                                              "unsatzon_model"};
inline constexpr GridEntry kRiverExfiltration{"river_exfiltration", "mm", Location::Cell,
                                              "unsatzon_model"};
inline constexpr GridEntry kMaxPumping{"Max_Pumping", "mm", Location::Cell, "unsatzon_model"};
// Soil water at the irrigation thresholds, and the limits that start and stop it.
inline constexpr GridEntry kSoilWaterSB1{"SB_1_grid", "-", Location::Cell, "unsatzon_model"};
// The lower and upper limits are separate entries under their own names, not members of a numbered
// family.
inline constexpr GridEntry kSoilWaterLow{"SBLOW_grid", "-", Location::Cell, "unsatzon_model"};
// The last entry of the soil catalogue; a new soil grid added here must name "unsatzon_model", or
// the module that writes it, as its producer.
inline constexpr GridEntry kSoilWaterHigh{"SBHIGH_grid", "-", Location::Cell, "unsatzon_model"};

} // namespace tavro::catalogue
