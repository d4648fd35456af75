// Reading of "[routing_model]" from its third line up to the routing
// descriptions.
#include "routing/routing_section.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/modelobject.h"

#include <cmath>
#include <optional>

namespace tavro {
namespace {

// Shared first part of every message about the table line, with the specific fault appended when a
// value is out of bounds.
constexpr const char *kLine3Message =
    "values for min/max specific discharge and/or discharge and time interval splitting   \n"
    "not found in control file";

// Reads four values in order (minimum and maximum specific discharge, table intervals N,
// sub-intervals K); each scan runs only when the one before it succeeded, so the first value that
// cannot be read skips the rest and ends the run with 17.
void ReadTableLine(modelobject &m, RoutingSection &s) {
  ControlFileReader &reader = m.ControlFile();
  const std::optional<double> qspecMin = reader.ScanDouble();
  const std::optional<double> qspecMax = qspecMin ? reader.ScanDouble() : std::nullopt;
  const std::optional<double> intervals = qspecMax ? reader.ScanDouble() : std::nullopt;
  const std::optional<int> subIntervals = intervals ? reader.ScanInt() : std::nullopt;
  if (!subIntervals)
    ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode, kLine3Message);
  // Whatever follows K on the line is ignored.
  SkipLine(reader.Handle());
  s.QspecMin = *qspecMin;
  s.QspecMax = *qspecMax;
  s.TableIntervals = *intervals;
  s.SubIntervals = *subIntervals;
  // Each of these would give the tables a row of no number, a division by
  // zero or an endless size.
  std::string fault;
  // Written as a negated comparison so that a NaN fails the check too, as it would for every later
  // bound.
  if (!(s.QspecMin > 0.0))
    fault = Concat("the minimum specific discharge ", s.QspecMin, " must be above 0");
  else if (!(s.QspecMax >= s.QspecMin))
    fault = Concat("the maximum specific discharge ", s.QspecMax, " must be at least the minimum ",
                   s.QspecMin);
  else if (!(s.TableIntervals >= 1.0 && s.TableIntervals <= RoutingSection::MaxTableIntervals &&
             s.TableIntervals == std::floor(s.TableIntervals)))
    fault = Concat("the number of table intervals ", s.TableIntervals,
                   " must be a whole number from 1 to ", RoutingSection::MaxTableIntervals);
  else if (s.SubIntervals < 1 || s.SubIntervals > RoutingSection::MaxSubIntervals)
    fault = Concat("the number of time sub-intervals ", s.SubIntervals, " must be from 1 to ",
                   RoutingSection::MaxSubIntervals);
  // Only the first failing check is reported.
  if (!fault.empty())
    ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode, Concat(kLine3Message, "\n", fault));
}

// Builds the per-subbasin column table, zero-filled so subbasins without a descriptor compare with
// nothing, then fills it from code/column pairs.
void ReadColumnDescriptors(modelobject &m, RoutingSection &s, const SubbasinCodes &codes) {
  const int count = s.DescriptorCount;
  s.ObservedColumn = OneBasedArray<int>(static_cast<std::size_t>(codes.Count), 0);
  ControlFileReader &reader = m.ControlFile();
  for (int d = 1; d <= count; ++d) {
    const std::optional<int> code = reader.ScanInt();
    if (!code)
      ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode,
                 "error reading a subbasin index for column indexing in routing model");
    const std::optional<int> column = reader.ScanInt();
    if (!column)
      ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode,
                 "error reading a column number for column indexing in routing model");
    const int index = codes.IndexOf(*code);
    // IndexOf returns 0 for a code missing from the zone table.
    if (index == 0)
      ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode,
                 Concat("error reading a subbasin index for column indexing in routing model: "
                        "column descriptor ",
                        d, " names subbasin code ", *code, ", which is no subbasin"));
    // Column 0 is accepted and means no comparison.
    if (*column < 0)
      ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode,
                 Concat("error reading a column number for column indexing in routing model: "
                        "column descriptor ",
                        d, " (subbasin ", *code, ") names column ", *column,
                        "; columns count from 1, 0 is none"));
    // A subbasin named twice keeps the column of its last descriptor.
    s.ObservedColumn[static_cast<std::size_t>(index)] = *column;
  }
  // With no descriptors no line is consumed, so the next value is read from the current position.
  if (count > 0)
    SkipLine(reader.Handle());
}

} // namespace

// Consumes characters up to and including the next newline.
bool SkipLine(std::FILE *file) {
  int c = 0;
  while ((c = std::getc(file)) != EOF)
    if (c == '\n')
      return true;
  return false;
}

// The reads follow the order of the section's lines; each step continues from where the previous
// one left the control file.
RoutingSection ReadRoutingSection(modelobject &m, const SubbasinCodes &codes) {
  RoutingSection s;
  ReadTableLine(m, s);
  m.ReadControlValues2(s.StatisticsFileName, s.StatisticsCode, "name of the Qstatfiles for ");
  m.ReadControlValue(s.ObservedFileName, "name of spec.discharge files for ");
  m.ReadControlValue(s.DescriptorCount, "number column descriptors for");
  // Zero is allowed and reads no descriptor pairs.
  if (s.DescriptorCount < 0)
    ThrowFatal(*m.Log, RoutingSection::ControlFileExitCode,
               Concat("error in control file, number column descriptors for ", m.ModuleName, " is ",
                      s.DescriptorCount, "; it must not be below 0"));
  ReadColumnDescriptors(m, s, codes);
  m.ReadControlValue(s.FitStartOffset, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ");
  return s;
}

} // namespace tavro
