// Pure parsing and formatting of grid and stack files.
#include "raster/files/grid_format.h"

#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"
#include "raster/files/few_digit_values.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavro {

namespace {

bool StartsWith(std::span<const std::byte> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

template <class T> T ValueAt(std::span<const std::byte> bytes, std::size_t index) {
  T value;
  std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
  return value;
}

bool HasBinaryMarker(std::span<const std::byte> bytes, bool doubles) {
  if (doubles)
    return bytes.size() >= 6 * sizeof(double) && ValueAt<double>(bytes, 5) == BinaryMarkerNodata;
  return bytes.size() >= 6 * sizeof(float) &&
         static_cast<double>(ValueAt<float>(bytes, 5)) == BinaryMarkerNodata;
}

// Header count values (ncols, nrows) as whole numbers, when they are any.
std::optional<double> WholeCount(double value) {
  if (!std::isfinite(value))
    return std::nullopt;
  const double whole = std::floor(value);
  if (whole < static_cast<double>(INT_MIN) || whole > static_cast<double>(INT_MAX))
    return std::nullopt;
  return whole;
}

std::string PrintG(double value, int precision) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", precision, value);
  return text;
}

} // namespace

// Returns the twelve header values in a fixed order (six measures, then count, minimum, maximum,
// sum, mean, deviation); FromValues reads the same order back and the binary encoders copy it as
// is, so this order is the binary header's layout.
std::array<double, GridFileHeader::ValueCount> GridFileHeader::Values() const {
  return {ncols, nrows,   xllcorner, yllcorner, cellsize, nodata,
          count, minimum, maximum,   sum,       mean,     deviation};
}

GridFileHeader GridFileHeader::FromValues(std::span<const double, ValueCount> v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
}

// Copies only the six measures; the statistics fields keep GridFileHeader's defaults until
// StoreStatistics fills them.
GridFileHeader GridFileHeader::FromGeometry(const RasterGeometry &g) {
  GridFileHeader header;
  header.ncols = g.ncols;
  header.nrows = g.nrows;
  header.xllcorner = g.xllcorner;
  header.yllcorner = g.yllcorner;
  header.cellsize = g.cellsize;
  header.nodata = g.nodata;
  return header;
}

// The ASCII check is case-sensitive, so "NCOLS" is not recognized here. Double is tried before
// float, and a double file must also hold its whole header.
std::optional<GridFileFormat> RecognizeGridFormat(std::span<const std::byte> start) {
  if (StartsWith(start, "ncol"))
    return GridFileFormat::Ascii;
  if (start.size() >= DoubleHeaderBytes && HasBinaryMarker(start, true))
    return GridFileFormat::BinaryDouble;
  if (HasBinaryMarker(start, false))
    return GridFileFormat::BinaryFloat;
  if (StartsWith(start, "GIF8"))
    return GridFileFormat::Gif;
  return std::nullopt;
}

// Collects the leading run of letters and underscores. For "NCOLS 10" the word is "NCOLS". A start
// that is not a letter gives an empty hint.
std::string UnknownGridStartHint(std::span<const std::byte> start) {
  std::string word;
  for (const std::byte b : start) {
    const auto c = static_cast<unsigned char>(b);
    if (std::isalpha(c) == 0 && c != '_')
      break;
    word += static_cast<char>(c);
  }
  if (word.empty())
    return {};
  return Concat("its first word \"", word,
                "\" is not understood: an ASCII grid begins with the key \"ncols\" in small "
                "letters (then nrows, xllcorner, yllcorner, cellsize, nodata_value)");
}

// Only positions 3 and 4 (the x and y keys) can be centre keys; the key matches
// case-insensitively, so "XLLCENTER" at position 3 counts.
bool IsCentreKey(int position, std::string_view key) {
  if (position != 3 && position != 4)
    return false;
  std::string lower;
  for (const char c : key)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("center") != std::string::npos || lower.find("centre") != std::string::npos;
}

// Each coordinate given by a centre key is shifted independently by half a cell, e.g. xllcenter
// 100.5 with cellsize 1 becomes xllcorner 100. Returns the note to report, or empty when both keys
// name corners and nothing moved.
std::string PlaceByLowerLeftCorner(double &xllcorner, double &yllcorner, double cellsize,
                                   const AsciiPlacementKeys &keys, std::string_view path) {
  const bool x = IsCentreKey(3, keys.x);
  const bool y = IsCentreKey(4, keys.y);
  if (!x && !y)
    return {};
  const double half = cellsize / 2.0;
  // Formatted before the shift so the note shows the values as given beside the corner they
  // became.
  const std::string given = Concat("\"", keys.x, "\" ", InputNumber(xllcorner), ", \"", keys.y,
                                   "\" ", InputNumber(yllcorner));
  if (x)
    xllcorner -= half;
  if (y)
    yllcorner -= half;
  return Concat("the grid ", path, " was placed from the centre of its lower-left cell (", given,
                "): its corner, the centre less half the cellsize ", InputNumber(cellsize),
                ", is xllcorner ", InputNumber(xllcorner), ", yllcorner ", InputNumber(yllcorner),
                "; write \"xllcorner\" and \"yllcorner\" to place a grid by its corner");
}

// Unlike grids, a start shorter than a float header is told apart from an unknown one. ASCII
// stacks begin with "stack_ncols", which the "stack" prefix matches.
StackRecognition RecognizeStackFormat(std::span<const std::byte> start) {
  if (StartsWith(start, "stack"))
    return StackRecognition::Ascii;
  if (start.size() >= DoubleHeaderBytes && HasBinaryMarker(start, true))
    return StackRecognition::BinaryDouble;
  if (start.size() < FloatHeaderBytes)
    return StackRecognition::ShortHeader;
  if (HasBinaryMarker(start, false))
    return StackRecognition::BinaryFloat;
  return StackRecognition::Unknown;
}

// Copies bytes.size() bytes straight from the twelve doubles in native byte order, which needs
// DoubleHeaderBytes to equal twelve doubles (96).
std::array<std::byte, DoubleHeaderBytes> EncodeDoubleHeader(const GridFileHeader &header) {
  std::array<std::byte, DoubleHeaderBytes> bytes;
  const auto values = header.Values();
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Each value is narrowed to float one by one, so header values lose precision beyond float's.
std::array<std::byte, FloatHeaderBytes> EncodeFloatHeader(const GridFileHeader &header) {
  std::array<std::byte, FloatHeaderBytes> bytes;
  const auto values = header.Values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float value = static_cast<float>(values[i]);
    std::memcpy(bytes.data() + i * sizeof(float), &value, sizeof(float));
  }
  return bytes;
}

GridFileHeader DecodeDoubleHeader(std::span<const std::byte, DoubleHeaderBytes> bytes) {
  std::array<double, GridFileHeader::ValueCount> values;
  std::memcpy(values.data(), bytes.data(), bytes.size());
  return GridFileHeader::FromValues(values);
}

GridFileHeader DecodeFloatHeader(std::span<const std::byte, FloatHeaderBytes> bytes) {
  std::array<double, GridFileHeader::ValueCount> values;
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<double>(ValueAt<float>(bytes, i));
  return GridFileHeader::FromValues(values);
}

// The last six header values (the statistics), cut from the full encoding at
// StatisticsOffsetDouble, so they can be written over the statistics of a header already in the
// file.
std::array<std::byte, 6 * sizeof(double)> EncodeDoubleStatistics(const GridFileHeader &header) {
  const auto all = EncodeDoubleHeader(header);
  std::array<std::byte, 6 * sizeof(double)> bytes;
  std::memcpy(bytes.data(), all.data() + StatisticsOffsetDouble, bytes.size());
  return bytes;
}

std::array<std::byte, 6 * sizeof(float)> EncodeFloatStatistics(const GridFileHeader &header) {
  const auto all = EncodeFloatHeader(header);
  std::array<std::byte, 6 * sizeof(float)> bytes;
  std::memcpy(bytes.data(), all.data() + StatisticsOffsetFloat, bytes.size());
  return bytes;
}

// Tokens that are empty or longer than MaxNumberTokenLength are refused at once. The fast path
// must consume the whole token and yield no NaN.
std::optional<double> ParseGridNumber(std::string_view token) {
  if (token.empty() || token.size() > MaxNumberTokenLength)
    return std::nullopt;
  double value = 0.0;
  const char *end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  if (error == std::errc() && stop == end && !std::isnan(value))
    return value;
  // Forms the fast path does not take (a leading '+', hexadecimal, values out
  // of range) are left to strtod, whose result is the reference; so are NaNs,
  // whose payload ("nan(123)") from_chars drops.
  constexpr std::size_t longestToken = 512;
  // The fallback copies the token into a fixed stack buffer with a terminating zero, so longer
  // tokens are refused here.
  if (token.size() > longestToken)
    return std::nullopt;
  char text[longestToken + 1];
  std::memcpy(text, token.data(), token.size());
  text[token.size()] = '\0';
  char *parsedEnd = nullptr;
  value = std::strtod(text, &parsedEnd);
  // Trailing text such as "1.5x" leaves parsedEnd short of the end and is refused.
  if (parsedEnd != text + token.size())
    return std::nullopt;
  return value;
}

std::string FormatHeaderNumber(double value) {
  for (int precision = 6; precision < 17; ++precision) {
    std::string text = PrintG(value, precision);
    if (std::strtod(text.c_str(), nullptr) == value || !std::isfinite(value))
      return text;
  }
  return PrintG(value, 17);
}

// Appends without any separator; the caller adds spacing between values.
void AppendCellValue(std::string &text, double value) {
  char buffer[64];
  // The general format with precision 6 is defined to print as "%g" does.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  text.append(buffer, result.ptr);
}

// Counts are printed as integers, the other four measures as the shortest text that reads back.
std::string FormatAsciiGridHeader(const RasterGeometry &g) {
  std::string text;
  text += "ncols\t" + std::to_string(g.ncols) + "\n";
  text += "nrows\t" + std::to_string(g.nrows) + "\n";
  text += "xllcorner\t" + FormatHeaderNumber(g.xllcorner) + "\n";
  text += "yllcorner\t" + FormatHeaderNumber(g.yllcorner) + "\n";
  text += "cellsize\t" + FormatHeaderNumber(g.cellsize) + "\n";
  text += "nodata_value\t" + FormatHeaderNumber(g.nodata) + "\n";
  return text;
}

// The five zero statistics put numlevels in the twelfth slot, the deviation slot from which
// StackLevels reads a stack's levels.
std::string FormatAsciiStackHeader(const RasterGeometry &g, int levels) {
  std::string text;
  text += "stack_ncols\t" + FormatHeaderNumber(g.ncols) + "\n";
  text += "nrows\t" + FormatHeaderNumber(g.nrows) + "\n";
  text += "xll\t" + FormatHeaderNumber(g.xllcorner) + "\n";
  text += "yll\t" + FormatHeaderNumber(g.yllcorner) + "\n";
  text += "cs\t" + FormatHeaderNumber(g.cellsize) + "\n";
  text += "nodata\t" + FormatHeaderNumber(g.nodata) + "\n";
  text += "cnt\t0\nmin\t0\nmax\t0\nsum\t0\naverage\t0\n";
  text += "numlevels\t" + FormatHeaderNumber(levels) + "\n";
  return text;
}

// Floors both corners, e.g. 100.7 to 100 and -0.5 to -1, matching how GridMeasureFits compares a
// grid's corners with the model's.
void RoundCornersDown(GridFileHeader &header) {
  header.xllcorner = std::floor(header.xllcorner);
  header.yllcorner = std::floor(header.yllcorner);
}

namespace {

// Which of the six measures of a header fit the model.
struct MeasureFits {
  bool ncols = false;
  bool nrows = false;
  bool xllcorner = false;
  bool yllcorner = false;
  bool cellsize = false;
  bool nodata = false;

  bool All() const { return ncols && nrows && xllcorner && yllcorner && cellsize && nodata; }
};

// The header value is floored first, so a header count of 12.9 fits a model of 12; non-finite or
// out-of-int-range counts never fit.
bool CountFits(double headerValue, int modelValue) {
  const auto whole = WholeCount(headerValue);
  return whole && *whole == modelValue;
}

// Grids: corners in whole units, a nodata not above the model's.
MeasureFits GridMeasureFits(const GridFileHeader &header, const RasterGeometry &model) {
  // The header's corners must equal the model's corners floored, and its nodata may be lower than
  // the model's but not higher.
  return {CountFits(header.ncols, model.ncols),
          CountFits(header.nrows, model.nrows),
          std::floor(model.xllcorner) == header.xllcorner,
          std::floor(model.yllcorner) == header.yllcorner,
          header.cellsize == model.cellsize,
          header.nodata <= model.nodata};
}

// The shortest text that reads back as the value, in fixed notation unless
// the value is huge or tiny: a corner shows all its digits (500000, 3500000.7).
std::string ShortestText(double value) {
  // to_chars without a precision gives the shortest text that reads back. Fixed notation covers
  // zero and magnitudes from 1e-4 to below 1e15, so 3500000.7 stays "3500000.7" while 1e20 prints
  // in exponent form.
  char buffer[64];
  const double size = std::fabs(value);
  const bool fixed = value == 0.0 || (size >= 1e-4 && size < 1e15);
  const auto result =
      fixed ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Stacks: corners and nodata exactly.
MeasureFits StackMeasureFits(const GridFileHeader &header, const RasterGeometry &model) {
  return {CountFits(header.ncols, model.ncols), CountFits(header.nrows, model.nrows),
          header.xllcorner == model.xllcorner,  header.yllcorner == model.yllcorner,
          header.cellsize == model.cellsize,    header.nodata == model.nodata};
}

} // namespace

bool GridHeaderFits(const GridFileHeader &header, const RasterGeometry &model) {
  return GridMeasureFits(header, model).All();
}

bool StackHeaderFits(const GridFileHeader &header, const RasterGeometry &model) {
  return StackMeasureFits(header, model).All();
}

// Reads the level count from the deviation slot, floored. Non-finite values or values outside
// 0..MaxStackLevels give nothing.
std::optional<int> StackLevels(const GridFileHeader &header) {
  if (!std::isfinite(header.deviation))
    return std::nullopt;
  const double levels = std::floor(header.deviation);
  if (levels < 0.0 || levels > MaxStackLevels)
    return std::nullopt;
  return static_cast<int>(levels);
}

// Keeps the last count characters, so a long path keeps its file name end.
std::string_view TailOf(std::string_view text, std::size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// Builds a title line, then a line with both names cut to their last 35 characters, then one
// "name: expected X, found Y" line per measure. The fit marks come from the same check that
// refused the header.
std::string GeometryMismatchText(std::string_view path, std::string_view moduleName,
                                 std::string_view zoneGridName, const RasterGeometry &model,
                                 const GridFileHeader &header, bool stack) {
  std::string text;
  text.append(path);
  text += " has not the specified grid measures (in ";
  text.append(moduleName);
  text += stack ? ")\n" : ")!\n";
  text.append(TailOf(zoneGridName, 35));
  text += " ";
  text.append(TailOf(path, 35));
  // Each pair names its measure and which value is which, and marks the
  // values that do not fit, with every digit that decides it.
  const MeasureFits fits = stack ? StackMeasureFits(header, model) : GridMeasureFits(header, model);
  const auto pair = [&text](std::string_view name, double modelValue, double fileValue, bool fit) {
    text += "\n";
    text.append(name);
    text += ": expected " + ShortestText(modelValue) + ", found " + ShortestText(fileValue) +
            (fit ? "" : " (does not fit)");
  };
  pair("ncols", model.ncols, header.ncols, fits.ncols);
  pair("nrows", model.nrows, header.nrows, fits.nrows);
  pair("xllcorner", model.xllcorner, header.xllcorner, fits.xllcorner);
  pair("yllcorner", model.yllcorner, header.yllcorner, fits.yllcorner);
  pair("cellsize", model.cellsize, header.cellsize, fits.cellsize);
  pair("nodata_value", model.nodata, header.nodata, fits.nodata);
  return text;
}

// Rows and columns count from 1. Example: a float file with ncols 10, row 2, column 3 gives 48 +
// (1*10 + 2)*4 = 96. Row is widened before multiplying so large rasters do not overflow int.
std::int64_t GridCellOffset(int row, int column, int ncols, bool doubleFile) {
  const std::int64_t element = doubleFile ? sizeof(double) : sizeof(float);
  const std::int64_t header = doubleFile ? DoubleHeaderBytes : FloatHeaderBytes;
  return header + ((static_cast<std::int64_t>(row) - 1) * ncols + (column - 1)) * element;
}

// Counts values, not bytes: the header takes ValueCount values and each cell levels + 1. Example:
// ncols 10, levels 2, row 1, column 2, level 1 gives 12 + 1*3 + 1 = 16.
std::int64_t StackElementIndex(int row, int column, int level, int ncols, int levels) {
  return static_cast<std::int64_t>(GridFileHeader::ValueCount) +
         ((static_cast<std::int64_t>(row) - 1) * ncols + (column - 1)) *
             (static_cast<std::int64_t>(levels) + 1) +
         level;
}

// The header's count takes the weight sum and its sum takes the weighted sum, not the plain cell
// count and sum.
void StoreStatistics(const GridStatisticsResult &statistics, GridFileHeader &header) {
  header.count = statistics.WeightSum;
  header.minimum = statistics.Minimum;
  header.maximum = statistics.Maximum;
  header.sum = statistics.WeightedSum;
  header.mean = statistics.Mean;
  header.deviation = statistics.StandardDeviation;
}

// Names the format whose written values lose digits. ASCII is named only when mostDigits is below
// kRoundTripDigits, binary floats always, and double and GIF never (empty).
std::string_view RoundedFormatName(GridFileFormat format, int mostDigits) {
  switch (format) {
  case GridFileFormat::Ascii:
    return mostDigits >= kRoundTripDigits ? std::string_view() : std::string_view("ESRI ASCII");
  case GridFileFormat::BinaryFloat:
    return "binary floats";
  case GridFileFormat::BinaryDouble:
  case GridFileFormat::Gif:
    break;
  }
  return {};
}

} // namespace tavro
