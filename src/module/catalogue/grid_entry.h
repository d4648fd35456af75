// What the catalogue of shared grids records of each grid, stack or
// per-subbasin array: the registry name, the unit, where the values live and
// which module writes them; and the names of numbered families of grids.
#pragma once

#include <string>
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
  // The module that writes it, by its own name ("snow_model", the name of
  // its section), or one of the two producers that are no module: kSetUp,
  // kMeteo.
  std::string_view Producer;
};

// The producer of the grids the set-up reads from the grid list.
inline constexpr std::string_view kSetUp = "set-up";
// The producer of the meteorological variables: the interpolator of each (or
// the regional superposition).
inline constexpr std::string_view kMeteo = "meteo";

// The name of one of a numbered family of grids: "landuse1", "throughfall0",
// "gw_k_x_2".
inline std::string NumberedName(const GridEntry &entry, int number) {
  return std::string(entry.Name) + std::to_string(number);
}

// A name no grid ever carries: the last alternative of a look-up that has only
// two real ones, so that the look-up fails with the two named.
inline constexpr std::string_view kNoGrid = "ungueltiger_Name";
// The same, in the look-ups of tracer inputs.
inline constexpr std::string_view kNoTracerGrid = "!!_no_entry_!!";

} // namespace tavro::catalogue
