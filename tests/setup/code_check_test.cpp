// The check of code grids against their tables and their renumbering to
// record numbers, and the check and renumbering of multilayer layer codes:
// labels, replacement lines, the refusals with their exact messages, and
// the code of a value as its nearest whole number.
#include "setup/code_check.h"

#include "kernel/diagnostics_log.h"
#include "support/grid_rows.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavro {
namespace {

// N marks a cell without data: zone cells holding it are not checked, as the case with code 7
// under N shows, and the layer-code tests pass it as the nodata value.
constexpr double N = -9999.0;
// D is the rule that frames every expected failure message; messages are compared as whole
// strings, so its length has to match exactly.
const std::string D(71, '-');

// One row of the grid check. The zone grid decides which cells are checked, the codes grid is
// checked and renumbered, and a code's record number is its position in table plus one: table {5,
// 9} maps 5 to 1 and 9 to 2.
struct CheckCase {
  const char *name;
  CodeGridKind kind;
  test::RasterRows zone;
  test::RasterRows codes;
  std::vector<int> table;
  test::RasterRows expected;      // the grid afterwards (unchanged on a failure)
  std::vector<std::string> lines; // the log lines
  int exitCode;                   // 0: passes
  std::string message;            // of a failure
};

// Gives the identifier that the expected messages name in parentheses; MultilayerLanduse falls to
// the default and so shares "landuse" with plain land use.
const char *IdentifierOf(CodeGridKind kind) {
  switch (kind) {
  case CodeGridKind::Soil:
    return "soil_types";
  case CodeGridKind::Irrigation:
    return "irrigation_codes";
  default:
    return "landuse";
  }
}

// Builds the common head of a refusal: a newline, the rule, then what was found and where, with
// the one-based row and column of the first offending cell counted from the north-west; each case
// appends its own table-specific tail and closing rule.
std::string Missing(const std::string &what, const std::string &where, int row, int column) {
  return "\n" + D + "\n" + what + " in grid codes.asc (" + where + ") at row " +
         std::to_string(row) + ", column " + std::to_string(column) +
         " (the first such cell from the north-west)\n";
}

TEST(CodeCheck, ChecksAndRenumbersCodeGrids) {
  // These are the two label lines of a soil run. A refusal logs only the first, because the second
  // comes with the replacing step.
  const std::vector<std::string> soilLabels = {"1.: checking soil type codes",
                                               "2.:replacing soil type codes codes.asc"};
  // In the rounding case, 4.9999999 and 5.3 both round to 5 and become record 1, and 9.4 rounds to
  // 9 and becomes 2. With table {7, 2}, 2.2 rounds to 2, whose record is also 2, so no line is
  // logged for it, yet the cell still becomes 2.0. Refusals exit with 32 for soil, 31 for
  // irrigation and land use, and 311 for the multilayer table.
  const CheckCase cases[] = {
      {"soil codes 5 and 9 become records 1 and 2",
       CodeGridKind::Soil,
       {{1, 1, 1}},
       {{5, 9, 5}},
       {5, 9},
       {{1, 2, 1}},
       {soilLabels[0], soilLabels[1], "5 replaced by 1 ...", "9 replaced by 2 ..."},
       0,
       ""},
      {"a soil code missing from the table",
       CodeGridKind::Soil,
       {{1, 1, 1}},
       {{5, 7, 5}},
       {5, 9},
       {{5, 7, 5}},
       {soilLabels[0]},
       32,
       Missing("soil type 7", "soil_types", 1, 2) + "is not present in the control file \n" + D +
           "\n\n"},
      {"an empty table fails on the first valid cell",
       CodeGridKind::Soil,
       {{N, 1}},
       {{3, 4}},
       {},
       {{3, 4}},
       {soilLabels[0]},
       32,
       Missing("soil type 4", "soil_types", 1, 2) + "is not present in the control file \n" + D +
           "\n\n"},
      {"a code only in nodata cells of the zone grid is not checked but replaced",
       CodeGridKind::Soil,
       {{1, N, N}},
       {{5, 9, 7}},
       {5, 9},
       {{1, 2, 7}},
       {soilLabels[0], soilLabels[1], "5 replaced by 1 ...", "9 replaced by 2 ..."},
       0,
       ""},
      {"a value's code is its nearest whole number",
       CodeGridKind::Soil,
       {{1, 1, 1}},
       {{4.9999999, 5.3, 9.4}},
       {5, 9},
       {{1, 1, 2}},
       {soilLabels[0], soilLabels[1], "5 replaced by 1 ...", "9 replaced by 2 ..."},
       0,
       ""},
      {"a rounded code missing from the table names the value",
       CodeGridKind::Soil,
       {{1}},
       {{5.6}},
       {5},
       {{5.6}},
       {soilLabels[0]},
       32,
       Missing("soil type 5.6", "soil_types", 1, 1) + "is not present in the control file \n" + D +
           "\n\n"},
      {"a record numbered like its code logs nothing but its cells take the number",
       CodeGridKind::Soil,
       {{1, 1}},
       {{2.2, 7}},
       {7, 2},
       {{2, 1}},
       {soilLabels[0], soilLabels[1], "7 replaced by 1 ..."},
       0,
       ""},
      {"irrigation values of 0 or below pass and stay",
       CodeGridKind::Irrigation,
       {{1, 1, 1}},
       {{0, -3, 4}},
       {4},
       {{0, -3, 1}},
       {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid codes.asc",
        "4 replaced by 1 ..."},
       0,
       ""},
      {"an irrigation value of 0 is replaced when the table has the code",
       CodeGridKind::Irrigation,
       {{1, 1, 1}},
       {{0, -3, 4}},
       {4, 0},
       {{2, -3, 1}},
       {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid codes.asc",
        "4 replaced by 1 ...", "0 replaced by 2 ..."},
       0,
       ""},
      {"an irrigation code missing from the table",
       CodeGridKind::Irrigation,
       {{1, 1}},
       {{4, 3}},
       {4},
       {{4, 3}},
       {"1.: checking codes in irrigation grid"},
       31,
       Missing("irrigation type 3", "irrigation_codes", 1, 2) +
           "is not present in the irrigation table in the control file \n" + D + "\n\n"},
      {"a land-use code missing from the land-use table",
       CodeGridKind::Landuse,
       {{1, 1}},
       {{10, 8}},
       {10},
       {{10, 8}},
       {"1.: checking codes in land use grid"},
       31,
       Missing("land use 8", "landuse", 1, 2) +
           "is not present in the land use table in the control file \n" + D + "\n\n"},
      {"a land-use code missing from the multilayer table",
       CodeGridKind::MultilayerLanduse,
       {{1, 1}},
       {{100, 300}},
       {100, 200},
       {{100, 300}},
       {"1.: checking codes in land use grid"},
       311,
       Missing("land use 300", "landuse", 1, 2) +
           "is not present in the multilayer-landuse-table in the control file \n" + D + "\n\n"},
      {"multilayer codes become multilayer record numbers",
       CodeGridKind::MultilayerLanduse,
       {{1, 1, N}},
       {{200, 100, N}},
       {100, 200},
       {{2, 1, N}},
       {"1.: checking codes in land use grid", "2.:replacing codes in land use grid codes.asc",
        "100 replaced by 1 ...", "200 replaced by 2 ..."},
       0,
       ""},
  };
  // The log only serves to build grids from rows; the expected lines are compared with the
  // result's own LogLines.
  DiagnosticsLog log("", 4, test::ThisProcess());
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The shape comes from the zone rows, and the codes grid is read with it too, so each case
    // gives codes rows of the same size.
    const RasterShape shape = test::ShapeOf(c.zone);
    const Grid zone = test::GridFromRows(c.zone, log);
    // A fresh codes grid is built for every case; on a refusal the returned Renumbered grid still
    // holds the input values, which is why failing cases expect their codes rows back.
    const CodeCheckResult result =
        CheckAndRenumberCodes(test::GridFromRows(c.codes, log), zone, shape, c.table,
                              {c.kind, "codes.asc", IdentifierOf(c.kind)});
    EXPECT_EQ(result.Failure.ExitCode, c.exitCode);
    EXPECT_EQ(result.Failure.Message, c.message);
    EXPECT_EQ(result.LogLines, c.lines);
    EXPECT_EQ(test::RowsOf(result.Renumbered, shape), c.expected);
  }
}

// Builds a multilayer type with one-based LayerCodes: slot 0 takes the layer count and slots 1 to
// n the layers in order. LayerCodesAsRead is set to the same values before any renumbering.
multilayer_landuse_class Type(int code, const std::vector<int> &layers) {
  multilayer_landuse_class type(code);
  type.LayerCount = static_cast<int>(layers.size());
  type.LayerCodes = OneBasedArray<int>(layers.size());
  type.LayerCodes[0] = type.LayerCount;
  for (std::size_t m = 1; m <= layers.size(); ++m)
    type.LayerCodes[m] = layers[m - 1];
  type.LayerCodesAsRead = type.LayerCodes;
  return type;
}

// Uses the same layout for the table: record 0's Code holds the number of types, and record i
// holds the i-th type given.
MultilayerLanduseTable TableOf(const std::vector<multilayer_landuse_class> &types) {
  MultilayerLanduseTable table(types.size());
  table[0].Code = static_cast<int>(types.size());
  for (std::size_t i = 1; i <= types.size(); ++i)
    table[i] = types[i - 1];
  return table;
}

// The expectations compare this with vectors holding only the layers, two entries for two layers.
std::vector<int> LayersOf(const multilayer_landuse_class &type) {
  return {type.LayerCodes.begin(), type.LayerCodes.end()};
}

TEST(LayerCodeCheck, RenumbersLayerCodesToLanduseRecords) {
  // Land use 10 is record 1 and 30 record 2; the second type lacks a layer.
  MultilayerLanduseTable table = TableOf({Type(100, {30, 10}), Type(200, {10, -9999})});
  // The land-use codes {10, 30} give record numbers by position, so 10 becomes 1 and 30 becomes 2;
  // the -9999 layer is left as it is.
  const LayerCodeResult result = CheckAndRenumberLayerCodes(table, std::vector<int>{10, 30}, N);
  EXPECT_EQ(result.Failure.ExitCode, 0) << result.Failure.Message;
  EXPECT_EQ(LayersOf(table[1]), (std::vector<int>{2, 1}));
  EXPECT_EQ(LayersOf(table[2]), (std::vector<int>{1, -9999}));
  // The lines are grouped by land-use code, first 10 and then 30, and within one code by type, not
  // by where the layer sits inside its type.
  EXPECT_EQ(result.LogLines,
            (std::vector<std::string>{
                "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 10 to 1",
                "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 10 to 1",
                "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 30 to 2"}));
  // A replaced code is never replaced again: record 1 of land use 2 keeps 2.
  MultilayerLanduseTable chained = TableOf({Type(1, {2, 1})});
  // Code 2 is record 1 and code 1 is record 2. Applying the replacements one after another over
  // the whole table would turn {2, 1} into {1, 1} and then {2, 2}; the expected {1, 2} shows each
  // slot is replaced at most once.
  CheckAndRenumberLayerCodes(chained, std::vector<int>{2, 1}, N);
  EXPECT_EQ(LayersOf(chained[1]), (std::vector<int>{1, 2}));
}

TEST(LayerCodeCheck, RefusesInvalidFirstLayersAndMissingLayerCodes) {
  struct Case {
    const char *name;
    std::vector<multilayer_landuse_class> types;
    // The nodata value handed to the check. The third case passes with -1 here, although its
    // second layer holds -9999.
    double noData;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {"a first layer of -9999",
       {Type(100, {30, 10}), Type(200, {-9999, 10})},
       N,
       312,
       "\n\n" + D +
           "\nError: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid "
           "entry (not 9999 or larger):\nHere, line 2 contains -9999 as first layer code.\n" +
           D + "\n\n"},
      {"a layer code missing from the land-use table",
       {Type(100, {30, 20})},
       N,
       312,
       "\n" + D +
           "\nError: not all layer codes from landuse 100 from MultiLayer_Landuse-Table\nare "
           "present in the landuse-table in the control file: Here, code 20 is missing.\n" +
           D + "\n\n"},
      {"a later missing layer under another nodata value", {Type(100, {30, -9999})}, -1.0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MultilayerLanduseTable table = TableOf(c.types);
    const LayerCodeResult result =
        CheckAndRenumberLayerCodes(table, std::vector<int>{10, 30}, c.noData);
    EXPECT_EQ(result.Failure.ExitCode, c.exitCode);
    EXPECT_EQ(result.Failure.Message, c.message);
    // The first type's layers must still equal the given ones, so a refusal leaves the table
    // unrenumbered.
    if (c.exitCode != 0) { // refused: nothing renumbered
      EXPECT_EQ(LayersOf(table[1]), LayersOf(c.types[0]));
    }
  }
}

// CodeOf rounds to the nearest whole number, so -0.4 gives 0 and -9999 keeps its value. The result
// tests false for NaN and for 1e12, which lies beyond a 32-bit int.
TEST(CodeCheck, CodeOfAValueIsItsNearestWholeNumber) {
  EXPECT_EQ(CodeOf(4.9999999), 5);
  EXPECT_EQ(CodeOf(5.3), 5);
  EXPECT_EQ(CodeOf(-0.4), 0);
  EXPECT_EQ(CodeOf(-9999.0), -9999);
  EXPECT_FALSE(CodeOf(std::nan("")));
  EXPECT_FALSE(CodeOf(1e12));
}

} // namespace
} // namespace tavro
