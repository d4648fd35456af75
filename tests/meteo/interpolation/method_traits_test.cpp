// The table of interpolation method traits: every method's inputs and
// behaviour, each checked against the set of methods that has it, and a
// number outside the table. Then the interpolator itself: it opens exactly
// the input files its method's traits name.
#include "meteo/interpolation/method_traits.h"

#include "meteo/interpolator_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {
namespace {

using interpolation::IsKnownMethod;
using interpolation::MethodTraits;
using interpolation::ParameterLine;
using interpolation::StationArrangement;
using interpolation::Traits;

// True when the method number is in one trait's set. Each expectation below compares a field with
// this, so a method left out of a set is expected to lack that trait.
bool In(const std::set<int> &methods, int method) { return methods.contains(method); }

// For methods 1 to 12, each trait is rebuilt from set membership. For example, method 6 is in
// twoFiles, corners and gradients. It is expected to have 2 station file lines, 2 station files,
// corner stations, the mesh direction and the gradient term.
TEST(MethodTraitsTest, EveryMethodHasTheTraitsOfItsKind) {
  // Each trait as the set of methods that have it.
  const std::set<int> twoFiles = {6, 8};
  // These methods still read one station file line but open no file, so StationFiles is 0 while
  // StationFileLines stays 1.
  const std::set<int> noStationFile = {2, 9};
  const std::set<int> regressionFile = {2, 3};
  const std::set<int> gridList = {9};
  const std::set<int> corners = {5, 6};
  const std::set<int> mesh = {7, 8};
  const std::set<int> refits = {10, 11};
  const std::set<int> regression = {2, 3, 10, 11};
  const std::set<int> regressionAlone = {2, 10};
  const std::set<int> gradients = {6, 8};
  const std::set<int> keeps = {1, 4, 5, 7};
  const std::set<int> fitLine = {10, 11};
  const std::set<int> lapseLine = {12};
  // Indexed by m - 1, so the order must follow the method numbers 1 to 12.
  const std::vector<std::string_view> names = {"idw",
                                               "regress",
                                               "idw+regr",
                                               "thiessen",
                                               "bilinear",
                                               "BIGRES",
                                               "bicubic spline",
                                               "SPLINERES",
                                               "ReadGrid",
                                               "EDR from station data",
                                               "IDW + EDR from station data",
                                               "Thiessen combines with elevation gradient"};
  for (int m = 1; m <= 12; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    ASSERT_TRUE(IsKnownMethod(m));
    const MethodTraits &t = Traits(m);
    EXPECT_EQ(t.Method, m);
    EXPECT_EQ(t.Name, names[static_cast<std::size_t>(m - 1)]);
    EXPECT_EQ(t.StationFileLines, In(twoFiles, m) ? 2 : 1);
    EXPECT_EQ(t.StationFiles, In(noStationFile, m) ? 0 : t.StationFileLines);
    EXPECT_EQ(t.RegressionFile, In(regressionFile, m));
    EXPECT_EQ(t.GridList, In(gridList, m));
    // Corners and mesh take precedence. Scattered applies only when station files are opened.
    // Method 1 gives Scattered, while method 2 has no station file and gives None.
    const StationArrangement stations = In(corners, m)       ? StationArrangement::CornerStations
                                        : In(mesh, m)        ? StationArrangement::SplineMesh
                                        : t.StationFiles > 0 ? StationArrangement::Scattered
                                                             : StationArrangement::None;
    EXPECT_EQ(t.Stations, stations);
    EXPECT_EQ(t.UsesMeshDirection(), In(corners, m) || In(mesh, m));
    // Method 9 gives GifMapping, 10 and 11 give RegressionFit, 12 gives LapseRate, and every other
    // method gives RegressionFileName.
    const ParameterLine line = In(gridList, m)    ? ParameterLine::GifMapping
                               : In(fitLine, m)   ? ParameterLine::RegressionFit
                               : In(lapseLine, m) ? ParameterLine::LapseRate
                                                  : ParameterLine::RegressionFileName;
    EXPECT_EQ(t.Parameters, line);
    EXPECT_EQ(t.RefitsEachStep, In(refits, m));
    EXPECT_EQ(t.UsesRegression, In(regression, m));
    EXPECT_EQ(t.RegressionAlone, In(regressionAlone, m));
    EXPECT_EQ(t.AddsGradientTimesElevation, In(gradients, m));
    EXPECT_EQ(t.KeepsPreviousGrid, In(keeps, m));
    // Only the grid list method, 9, lacks a point value.
    EXPECT_EQ(t.HasPointValue, !In(gridList, m));
  }
}

// These rules link traits to one another rather than to fixed sets, so they still hold if the sets
// above are edited consistently. For example, methods 10 and 11 refit, and each has one station
// file and a regression.
TEST(MethodTraitsTest, TraitsThatFollowFromOneAnother) {
  for (int m = 1; m <= 12; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    const MethodTraits &t = Traits(m);
    // A refit needs station values and gives a regression.
    if (t.RefitsEachStep) {
      EXPECT_TRUE(t.StationFiles > 0 && t.UsesRegression);
    }
    if (t.RegressionAlone) {
      EXPECT_TRUE(t.UsesRegression);
    }
    // Gradients come from a second station file.
    EXPECT_EQ(t.AddsGradientTimesElevation, t.StationFiles == 2);
    // Keeping the grid needs station values of its own.
    if (t.KeepsPreviousGrid) {
      // None of methods 1, 4, 5 and 7 is in twoFiles or noStationFile, so each has exactly one.
      EXPECT_EQ(t.StationFiles, 1);
    }
  }
}

// Traits returns a default entry for these numbers instead of failing. That entry keeps the
// reading layout of a section but opens nothing and claims no behaviour.
TEST(MethodTraitsTest, NumbersOutsideTheTableHaveNoInputs) {
  for (const int m : {0, -1, 13, 100}) {
    SCOPED_TRACE("method " + std::to_string(m));
    EXPECT_FALSE(IsKnownMethod(m));
    const MethodTraits &t = Traits(m);
    EXPECT_EQ(t.Method, 0);
    EXPECT_TRUE(t.Name.empty());
    // The section is still read: one station file line and a regression file name.
    EXPECT_EQ(t.StationFileLines, 1);
    EXPECT_EQ(t.Parameters, ParameterLine::RegressionFileName);
    EXPECT_EQ(t.StationFiles, 0);
    EXPECT_FALSE(t.RegressionFile || t.GridList || t.RefitsEachStep || t.UsesRegression ||
                 t.KeepsPreviousGrid || t.AddsGradientTimesElevation);
    EXPECT_EQ(t.Stations, StationArrangement::None);
  }
}

using MethodTraitsInterpolatorTest = InterpolatorFixture;

// The fixture holds two station records. Every method tried has one station file, and 10, 11 and
// 12 also need a method line of their own kind.
TEST_F(MethodTraitsInterpolatorTest, OpensTheStationFilesOfItsMethod) {
  test::WriteFixture("stations.dat", Stations({"2001 1 2 0 1.5 2.5", "2001 1 3 0 3 4"}));
  for (const int method : {1, 4, 10, 11, 12}) {
    SCOPED_TRACE("method " + std::to_string(method));
    SectionSpec spec;
    spec.method = method;
    // The method line must match the kind of parameter line the traits name. Methods with a
    // regression file name keep the spec's default.
    if (Traits(method).Parameters == ParameterLine::RegressionFit)
      spec.methodLine = "0 0 100 0 100";
    else if (Traits(method).Parameters == ParameterLine::LapseRate)
      spec.methodLine = "-0.0065";
    auto variable = Make(spec);
    ASSERT_NE(variable, nullptr);
    // The expectations come from the table itself, so a change to Traits changes which files the
    // interpolator must open.
    EXPECT_EQ(variable->OpenStationFileCount(), Traits(method).StationFiles);
    EXPECT_EQ(variable->Section().StationFileCount, Traits(method).StationFileLines);
    EXPECT_EQ(variable->RegressionInput() != nullptr, Traits(method).RegressionFile);
    EXPECT_EQ(variable->GridList() != nullptr, Traits(method).GridList);
    variable->ReleaseMemory();
  }
}

} // namespace
} // namespace tavro
