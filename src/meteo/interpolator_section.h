// The values of a meteorological variable's section "[<name>]" as read: the
// interpolation method, its station file lines and parameter line, the result
// grid and statistics, the nodata bound, the weighting and anisotropy, the
// limits of the results and the climate scenario. The reader reads them
// positionally, in the order of the section.
#pragma once

#include "meteo/interpolation/scenario.h"

#include <string>
#include <vector>

namespace tavro {

class modelobject;

struct InterpolatorSection {
  static constexpr int StationLineExitCode = 49;
  static constexpr int ParameterLineExitCode = 49;
  static constexpr int ScenarioRowExitCode = 48;

  // The five values that map the colour indices of GIF grids (method 9).
  struct GifMapping {
    double F1 = 0.0;
    double X1 = 0.0;
    int Threshold = 0;
    double F2 = 0.0;
    double X2 = 0.0;
  };

  int InterpolationMethod = 0; // 1..12 when valid; construction checks it
  int StationFileCount = 1;    // station file lines read
  std::vector<std::string> StationFileNames;
  std::vector<std::string> StationFileLines;
  std::vector<int> AdditionalColumns;
  std::string RegressionFileName;
  GifMapping Gif;
  // Method 10/11: lower and upper inversion, tolerance, overlap, cluster
  // range, lapse rate above the upper inversion (-9999 none). Method 12: the
  // lapse rate, the inversion height (UpperInversion) and the fixed upper
  // lapse rate (-9999 none).
  double LowerInversion = 0.0, UpperInversion = 0.0, Tolerance = 0.0, ClusterRange = 0.0;
  int Overlap = 0;
  double LapseRate = -9999.0;
  double FixedUpperLapseRate = -9999.0;
  std::string Method12Text;
  int PType = 0;
  std::string ResultGridFileName;
  int ResultWritecode = 0;
  double ScalingFactor = 1.0;
  std::string StatisticsFileName;
  int StatisticsCode = 0;
  double NodataBound = 0.0; // "nodata value" N
  double IdwWeight = 0.0;
  int WeightCode = 0; // floor(1000 IdwWeight)
  double IdwFraction = 0.0;
  double MaxDistance = 0.0;     // squared when the weight code is 2000
  double AnisotropySlope = 0.0; // degrees
  double AnisotropyRatio = 1.0;
  double LowerLimit = 0.0, LowerReplacement = 0.0;
  double UpperLimit = 0.0, UpperReplacement = 0.0;
  int SzenUse = 0, SzenMeth = 0, SzenNum = 0;
  std::vector<std::string> ScenarioGridNames;            // 12 months (SzenMeth 5, 6)
  std::vector<interpolation::ScenarioRow> ScenarioTable; // rows 1..SzenNum as 0..SzenNum-1

  // The scenario takes its values from monthly grids.
  bool ScenarioFromGrids() const { return SzenMeth == 5 || SzenMeth == 6; }
};

// Reads the section on from the module's open control file, positioned right
// after the section's key. An unreadable value is the control-file error (17),
// an unreadable station file line or an incomplete parameter line 49, a
// scenario row 48; a line longer than the reader's limit is 17.
InterpolatorSection ReadInterpolatorSection(modelobject &module);

// The largest nodata bound V: the gap marker -V - 1 and the statistics'
// -V - 2 stay apart from -V as doubles up to it.
inline constexpr double MaxNodataBound = 1e15;

// True when the "nodata value" is a bound the station values can be judged by:
// positive (a value below -V or above V marks a gap) and at most
// MaxNodataBound. A bound of 0 or below makes every value a gap.
bool NodataBoundUsable(double bound);

} // namespace tavro
