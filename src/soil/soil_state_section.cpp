// The soil-water module's section of the state file: written with round-trip
// digits and read back against the run.
#include "soil/soil_state_section.h"

#include "kernel/fatal_error.h"
#include "module/state_file.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace tavro {
namespace {

// snprintf cuts the text to 127 characters, and the result is copied out of the buffer.
template <class... Values> std::string Format(const char *format, Values... values) {
  std::array<char, 128> text{};
  std::snprintf(text.data(), text.size(), format, values...);
  return text.data();
}

using Kept = RestatedParameter::Kept;

// The six lines in the order of the subbasin table's rows (kSubbasinTableRows).
struct ParameterLine {
  // The member pointer selects which array of the subbasin table this line holds, so Write and
  // Read can walk all six lines with one loop.
  OneBasedArray<double> SubbasinParameters::*values;
  const char *label;       // written after the values
  const char *description; // named in a mismatch
  Kept kept;
};

// The order must match kSubbasinTableRows: Read passes kSubbasinTableRows[i] as the row name of
// the i-th line.
constexpr std::array<ParameterLine, 6> kParameterLines{{
    {&SubbasinParameters::kelsqd, "(kelsqd in min)\n", "m", Kept::Minutes},
    {&SubbasinParameters::kelsqi, "(kelsqi in min)\n", "kelsqi", Kept::Minutes},
    {&SubbasinParameters::DrainageDensity, "(drainage density)\n", "flussdichte", Kept::AsRead},
    {&SubbasinParameters::InvKelsqlat,
     "(inverse recession constant for baseflow [needed when using no groundwater model])\n",
     "kelsqlat", Kept::Inverse},
    {&SubbasinParameters::MaxBaseflow, "(max. baseflow [needed when using no groundwater model])\n",
     "Q0", Kept::AsRead},
    {&SubbasinParameters::SnowRunoff_fraction, "(surface runoff fraction of snowmelt)\n",
     "SR_Anteil", Kept::AsRead},
}};

// A value as kept, as its row of the control file writes it.
std::string AsInTheRow(double value, Kept kept) {
  // Minutes are shown in hours, so 120 becomes "120/60 h" = "2 h". An inverse of 0.05 is shown as
  // its kelsqlat of 20.
  switch (kept) {
  case Kept::Minutes:
    return Concat(value / 60.0, " h");
  case Kept::Inverse:
    // A negative kelsqlat (no recession) is kept as 0.
    return value > 0.0 ? Concat(1.0 / value) : std::string("a negative value (no recession)");
  case Kept::AsRead:
    break;
  }
  return Concat(value);
}

// What the value named by the mismatch is, where it is not the row's own.
std::string_view KeptAs(Kept kept) {
  switch (kept) {
  case Kept::Minutes:
    return " (the values above in minutes)";
  case Kept::Inverse:
    return " (the values above its inverse)";
  case Kept::AsRead:
    break;
  }
  return "";
}

// Writes five values, each followed by a space, then the label; Read reports a line with fewer
// than five fields before its label.
void WriteZone(StateFileWriter &file, const ZoneRecord &zone, const char *label) {
  for (const double value : {zone.n, zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum}) {
    file.Real(value);
    file.Text(" ");
  }
  file.Text(label);
}

} // namespace

// Builds the message for one parameter whose control-file value differs from the stored one. Both
// values are shown as their row writes them, and every restated row name is listed.
std::string RestatedParameterNote(const RestatedParameter &parameter, double stored,
                                  std::string_view section) {
  std::string rows;
  // Joins the row names with ", ": for rows a, b and c the result is "a, b, c".
  for (const char *row : kSubbasinTableRows)
    rows += Concat(rows.empty() ? "" : ", ", row);
  return Concat(parameter.description, " restates the row ", parameter.row, " of [", section,
                "] for subbasin ", parameter.subbasinCode, KeptAs(parameter.kept),
                ": this control file gives ", AsInTheRow(parameter.current, parameter.kept),
                ", the state file was written with ", AsInTheRow(stored, parameter.kept),
                ".\nA run that reads the soil's state section (readgrids 1) keeps the ",
                kSubbasinTableRows.size(), " rows it restates (", rows,
                ") as the run that wrote the state had them: give ", parameter.row, " ",
                AsInTheRow(stored, parameter.kept),
                " again, or, to go on from that state with other values (a calibration from a "
                "spun-up state), set readgrids 3, which reads the soil's state grids without "
                "that section (the runoff in transit and the outflows of the direct-runoff and "
                "interflow storages then start from 0)");
}

// Layout: the subbasin count, their codes, the six parameter lines, the tracer count, then for
// each tracer row and subbasin its direct-runoff and interflow zone records and its two storage
// outflows. Read walks the same order.
void SoilStateSection::Write(StateFileWriter &file) const {
  const int n = c_.subbasinCount;
  const SubbasinParameters &p = c_.parameters;
  file.Text(Format("%d (number of subasins)\n", n));
  for (int k = 1; k <= n; ++k)
    file.Text(Format("%.0f\t", c_.subbasins[static_cast<std::size_t>(k)].zonenwert));
  file.Text("(code)\n");
  for (const ParameterLine &line : kParameterLines) {
    for (int k = 1; k <= n; ++k)
      file.Text(Format("%g ", (p.*line.values)[static_cast<std::size_t>(k)]));
    file.Text(line.label);
  }
  file.Text(Format("%d (number of tracers)\n", c_.tracerCount));
  // Writes rows 0..tracerCount, but no more rows than the direct-runoff table holds.
  for (int row = 0; row <= c_.tracerCount && row < c_.direct.RowCount(); ++row) {
    file.Text(Format("%d (0=runoff, 1...9 = tracers)\n", row));
    for (int k = 1; k <= n; ++k) {
      const int last = c_.maxZone[static_cast<std::size_t>(k)];
      file.Text(Format("%d %d (zone %d and maxzeit)\n", k, last, k));
      for (int z = 1; z <= last; ++z) {
        WriteZone(file, c_.direct.At(row, k, z),
                  "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n");
        WriteZone(file, c_.interflow.At(row, k, z),
                  "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n");
      }
      // The two storage outflows of the row and subbasin follow its zones.
      const auto at = static_cast<std::size_t>(k);
      file.Real(c_.directStorage.Components[static_cast<std::size_t>(row)][at]);
      file.Text(Format(" (QDd[%d][%d])\n", row, k));
      file.Real(c_.interflowStorage.Components[static_cast<std::size_t>(row)][at]);
      file.Text(Format(" (QIi[%d][%d])\n", row, k));
    }
  }
  // A blank line closes the section.
  file.Text("\n");
}

// The counts, codes, tracer rows, subbasin indices and maxzeit values are expected to equal the
// run's own. The parameter lines go to checkParameter, which receives the run's values. The zone
// records and storage outflows are read into the run's tables in place.
void SoilStateSection::Read(StateFileReader &file, const ParameterCheck &checkParameter,
                            const CountMismatch &countMismatch) {
  const int n = c_.subbasinCount;
  const SubbasinParameters &p = c_.parameters;
  file.ExpectInteger(n, "number of subbasins");
  file.SkipLine();
  for (int k = 1; k <= n; ++k)
    file.ExpectInteger(static_cast<int>(c_.subbasins[static_cast<std::size_t>(k)].zonenwert),
                       "subbasin code");
  file.SkipLine();
  for (std::size_t i = 0; i < kParameterLines.size(); ++i) {
    const ParameterLine &line = kParameterLines[i];
    for (int k = 1; k <= n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      // Passes the run's value for subbasin k together with the line's names, its row, the
      // subbasin code rounded to an integer and how the value is kept. Whatever is done with it is
      // left to the checkParameter callback.
      checkParameter({(p.*line.values)[at], line.description, kSubbasinTableRows[i],
                      static_cast<int>(std::lround(c_.subbasins[at].zonenwert)), line.kept});
    }
    // One SkipLine per parameter line passes over the rest of that line, including its label.
    file.SkipLine();
  }
  file.ExpectInteger(c_.tracerCount, "number of tracers");
  file.SkipLine();
  auto readZone = [&](ZoneRecord &zone, std::string_view component, int row, int k, int z) {
    // A field that is no number is named as written; a line that holds
    // fewer fields before its label is reported by their count.
    const int count = ReadZoneFields(file, zone, component, row, k, z);
    // A line with fewer than five fields is reported against the expected count of 5.
    if (count < 5)
      countMismatch(Concat("number of fields for zonal statistics ", component), 5.0, count);
    file.SkipLine();
  };
  // These nested loops must mirror Write: tracer row, then subbasin, then zones 1..maxzeit, with
  // QD before QI.
  for (int row = 0; row <= c_.tracerCount; ++row) {
    file.ExpectInteger(row, "actual tracers(0=runoff)");
    file.SkipLine();
    for (int k = 1; k <= n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      file.ExpectInteger(k, "actual zone");
      // A maxzeit that differs from the run's is handled by ExpectInteger before any zone is read.
      file.ExpectInteger(c_.maxZone[at], "maxzeit of actual subbasin");
      file.SkipLine();
      for (int z = 1; z <= c_.maxZone[at]; ++z) {
        readZone(c_.direct.At(row, k, z), "QD", row, k, z);
        readZone(c_.interflow.At(row, k, z), "QI", row, k, z);
      }
      double &qdd = c_.directStorage.Components[static_cast<std::size_t>(row)][at];
      // Storage outflows are water in a linear storage: never below 0, and
      // within the range the run's stop (140) keeps water in.
      qdd = file.ReadUsableAmount(StorageOutflowLabel("QDd", row, k, "direct-runoff"), qdd);
      file.SkipLine();
      double &qii = c_.interflowStorage.Components[static_cast<std::size_t>(row)][at];
      qii = file.ReadUsableAmount(StorageOutflowLabel("QIi", row, k, "interflow"), qii);
      file.SkipLine();
    }
  }
}

} // namespace tavro
