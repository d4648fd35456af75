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
  std::string_view Name;     // the registry name, as in control files
  std::string_view Unit;     // "mm", "m", "-" (a fraction or a code), ...
  Location Where = Location::Cell;
  std::string_view Producer; // the module that writes it ("set-up", "snow", ...)
};

// --- Glaciers -------------------------------------------------------------
inline constexpr GridEntry kGlacierFraction{"ice_firn", "-", Location::Cell, "snow"};
inline constexpr GridEntry kGlacierizedCells{"GlacierizedCells", "-", Location::Cell, "set-up"};
inline constexpr GridEntry kGlacierCodes{"GlacierCodes", "-", Location::Cell, "set-up"};

} // namespace tavro::catalogue
