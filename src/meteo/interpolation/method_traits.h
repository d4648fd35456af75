// What each interpolation method of a meteorological variable is like: its
// label, the inputs it needs, how its stations are arranged, whether it
// refits its regression every step and when it keeps the previous grid. One
// row per method number; every question about what a method is like is asked
// here by name. Only the switches that pick a method's kernel or its
// description line name the numbers themselves.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace tavro::interpolation {

// How the stations of a method's station files are used for a cell.
enum class StationArrangement {
  None,           // no station values reach the cells
  Scattered,      // any station, by distance or nearness
  CornerStations, // the four stations around the cell on a mesh
  SplineMesh,     // the nodes of a regular station mesh
};

// The line of the section after the station file lines.
enum class ParameterLine {
  RegressionFileName, // a file name, read for every method without a line of its own
  GifMapping,         // the five mapping values of GIF grids
  RegressionFit,      // the fit of the elevation regression
  LapseRate,          // lapse rate, inversion height, upper lapse rate, text
};

struct MethodTraits {
  int Method = 0;
  std::string_view Name; // its label in the section's description text
  // Station file lines of the section (method 2 reads one it never opens).
  int StationFileLines = 1;
  int StationFiles = 0; // station data files opened
  bool RegressionFile = false;
  bool GridList = false; // ready grids, read whole on rank 0
  StationArrangement Stations = StationArrangement::None;
  ParameterLine Parameters = ParameterLine::RegressionFileName;
  // The elevation regression is fitted to the station values before every step.
  bool RefitsEachStep = false;
  // A cell value uses an elevation regression (from a file or fitted).
  bool UsesRegression = false;
  // The regression alone gives the value: without one the grid keeps the
  // previous step's; no station value is corrected.
  bool RegressionAlone = false;
  // The second station file holds gradients that are multiplied by the
  // elevation and added to the first file's residuals.
  bool AddsGradientTimesElevation = false;
  // The station values themselves are interpolated: a row without any valid
  // value keeps the previous grid, and equal values need no kernel.
  bool KeepsPreviousGrid = false;
  // A value at a single point exists (not for grids read from a list).
  bool HasPointValue = true;

  // The station geometry looks for the dominant direction of a station mesh.
  constexpr bool UsesMeshDirection() const {
    return Stations == StationArrangement::CornerStations ||
           Stations == StationArrangement::SplineMesh;
  }
};

inline constexpr int kFirstMethod = 1;
inline constexpr int kLastMethod = 12;

namespace detail {

using enum StationArrangement;
using enum ParameterLine;

// Columns: method, name, station file lines, station files opened, regression
// file, grid list, stations, parameter line, refits each step, uses a
// regression, regression alone, adds gradient times elevation, keeps the
// previous grid, has a point value.
inline constexpr std::array<MethodTraits, kLastMethod> kMethods = {{
    {1, "idw", 1, 1, false, false, Scattered, RegressionFileName, false, false, false, false, true,
     true},
    {2, "regress", 1, 0, true, false, None, RegressionFileName, false, true, true, false, false,
     true},
    {3, "idw+regr", 1, 1, true, false, Scattered, RegressionFileName, false, true, false, false,
     false, true},
    {4, "thiessen", 1, 1, false, false, Scattered, RegressionFileName, false, false, false, false,
     true, true},
    {5, "bilinear", 1, 1, false, false, CornerStations, RegressionFileName, false, false, false,
     false, true, true},
    {6, "BIGRES", 2, 2, false, false, CornerStations, RegressionFileName, false, false, false, true,
     false, true},
    {7, "bicubic spline", 1, 1, false, false, SplineMesh, RegressionFileName, false, false, false,
     false, true, true},
    {8, "SPLINERES", 2, 2, false, false, SplineMesh, RegressionFileName, false, false, false, true,
     false, true},
    {9, "ReadGrid", 1, 0, false, true, None, GifMapping, false, false, false, false, false, false},
    {10, "EDR from station data", 1, 1, false, false, Scattered, RegressionFit, true, true, true,
     false, false, true},
    {11, "IDW + EDR from station data", 1, 1, false, false, Scattered, RegressionFit, true, true,
     false, false, false, true},
    {12, "Thiessen combines with elevation gradient", 1, 1, false, false, Scattered, LapseRate,
     false, false, false, false, false, true},
}};

// A number outside the table: its section is read like that of a method
// without a parameter line of its own, and it has no inputs; construction
// then refuses it.
inline constexpr MethodTraits kUnknownMethod{};

} // namespace detail

constexpr bool IsKnownMethod(int method) { return method >= kFirstMethod && method <= kLastMethod; }

constexpr const MethodTraits &Traits(int method) {
  return IsKnownMethod(method) ? detail::kMethods[static_cast<std::size_t>(method - kFirstMethod)]
                               : detail::kUnknownMethod;
}

} // namespace tavro::interpolation
