// Check and renumbering of code grids and of multilayer layer codes.
#include "setup/code_check.h"

#include "kernel/fatal_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

namespace tavro {
namespace {

const std::string kDashes(71, '-');

// The wording and exit code that differ by grid kind: firstLabel is logged before the check,
// secondLabel before the renumbering, and what and where frame the value in a failure message.
struct KindTexts {
  const char *firstLabel;
  const char *secondLabel;
  const char *what;  // in front of the value
  const char *where; // after the grid's names
  int exitCode;
};

// Irrigation and Landuse share kMissingLanduseCodeExitCode; MultilayerLanduse breaks out of the
// switch and takes the final return, which names the multilayer table and uses its own exit code.
KindTexts TextsOf(CodeGridKind kind) {
  switch (kind) {
  case CodeGridKind::Soil:
    return {"1.: checking soil type codes", "2.:replacing soil type codes ", "soil type ",
            "is not present in the control file \n", kMissingSoilCodeExitCode};
  case CodeGridKind::Irrigation:
    return {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid ",
            "irrigation type ", "is not present in the irrigation table in the control file \n",
            kMissingLanduseCodeExitCode};
  case CodeGridKind::Landuse:
    return {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
            "land use ", "is not present in the land use table in the control file \n",
            kMissingLanduseCodeExitCode};
  case CodeGridKind::MultilayerLanduse:
    break;
  }
  return {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
          "land use ", "is not present in the multilayer-landuse-table in the control file \n",
          kMissingMultilayerCodeExitCode};
}

} // namespace

// Rounds half up through floor(value + 0.5): 2.5 gives 3, -2.5 gives -2, 3.4 gives 3. A non-finite
// value or one outside the int32 range yields nothing, so callers treat that cell as having no
// code.
std::optional<long long> CodeOf(double value) {
  if (!std::isfinite(value))
    return std::nullopt;
  const double rounded = std::floor(value + 0.5);
  if (rounded < static_cast<double>(INT32_MIN) || rounded > static_cast<double>(INT32_MAX))
    return std::nullopt;
  return static_cast<long long>(rounded);
}

// Example with table codes {5, 2, 5}: record 1 maps 5 to 1, record 2 keeps 2 as 2, and record 3
// maps 5 to 3, so 5 ends as 3. With codes {2, 2}, record 1 maps 2 to 1, and record 2 (code equals
// number) is skipped because 2 is already replaced.
CodeRenumbering::CodeRenumbering(std::span<const int> tableCodes) {
  // As if the records replaced their codes one after the other in a copy of
  // the grid: of several records with one code, the last whose code differs
  // from its number wins; a record whose code is its own number changes
  // nothing, but its cells still take that number exactly.
  std::map<long long, int> recordOf;
  // Marks codes that some record renumbered, so a later record whose code equals its own number
  // cannot take that code back; operator[] inserts false for codes not yet seen.
  std::map<long long, bool> replacedCode;
  for (std::size_t i = 0; i < tableCodes.size(); ++i) {
    const int code = tableCodes[i];
    const int record = static_cast<int>(i + 1);
    if (code != record) {
      replaced_.emplace_back(code, record);
      recordOf[code] = record;
      replacedCode[code] = true;
    } else if (!replacedCode[code]) {
      recordOf[code] = record;
    }
  }
  // std::map iterates in key order, so recordOfCode_ is sorted by code, which the binary search in
  // RecordOf needs.
  recordOfCode_.assign(recordOf.begin(), recordOf.end());
}

std::optional<int> CodeRenumbering::RecordOf(long long code) const {
  const auto at = std::lower_bound(
      recordOfCode_.begin(), recordOfCode_.end(), code,
      [](const std::pair<long long, int> &entry, long long c) { return entry.first < c; });
  if (at == recordOfCode_.end() || at->first != code)
    return std::nullopt;
  return at->second;
}

// One line per record whose code differs from its number, in table order; a duplicate code gives a
// line for each such record.
std::vector<std::string> CodeRenumbering::ReplacementLines() const {
  std::vector<std::string> lines;
  lines.reserve(replaced_.size());
  for (const auto &[code, record] : replaced_)
    lines.push_back(Concat(code, " replaced by ", record, " ..."));
  return lines;
}

// Each held cell whose rounded value is a table code takes its record number; cells without a code
// or with an unknown code keep their value. The outside value is set before the parallel loop
// because every row reads it. Rows are independent, so the loop runs in parallel.
void CodeRenumbering::Apply(Grid &grid, long ncols) const {
  const long first = grid.FirstRow();
  const long last = grid.LastRow();
  // The columns a cell grid does not hold read its outside cell: one code.
  if (grid.HoldsCellsOnly())
    if (const std::optional<long long> code = CodeOf(grid.OutsideValue()))
      if (const std::optional<int> record = RecordOf(*code))
        grid.AssignOutside(static_cast<double>(*record));
#pragma omp parallel for schedule(runtime)
  for (long r = first; r <= last; ++r) {
    if (!grid.HasRow(r))
      continue;
    auto row = grid[r];
    const HeldColumns held = HeldWithin(grid, r, 1, ncols);
    for (long c = held.first; c <= held.last; ++c) {
      const std::optional<long long> code = CodeOf(row[c]);
      if (!code)
        continue;
      if (const std::optional<int> record = RecordOf(*code))
        row[c] = static_cast<double>(*record);
    }
  }
}

// The grid goes in by value and comes back in the result even on failure. Renumbering starts only
// after every cell has passed, so a failure returns the codes as read. Rows are clamped to
// 1..nrows and to the rows both grids hold.
CodeCheckResult CheckAndRenumberCodes(Grid codes, const Grid &zone, const RasterShape &shape,
                                      std::span<const int> tableCodes,
                                      const CodeGridSubject &subject) {
  const KindTexts texts = TextsOf(subject.kind);
  const CodeRenumbering renumbering(tableCodes);
  CodeCheckResult result;
  result.LogLines.emplace_back(texts.firstLabel);
  const long last = std::min(codes.LastRow(), shape.nrows);
  for (long r = std::max(codes.FirstRow(), 1L); r <= last; ++r) {
    if (!codes.HasRow(r) || !zone.HasRow(r))
      continue;
    const auto row = codes[r];
    const auto zoneRow = zone[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      // Only cells whose zone value exceeds nodata are checked; the negated comparison also skips
      // a NaN zone cell.
      if (!(zoneRow[c] > shape.nodata))
        continue;
      const std::optional<long long> code = CodeOf(row[c]);
      // An irrigation code of 0 or less needs no table record and passes the check.
      if (subject.kind == CodeGridKind::Irrigation && code && *code <= 0)
        continue; // cells without irrigation
      if (code && renumbering.RecordOf(*code))
        continue;
      // Stops at the first bad cell in row-major order; the message shows the raw value, not the
      // rounded code.
      result.Failure = {texts.exitCode,
                        Concat("\n", kDashes, "\n", texts.what, row[c], " in grid ",
                               subject.fileName, " (", subject.identifier, ") at row ", r,
                               ", column ", c, " (the first such cell from the north-west)\n",
                               texts.where, kDashes, "\n\n")};
      result.Renumbered = std::move(codes);
      return result;
    }
  }
  result.LogLines.push_back(Concat(texts.secondLabel, subject.fileName));
  for (std::string &line : renumbering.ReplacementLines())
    result.LogLines.push_back(std::move(line));
  renumbering.Apply(codes, shape.ncols);
  result.Renumbered = std::move(codes);
  return result;
}

// The first pass validates layers up to both LayerCount and the stored count. A code above noData
// must be a land-use table code. A code at or below noData is refused only as the first layer, and
// later layers with such a code are passed over.
LayerCodeResult CheckAndRenumberLayerCodes(MultilayerLanduseTable &table,
                                           std::span<const int> landuseCodes, double noData) {
  LayerCodeResult result;
  const CodeRenumbering landuse(landuseCodes);
  const std::size_t types = table.Count();
  for (std::size_t l = 1; l <= types; ++l) {
    const multilayer_landuse_class &type = table[l];
    for (int m = 1; m <= type.LayerCount && static_cast<std::size_t>(m) <= type.LayerCodes.Count();
         ++m) {
      const int code = type.LayerCodes[static_cast<std::size_t>(m)];
      if (static_cast<double>(code) > noData) {
        if (landuse.RecordOf(code))
          continue;
        result.Failure = {
            kInvalidLayerCodeExitCode,
            Concat("\n", kDashes, "\nError: not all layer codes from landuse ", type.Code,
                   " from MultiLayer_Landuse-Table\nare present in the landuse-table in the "
                   "control file: Here, code ",
                   code, " is missing.\n", kDashes, "\n\n")};
        return result;
      }
      if (m == 1) {
        result.Failure = {
            kInvalidLayerCodeExitCode,
            Concat("\n\n", kDashes,
                   "\nError: the first Layer code of each MultiLayer-Landuse Entry \nmust be a "
                   "valid entry (not 9999 or larger):\nHere, line ",
                   l, " contains ", code, " as first layer code.\n", kDashes, "\n\n")};
        return result;
      }
    }
  }
  // Compared with the codes as read, so that one replacement never feeds another.
  for (std::size_t e = 1; e <= landuseCodes.size(); ++e) {
    const int from = landuseCodes[e - 1];
    // A land-use code that equals its record number needs no layer change.
    if (from == static_cast<int>(e))
      continue;
    for (std::size_t g = 1; g <= types; ++g) {
      multilayer_landuse_class &type = table[g];
      const std::size_t layers = std::min(type.LayerCodes.Count(), type.LayerCodesAsRead.Count());
      for (std::size_t j = 1; j <= layers && static_cast<int>(j) <= type.LayerCount; ++j) {
        // Example with land-use codes {3, 1}: a layer read as 3 becomes 1 and stays 1, even though
        // record 2 then maps 1 to 2.
        if (type.LayerCodesAsRead[j] != from)
          continue;
        // With duplicate codes, a later record overwrites an earlier one, as in CodeRenumbering.
        type.LayerCodes[j] = static_cast<int>(e);
        result.LogLines.push_back(Concat("Code replacement in MultiLayer-Landuse ", g,
                                         ": changed Layer-Code #", j, " from ", from, " to ", e));
      }
    }
  }
  return result;
}

} // namespace tavro
