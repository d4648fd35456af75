// The shared grids that the modules of the land-surface library
// (src/landsurface/) write, each entry naming the module that writes it as
// its producer.
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Radiation correction -----------------------------------------------------
inline constexpr GridEntry kRadiationCorrection{"radiation_correction", "-", Location::Cell,
                                                "radiation_correction"};
// Every entry of this file takes its registry name, unit and place from these strings:
// ModuleContract reads and registers under entry.Name exactly, so a reader and the writer named as
// producer meet only where both use the same entry.
inline constexpr GridEntry kShadow{"Shadow", "-", Location::Cell, "radiation_correction"};
// Given in W/m2 like the meteorological radiation grids, and a Cell entry: one value per raster
// cell, not a stack.
inline constexpr GridEntry kInclinedBeam{"Ieff_max", "W/m2", Location::Cell,
                                         "radiation_correction"};
// Written by radiation_correction, not by the meteorological interpolation, so a read declared
// through this entry names that module as the producer.
inline constexpr GridEntry kCorrectedTemperature{"corr_temperature", "degC", Location::Cell,
                                                 "radiation_correction"};
inline constexpr GridEntry kNightTemperature{"temperature_night", "degC", Location::Cell,
                                             "radiation_correction"};

// --- Evapotranspiration (the numbered grids carry the land-use layer, 0 the sum)
inline constexpr GridEntry kPotentialTranspiration{"pot_transpiration", "mm", Location::Cell,
                                                   "evapotranspiration"};
// The land-use layer is appended to the name: NumberedName(kRealTranspiration, 2) gives
// "real_transpiration2", and member 0 gives "real_transpiration0".
inline constexpr GridEntry kRealTranspiration{"real_transpiration", "mm", Location::Cell,
                                              "evapotranspiration"};
inline constexpr GridEntry kPotentialInterceptionEvaporation{"potential_InterceptionEvap", "mm",
                                                             Location::Cell, "evapotranspiration"};
// Carries the same registry name as kCorrectedRadiation in grid_catalogue.h, so a look-up by name
// through either entry finds the same registry slot.
inline constexpr GridEntry kAspectCorrectedRadiation{"AspectCorrectedGlobalRadiation", "W/m2",
                                                     Location::Cell, "evapotranspiration"};
inline constexpr GridEntry kCloudiness{"cloudiness", "-", Location::Cell, "evapotranspiration"};
// The same name, unit and producer as the namesake in grid_catalogue.h.
inline constexpr GridEntry kPotentialEvaporation{"potential_evaporation", "mm", Location::Cell,
                                                 "evapotranspiration"};
inline constexpr GridEntry kRealEvaporation{"real_evaporation", "mm", Location::Cell,
                                            "evapotranspiration"};
// Written by evapotranspiration, although the snow grids below belong to snow_model.
inline constexpr GridEntry kSnowEvaporation{"snow_evaporation", "mm", Location::Cell,
                                            "evapotranspiration"};
// The sunshine of the last steps, remembered between steps.
inline constexpr GridEntry kSunshineMemory{"SSDTemp", "h", Location::Cell, "evapotranspiration"};

// --- Interception --------------------------------------------------------------
inline constexpr GridEntry kInterceptionStorage{"interception_storage", "mm", Location::Cell,
                                                "interception_model"};
// Numbered like the throughfall: NumberedName(kInterceptionEvaporation, 0) yields
// "interception_evaporation0", the name the entry of grid_catalogue.h carries whole.
inline constexpr GridEntry kInterceptionEvaporation{"interception_evaporation", "mm",
                                                    Location::Cell, "interception_model"};
// Numbered by land-use layer; "throughfall0" is what reaches the ground.
inline constexpr GridEntry kThroughfall{"throughfall", "mm", Location::Cell, "interception_model"};

// --- Snow and glaciers ---------------------------------------------------------
inline constexpr GridEntry kSnowOutflow{"snowcover_outflow", "mm", Location::Cell, "snow_model"};
// The snow storage is split into a solid, a liquid and a total grid, each its own registry entry
// in mm.
inline constexpr GridEntry kSnowStorageSolid{"snowstorage_solid", "mm", Location::Cell,
                                             "snow_model"};
inline constexpr GridEntry kSnowStorageLiquid{"snowstorage_liquid", "mm", Location::Cell,
                                              "snow_model"};
inline constexpr GridEntry kSnowStorageTotal{"snow_storage_total", "mm", Location::Cell,
                                             "snow_model"};
// Both counters are kept in days ("d"), one value per cell.
inline constexpr GridEntry kSnowDays{"days_snow", "d", Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowAge{"snow_age", "d", Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowTemperature{"snowtemp", "degC", Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowSurfaceTemperature{"surftemp", "degC", Location::Cell,
                                                   "snow_model"};
// Unit "-": by the GridEntry convention a fraction or a code, not an amount of water.
inline constexpr GridEntry kSnowFraction{"snow_fraction", "-", Location::Cell, "snow_model"};
inline constexpr GridEntry kRainFraction{"rain_fraction", "-", Location::Cell, "snow_model"};
inline constexpr GridEntry kMeltFromSnowCover{"melt_from_snowcover", "mm", Location::Cell,
                                              "snow_model"};
// The registry names carry no "Slide" prefix; a module reading these by a run-time name must use
// "input_mass", "mobile_mass" and "deposition".
inline constexpr GridEntry kSlideInputMass{"input_mass", "mm", Location::Cell, "snow_model"};
inline constexpr GridEntry kSlideMobileMass{"mobile_mass", "mm", Location::Cell, "snow_model"};
inline constexpr GridEntry kSlideDeposition{"deposition", "mm", Location::Cell, "snow_model"};
inline constexpr GridEntry kOldGlacierMassBalance{"OldGlacierMassBalance", "mm", Location::Cell,
                                                  "snow_model"};
inline constexpr GridEntry kLiquidSnowStorageOnGlacier{"LiquidSnowStorage_onGlacier", "mm",
                                                       Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowSurfaceTemperatureOnGlacier{"surftemp_onGlacier", "degC",
                                                            Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowTemperatureOnGlacier{"snowtemp_onGlacier", "degC", Location::Cell,
                                                     "snow_model"};
// The previous glacier codes, kept by snow_model beside the current ones for its glacier update.
inline constexpr GridEntry kGlacierCodesOld{"GlacierCodesOld", "-", Location::Cell, "snow_model"};
inline constexpr GridEntry kMaxDeposition{"max_deposition", "mm", Location::Cell, "snow_model"};
// A pair of Cell grids in "-": one holds row positions, the other column positions, one value per
// cell each.
inline constexpr GridEntry kElevationOrderRow{"elev_order_row", "-", Location::Cell, "snow_model"};
inline constexpr GridEntry kElevationOrderColumn{"elev_order_col", "-", Location::Cell,
                                                 "snow_model"};
inline constexpr GridEntry kSnowFreeDays{"SnowFreeDaysGrid", "d", Location::Cell, "snow_model"};
inline constexpr GridEntry kSnowCoverDays{"SnowCoverDaysGrid", "d", Location::Cell, "snow_model"};
inline constexpr GridEntry kMeltFromFirn{"melt_from_firn", "mm", Location::Cell, "snow_model"};
inline constexpr GridEntry kMeltFromIce{"melt_from_ice", "mm", Location::Cell, "snow_model"};
// A Layer entry, so the one name covers a stack with several levels per cell, not a numbered
// family of single grids.
inline constexpr GridEntry kFirnWaterEquivalent{"firn_WE_stack", "mm", Location::Layer,
                                                "snow_model"};
inline constexpr GridEntry kSnowMeltOnGlacier{"SnowMelt_onGlacier", "mm", Location::Cell,
                                              "snow_model"};
inline constexpr GridEntry kSnowEvaporationOnGlacier{"SnowEvaporation_onGlacier", "mm",
                                                     Location::Cell, "snow_model"};
inline constexpr GridEntry kTotalSnowStorageOnGlacier{"TotalSnowStorage_onGlacier", "mm",
                                                      Location::Cell, "snow_model"};
inline constexpr GridEntry kSolidSnowStorageOnGlacier{"SolidSnowStorage_onGlacier", "mm",
                                                      Location::Cell, "snow_model"};
inline constexpr GridEntry kGlacierMassBalance{"GlacierMassBalance", "mm", Location::Cell,
                                               "snow_model"};
// The dynamic glacier fraction and codes: read from the grid list, rewritten
// by the snow module's yearly glacier update.
inline constexpr GridEntry kGlacierizedCells{"GlacierizedCells", "-", Location::Cell, "snow_model"};
// The set-up registers these from the grid list, and snow_model declares the write without
// registering them (ModuleContract::DeclaresWrite), so the contract names snow_model as their
// producer.
inline constexpr GridEntry kGlacierCodes{"GlacierCodes", "-", Location::Cell, "snow_model"};
inline constexpr GridEntry kGlacierizedCellsOld{"GlacierizedCellsOld", "-", Location::Cell,
                                                "snow_model"};

// --- Silting-up ------------------------------------------------------------------
inline constexpr GridEntry kSiltingUpDisposition{"SiltingUpDisposition", "-", Location::Cell,
                                                 "SiltingUpModel"};
// The hours since the last rain, as the unit "h" says; the other silting-up grids are in J/m2,
// days and mm.
inline constexpr GridEntry kRainPause{"RainPause", "h", Location::Cell, "SiltingUpModel"};
inline constexpr GridEntry kKineticEnergy{"KineticEnergy", "J/m2", Location::Cell,
                                          "SiltingUpModel"};
// Counted in days ("d"), one value per cell.
inline constexpr GridEntry kTimeSinceSoilTillage{"TimeSinceLastSoilTillage", "d", Location::Cell,
                                                 "SiltingUpModel"};
// Same registry name as the entry in grid_catalogue.h, here with the section name SiltingUpModel
// as producer.
inline constexpr GridEntry kSiltingUpDirectRunoff{"DirectRunoffSiltingUp", "mm", Location::Cell,
                                                  "SiltingUpModel"};

} // namespace tavro::catalogue
