// The catalogue of the data that modules share: every grid, stack and
// per-subbasin array that one module writes and another reads, with the
// registry name users write in control files, its unit, where it lives and
// which module produces it. Code names a shared grid only through its entry
// here, so that each name is written once.
#pragma once

#include <string_view>

namespace tavro::catalogue {

// Where the values of an entry live.
enum class Location {
  Cell,     // one value per cell of the raster
  Layer,    // a stack: several levels per cell
  Subbasin, // one value per subbasin
};

struct GridEntry {
  std::string_view Name; // the registry name, as in control files
  std::string_view Unit; // "mm", "m", "-" (a fraction or a code), ...
  Location Where = Location::Cell;
  std::string_view Producer; // the module that writes it ("set-up", "snow", ...)
};

// --- Glaciers -------------------------------------------------------------
inline constexpr GridEntry kGlacierFraction{"ice_firn", "-", Location::Cell, "snow"};
inline constexpr GridEntry kGlacierizedCells{"GlacierizedCells", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kGlacierCodes{"GlacierCodes", "-", Location::Cell, "set-up"};

inline constexpr GridEntry kGlacierizedCellsOld{"GlacierizedCellsOld", "-", Location::Cell, "snow"};
inline constexpr GridEntry kGlacierMassBalance{"GlacierMassBalance", "mm", Location::Cell, "snow"};

// --- Evaporation, snow, interception --------------------------------------
inline constexpr GridEntry kPotentialEvaporation{"potential_evaporation", "mm", Location::Cell,
                                                 "evapotranspiration"};
inline constexpr GridEntry kRealEvaporation{"real_evaporation", "mm", Location::Cell,
                                            "evapotranspiration"};
// One grid per vegetation layer, "pot_transpiration<k>" from layer 0.
inline constexpr GridEntry kPotentialTranspiration{"pot_transpiration", "mm", Location::Layer,
                                                   "evapotranspiration"};
inline constexpr GridEntry kSnowEvaporation{"snow_evaporation", "mm", Location::Cell,
                                            "evapotranspiration"};
inline constexpr GridEntry kCorrectedRadiation{"AspectCorrectedGlobalRadiation", "W/m2",
                                               Location::Cell, "evapotranspiration"};
inline constexpr GridEntry kInterceptionEvaporation{"interception_evaporation0", "mm",
                                                    Location::Cell, "interception"};
inline constexpr GridEntry kSnowStorageSolid{"snowstorage_solid", "mm", Location::Cell, "snow"};

// --- Silting-up and surface routing ----------------------------------------
inline constexpr GridEntry kSiltingUpSurfaceStorage{"SurfStorSiltingUp", "mm", Location::Cell,
                                                    "set-up"};
inline constexpr GridEntry kSiltingUpDirectRunoff{"DirectRunoffSiltingUp", "mm", Location::Cell,
                                                  "silting-up"};
inline constexpr GridEntry kDirectFlow{"directflow", "mm", Location::Cell, "soil"};
inline constexpr GridEntry kInterflow{"interflow", "mm", Location::Cell, "soil"};

// --- Soil and groundwater -------------------------------------------------
inline constexpr GridEntry kPondingStorage{"ponding_storage", "mm", Location::Cell, "soil"};
// What the ponds of the cells lost and exchanged in a step, for the lakes.
inline constexpr GridEntry kPondEvaporation{"pond_evaporation", "mm", Location::Cell, "soil"};
inline constexpr GridEntry kPondExchange{"pond_exchange", "mm", Location::Cell, "soil"};
inline constexpr GridEntry kPondOverflow{"pond_overflow", "mm", Location::Cell, "soil"};
inline constexpr GridEntry kGroundwaterRecharge{"groundwater_recharge", "mm", Location::Cell,
                                                "soil"};
inline constexpr GridEntry kBaseflow{"baseflow", "mm", Location::Cell, "soil"};
inline constexpr GridEntry kGroundwaterDistance{"groundwater_distance", "m", Location::Cell,
                                                "soil"};
// One grid per tracer and aquifer layer, "concstor_tracer_<t>_layer_<k>_<module>".
inline constexpr GridEntry kGroundwaterTracerConcentration{"concstor_tracer", "-", Location::Layer,
                                                           "groundwater"};

} // namespace tavro::catalogue
