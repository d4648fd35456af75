// Special-output section text: blocks, keys, entity groups, point cells.
#include "module/output/special_output_parsing.h"

#include "kernel/string_helpers.h"
#include "module/catalogue/grid_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavro {
namespace {

// Turns the text of the special-output section into values. A FileBlockCollector is fed lines
// until Add returns true, giving the text of one file block. FindKey and KeyValue locate a
// whole-word key and cut out its value, which WordValue, ListTokens, ParseNumber and ParseInteger
// turn into words, tokens and numbers. EntityGroups cuts a block into brace groups that
// ParseEntity reads into an EntityDefinition, and PointCells maps that entity's coordinates onto
// raster cells through ColumnOfX and RowOfY. Apart from the collector, every function works only
// on its arguments and keeps no state between calls.
constexpr auto npos = std::string_view::npos;
constexpr const char *kSectionError = "Error in section [special_output]: ";

// Letters, digits and underscore are the characters that may continue a key, so a key preceded by
// one of them is the tail of a longer word.
bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// An empty view is blank too, since no character fails the test; the collector relies on this to
// skip empty lines before a block opens.
bool IsBlank(std::string_view text) {
  for (const char c : text)
    if (std::isspace(static_cast<unsigned char>(c)) == 0)
      return false;
  return true;
}

// Whether the key found at position p stands as a whole word followed by "=".
bool IsKeyAt(std::string_view text, std::size_t p, std::size_t keyLength) {
  if (p > 0 && IsWordCharacter(text[p - 1]))
    return false;
  std::size_t q = p + keyLength;
  // Blanks between the key and "=" are allowed; any other character, as the "s" in "IDs =",
  // rejects the match.
  while (q < text.size() && std::isspace(static_cast<unsigned char>(text[q])) != 0)
    ++q;
  // A key standing at the very end of the text has no "=" after it and is rejected.
  return q < text.size() && text[q] == '=';
}

// floor or ceil of a quotient as a long, clamped; NaN gives 0.
long ClampedIndex(double value) {
  // Converting a double outside the range of long is undefined, so the bounds are tested before
  // the cast; the limits round up to the nearest double, which is why equality is clamped as well.
  if (std::isnan(value))
    return 0;
  if (value >= static_cast<double>(LONG_MAX))
    return LONG_MAX;
  if (value <= static_cast<double>(LONG_MIN))
    return LONG_MIN;
  return static_cast<long>(value);
}

// The identifiers of flux grids, matched as parts of an identifier.
constexpr std::string_view kFluxIdentifiers[] = {
    catalogue::kBaseflow.Name,
    catalogue::kIrrigationAmounts.Name,
    catalogue::kMacroporeInfiltration.Name,
    catalogue::kGroundwaterRecharge.Name,
    catalogue::kCapillaryRise.Name,
    catalogue::kPercolation.Name,
    catalogue::kSiltingUpDirectRunoff.Name,
    catalogue::kDirectFlow.Name,
    catalogue::kInterflow.Name,
    catalogue::kInfiltrationExcess.Name,
    catalogue::kTotalInfiltration.Name,
    catalogue::kDrainageFlow.Name,
    catalogue::kRiverInfiltration.Name,
    catalogue::kRiverExfiltration.Name,
    catalogue::kDownwardFlux.Name,
    catalogue::kSurfaceRoutingFluxes.Name,
    catalogue::kSurfaceRoutingTotalInput.Name,
    catalogue::kSurfaceRoutingInflow.Name,
    catalogue::kSurfaceRoutingOutflow.Name,
    catalogue::kGroundwaterFlowX.Name,
    catalogue::kGroundwaterFlowY.Name,
    catalogue::kGroundwaterLeakage.Name,
};

} // namespace

bool FileBlockCollector::Add(std::string_view line) {
  // Once complete, the collector ignores further lines and keeps returning true.
  if (complete_)
    return true;
  if (!started_) {
    // Blank lines before the block are dropped and never added to the text.
    if (IsBlank(line))
      return false;
    started_ = true;
    // The opening line counts as depth 1 whether or not it holds a "{", and a "{" on it is not
    // counted again: "file {", "entity = {", "}", "}" give depths 1, 2, 1, 0, and the fourth line
    // completes the block.
    depth_ = 1;
    text_ += line;
    return false;
  }
  text_ += line;
  // A line holding both braces, as "{ ID = a; }", raises and lowers the count once each and leaves
  // it unchanged.
  if (line.find('{') != npos)
    ++depth_;
  if (line.find('}') != npos)
    --depth_;
  complete_ = depth_ == 0 && text_.find('}') != std::string::npos;
  return complete_;
}

std::size_t FindKey(std::string_view text, std::string_view key, bool last) {
  // An empty key would match at every position, so it is refused at once.
  if (key.empty())
    return npos;
  std::size_t found = npos;
  for (std::size_t p = text.find(key); p != npos; p = text.find(key, p + 1)) {
    if (!IsKeyAt(text, p, key.size()))
      continue;
    found = p;
    // With last unset the loop stops at the first valid match; with it set it runs through every
    // occurrence and keeps the latest, so a key written twice yields the later one.
    if (!last)
      break;
  }
  return found;
}

std::optional<std::string_view> KeyValue(std::string_view text, std::string_view key, bool last) {
  const std::size_t p = FindKey(text, key, last);
  if (p == npos)
    return std::nullopt;
  // FindKey has checked that only blanks lie between the key and an "=", so this find lands on
  // that "=" and never returns npos.
  const std::size_t equals = text.find('=', p + key.size());
  const std::size_t end = text.find(';', equals + 1);
  // The value keeps its surrounding blanks: for "ID = abc ;" it is " abc ". With no ";" after the
  // "=", it runs to the end of the text.
  return text.substr(equals + 1, end == npos ? npos : end - equals - 1);
}

std::optional<std::string> WordValue(std::string_view text, std::string_view key) {
  const auto value = KeyValue(text, key, false);
  if (!value)
    return std::nullopt;
  std::size_t pos = 0;
  const std::string_view word = NextWord(*value, pos);
  // An empty word from NextWord counts as a missing key, so ParseEntity reports that key with an
  // empty token.
  if (word.empty())
    return std::nullopt;
  return std::string(word);
}

std::vector<std::string> ListTokens(std::string_view text, std::string_view key) {
  std::vector<std::string> tokens;
  // Only the last occurrence of the key is split; a missing key leaves the vector empty, which
  // ParseEntity treats as an empty list, not an error.
  if (const auto value = KeyValue(text, key, true))
    Tokenize(*value, "\t ;,\r\n", tokens, false);
  return tokens;
}

std::optional<double> ParseNumber(std::string_view token) {
  const std::string text(token);
  // strtod would skip leading blanks, so they are refused here; trailing characters are caught by
  // the end pointer. "12.5" gives 12.5, while "12.5m" or " 12.5" gives none.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0)
    return std::nullopt;
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // A coordinate that is not finite names no cell: refused as unreadable.
  if (end != text.c_str() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<int> ParseInteger(std::string_view token) {
  const std::string text(token);
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0)
    return std::nullopt;
  char *end = nullptr;
  // errno is cleared first so that an ERANGE can only come from this strtol call.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Where long is wider than int, a value such as 3000000000 passes strtol and is refused by the
  // int bounds.
  if (end != text.c_str() + text.size() || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(value);
}

std::vector<std::string_view> EntityGroups(std::string_view block) {
  std::vector<std::string_view> groups;
  std::size_t pos = 0;
  // The loop continues only while an "entity" key remains in the unread part; each "{" is searched
  // from the cursor, not from the key.
  while (FindKey(block.substr(pos), "entity") != npos) {
    const std::size_t open = block.find('{', pos);
    if (open == npos)
      break;
    const std::size_t close = block.find('}', open);
    // An unclosed group takes the rest of the block.
    if (close == npos) {
      groups.push_back(block.substr(open));
      break;
    }
    groups.push_back(block.substr(open, close - open + 1));
    // The cursor moves past the closing brace, so the next search starts after this group.
    pos = close + 1;
  }
  return groups;
}

std::variant<EntityDefinition, KeyProblem> ParseEntity(std::string_view group) {
  EntityDefinition entity;
  // ID and Symbol are required. The first one missing ends the parse with that key and an empty
  // token, so ID is reported before Symbol.
  const std::pair<const char *, std::string *> words[] = {{"ID", &entity.ID},
                                                          {"Symbol", &entity.Symbol}};
  for (const auto &[key, target] : words) {
    auto value = WordValue(group, key);
    if (!value)
      return KeyProblem{key, ""};
    *target = std::move(*value);
  }
  const std::pair<const char *, std::vector<double> *> lists[] = {{"Xcoords", &entity.Xcoords},
                                                                  {"Ycoords", &entity.Ycoords}};
  // Coordinates and Level are optional: a missing key gives an empty vector. The first token that
  // is not a number ends the parse with that key and token, leaving later lists unread.
  for (const auto &[key, target] : lists)
    for (const std::string &token : ListTokens(group, key)) {
      const auto number = ParseNumber(token);
      if (!number)
        return KeyProblem{key, token};
      target->push_back(*number);
    }
  for (const std::string &token : ListTokens(group, "Level")) {
    const auto level = ParseInteger(token);
    if (!level)
      return KeyProblem{"Level", token};
    entity.Level.push_back(*level);
  }
  return entity;
}

long ColumnOfX(double x, const PointRaster &raster) {
  // ceil puts a point on a cell's left edge into the cell to its left. With xll 0 and cell size
  // 100, x 150 gives column 2, x 100 gives column 1, and x 0 gives column 0, which PointCells
  // rejects.
  return ClampedIndex(std::ceil((x - raster.xll) / raster.cellSize));
}

long RowOfY(double y, const PointRaster &raster) {
  // floor counts whole cells below y. With yll 0, cell size 100 and 10 rows, y 150 gives above 1
  // and row 9, y 0 gives row 10, and y 1000 gives above 10 and row 0.
  const long above = ClampedIndex(std::floor((y - raster.yll) / raster.cellSize));
  // nrows - above without overflow: anything beyond the raster stays outside.
  if (above > raster.nrows)
    return 0;
  if (above < 0)
    return raster.nrows + 1;
  return raster.nrows - above;
}

std::variant<std::vector<PointCell>, PointProblem> PointCells(const EntityDefinition &entity,
                                                              const PointRaster &raster) {
  const std::string section = kSectionError;
  // Both counts are checked before any cell, so a counting problem is reported ahead of any point
  // outside the raster.
  if (entity.Xcoords.size() != entity.Ycoords.size())
    return PointProblem{kCoordinateCountExitCode,
                        section +
                            "count of X coordinates dos not match the number of Y coordinates "
                            "for entity " +
                            entity.ID};
  if (!entity.Level.empty() && entity.Level.size() != entity.Xcoords.size())
    return PointProblem{kLevelCountExitCode,
                        section +
                            "number of levels dos not match the number of X and Y coordinates "
                            "for entity " +
                            entity.ID + ". EIther each point has a level or none has."};
  std::vector<PointCell> cells(entity.Xcoords.size());
  // Every column is checked before any row, so a point outside in x is reported even when an
  // earlier point lies outside in y. The point number in the message counts from 0.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i].column = ColumnOfX(entity.Xcoords[i], raster);
    if (cells[i].column < 1 || cells[i].column > raster.ncols)
      return PointProblem{kPointOutsideExitCode,
                          section + "x-coordinate " + FormatCoordinate(entity.Xcoords[i]) +
                              ", defined as point " + std::to_string(i) + " for entity " +
                              entity.ID + ", is located outside the actual grid."};
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i].row = RowOfY(entity.Ycoords[i], raster);
    // Row 1 is the top row: a y above the raster gives row 0, and a y below yll gives row nrows +
    // 1, both refused here.
    if (cells[i].row < 1 || cells[i].row > raster.nrows)
      return PointProblem{kPointOutsideExitCode,
                          section + "y-coordinate " + FormatCoordinate(entity.Ycoords[i]) +
                              ", defined as point " + std::to_string(i) + " for entity " +
                              entity.ID + ", is located outside the actual grid."};
  }
  return cells;
}

std::string FormatCoordinate(double value) {
  char text[64];
  // At least the digits before the decimal point, so that map coordinates
  // are not written with an exponent.
  int first = 6;
  // The integer digits of the absolute value are floor(log10) + 1: for 5205500 that is 7, so
  // "%.7g" is tried first. Values below 1 and non-finite ones keep the start of 6.
  if (std::isfinite(value) && std::fabs(value) >= 1.0)
    first = std::max(first, static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1);
  // Each try adds one significant digit until the text reads back as the same double. A NaN never
  // compares equal, so it falls through to the 17-digit form, as does a value that needs all 17
  // digits.
  for (int digits = first; digits < 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value)
      return text;
  }
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool IsFluxIdentifier(std::string_view identifier) {
  // Matching is by substring: an identifier that contains any of the names, with anything before
  // or after it, counts as a flux.
  for (const std::string_view flux : kFluxIdentifiers)
    if (identifier.find(flux) != npos)
      return true;
  return false;
}

} // namespace tavro
