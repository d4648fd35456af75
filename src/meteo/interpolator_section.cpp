// The interpolator's section of the control file: method, station file
// lines, the method's parameter line, result grid, statistics, nodata bound,
// weighting, anisotropy, limits and the climate scenario.
#include "meteo/interpolator_section.h"

#include "kernel/checked_integer.h"
#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "meteo/interpolation/method_traits.h"
#include "module/modelobject.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tavro {
namespace {

// This label serves as the prompt for the method number and lists the labels in the order of the
// traits table.
constexpr const char *kMethodLabel =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic "
    "spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station "
    "data] 12 [Thiessen combines with elevation gradient] for ";

// Reads the rest of the current control-file line; the section name is passed for the reader's
// error text.
std::string ReadWholeLine(modelobject &m) {
  return m.ControlFile().ReadLine(Concat("section of ", m.ModuleName));
}

// The first word of the line is the file name, and the whole line is kept as well. The three
// vectors grow together, so index k matches across them. For "t.dat AdditionalColumns=2" the name
// is "t.dat" and the count is 2. atoi gives 0 when no digits follow the key, and a negative count
// is stored as 0.
void ReadStationFileLine(modelobject &m, InterpolatorSection &s, int k) {
  const std::string line = ReadWholeLine(m);
  char word[ControlFileReader::MaxLineLength + 1] = {};
  // A line without any word gives sscanf a result other than 1 and is refused with exit code 49.
  if (std::sscanf(line.c_str(), "%1200s", word) != 1)
    ThrowFatal(*m.Log, InterpolatorSection::StationLineExitCode,
               Concat("error reading station data file name nr. ", k, " for interpolation of ",
                      m.ModuleName));
  int additional = 0;
  const std::size_t key = line.find("AdditionalColumns=");
  if (key != std::string::npos)
    additional = std::atoi(line.c_str() + key + std::strlen("AdditionalColumns="));
  s.StationFileNames.emplace_back(word);
  s.StationFileLines.push_back(line);
  s.AdditionalColumns.push_back(additional < 0 ? 0 : additional);
}

// Pairs a parameter's label with its value, so a refusal can name the parameter.
struct NamedValue {
  const char *name;
  double value;
};

// A parameter of the method's line that is not a finite number (nan, inf)
// would spread into every cell's result: refused, naming it.
void RefuseNonFinite(modelobject &m, std::initializer_list<NamedValue> values) {
  // The first value that is not finite ends the run; the values are checked in the order listed.
  for (const NamedValue &v : values)
    if (!std::isfinite(v.value))
      ThrowFatal(*m.Log, InterpolatorSection::ParameterLineExitCode,
                 Concat("error reading the parameter \"", v.name, "\" for interpolation of ",
                        m.ModuleName, ": ", v.value, " is not a finite number; give a number"));
}

// Reads the one line chosen by the method's Parameters trait. A number outside the table gets the
// default trait and so reads a regression file name.
void ReadMethodParameterLine(modelobject &m, InterpolatorSection &s) {
  switch (interpolation::Traits(s.InterpolationMethod).Parameters) {
  case interpolation::ParameterLine::GifMapping: {
    const std::string line = ReadWholeLine(m);
    InterpolatorSection::GifMapping &g = s.Gif;
    // All five values must convert; the threshold is read as an integer.
    if (std::sscanf(line.c_str(), "%lf%lf%d%lf%lf", &g.F1, &g.X1, &g.Threshold, &g.F2, &g.X2) < 5)
      ThrowFatal(*m.Log, InterpolatorSection::ParameterLineExitCode,
                 "error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), "
                 "x1 (0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for "
                 "interpolation of " +
                     m.ModuleName);
    break;
  }
  case interpolation::ParameterLine::RegressionFit: {
    const std::string line = ReadWholeLine(m);
    // The sixth value is optional; -9999 stands for no lapse rate above the upper inversion.
    double lapse = -9999.0;
    const int read =
        std::sscanf(line.c_str(), "%lf%lf%lf%d%lf%lf", &s.LowerInversion, &s.UpperInversion,
                    &s.Tolerance, &s.Overlap, &s.ClusterRange, &lapse);
    // An upper inversion below the lower one leaves no layer to build.
    if (read < 5 || s.UpperInversion < s.LowerInversion)
      ThrowFatal(*m.Log, InterpolatorSection::ParameterLineExitCode,
                 "error reading the required 5 or 6 regression parameters <lower inversion> "
                 "<upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate above "
                 "upper inversion>] for interpolation of " +
                     m.ModuleName);
    // Overlap is an int and cannot be non-finite, so it is not checked.
    RefuseNonFinite(m, {{"lower inversion", s.LowerInversion},
                        {"upper inversion", s.UpperInversion},
                        {"tolerance", s.Tolerance},
                        {"clusterrange", s.ClusterRange}});
    // The lapse rate is checked only when it was read, since the preset -9999 is finite anyway.
    if (read >= 6)
      RefuseNonFinite(m, {{"lapse rate above upper inversion", lapse}});
    s.LapseRate = read >= 6 ? lapse : -9999.0;
    break;
  }
  case interpolation::ParameterLine::LapseRate: {
    const std::string line = ReadWholeLine(m);
    double lapse = 0.0, inversion = -9999.0, fixedUpper = -9999.0;
    char text[ControlFileReader::MaxLineLength + 1] = {};
    const int read =
        std::sscanf(line.c_str(), "%lf%lf%lf%1200s", &lapse, &inversion, &fixedUpper, text);
    // Only 1, 3 or 4 values are accepted. "-0.0065" gives 1 and is accepted, "-0.0065 800" gives 2
    // and is refused, because an inversion height needs the fixed upper lapse rate. An empty line
    // gives EOF, which is below 1.
    if (read == 2 || read < 1)
      ThrowFatal(*m.Log, InterpolatorSection::ParameterLineExitCode,
                 "error reading the required parameter \"lapse rate\" and/or optional parameters "
                 "inversion_hight and fix upper lapse rate for interpolation of " +
                     m.ModuleName);
    RefuseNonFinite(m, {{"lapse rate", lapse}});
    if (read >= 3)
      RefuseNonFinite(m, {{"inversion_hight", inversion}, {"fix upper lapse rate", fixedUpper}});
    s.LapseRate = lapse;
    s.UpperInversion = read >= 3 ? inversion : -9999.0;
    s.FixedUpperLapseRate = read >= 3 ? fixedUpper : -9999.0;
    // The free text counts only when all four fields were read. PType is 1 whenever "P-type"
    // appears anywhere in it.
    s.Method12Text = read >= 4 ? text : "";
    s.PType = s.Method12Text.find("P-type") != std::string::npos ? 1 : 0;
    break;
  }
  case interpolation::ParameterLine::RegressionFileName:
    // This line is read for every method without its own parameter line. The file is opened only
    // for methods whose RegressionFile trait is set.
    m.ReadControlValue(s.RegressionFileName, "name of the regression file in ");
    break;
  }
}

// SzenMeth decides the layout that follows. Method 5 or 6 gives twelve grid names, one per line.
// Any other value gives SzenNum and then that many rows of 14 numbers.
void ReadScenario(modelobject &m, InterpolatorSection &s) {
  m.ReadControlValue(s.SzenMeth, "SzenMeth in ");
  // Every method but 1 and 6 multiplies, 5 and 6 by monthly grids: another
  // number multiplies by the values of the rows as 2 and 4 do, which is most
  // likely not what it was written for.
  if (s.SzenMeth < 1 || s.SzenMeth > 6)
    m.Log->Entry(
        Concat("WARNING: section [", m.ModuleName, "]: SzenMeth ", s.SzenMeth,
               " names no scenario method of its own (1 adds the values of the rows, 2 and 4 "
               "multiply by them, 3 by percent, 5 multiplies by monthly grids, 6 adds "
               "them); the scenario rows follow and every value is multiplied by the "
               "values of the rows, as with SzenMeth 2",
               DiagnosticsLog::EndToken));
  if (s.ScenarioFromGrids()) {
    for (int month = 1; month <= 12; ++month) {
      // An empty word means the name for this month is missing, which is the control-file error
      // 17.
      const std::string name = m.ControlFile().NextWord();
      if (name.empty())
        ThrowFatal(*m.Log, 17,
                   Concat("error in control file: scenario grid for month ", month, " in ",
                          m.ModuleName,
                          " not found!\nThere have to be exactly 12 filenames after the sceario "
                          "application mode\nreferring to each of the 12 months if using "
                          "scenario method 5.\nHowever, if methods 0..4 are used, NO FILENAMES "
                          "are allowed there\n (for backwards compatibility reasons)"));
      s.ScenarioGridNames.push_back(name);
      ReadWholeLine(m); // the rest of its line
    }
    return;
  }
  m.ReadControlValue(s.SzenNum, "SzenNum in ");
  // A SzenNum of 0 or below reads no rows and leaves the table empty.
  for (int row = 1; row <= s.SzenNum; ++row) {
    // Index 0 stays unused, so the column number serves directly as the index.
    std::array<double, 15> values{}; // columns 1..14 as read
    // For SzenMeth 3, columns 3 to 14 are percentages turned into factors: 10 becomes 1.1 and -20
    // becomes 0.8. Columns 1 and 2, the coordinates, are kept as read.
    for (int column = 1; column <= 14; ++column) {
      const std::optional<double> value = m.ControlFile().ScanDouble();
      if (!value)
        ThrowFatal(*m.Log, InterpolatorSection::ScenarioRowExitCode,
                   Concat("error! scenario-data row ", row, ", column ", column, " in ",
                          m.ModuleName, ": read error!"));
      // SzenMeth 3 gives the monthly values as percent changes.
      values[static_cast<std::size_t>(column)] =
          s.SzenMeth == 3 && column >= 3 ? *value / 100.0 + 1.0 : *value;
    }
    // Whatever follows the 14 numbers on the row's line is discarded.
    ReadWholeLine(m);
    interpolation::ScenarioRow scenario;
    // Columns 1 and 2 are X and Y. Column 3 goes to Monthly[1] (January), through to column 14,
    // which goes to Monthly[12].
    scenario.X = values[1];
    scenario.Y = values[2];
    for (std::size_t month = 1; month <= 12; ++month)
      scenario.Monthly[month] = values[month + 2];
    s.ScenarioTable.push_back(scenario);
  }
}

} // namespace

// 9999 is usable; 0, -9999 and 1e16 are not. A NaN bound fails both comparisons and is refused.
bool NodataBoundUsable(double bound) { return bound > 0.0 && bound <= MaxNodataBound; }

// Values are read strictly in the section's order, and any value out of place shifts every later
// one. The method number is not checked here: an unknown one is read with the default traits.
InterpolatorSection ReadInterpolatorSection(modelobject &m) {
  InterpolatorSection s;
  m.ReadControlValue(s.InterpolationMethod, kMethodLabel);
  // The count of station lines depends on the method just read; methods 6 and 8 read two lines.
  s.StationFileCount = interpolation::Traits(s.InterpolationMethod).StationFileLines;
  for (int k = 0; k < s.StationFileCount; ++k)
    ReadStationFileLine(m, s, k);
  ReadMethodParameterLine(m, s);
  m.ReadControlValue(s.ResultGridFileName, "name of the result grid in ");
  m.ReadControlCode(s.ResultWritecode, "grid write code for result grid in ");
  m.ReadControlValue(s.ScalingFactor, "scaling factor for ");
  m.ReadControlValues2(s.StatisticsFileName, s.StatisticsCode,
                       "name of the statistic result file in ");
  m.ReadControlValue(s.NodataBound, "nodata value in ");
  if (!NodataBoundUsable(s.NodataBound))
    ThrowFatal(*m.Log, kControlFileValueExitCode,
               Concat("error in control file, section [", m.ModuleName, "]: the nodata value ",
                      InputNumber(s.NodataBound), " is no positive bound of at most ",
                      InputNumber(MaxNodataBound),
                      "; station values below minus the bound or above it mark a gap, so give "
                      "a bound such as 9999 and write a gap as -99999 (a gap written -9999 "
                      "under the bound 9999 is a value)"));
  m.ReadControlValue(s.IdwWeight, "idw-weight in ");
  m.ReadControlValue(s.IdwFraction, "fraction of idw on weighted interpolation (method 3)");
  m.ReadControlValue(s.MaxDistance, "maximum distance in ");
  m.ReadControlValue(s.AnisotropySlope, "slope of the main axis of the anisotropy ellipse in ");
  m.ReadControlValue(s.AnisotropyRatio, "anisotropy b/a in ");
  m.ReadControlValue(s.LowerLimit, "lower limit of results in ");
  m.ReadControlValue(s.LowerReplacement, "lower replacement for limit-exceeding results in ");
  m.ReadControlValue(s.UpperLimit, "upper limit of results in ");
  m.ReadControlValue(s.UpperReplacement, "upper replacement for limit-exceeding results in ");
  m.ReadControlValue(s.SzenUse, "SzenUse in ");
  // Only 1 switches the scenario on; any other number ends the section as 0
  // does, so scenario lines written after it are not read.
  if (s.SzenUse != 0 && s.SzenUse != 1)
    m.Log->Entry(Concat("WARNING: section [", m.ModuleName, "]: SzenUse ", s.SzenUse,
                        " is not 1, so the run uses no climate scenario for ", m.ModuleName,
                        " and reads no scenario lines, as with 0; give 1 to apply the scenario",
                        DiagnosticsLog::EndToken));
  if (s.SzenUse == 1)
    ReadScenario(m, s);
  // The weight code 2000 compares squared distances (exponents from 2 up to
  // but excluding the next code): the radius is held squared for all of them.
  // The weight code is 1000 times the exponent, rounded down, in an int.
  s.WeightCode = CheckedInteger<int>(
      *m.Log, kControlFileValueExitCode,
      ControlFileValueRefusal("idw-weight", "must lie between -2147483.648 and 2147483.647",
                              s.IdwWeight, m.ModuleName),
      1000.0 * s.IdwWeight, Rounding::Down);
  // Only the exact code 2000 squares the radius. A weight of 2 or 2.0005 gives 2000, turning 5000
  // into 25000000; a weight of 2.5 gives 2500 and leaves the radius as entered.
  if (s.WeightCode == 2000)
    s.MaxDistance *= s.MaxDistance;
  return s;
}

} // namespace tavro
