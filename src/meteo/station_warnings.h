// Station data that the interpolation reads without complaint but that give a
// plainly wrong field: a value outside the section's result limits (a gap
// written as a value, e.g. -9999 under the bound 9999, enters the
// interpolation as a value; the limits act only on the cells after it) and a
// station far off the raster (coordinates in another unit or system). Each
// draws one WARNING per station and file.
#pragma once

#include "kernel/model_date.h"
#include "meteo/interpolation/post_processing.h"

#include <string>
#include <vector>

namespace tavro {

class DiagnosticsLog;
class StationDataFile;

// The raster's extent in its own coordinates (m).
struct RasterExtent {
  double West = 0.0, South = 0.0, East = 0.0, North = 0.0;
};

// Distance (m) from (x, y) to the nearest point of the extent; 0 inside.
double DistanceToExtent(const RasterExtent &extent, double x, double y);

// The distance from the raster beyond which a station is taken for one given
// in another unit or system: the larger of the raster's extent (the larger of
// its width and height) and a tenth of the largest magnitude of its
// coordinates. Degrees given for metres lie about as far from a raster in
// metres as its coordinates are large, and a raster in degrees lies within
// its own few degrees; a small catchment keeps the stations of its region,
// tens of kilometres off, at the scale of its coordinates.
double FarStationDistance(const RasterExtent &extent);

// True when the station lies farther from the raster than
// FarStationDistance, or at a coordinate that is not finite.
bool StationFarFromRaster(const RasterExtent &extent, double x, double y);

// One WARNING per station of the file that lies far from the raster, naming
// the file, the station, its coordinates and the raster's extent.
void WarnStationsFarFromRaster(DiagnosticsLog &log, const StationDataFile &file,
                               const RasterExtent &extent);

// Counts, per station of one file, the valid values (not gaps) that lie
// outside the result limits once scaled, and keeps the first of them with its
// date.
class StationLimitWatch {
public:
  StationLimitWatch(const interpolation::ResultLimits &limits, double nodataBound);
  // Looks at the current row of the file.
  void Observe(const StationDataFile &file);
  // One WARNING per station with such values, naming the file, the station,
  // the first date and value, and the count, and saying that the limits act
  // on the cells after the interpolation, not on the station's value; logged
  // once.
  void Report(DiagnosticsLog &log, const std::string &variableName, const std::string &path);

  struct Station {
    long count = 0;
    ModelDate firstDate;
    double firstValue = 0.0;
  };
  // Index i - 1 for station i.
  const std::vector<Station> &Stations() const { return stations_; }

private:
  // " (<scaled> after the scaling factor <f>)", empty for a factor of 1.
  std::string ScaledText(double value) const;

  interpolation::ResultLimits limits_;
  double nodataBound_;
  std::vector<Station> stations_;
  bool reported_ = false;
};

} // namespace tavro
