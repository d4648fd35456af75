// The shared grids that the modules of the routing library (src/routing/)
// write, each entry naming the module that writes it as its producer.
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Routing ---------------------------------------------------------------------------
// Rank 0's whole-raster copy of the water falling on lakes.
inline constexpr GridEntry kPrecipitationOnLakes{"PrecOnLakes", "mm", Location::Cell,
                                                 "routing_model"};

} // namespace tavro::catalogue
