// The initial state of one soil column.
#include "soil/column/initial_soil_state.h"

#include <string>

#include <cstdio>

#include <array>

#include "tables/soil_class.h"

#include <cmath>
#include <cstddef>

namespace tavro {
namespace {

// Used by FindGroundwaterValues: a water content above this share of the layer's theta_s counts as
// saturated there.
constexpr double kSaturatedShare = 0.9995; // a layer this close to theta_s counts as saturated
constexpr double kDepthTolerance = 1e-8;   // m
// RootZoneMeanTheta takes a root depth of exactly this value as the whole profile, however deep
// the profile is.
constexpr double kWholeProfileRootDepth = 9999.0;
constexpr double kDrainBelowSurface = 0.01; // m

// The spans hold elements 0..n, so n is one less than the size.
int LayersOf(std::span<const double> column) { return static_cast<int>(column.size()) - 1; }

double At(std::span<const double> values, int i) { return values[static_cast<std::size_t>(i)]; }

// Positive downwards: the surface elevation less the elevation of the bottom of layer i.
double Depth(std::span<const double> geodetic, int i) { return At(geodetic, 0) - At(geodetic, i); }

} // namespace

void ComputeGeodeticHeads(double surface, std::span<const double> thickness,
                          std::span<double> geodetic) {
  geodetic[0] = surface;
  // The loop runs over geodetic's size, so thickness needs at least as many elements; thickness[0]
  // is never read.
  for (std::size_t i = 1; i < geodetic.size(); ++i)
    geodetic[i] = geodetic[i - 1] - thickness[i];
}

int InitialGroundwaterLayer(int layers, double iniGwLevel) {
  // For a non-negative quotient the whole floor plus 1.4999 truncates to floor + 1: 10 layers with
  // iniGwLevel 2 give 9 / 2 = 4.5, floor 4, and 5.4999 becomes 5.
  return static_cast<int>(std::floor((layers - 1) / iniGwLevel) + 1.4999);
}

int GroundwaterLayerFromDistance(double distance, std::span<const double> geodetic, int layers) {
  const double below = -distance;
  if (below <= Depth(geodetic, 1))
    return 0;
  // Layers 0.1 m thick and distance -0.25 give below 0.25: not within 0.1 or 0.2, within 0.3 at k
  // = 2, so a table in layer 3 gives g = 2; geodetic needs layers + 1 elements.
  for (int k = 1; k < layers; ++k)
    if (below <= Depth(geodetic, k + 1))
      return k;
  return layers;
}

void ComputeEquilibriumTheta(const soil_class &soil, int g, std::span<const double> geodetic,
                             std::span<double> theta) {
  const int n = static_cast<int>(theta.size()) - 1;
  const auto &dz = soil.thickness;
  const auto &thetaSat = soil.theta_sat;
  theta[0] = thetaSat[1];
  // The water table: the centre of layer g + 1, or the bottom of the profile.
  const double table =
      g < n ? At(geodetic, g + 1) + dz[static_cast<std::size_t>(g + 1)] / 2.0 : At(geodetic, n);
  for (int i = 1; i <= n; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (i <= g) {
      const double centre = At(geodetic, i) + dz[at] / 2.0;
      // The height of the layer's centre above the table is used as its suction; g = 0 leaves
      // every layer saturated.
      theta[at] = soil.GetTheta(i, centre - table);
    } else {
      theta[at] = thetaSat[at];
    }
  }
}

void ComputeHydraulicHeads(const soil_class &soil, std::span<const double> geodetic,
                           std::span<const double> theta, std::span<double> hydraulic) {
  hydraulic[0] = geodetic[0];
  for (std::size_t i = 1; i < hydraulic.size(); ++i)
    hydraulic[i] =
        (geodetic[i - 1] + geodetic[i]) / 2.0 - soil.GetSuction(static_cast<int>(i), theta[i]);
}

GroundwaterValues FindGroundwaterValues(const soil_class &soil, std::span<const double> geodetic,
                                        std::span<const double> theta) {
  const int n = LayersOf(theta);
  GroundwaterValues v;
  v.thetaInGwLevel = At(theta, 1);
  // Without a saturated block, level stays 0 and distance is the negative depth of the profile's
  // bottom.
  v.distance = At(geodetic, n) - At(geodetic, 0);
  enum class Search { Searching, InZone, Ended } state = Search::Searching;
  // Layer n is never tested; the search climbs from n - 1 and stops at the first unsaturated layer
  // above a saturated run.
  for (int k = n - 1; k >= 1 && state != Search::Ended; --k) {
    const double thetaSat = soil.theta_sat[static_cast<std::size_t>(k)];
    if (At(theta, k) > kSaturatedShare * thetaSat) {
      v.level = k;
      v.thetaInGwLevel = At(theta, k - 1);
      // The top of layer k, given as a negative depth; thetaInGwLevel is theta[k - 1], which is
      // theta[0] when k is 1.
      v.distance = At(geodetic, k - 1) - At(geodetic, 0);
      state = Search::InZone;
    } else if (state == Search::InZone || thetaSat != At(theta, n)) {
      state = Search::Ended;
    }
  }
  return v;
}

double RootZoneMeanTheta(double rootDepth, std::span<const double> thickness,
                         std::span<const double> geodetic, std::span<const double> theta) {
  const int n = LayersOf(theta);
  if (rootDepth <= 0.0)
    return At(theta, 1);
  double profile = 0.0;
  for (int i = 1; i <= n; ++i)
    profile += At(thickness, i);
  // Taking the profile less the tolerance means a root zone reaching the bottom adds the last
  // layer as a part, short of the tolerance.
  double depth = profile - kDepthTolerance;
  if (rootDepth <= depth && rootDepth != kWholeProfileRootDepth)
    depth = rootDepth;
  // A root zone too thin to hold water has the content of the top layer.
  if (depth <= kDepthTolerance)
    return At(theta, 1);
  double water = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double bottom = Depth(geodetic, i);
    const double top = Depth(geodetic, i - 1);
    // Layers 0.1, 0.2, 0.3 m with theta 0.3, 0.2, 0.1 and rootDepth 0.25: layer 1 adds 0.03, layer
    // 2 adds 0.15 x 0.2 = 0.03, and the mean is 0.06 / 0.25 = 0.24.
    if (bottom <= depth) {
      water += At(theta, i) * At(thickness, i);
    } else {
      if (depth - top > kDepthTolerance)
        water += At(theta, i) * (depth - top);
      break;
    }
  }
  // The divisor is rootDepth, not the clipped depth, so roots deeper than the profile lower the
  // mean.
  return water / rootDepth;
}

int DrainageLevel(double drainageDepth, std::span<const double> geodetic) {
  const double drain = drainageDepth - kDrainBelowSurface;
  if (drain <= 0.0)
    return 0;
  const int n = static_cast<int>(geodetic.size()) - 1;
  // Drainage depth 0.5 m with layers 0.2 m thick gives drain 0.49: bottoms at 0.2 and 0.4 lie
  // above it, 0.6 does not, so the level is 3.
  for (int k = 1; k <= n; ++k)
    if (drain <= Depth(geodetic, k))
      return k;
  return -1;
}

double ColumnWater(std::span<const double> theta, std::span<const double> thickness) {
  double water = 0.0;
  // Index 0 is left out; thickness must be at least as long as theta.
  for (std::size_t i = 1; i < theta.size(); ++i)
    water += theta[i] * thickness[i];
  return water;
}

StartReportPart StartReportOfCell(const soil_class &soil, std::span<const double> theta,
                                  double glacierFraction, double cellWeight) {
  const double g = glacierFraction < 0.0 ? 0.0 : (glacierFraction > 1.0 ? 1.0 : glacierFraction);
  const std::span<const double> thickness(soil.thickness);
  const std::span<const double> thetaSat(soil.theta_sat);
  StartReportPart part;
  part.unglacierized = ColumnWater(theta, thickness) * (1.0 - g);
  // The glacierized share is counted at theta_s, over as many elements as theta has.
  part.glacierized = ColumnWater(thetaSat.first(theta.size()), thickness) * g;
  // A glacier-free cell adds cellWeight to the unglacierized weight and 1 to the glacierized one;
  // a fully glacierized cell does the reverse.
  part.unglacierizedWeight = cellWeight * (1.0 - g) + g;
  part.glacierizedWeight = cellWeight * g + (1.0 - g);
  return part;
}

std::string MeanSoilWaterLines(double unglacierized, double glacierized, double unglacierizedWeight,
                               double glacierizedWeight, std::string_view moment) {
  const std::string at(moment);
  // snprintf cuts a line longer than 255 characters to fit the buffer.
  std::array<char, 256> line{};
  std::string text;
  std::snprintf(line.data(), line.size(),
                "mean soil water content for all cells at %s: %lf m^3/m^2\n", at.c_str(),
                unglacierized / unglacierizedWeight + glacierized / glacierizedWeight);
  text += line.data();
  std::snprintf(line.data(), line.size(),
                "mean soil water content for unglacierized or only partly unglacierized cells at "
                "%s: %lf m^3/m^2\n",
                at.c_str(), unglacierized / unglacierizedWeight);
  text += line.data();
  std::snprintf(line.data(), line.size(),
                "mean soil water content for partly or completely glacierized cells at %s: %lf "
                "m^3/m^2\n",
                at.c_str(), glacierized / glacierizedWeight);
  text += line.data();
  return text;
}

} // namespace tavro
