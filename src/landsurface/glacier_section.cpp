// Reading of "[ice_firn]" and "[permafrost]".
#include "landsurface/glacier_section.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject.h"

#include <optional>
#include <string_view>

namespace tavro {
namespace {

// Exit code 80, which every Refuse call in this file throws.
constexpr int kValue = IceFirnSection::ValueExitCode;
// More elevation bands than metres of the highest glacier's elevation range
// (below 9 km on Earth) could hold no cell each; beyond them a count only
// allocates, and 2e9 bands need tens of gigabytes per glacier.
constexpr int kMaxElevationBands = 10000;

// Reads and discards the rest of the current control-file line, up to the reader's maximum line
// length, so the next read starts on the next row. The rows of bare numbers are scanned value by
// value and need this afterwards.
void SkipRestOfLine(modelobject &m) {
  ReadWholeLine(m.ControlFile().Handle(), ControlFileReader::MaxLineLength);
}

// Throws a fatal error with exit code 80. Because it is noreturn, callers can go on after the
// check without an else branch.
[[noreturn]] void Refuse(modelobject &m, std::string_view text) {
  ThrowFatal(*m.Log, kValue, text);
}

// The reads follow the order of the rows in "[ice_firn]": method, four melt factors, then the four
// A bounds.
void ReadMethodAndFactors(modelobject &m, IceFirnSection &s) {
  m.ReadControlValue(s.Melt.Method, "Glacier-Method for ");
  // The method is checked before anything else is read, so an unknown method fails before the
  // factor rows are consumed.
  if (!glacier::IsKnownMethod(s.Melt.Method))
    Refuse(m, "\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 "
              "for dynamic model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with "
              "correction by radiation) or 13 (dynamic glaciers with T-Index for ice and firn "
              "and the melt method used for snow as in the snow model)");
  // A melt factor below 0 would freeze the ice where it melts.
  const auto factor = [&m](double &f, std::string_view label, std::string_view name) {
    m.ReadControlValue(f, label);
    // The negated comparison also refuses NaN, since NaN >= 0 is false. Zero passes.
    if (!(f >= 0.0))
      Refuse(m,
             Concat("the melt factor ", name, " of the glaciers must not be negative. Here: ", f));
  };
  // Each call reads one row and refuses a negative value at once, so a bad DDFice stops the run
  // before DDFfirn is read.
  factor(s.Melt.DDFice, "DDFice  for ", "DDFice");
  factor(s.Melt.DDFfirn, "DDFfirn for ", "DDFfirn");
  factor(s.Melt.DDFsnow, "DDFsnow for ", "DDFsnow");
  factor(s.Melt.MF, "MF  for ", "MF");
  // The four bounds are stored as read: no range check and no check that min lies below max.
  m.ReadControlValue(s.Aice_min, "Aice_min for ");
  m.ReadControlValue(s.Aice_max, "Aice_max for ");
  m.ReadControlValue(s.Asnow_min, "Asnow_min for ");
  m.ReadControlValue(s.Asnow_max, "Asnow_max for ");
}

void ReadReservoirs(modelobject &m, IceFirnSection &s) {
  // Reads one storage constant and refuses it if negative; the value 0 is allowed.
  const auto constant = [&m](double &k, std::string_view label, std::string_view name) {
    m.ReadControlValue(k, label);
    // A constant of 0 passes the melt straight through; a negative one
    // would make the reservoir grow without bound.
    if (k < 0.0)
      Refuse(m, Concat("the storage constant ", name,
                       " of the glacier reservoirs must not be negative. Here: ", k));
  };
  constant(s.kice_els, "kice_els for ", "kice_els");
  constant(s.kfirn_els, "kfirn_els ", "kfirn_els");
  constant(s.ksnow_els, "ksnow_els for ", "ksnow_els");
  // The initial reservoir contents are stored without checks; SetUpGlaciers copies them into every
  // subbasin.
  m.ReadControlValue(s.InitialQice, "initial Qice_els for ");
  m.ReadControlValue(s.InitialQfirn, "initial Qfirn_els ");
  m.ReadControlValue(s.InitialQsnow, "initial Qsnow_els for ");
}

// Each grid file takes two rows (name, then write code) and each table one row, so this order must
// match the control file.
void ReadMeltFiles(modelobject &m, IceFirnSection &s) {
  ReadGridFile(m, s.FirnMelt, "name of the firn grid for ", "write code for firn grid for ");
  ReadTableFile(m, s.FirnMeltTable, "name of the qfirn-statistic-file for ");
  ReadGridFile(m, s.IceMelt, "name of the ice grid for ", "write code for ice grid for ");
  ReadTableFile(m, s.IceMeltTable, "name of the qice-statistic-file for ");
  ReadTableFile(m, s.TotalMeltTable, "name of the qglac-statistic-file for ");
}

// Rows 25 to 27: bare numbers, the rest of each line skipped.
void ReadFirnRow(modelobject &m, IceFirnSection &s) {
  ControlFileReader &reader = m.ControlFile();
  // Each later scan runs only if the one before it succeeded, so the single check below covers a
  // failure at any of the three. For example, "5 2500.0" leaves delta empty and is refused.
  const std::optional<int> levels = reader.ScanInt();
  const std::optional<double> base = levels ? reader.ScanDouble() : std::nullopt;
  const std::optional<double> delta = base ? reader.ScanDouble() : std::nullopt;
  if (!delta)
    Refuse(m, Concat("\n------------- Fatal Error: -------------\n",
                     "Could not read the three parameters firn_levels (int),\n",
                     "firn_base (double), and deltafirnper100m (double)  \n",
                     "for dynamic glacier modelling "));
  // The rest of the line is skipped only after all three values were read.
  SkipRestOfLine(m);
  s.FirnLevels = *levels;
  s.FirnBase = *base;
  s.DeltaFirnPerMetre = *delta;
  // The level count is checked after it is stored; 0 or a negative count is fatal with code 80.
  CheckFirnLevels(m, s.FirnLevels);
}

// daysPerMonth is indexed by the month number 1..12; only those entries of the 14 are read here.
void ReadEvaluationDate(modelobject &m, IceFirnSection &s,
                        const std::array<int, 14> &daysPerMonth) {
  ControlFileReader &reader = m.ControlFile();
  const std::optional<int> day = reader.ScanInt();
  const std::optional<int> month = day ? reader.ScanInt() : std::nullopt;
  if (!month)
    Refuse(m, Concat("\n------------- Fatal Error: -------------\n",
                     "Could not read the two parameters GMBEvalDay (int 1...31)\n",
                     "and GMBEvalMonth (int 1..12) for dynamic glacier modelling "));
  SkipRestOfLine(m);
  s.GMBEvalDay = *day;
  s.GMBEvalMonth = *month;
  // The month is range-checked before it indexes daysPerMonth below, so the index stays within
  // 1..12.
  if (s.GMBEvalMonth < 1 || s.GMBEvalMonth > 12)
    Refuse(m, Concat("GMBEvalMonth must lie within 1...12 for dynamic glacier modelling. Here: ",
                     s.GMBEvalMonth));
  const int last = daysPerMonth[static_cast<std::size_t>(s.GMBEvalMonth)];
  // The upper day limit comes from the table. If daysPerMonth[2] holds 28, then day 29 in month 2
  // is refused.
  if (s.GMBEvalDay < 1 || s.GMBEvalDay > last)
    Refuse(m, Concat("GMBEvalDay must lie within 1...", last, " in month ", s.GMBEvalMonth,
                     " for dynamic glacier modelling. Here: ", s.GMBEvalDay));
}

void ReadVolumeArea(modelobject &m, IceFirnSection &s) {
  ControlFileReader &reader = m.ControlFile();
  // The same chaining as in ReadFirnRow: one missing value among the four leaves extra empty and
  // triggers the single refusal.
  const std::optional<double> scaling = reader.ScanDouble();
  const std::optional<double> exponent = scaling ? reader.ScanDouble() : std::nullopt;
  const std::optional<int> bands = exponent ? reader.ScanInt() : std::nullopt;
  const std::optional<int> extra = bands ? reader.ScanInt() : std::nullopt;
  if (!extra)
    Refuse(m, Concat("\n------------- Fatal Error: -------------\n",
                     "Could not read the four parameters VAscaling, VAexponent, numElevBands "
                     "and extraWeightFactorBand0\n",
                     "for Volume-Area-Relation in dynamic glacier modelling "));
  SkipRestOfLine(m);
  glacier::GlacierParameters &g = s.Glaciers;
  g.VAscaling = *scaling;
  g.VAexponent = *exponent;
  g.NumElevBands = *bands;
  g.ExtraWeightFactorBand0 = *extra;
  // The negated test refuses 0, negative values and NaN alike.
  if (!(g.VAscaling > 0.0))
    Refuse(m,
           Concat("VAscaling must be above 0 for dynamic glacier modelling. Here: ", g.VAscaling));
  if (!(g.VAexponent > 0.0))
    Refuse(m, Concat("VAexponent must be above 0 for dynamic glacier modelling. Here: ",
                     g.VAexponent));
  // Every glacier allocates its bands at the set-up.
  if (g.NumElevBands < 1 || g.NumElevBands > kMaxElevationBands)
    Refuse(m, Concat("numElevBands must lie within 1...", kMaxElevationBands,
                     " for dynamic glacier modelling. Here: ", g.NumElevBands));
  // The extra weight factor is an int here; 0 is allowed.
  if (g.ExtraWeightFactorBand0 < 0)
    Refuse(m, Concat("extraWeightFactorBand0 must not be negative for dynamic glacier "
                     "modelling. Here: ",
                     g.ExtraWeightFactorBand0));
}

// These rows follow the volume-area row and are read only for the dynamic methods, in the fixed
// order of the control file.
void ReadDynamicFiles(modelobject &m, IceFirnSection &s) {
  ReadGridFile(m, s.FirnStack, "name of the firn stack for ", "write code for the firn stack in ");
  ReadTableFile(m, s.FirnTable, "name of the firn-statistic-file for ");
  ReadGridFile(m, s.MassBalance, "name of the glacier mass balance grid for ",
               "write code for glacier mass balance grid in ");
  ReadGridFile(m, s.OldMassBalance, "name of the glacier mass balance grid (old reference) for ",
               "write code for glacier mass balance grid (old reference) in ");
  ReadTableFile(m, s.MassBalanceTable, "name of the glacier mass balance statistics file (1) for ");
  ReadTableFile(m, s.MassBalanceGlacierTable,
                "name of the glacier mass balance statistics file (2) for ");
  // The debris scaling factor is read only on this path; the static methods set it to 1 instead.
  m.ReadControlValue(s.Melt.DebrisScaling, "global debris scaling factor (requirede when using a "
                                           "debris_on_glaciers grid) ");
  ReadTableFile(m, s.SnowWithoutGlaciersTable,
                "name of the sow statistics for snow on glacier for ");
  // A shared fragment of the labels of the solid and liquid snow-storage grids.
  const std::string_view share = "glacierized fraction of cell) ";
  ReadGridFile(m, s.SolidOnGlacier,
               Concat("name of the snow storage grid (solid fraction of WE, ", share, "for "),
               Concat("write code for snow storage grid (solid fraction of WE, ", share, "in "));
  ReadGridFile(m, s.LiquidOnGlacier,
               Concat("name of the snow storage grid (liquid fraction of WE, ", share, "for "),
               Concat("write code for snow storage grid (liquid fraction of WE, ", share, "in "));
  ReadGridFile(m, s.TotalOnGlacier,
               "name of the snow storage grid (total on glacierized fraction of cell) for ",
               "write code for snow storage grid (total on glacierized fraction of cell) in ");
  ReadGridFile(m, s.MeltOnGlacier,
               "name of the snow snow melt grid (incl. rain, total on glacierized fraction of "
               "cell) for ",
               "write code for snow melt grid (incl. rain, total on glacierized fraction of "
               "cell) in ");
  ReadGridFile(m, s.SurfaceTemperatureOnGlacier,
               "name of the snow surface temperature grid (incl. rain, total on glacierized "
               "fraction of cell) for ",
               "write code for snow surface temperature  (incl. rain, total on glacierized "
               "fraction of cell) in ");
  ReadGridFile(m, s.SnowTemperatureOnGlacier,
               "name of the snow temperature grid (incl. rain, total on glacierized fraction of "
               "cell) for ",
               "write code for snow temperature grid (incl. rain, total on glacierized fraction "
               "of cell) in ");
  ReadGridFile(m, s.EvaporationOnGlacier,
               "name of the snow evaporation grid (incl. rain, total on glacierized fraction of "
               "cell) for ",
               "write code for snow evaporation grid (incl. rain, total on glacierized fraction "
               "of cell) in ");
}

// Row 53: optional; a value read before a failure stays.
void ReadNewGlacierLimits(modelobject &m, IceFirnSection &s) {
  ControlFileReader &reader = m.ControlFile();
  // The row is optional. If the first value is missing, both fields keep their defaults.
  const std::optional<double> limit = reader.ScanDouble();
  if (limit)
    s.MaxSnowPackToCreateGlacier = *limit;
  // The second value is tried only after the first was read. If it fails, the first value read
  // stays and the second keeps its default.
  const std::optional<double> size = limit ? reader.ScanDouble() : std::nullopt;
  if (size)
    s.Glaciers.RelSizeNewGlacier = *size;
  if (!size) {
    // The warning prints the values actually in use, which may mix a read limit with the default
    // size.
    m.Log->Entry(Concat("WARNING: \n------------- warning: -------------\n",
                        "Could not read the optional parameters maxSnowPackToCreateGlacier "
                        "(double) and relSizeNewGlacier (double)\n",
                        "for dynamic glacier modelling.\n", "Using the default values of ",
                        s.MaxSnowPackToCreateGlacier, " and ", s.Glaciers.RelSizeNewGlacier,
                        DiagnosticsLog::EndToken));
    // On a short row the early return leaves the rest of the line unread; only a complete row is
    // skipped past.
    return;
  }
  SkipRestOfLine(m);
}

} // namespace

std::string SnowOnGlacierFileName(const std::string &totalMeltFile) {
  // rfind takes the last dot, so "a.b.txt" splits into "a.b" and ".txt" and gives "a.b_qsgl_.txt".
  const std::size_t dot = totalMeltFile.rfind('.');
  // No dot gives an empty name, which ReadIceFirnSection turns into exit code 103.
  if (dot == std::string::npos)
    return {};
  return totalMeltFile.substr(0, dot) + "_qsgl_" + totalMeltFile.substr(dot);
}

// Also called by the set-up after a firn stack is read from file, since the file then sets the
// level count.
void CheckFirnLevels(modelobject &module, int levels) {
  if (levels < 1)
    Refuse(module,
           Concat("firn_levels must be at least 1 for dynamic glacier modelling. Here: ", levels));
}

// The rows common to all methods are read first. The method then decides whether the section ends
// there or the dynamic rows follow.
IceFirnSection ReadIceFirnSection(modelobject &m, const std::array<int, 14> &daysPerMonth) {
  IceFirnSection s;
  ReadMethodAndFactors(m, s);
  ReadReservoirs(m, s);
  ReadMeltFiles(m, s);
  if (!glacier::IsDynamic(s.Melt.Method)) {
    // For the static methods the snow-melt table is not read from the file: its name is derived
    // from the total-melt table name and its write code copied.
    s.SnowMeltTable.name = SnowOnGlacierFileName(s.TotalMeltTable.name);
    s.SnowMeltTable.code = s.TotalMeltTable.code;
    // The derived name is empty only when the qglac name holds no dot, because any other result
    // contains "_qsgl_".
    if (s.SnowMeltTable.name.empty())
      ThrowFatal(*m.Log, IceFirnSection::NameExitCode,
                 Concat("the name of the qglac-statistic-file (row 22 of [ice_firn]) holds no "
                        "\".\", so the name of the snow melt statistics on ice areas cannot be "
                        "derived from it: ",
                        s.TotalMeltTable.name));
    // The static methods read no debris row, so the factor is fixed at 1.
    s.Melt.DebrisScaling = 1.0;
    return s;
  }
  ReadTableFile(m, s.SnowMeltTable, "name of the qSnowOnGlac-statistic-file for ");
  // The read-grid parameter is stored as read; the set-up reads state files only when it equals 1.
  m.ReadControlValue(s.GlacierReadGrid, "read grid parameter for glacier model ");
  ReadFirnRow(m, s);
  ReadEvaluationDate(m, s, daysPerMonth);
  ReadVolumeArea(m, s);
  ReadDynamicFiles(m, s);
  // Last of the dynamic rows; it may be short without stopping the run.
  ReadNewGlacierLimits(m, s);
  return s;
}

PermafrostSection ReadPermafrostSection(modelobject &m) {
  PermafrostSection s;
  m.ReadControlValue(s.Method, "Permafrost-Method for ");
  // Only method 1 is accepted; any other value is fatal with code 80 before the remaining rows are
  // read.
  if (s.Method != 1)
    Refuse(m, "method for permafrost melt must be 1 (alpha*sqrt(time))");
  m.ReadControlValue(s.MinSnowAgeRefreeze, "Min_Snow_Age_Refreeze for ");
  m.ReadControlValue(s.MaxSWESnowFree, "Max_SWE_SnowFree for ");
  ReadTableFile(m, s.ThawDepthTable, "name of thaw depth statistics file ");
  m.ReadControlValue(s.ReducedKsat, "reduced k_sat (in m/s)");
  return s;
}

} // namespace tavro
