// Warnings on station data that would give a wrong field without a word.
#include "meteo/station_warnings.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "meteo/station_file.h"

#include <algorithm>
#include <cmath>

namespace tavro {

// Each axis term is how far the point lies beyond the nearer edge, and the 0 in the middle clamps
// it to 0 when the point lies between the edges; e.g. West 0, East 100, x 130 gives max(-130, 0,
// 30) = 30, and with dy 40 the distance is hypot(30, 40) = 50.
double DistanceToExtent(const RasterExtent &extent, double x, double y) {
  const double dx = std::max({extent.West - x, 0.0, x - extent.East});
  const double dy = std::max({extent.South - y, 0.0, y - extent.North});
  return std::hypot(dx, dy);
}

// For an extent from 0 to 1000 in x and 500000 to 500800 in y, size is 1000 and magnitude 500800,
// so the limit is max(1000, 50080) = 50080: far coordinates of a raster lift the limit above its
// own small extent.
double FarStationDistance(const RasterExtent &extent) {
  const double size = std::max(extent.East - extent.West, extent.North - extent.South);
  const double magnitude = std::max({std::fabs(extent.West), std::fabs(extent.East),
                                     std::fabs(extent.South), std::fabs(extent.North)});
  return std::max(size, magnitude / 10.0);
}

bool StationFarFromRaster(const RasterExtent &extent, double x, double y) {
  // A NaN coordinate would make the distance NaN and the comparison below false, so without this
  // test such a station would never be reported.
  if (!std::isfinite(x) || !std::isfinite(y))
    return true;
  return DistanceToExtent(extent, x, y) > FarStationDistance(extent);
}

void WarnStationsFarFromRaster(DiagnosticsLog &log, const StationDataFile &file,
                               const RasterExtent &extent) {
  const StationTable &table = file.Table();
  // Stations are numbered 1..Count in the table, and i is also the station number shown in the
  // warning.
  for (std::size_t i = 1; i <= static_cast<std::size_t>(table.Count); ++i) {
    const double x = table.X[i];
    const double y = table.Y[i];
    if (!StationFarFromRaster(extent, x, y))
      continue;
    log.Entry(Concat("WARNING: station ", i, " of ", file.Path(), " lies at x ", InputNumber(x),
                     ", y ", InputNumber(y), ", more than ",
                     InputNumber(FarStationDistance(extent)), " from the raster (x ",
                     InputNumber(extent.West), " to ", InputNumber(extent.East), ", y ",
                     InputNumber(extent.South), " to ", InputNumber(extent.North),
                     "), far beyond any station that could serve it: give the station "
                     "coordinates in the coordinate system and unit of the raster (lines 3 and 4 "
                     "of the file)",
                     DiagnosticsLog::EndToken));
  }
}

// The limits are held as a copy in the member, so later changes to the caller's limits do not
// reach the watch.
StationLimitWatch::StationLimitWatch(const interpolation::ResultLimits &limits, double nodataBound)
    : limits_(limits), nodataBound_(nodataBound) {}

void StationLimitWatch::Observe(const StationDataFile &file) {
  const OneBasedArray<double> &values = file.Values();
  const auto count = static_cast<std::size_t>(file.Table().Count);
  // The vector only grows to the largest station count seen, with station i kept at index i - 1.
  if (stations_.size() < count)
    stations_.resize(count);
  for (std::size_t i = 1; i <= count; ++i) {
    const double value = values[i];
    // The file writes a gap as -V - 1, so only values below -V are skipped; -V itself still counts
    // as a value.
    if (value < -nodataBound_)
      continue; // a gap
    // The limits are compared with the scaled value, but the unscaled value is the one kept; e.g.
    // value 2 with factor 0.1 gives 0.2, which passes limits of 0 to 1.
    const double scaled = value * limits_.ScalingFactor;
    if (scaled >= limits_.LowerLimit && scaled <= limits_.UpperLimit)
      continue;
    Station &station = stations_[i - 1];
    // The post-increment tests the old count, so only the station's first value outside the
    // limits, with its date, is kept, while every later one only raises the count.
    if (station.count++ == 0) {
      station.firstDate = file.Date();
      station.firstValue = value;
    }
  }
}

std::string StationLimitWatch::ScaledText(double value) const {
  if (limits_.ScalingFactor == 1.0)
    return {};
  return Concat(" (", InputNumber(value * limits_.ScalingFactor), " after the scaling factor ",
                InputNumber(limits_.ScalingFactor), ")");
}

void StationLimitWatch::Report(DiagnosticsLog &log, const std::string &variableName,
                               const std::string &path) {
  // After the first call, later calls log nothing, even when Observe has counted more values
  // since.
  if (reported_)
    return;
  reported_ = true;
  for (std::size_t i = 0; i < stations_.size(); ++i) {
    const Station &s = stations_[i];
    if (s.count == 0)
      continue;
    // The loop index is 0-based, so i + 1 in the message gives the station number.
    const ModelDate &d = s.firstDate;
    log.Entry(Concat(
        "WARNING: ", path, ", station ", i + 1, ": the value ", InputNumber(s.firstValue),
        ScaledText(s.firstValue), " of ", d.Day, ".", d.Month, ".", d.Year, " ", d.Hour,
        ". h lies outside the result limits of [", variableName, "] (",
        InputNumber(limits_.LowerLimit), " to ", InputNumber(limits_.UpperLimit), "), as do ",
        s.count - 1, " more values of this station (", s.count,
        " in all); the limits do not replace the value at the station: it enters "
        "the interpolation as it is, and the limits apply to the value of each cell "
        "after it (a cell below ",
        InputNumber(limits_.LowerLimit), " becomes ", InputNumber(limits_.LowerReplacement),
        ", a cell above ", InputNumber(limits_.UpperLimit), " becomes ",
        InputNumber(limits_.UpperReplacement),
        "); a gap is marked by a value below minus the nodata value (", InputNumber(-nodataBound_),
        "), e.g. ", InputNumber(-nodataBound_ - 1), DiagnosticsLog::EndToken));
  }
}

} // namespace tavro
