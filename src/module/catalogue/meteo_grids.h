// The shared grids the meteorological interpolation writes, one per
// interpolated variable under the name the control file gives it.
#pragma once

#include "module/catalogue/grid_entry.h"

namespace tavro::catalogue {

// --- Meteorological interpolation ---------------------------------------------
inline constexpr GridEntry kPrecipitation{"precipitation", "mm", Location::Cell, "meteo"};
// Each entry is one interpolated variable under its fixed name; all are Cell grids produced by
// "meteo" (catalogue::kMeteo).
inline constexpr GridEntry kTemperature{"temperature", "degC", Location::Cell, "meteo"};
// The "_14" suffix is part of the name, not a family number: NumberedName(kTemperature, 14) would
// give "temperature14", which no entry matches.
inline constexpr GridEntry kTemperatureAt14{"temperature_14", "degC", Location::Cell, "meteo"};
inline constexpr GridEntry kVapourPressure{"vapor_pressure", "hPa", Location::Cell, "meteo"};
inline constexpr GridEntry kVapourPressureAt14{"vapor_pressure_14", "hPa", Location::Cell, "meteo"};
// Relative humidity in percent, whereas the vapour pressure beside it is in hPa.
inline constexpr GridEntry kAirHumidity{"air_humidity", "%", Location::Cell, "meteo"};
inline constexpr GridEntry kAirHumidityAt14{"air_humidity_14", "%", Location::Cell, "meteo"};
inline constexpr GridEntry kAirPressure{"air_pressure", "hPa", Location::Cell, "meteo"};
inline constexpr GridEntry kWindSpeed{"wind_speed", "m/s", Location::Cell, "meteo"};
// Hours of sunshine per cell.
inline constexpr GridEntry kSunshineDuration{"sunshine_duration", "h", Location::Cell, "meteo"};
inline constexpr GridEntry kGlobalRadiation{"global_radiation", "W/m2", Location::Cell, "meteo"};
inline constexpr GridEntry kNetRadiation{"net_radiation", "W/m2", Location::Cell, "meteo"};
inline constexpr GridEntry kSurfaceTemperature{"surfacetemperature", "degC", Location::Cell,
                                               "meteo"};

} // namespace tavro::catalogue
