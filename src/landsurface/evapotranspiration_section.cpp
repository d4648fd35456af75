// Reading and checking "[evapotranspiration]".
#include "landsurface/evapotranspiration_section.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tavro {
namespace {

constexpr int kLayeredMethodExitCode = 44;
constexpr int kMonthlyFactorsExitCode = 45;
constexpr int kSectionValueExitCode = 10;

// Rule lines that frame the error messages, the first one naming the evapotranspiration model.
const char *const kModelRule = "\n---------------------- error in evapotranspiration model "
                               "------------------- \n";
const char *const kLongRule =
    "\n\n-----------------------------------------------------------------------\n";

// Reads count numbers the way fscanf reads them (blanks and line breaks
// between them are free); false when one of them cannot be read.
bool ScanNumbers(ControlFileReader &reader, double *target, int count) {
  // Reads one value at a time and stops at the first that fails, so the values before it stay
  // written in target; every caller ends the run on false anyway.
  for (int i = 0; i < count; ++i) {
    const std::optional<double> value = reader.ScanDouble();
    if (!value)
      return false;
    target[i] = *value;
  }
  return true;
}

// Twelve monthly values into 1..12 and their neighbours across the year's end.
bool ScanMonthlyTable(ControlFileReader &reader, MonthlyTable &table) {
  // Fills indices 1 to 12 first; the two copies then let an interpolation step across the year's
  // end. Example: December 2.0 and January 1.0 give table[0] = 2.0 and table[13] = 1.0.
  if (!ScanNumbers(reader, table.data() + 1, 12))
    return false;
  table[0] = table[12];
  table[13] = table[1];
  return true;
}

void ReadMonthlyFactors(modelobject &module, MonthlyTable &table, const char *parameter,
                        const char *formula) {
  // Fewer than twelve readable numbers end the run with code 45, and the message names the
  // parameter and the formula that uses it.
  if (!ScanMonthlyTable(module.ControlFile(), table))
    ThrowFatal(*module.Log, kMonthlyFactorsExitCode,
               Concat(kModelRule, "there have to be 12 (monthly) values for the ", parameter,
                      " for \n", formula, " in the control file.", kLongRule));
}

// A row of bare numbers, counted: every number must be read; then the rest
// of the line in which the last number stands is skipped.
void ReadNumberRow(modelobject &module, int row, double *target, int count, const char *meaning) {
  // The handle is fetched before the scan so that SkipRestOfLine can drop the text after the last
  // number, such as a description, and the next row starts on a fresh line.
  std::FILE *file = module.ControlFile().Handle();
  if (!ScanNumbers(module.ControlFile(), target, count))
    ThrowFatal(*module.Log, kSectionValueExitCode,
               Concat("error reading row ", row, " of ", EvapotranspirationSection::Name, ": ",
                      count, count == 1 ? " number" : " numbers", " expected (", meaning, ")\n"));
  SkipRestOfLine(file);
}

// Each output grid takes three labelled rows in a fixed order: file name, writecode, then
// statistics name and code on one row; the calls must keep the order of the control file.
OutputGridRows ReadOutputGridRows(modelobject &module, const char *nameLabel,
                                  const char *writeLabel, const char *statisticsLabel) {
  OutputGridRows rows;
  module.ReadControlValue(rows.fileName, nameLabel);
  module.ReadControlCode(rows.writecode, writeLabel);
  module.ReadControlValues2(rows.statistics.name, rows.statistics.code, statisticsLabel);
  return rows;
}

// Method 1 and lower pass unchecked. Methods 2 to 4 need exactly one layer and a step of at least
// 1440 minutes. Example: method 2 with a 60-minute step ends with 44, while method 3 with one
// layer and 1440 minutes passes.
void CheckLayeredMethod(modelobject &module, int method, int layerCount, double timeStep) {
  if (method <= 1)
    return;
  const char *const only =
      "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n";
  // The layers are tested before the step, so a setting that fails both reports only the layers.
  if (layerCount > 1)
    ThrowFatal(*module.Log, kLayeredMethodExitCode,
               Concat(kModelRule, only, "for unlayered Vegetation. Actual parameters: method: ",
                      method, ", number of layers: ", layerCount, kLongRule));
  if (timeStep < 1440.0)
    ThrowFatal(*module.Log, kLayeredMethodExitCode,
               Concat(kModelRule, only,
                      "for daily time steps or larger. The actual time step is less than 1440 "
                      "min.\nactual parameters: method: ",
                      method, ", timestep: ", timeStep, " minutes", kLongRule));
}

// Row 32: an optional line with the cloudiness statistics file and statcode.
StatisticsFile ReadCloudinessLine(std::FILE *file) {
  // The row is optional: a line shorter than 3 characters, or one that does not start with a name
  // followed by an integer code, gives the name "cloudiness" with code 0.
  const WholeLine line = ReadWholeLine(file, ControlFileReader::MaxLineLength);
  StatisticsFile none{"cloudiness", 0};
  if (line.text.size() < 3)
    return none;
  std::istringstream values(line.text);
  StatisticsFile read;
  if (!(values >> read.name >> read.code))
    return none;
  return read;
}

// Formats the four CS coefficients for the two threshold error messages.
std::string CoefficientList(const radiation::Cubic &cs) {
  return Concat("CS[0]=", cs[0], ", CS[1]=", cs[1], ", CS[2]=", cs[2], ", CS[3]=", cs[3]);
}

// Runs after every row has been read. Besides checking, it stores the threshold x0 found from the
// CS coefficients into s.radiation, so the section is complete only after this call.
void CheckSection(modelobject &module, EvapotranspirationSection &s) {
  DiagnosticsLog &log = *module.Log;
  const double f = s.amplitudeFractionDay;
  // The negated test also rejects a NaN fraction, which would pass a plain test for values outside
  // 0 to 1.
  if (!(f >= 0.0 && f <= 1.0))
    ThrowFatal(log, kSectionValueExitCode,
               Concat("\n---------------------------- error in control file --------------------\n"
                      "\nThe splitting of the temperature amplitude between day and night\nhas to "
                      "be done in a way that the fraction for the bright day is between 0..1\n"
                      "read: amplitude_fraction_day: ",
                      f, kLongRule));
  const radiation::Cubic &c = s.radiation.c;
  // c[0] is the diffuse fraction and has to lie in 0.05 to 0.5.
  if (c[0] < 0.05)
    ThrowFatal(log, kSectionValueExitCode,
               Concat("fraction of diffuse radiation is too small: ", c[0],
                      " (should be 0.05 ... 0.5)\n"));
  if (c[0] > 0.5)
    ThrowFatal(log, kSectionValueExitCode,
               Concat("fraction of diffuse radiation is too large: ", c[0],
                      " (should be 0.05 ... 0.5)\n"));
  // The four coefficients must add up to 1 within 0.01. Example: 0.2 + 0.3 + 0.3 + 0.195 = 0.995
  // passes; 0.2 + 0.3 + 0.3 + 0.18 = 0.98 ends the run with code 10.
  const double sum = c[0] + c[1] + c[2] + c[3];
  if (std::fabs(sum - 1.0) > 0.01)
    ThrowFatal(log, kSectionValueExitCode,
               Concat("die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in "
                      "ihrer Summe 1 ergeben\n derzeitige Summe: ",
                      c[0], " + ", c[1], " + ", c[2], " + ", c[3], " = ", sum));
  // The threshold comes from the CS polynomial; Found keeps its x0, and the two failure kinds (no
  // linear relation, no root between 0 and 1) both end the run with code 10.
  const radiation::SunshineThreshold threshold = radiation::FindSunshineThreshold(s.radiation.cs);
  switch (threshold.check) {
  case radiation::ThresholdCheck::Found:
    s.radiation.x0 = threshold.x0;
    break;
  case radiation::ThresholdCheck::NoLinearRelation:
    ThrowFatal(log, kSectionValueExitCode,
               Concat("The coefficients for sunshine duration modelling are wrong!\nThere must be "
                      "at minimum a linear relationship\nbetween radiation and sunshine "
                      "duration\n",
                      CoefficientList(s.radiation.cs), "\n\n"));
  case radiation::ThresholdCheck::NoRootInRange:
    ThrowFatal(log, kSectionValueExitCode,
               Concat("\n----------------------------!! Error !! -----------------------\nThe "
                      "coefficients for sunshine duration modelling are wrong!\nNo null point "
                      "(root) was found between 0 and 1!\n",
                      CoefficientList(s.radiation.cs),
                      "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
                      "----------------------------------------------------------------"));
  }
}

} // namespace

// Reads the rows in the fixed order of the control file, so moving any call shifts every later
// row. The method is judged right after it is read, before the rest of the section.
EvapotranspirationSection ReadEvapotranspirationSection(modelobject &module, int layerCount,
                                                        double timeStep) {
  EvapotranspirationSection s;
  module.ReadControlValue(s.method, "Methode fuer ");
  CheckLayeredMethod(module, s.method, layerCount, timeStep);
  // Both factor tables are read whatever the method is, because their rows are always present in
  // the section.
  ReadMonthlyFactors(module, s.pec, "PEC-parameter", "HAMON-evaporation");
  ReadMonthlyFactors(module, s.fh, "fh-parameter", "HAUDE-evaporation");
  module.ReadControlValue(s.coastFactor, "fk - Coastfactor (WENDLING) for");
  s.potentialTranspiration = ReadOutputGridRows(module, "Name of the ETP-Grids for ",
                                                "Writegrid ETP for ", "Name of ETP-stat.file for ");
  s.realTranspiration =
      ReadOutputGridRows(module, "Name of the ETR-Grids for ", "Writegrid ETR for    ",
                         "Name of the ETR-stat.file for ");
  s.potentialEvaporation = ReadOutputGridRows(module, "Name of the evaporation_potential-grid for ",
                                              "Writegrid EVAP for    ",
                                              "Name of the evaporation_potential-stat.files for ");
  s.realEvaporation = ReadOutputGridRows(module, "Name of the evaporation_real grid for ",
                                         "Writegrid evaporation real for    ",
                                         "Name of the evaporation_real-stat.files for ");
  s.snowEvaporation = ReadOutputGridRows(module, "Name of the snow evaporation grid for ",
                                         "Writegrid snow evaporation for    ",
                                         "Name of the evaporation_real-stat.files for ");
  s.potentialInterception = ReadOutputGridRows(module, "Name of the EIP-Grids for ",
                                               "Writegrid ETP for ", "Name of EIP-stat.file for ");
  module.ReadControlValues2(s.correctedRadiation.name, s.correctedRadiation.code,
                            "Name of the RGEX-stat.file for ");

  // Rows 26 to 30 are bare numbers; the row numbers serve only the error messages.
  ReadNumberRow(module, 26, s.radiation.c.data(), 4,
                "c0 to c3 of the relative global radiation from the relative sunshine duration");
  ReadNumberRow(module, 27, s.radiation.cs.data(), 4,
                "CS[0] to CS[3] of the relative sunshine duration from the relative global "
                "radiation");
  double transmissivity[2] = {0.0, 0.0};
  ReadNumberRow(module, 28, transmissivity, 2,
                "mean and seasonal amplitude of the transmissivity of the clear atmosphere");
  s.transmissivityMean = transmissivity[0];
  s.transmissivityAmplitude = transmissivity[1];
  ReadNumberRow(module, 29, &s.amplitudeScale, 1,
                "elevation scale of the temperature amplitude in m");
  // A short row of amplitudes ends with code 10 through ReadNumberRow. The wrap-around copies
  // follow the same pattern as ScanMonthlyTable.
  ReadNumberRow(module, 30, s.amplitudes.data() + 1, 12,
                "day-night temperature amplitudes for January to December in K");
  s.amplitudes[0] = s.amplitudes[12];
  s.amplitudes[13] = s.amplitudes[1];

  // Row 31 holds the day fraction of the amplitude and its annual variability; failing to read
  // either ends the run with code 10.
  std::FILE *file = module.ControlFile().Handle();
  double split[2] = {0.0, 0.0};
  if (!ScanNumbers(module.ControlFile(), split, 2))
    ThrowFatal(*module.Log, kSectionValueExitCode,
               "error reading fraction for temperature amplitude for day/night\nor the annual "
               "variability\n");
  SkipRestOfLine(file);
  s.amplitudeFractionDay = split[0];
  s.annualAmplitude = split[1];
  // The optional cloudiness row starts on the line after row 31, because the rest of that line has
  // been skipped.
  s.cloudiness = ReadCloudinessLine(file);

  // The checks come last, so every row has been read before a value is rejected.
  CheckSection(module, s);
  return s;
}

} // namespace tavro
