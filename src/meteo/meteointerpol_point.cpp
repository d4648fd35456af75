// The regression of the interpolator (its evaluation, the accessors of the
// precipitation correction) and the value of the variable at a single point.
#include "meteo/meteointerpol.h"

#include "meteo/interpolation/rotated_frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavro {

// The first bound is the lowest valid value and the second is the missing value.
interpolation::ValueBounds meteointerpol::Bounds() const {
  return {-section_.NodataBound, -section_.NodataBound - 1.0};
}

double meteointerpol::ElevationRegressionValue(long /*row*/, long /*column*/, double x, double y,
                                               double z) const {
  // Row and column are ignored, and the value depends only on the point and the regression
  // parameters.
  return interpolation::ElevationRegressionValue(regression_, x, y, z, Bounds(), -9999.0);
}

// Only set 1 of a method that uses regression returns real parameters. Every other request fills
// all six outputs with the missing value.
void meteointerpol::GetRegressionParameters(int set, double &lower, double &upper,
                                            std::array<double, 4> &intercepts,
                                            std::array<double, 4> &slopes) const {
  if (set == 1 && Traits().UsesRegression) {
    lower = regression_.LowerHeight;
    upper = regression_.UpperHeight;
    intercepts = regression_.Intercept;
    slopes = regression_.Slope;
    return;
  }
  const double missing = -section_.NodataBound - 1.0;
  lower = upper = missing;
  intercepts.fill(missing);
  slopes.fill(missing);
}

// Only set 1 is stored, and the lower height stays as it was.
void meteointerpol::SetRegressionParameters(int set, const std::array<double, 4> &intercepts,
                                            const std::array<double, 4> &slopes, double upper) {
  if (set != 1)
    return;
  regression_.Intercept = intercepts;
  regression_.Slope = slopes;
  regression_.UpperHeight = upper;
}

// Gives the variable at one point by the section's method, then applies scaling, limits and the
// climate scenario. A missing result skips those last steps.
double meteointerpol::ValueAtPoint(std::span<double> work, double x, double y, double z) {
  if (section_.SzenUse == 1 && !section_.ScenarioFromGrids())
    UpdateScenarioTable();
  // The scratch span needs one slot per station of the largest file. A caller's span that is too
  // short is replaced by a local vector, and any span is then cut to that exact size.
  std::size_t stations = 0;
  for (const auto &file : stations_)
    stations = std::max(stations, static_cast<std::size_t>(file->Table().Count));
  std::vector<double> own;
  if (work.size() < stations) {
    own.assign(stations, 0.0);
    work = own;
  }
  work = work.first(stations);

  // The point in the search frame, as the cell coordinates are turned.
  double xr = x, yr = y;
  // Rotation is skipped when either coordinate equals -9999.0, and the plain values then serve as
  // the frame point.
  if (AnisotropyRatio < 1.0 && x != -9999.0 && y != -9999.0) {
    const interpolation::FramePoint turned =
        interpolation::RotateIntoFrame(x, y, XllCorner, YllCorner, AnisotropySlope);
    xr = turned.X;
    yr = turned.Y;
  }
  // The cell of the point (for the scenario grid), within the raster.
  const long row = std::clamp(NRows - static_cast<long>(std::trunc((y - YllCorner) / CellSize)), 1L,
                              static_cast<long>(std::max(NRows, 1)));
  // Rows count downward from the top of the raster, and both indices are clamped into it. For
  // example, NRows 100, YllCorner 0, CellSize 50 and y 120 give 100 - trunc(2.4) = row 98, and x
  // 120 with XllCorner 0 gives column 3.
  const long column = std::clamp(static_cast<long>(std::trunc((x - XllCorner) / CellSize)) + 1, 1L,
                                 static_cast<long>(std::max(NCols, 1)));

  const double validFrom = -section_.NodataBound;
  double v = -section_.NodataBound - 1.0;
  switch (section_.InterpolationMethod) {
  case 1:
    v = AnisotropyRatio < 1.0 ? InverseDistanceAnisotropic(0, work, xr, yr)
                              : InverseDistance(0, work, x, y);
    break;
  case 2:
  case 10:
    v = ElevationRegressionValue(row, column, x, y, z);
    break;
  case 3:
  // Both parts are blended by IdwFraction. For example, a fraction 0.7, a distance value 10 and a
  // regression 20 give 13. When only one part is valid it is used alone, and when neither is, the
  // missing distance value is returned at once.
  case 11: {
    const double distance = AnisotropyRatio < 1.0 ? InverseDistanceAnisotropic(0, work, xr, yr)
                                                  : InverseDistance(0, work, x, y);
    const double regression = ElevationRegressionValue(row, column, x, y, z);
    const bool haveDistance = distance >= validFrom, haveRegression = regression >= validFrom;
    if (!haveDistance && !haveRegression)
      return distance;
    v = haveDistance && haveRegression
            ? section_.IdwFraction * distance + (1.0 - section_.IdwFraction) * regression
            : (haveDistance ? distance : regression);
    break;
  }
  case 4:
    v = Thiessen(0, work, x, y);
    break;
  // Corners are searched for the point's own rotated position, with the same spacing and tolerance
  // the cell table uses.
  case 5:
  case 6: {
    // The point's own look-up stations: no grid of the strip is read.
    interpolation::LookUpCorners corners;
    if (!rotatedX_.empty())
      corners = interpolation::ChooseLookUpCorners(Span(rotatedX_[0]), Span(rotatedY_[0]), xr, yr,
                                                   Spacing, SearchTolerance);
    v = BilinearBetween(0, corners, work, xr, yr);
    // The second station file supplies the gradient, which is combined with the point's elevation
    // z.
    if (Traits().AddsGradientTimesElevation)
      v = ResidualPlusGradient(v, BilinearBetween(1, corners, work, xr, yr), z);
    break;
  }
  case 7:
  case 8:
  case 9:
    // The nearest station at the point's plain coordinates, the frame of the
    // station coordinates (none with a grid list).
    v = Thiessen(0, work, x, y);
    break;
  case 12:
    v = ThiessenLapseRate(x, y, z);
    break;
  default:
    break;
  }
  // A missing value leaves before scaling and the scenario, so those never see it.
  if (v < validFrom)
    return v;
  v = interpolation::ApplyScalingAndLimits(v, limits_);
  if (scenarioKind_ == interpolation::ScenarioKind::None)
    return v;
  const double changed =
      interpolation::ApplyScenario(v, scenarioKind_, ScenarioValue(row, column, x, y));
  // The scenario works on the scaled and limited value. When zero precipitation is kept, both the
  // value before and the value after the change are passed in.
  return keepsPrecipitationAtZero_ ? interpolation::KeepPrecipitationAtZero(v, changed) : changed;
}

} // namespace tavro
