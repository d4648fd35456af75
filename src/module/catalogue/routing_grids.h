// The shared grids the routing module writes.
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Routing ---------------------------------------------------------------------------
// Rank 0's whole-raster copy of the water falling on lakes.
inline constexpr GridEntry kPrecipitationOnLakes{"PrecOnLakes", "mm", Location::Cell,
                                                 "routing_model"};

} // namespace tavro::catalogue
