// The soil-water module's section of the state file: written with round-trip
// digits and read back against the run.
#include "soil/soil_state_section.h"

#include "module/state_file.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace tavro {
namespace {

template <class... Values> std::string Format(const char *format, Values... values) {
  std::array<char, 128> text{};
  std::snprintf(text.data(), text.size(), format, values...);
  return text.data();
}

struct ParameterLine {
  OneBasedArray<double> SubbasinParameters::*values;
  const char *label;       // written after the values
  const char *description; // named in a mismatch
};

constexpr std::array<ParameterLine, 6> kParameterLines{{
    {&SubbasinParameters::kelsqd, "(kelsqd in min)\n", "m"},
    {&SubbasinParameters::kelsqi, "(kelsqi in min)\n", "kelsqi"},
    {&SubbasinParameters::DrainageDensity, "(drainage density)\n", "flussdichte"},
    {&SubbasinParameters::InvKelsqlat,
     "(inverse recession constant for baseflow [needed when using no groundwater model])\n",
     "kelsqlat"},
    {&SubbasinParameters::MaxBaseflow, "(max. baseflow [needed when using no groundwater model])\n",
     "Q0"},
    {&SubbasinParameters::SnowRunoff_fraction, "(surface runoff fraction of snowmelt)\n",
     "SR_Anteil"},
}};

void WriteZone(StateFileWriter &file, const ZoneRecord &zone, const char *label) {
  for (const double value : {zone.n, zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum}) {
    file.Real(value);
    file.Text(" ");
  }
  file.Text(label);
}

} // namespace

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
      const auto at = static_cast<std::size_t>(k);
      file.Real(c_.directStorage.Components[static_cast<std::size_t>(row)][at]);
      file.Text(Format(" (QDd[%d][%d])\n", row, k));
      file.Real(c_.interflowStorage.Components[static_cast<std::size_t>(row)][at]);
      file.Text(Format(" (QIi[%d][%d])\n", row, k));
    }
  }
  file.Text("\n");
}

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
  for (const ParameterLine &line : kParameterLines) {
    for (int k = 1; k <= n; ++k)
      checkParameter((p.*line.values)[static_cast<std::size_t>(k)], line.description);
    file.SkipLine();
  }
  file.ExpectInteger(c_.tracerCount, "number of tracers");
  file.SkipLine();
  auto readZone = [&](ZoneRecord &zone, const char *description) {
    std::array<double, 5> fields{};
    int count = 0;
    for (double &field : fields) {
      const std::optional<double> value = file.TryReadReal();
      if (!value)
        break;
      field = *value;
      ++count;
    }
    if (count < 5)
      countMismatch(description, 5.0, count);
    zone = ZoneRecord{fields[0], fields[1], fields[2], fields[3], fields[4]};
    file.SkipLine();
  };
  for (int row = 0; row <= c_.tracerCount; ++row) {
    file.ExpectInteger(row, "actual tracers(0=runoff)");
    file.SkipLine();
    for (int k = 1; k <= n; ++k) {
      const auto at = static_cast<std::size_t>(k);
      file.ExpectInteger(k, "actual zone");
      file.ExpectInteger(c_.maxZone[at], "maxzeit of actual subbasin");
      file.SkipLine();
      for (int z = 1; z <= c_.maxZone[at]; ++z) {
        readZone(c_.direct.At(row, k, z), "number of fields for zonal statistics QD");
        readZone(c_.interflow.At(row, k, z), "number of fields for zonal statistics QI");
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
