// Reading of "[snow_model]" past its first two values.
#include "landsurface/snow_section.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject.h"

#include <optional>
#include <sstream>
#include <string_view>

namespace tavro {
namespace {

// Exit code of the control-file errors raised here: an unknown melt method, a negative melt factor
// and an overlong snow-temperature line.
constexpr int kControlFileExitCode = 17;

// Reads one value under its label and tests it with the given predicate; a value the predicate
// rejects ends the run with the given exit code and the message followed by the value. For
// example, a slide mass fraction of 1.5 fails AFraction and stops with "...(0...1.0]. Here: 1.5".
double ReadBounded(modelobject &m, std::string_view label, bool (*inBounds)(double), int exitCode,
                   std::string_view message) {
  double value = 0.0;
  m.ReadControlValue(value, label);
  if (!inBounds(value))
    ThrowFatal(*m.Log, exitCode, Concat(message, value));
  return value;
}

// Bounds of the extended section: InDegrees is the closed range [0, 90], AbovePositive is strictly
// above 0, AFraction is (0, 1] and ACorrection is (0, 3]. Each is written as plain comparisons, so
// a NaN fails every one of them.
bool InDegrees(double v) { return v >= 0.0 && v <= 90.0; }
bool AbovePositive(double v) { return v > 0.0; }
bool AFraction(double v) { return v > 0.0 && v <= 1.0; }
bool ACorrection(double v) { return v > 0.0 && v <= 3.0; }

// The method is checked before anything else is read. A number that snow::IsKnownMethod refuses
// stops the run with code 17, and the message names the valid range 1 to snow::kLastMethod.
void ReadMethod(modelobject &m, SnowSection &s) {
  m.ReadControlValue(s.Pack.Method, "method for ");
  if (!snow::IsKnownMethod(s.Pack.Method))
    ThrowFatal(*m.Log, kControlFileExitCode,
               Concat("error in control file, method for ", m.ModuleName, " is ", s.Pack.Method,
                      "; the snow melt methods are 1 to ", snow::kLastMethod));
}

// A melt factor below 0 would freeze the pack where it melts: no snow can
// have one, so it is refused by its key and value.
double ReadMeltFactor(modelobject &m, std::string_view key) {
  // The row label is the key followed by " for ", so "C0" is read as "C0 for ". The test is
  // written as !(value >= 0.0), so 0 passes, while -0.5 and a NaN are both refused.
  double value = 0.0;
  m.ReadControlValue(value, Concat(key, " for "));
  if (!(value >= 0.0))
    ThrowFatal(*m.Log, kControlFileExitCode,
               Concat("error in control file, ", key, " for ", m.ModuleName, " is ", value,
                      ": a melt factor cannot be below 0 (the degree-day factor C0 in mm per "
                      "degree and day, C1 and C2 of the temperature-wind factor, the seasonal "
                      "factors RMFMIN and RMFMAX)"));
  return value;
}

// Each call takes the next value of the control file, so the order of the calls has to match the
// order of the rows. The melt factors go through ReadMeltFactor, and the other values are taken
// without a check.
void ReadMeltParameters(modelobject &m, SnowSection &s) {
  m.ReadControlValue(s.Pack.TransZone, "transzone for ");
  m.ReadControlValue(s.Pack.T0R, "T0R for ");
  m.ReadControlValue(s.Pack.T0, "T0 for ");
  m.ReadControlValue(s.Pack.CWH, "CWH for ");
  m.ReadControlValue(s.Pack.CRFR, "CRFR for ");
  s.Pack.C0 = ReadMeltFactor(m, "C0");
  s.Pack.C1 = ReadMeltFactor(m, "C1");
  s.Pack.C2 = ReadMeltFactor(m, "C2");
  m.ReadControlValue(s.z0, "z0 for ");
  s.RMFMIN = ReadMeltFactor(m, "RMFMIN");
  s.RMFMAX = ReadMeltFactor(m, "RMFMAX");
  m.ReadControlValue(s.ALBsnow_min, "ALBsnow_min for ");
  m.ReadControlValue(s.ALBsnow_max, "ALBsnow_max for ");
}

// These come in file order. Each grid is a name row followed by a writecode row, and each
// statistics table is a name and a code read by one call. The state-grid switch comes last and
// closes the part that every method reads.
void ReadGridsAndTables(modelobject &m, SnowSection &s) {
  ReadGridFile(m, s.Rain, "Name of the rain-grid for ", "Writegrid of rain-grid for ");
  ReadTableFile(m, s.RainTable, "Name of the rain statistics for ");
  ReadGridFile(m, s.Snow, "Name of the snow grid for ", "Writegrid of the snow grid for ");
  ReadTableFile(m, s.SnowTable, "Name of the snow statistics for ");
  ReadGridFile(m, s.SnowDays, "Name of the snowdays grid for ",
               "Writegrid of the snowdays grid for ");
  ReadTableFile(m, s.SnowDaysTable, "Name of the snowdays statistics for ");
  ReadGridFile(m, s.SnowAge, "Name of the snow age grid for ",
               "Writegrid of the snow age grid for ");
  ReadTableFile(m, s.SnowAgeTable, "Name of the snow age statistics for ");
  ReadTableFile(m, s.AlbedoTable, "name of the albedo statistics for ");
  ReadGridFile(m, s.Outflow, "Name of the snow outflow grid for ",
               "Writegrid of the snow outflow grid for ");
  ReadTableFile(m, s.OutflowTable, "Name of the snow outflow statistics for ");
  ReadGridFile(m, s.MeltOutflow, "Name of the snow melt only outflow grid for ",
               "Writegrid of the snow melt only outflow grid for ");
  ReadTableFile(m, s.MeltOutflowTable, "Name of the snow melt only outflow statistics for ");
  ReadGridFile(m, s.Solid, "Name of the snow storage grids for ",
               "Writegrid of the snow storage grids for ");
  ReadGridFile(m, s.Liquid, "Name of the liquid storage grids for ",
               "Writegrid of the liquid storage grids for ");
  ReadTableFile(m, s.StorageTable, "Name of the total snow storage statistics for ");
  ReadGridFile(m, s.Total, "name of the total snow storage grid for ",
               "Writegrid of the total snow storage grid for ");
  m.ReadControlValue(s.ReadGrid, "readgrid forr storage grids for ");
}

// Row 44: the next line whole; its first word names the snow-temperature grid.
void ReadSnowTemperatureName(modelobject &m, SnowSection &s) {
  // The line is taken whole from the raw file handle instead of through ReadControlValue. A line
  // longer than ControlFileReader::MaxLineLength stops the run with code 17.
  const WholeLine line = ReadWholeLine(m.ControlFile().Handle(), ControlFileReader::MaxLineLength);
  if (line.tooLong)
    ThrowFatal(*m.Log, kControlFileExitCode,
               Concat("error in control file, the line of the snow pack temperature grid for ",
                      m.ModuleName, " is longer than ", ControlFileReader::MaxLineLength,
                      " characters"));
  // A line of 0 to 2 characters is taken to mean the extra rows are not there, and it stops the
  // run with ShortLineExitCode (404). This code is distinct from 17, so this case can be told
  // apart from other control-file errors.
  if (line.text.size() < 3)
    ThrowFatal(*m.Log, SnowSection::ShortLineExitCode,
               "cannot read additional parameters for snow model methods 5 to 11 from " +
                   m.ControlFileName);
  // Only the first whitespace-separated word is kept. For a line "  temp.grd   snow pack
  // temperature", the file name becomes "temp.grd". The writecode is read from the following row
  // at the next step.
  std::istringstream words(line.text);
  words >> s.SnowTemperature.FileName;
}

void ReadEnergyBalanceScaling(modelobject &m, SnowSection &s) {
  // This value is optional. A number that can be scanned replaces EnBalScaling; otherwise the
  // field keeps its default of 1.0.
  const std::optional<double> scaling = m.ControlFile().ScanDouble();
  if (scaling) {
    s.Pack.EnBalScaling = *scaling;
    return;
  }
  // A missing value only logs a warning, and reading goes on.
  m.Log->Entry(Concat("WARNING: \n------------- warning: -------------\n",
                      "Could not read the optional parameter EnBalScaling (double),\n",
                      "for snow melt methods with energy ba\xF6",
                      "ance that will be used for scaling the energy balance (i.e. affect melt "
                      "rates)\n",
                      "Setting default values of 1.0", DiagnosticsLog::EndToken));
}

// Rows of methods above 4 only, read in file order: the snow-temperature line, four grid/table
// pairs, then the six bounded values and the optional energy-balance scaling last.
void ReadExtendedSection(modelobject &m, SnowSection &s) {
  ReadSnowTemperatureName(m, s);
  m.ReadControlCode(s.SnowTemperature.Writecode,
                    "Writegrid of the snow pack temperature grid for ");
  ReadTableFile(m, s.SnowTemperatureTable, "Name of the snow pack temperature statistics for ");
  ReadGridFile(m, s.SurfaceTemperature, "Name of the snow surface temperature grid for ",
               "Writegrid of the snow surface temperature grid for ");
  ReadTableFile(m, s.SurfaceTemperatureTable,
                "Name of the snow surface temperature statistics for ");
  ReadGridFile(m, s.InputMass, "Name of the input mass grid for ",
               "Writegrid of the input mass grid for ");
  ReadTableFile(m, s.InputMassTable, "Name of the input mass statistics for ");
  ReadGridFile(m, s.MobileMass, "Name of the mobile mass grid for ",
               "Writegrid of the mobile mass grid for ");
  ReadTableFile(m, s.MobileMassTable, "Name of the mobile mass statistics for ");
  ReadGridFile(m, s.Deposition, "Name of the deposition grid for ",
               "Writegrid of the deposition grid for ");
  ReadTableFile(m, s.DepositionTable, "Name of the deposition statistics for ");
  s.MaxDepositionSlope = ReadBounded(
      m, "maximum slope for deposition for ", InDegrees, SnowSection::DepositionSlopeExitCode,
      "maxDepositionSlope not within parameter bounds of [0...90] Here: ");
  s.MaxDepositionFactor = ReadBounded(
      m, "maximum deposition factor for ", AbovePositive, SnowSection::DepositionFactorExitCode,
      "maxDepositionFactor not within parameter bounds of (0...inf). Here: ");
  s.MinSlideSlope =
      ReadBounded(m, "minimum slope for slides for ", InDegrees, SnowSection::SlideSlopeExitCode,
                  "minSlideSlope not within parameter bounds of [0...90]. Here: ");
  s.SlideMassFrac =
      ReadBounded(m, "slide mass fraction for ", AFraction, SnowSection::SlideFractionExitCode,
                  "slideMassFrac not within parameter bounds of (0...1.0]. Here: ");
  s.Pack.LWINcorr = ReadBounded(m, "incoming long wave radiation correction factor for ",
                                ACorrection, SnowSection::SlideFractionExitCode,
                                "incoming long wave radiation correction factor LWINcorr not "
                                "within parameter bounds of (0...3.0]. Here: ");
  s.Pack.LWOUTcorr = ReadBounded(m, "outgoing long wave radiation correction factor for ",
                                 ACorrection, SnowSection::SlideFractionExitCode,
                                 "outgoing long wave radiation correction factor LWOUTcorr not "
                                 "within parameter bounds of (0...3.0]. Here: ");
  ReadEnergyBalanceScaling(m, s);
}

} // namespace

// The name row is read first and the writecode row second.
void ReadGridFile(modelobject &m, SnowGridFile &file, std::string_view nameLabel,
                  std::string_view codeLabel) {
  m.ReadControlValue(file.FileName, nameLabel);
  m.ReadControlCode(file.Writecode, codeLabel);
}

// The file name and code are read by a single ReadControlValues2 call under one label.
void ReadTableFile(modelobject &m, StatisticsFile &file, std::string_view label) {
  m.ReadControlValues2(file.name, file.code, label);
}

SnowSection ReadSnowSection(modelobject &module) {
  SnowSection section;
  // NoData is copied into the pack parameters before any reading, so it is set even for values the
  // file does not supply.
  section.Pack.NoData = module.NoData;
  ReadMethod(module, section);
  ReadMeltParameters(module, section);
  ReadGridsAndTables(module, section);
  // For methods 1 to 4 the extended rows are not read at all. Their fields keep the defaults of
  // SnowSection (slope limits 55 and 30 degrees, deposition factor 1.0, slide fraction 0.01), and
  // EnBalScaling keeps its default as well.
  if (section.Pack.Method > 4)
    ReadExtendedSection(module, section);
  return section;
}

} // namespace tavro
