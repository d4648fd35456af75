// The pure side of the grid and stack file formats: recognition from the
// first bytes, header encoding, number parsing against strtod, the written
// header texts, the geometry checks, offsets and header statistics, and the
// buffered token reader.
#include "raster/files/ascii_token_reader.h"
#include "raster/files/grid_format.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

// Checks the file-free parts of the grid and stack formats by passing small byte vectors, headers
// and strings to the format functions and comparing results with fixed texts or with what strtod
// and printf give. Helpers build byte vectors from text or encoded headers and fill a header with
// one fixed geometry, so each case varies only the value under test. The binary header tests rely
// on the double layout putting its statistics at byte 48 and the float layout at byte 24. Only the
// token reader tests use files: each writes a fixture and opens it with a FILE handle that a
// deleter closes, then reads numbers back and compares them with strtod.
std::vector<std::byte> Bytes(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

template <std::size_t N> std::vector<std::byte> Bytes(const std::array<std::byte, N> &array) {
  return {array.begin(), array.end()};
}

// Fixed 4 by 3 geometry with cellsize 25, so tests change only nodata; the cases below expect
// -9999 to give a recognisable binary header and -99999 or 0 not to.
GridFileHeader HeaderWithNodata(double nodata) {
  GridFileHeader header;
  header.ncols = 4;
  header.nrows = 3;
  header.xllcorner = 3500.5;
  header.yllcorner = 5200;
  header.cellsize = 25;
  header.nodata = nodata;
  return header;
}

TEST(GridFormat, RecognisesTheFormatFromTheFirstBytes) {
  const auto doubleHeader = Bytes(EncodeDoubleHeader(HeaderWithNodata(-9999)));
  const auto floatHeader = Bytes(EncodeFloatHeader(HeaderWithNodata(-9999)));
  struct Case {
    const char *name;
    std::vector<std::byte> start;
    std::optional<GridFileFormat> expected;
  };
  // Only the first key's case matters for ASCII: "ncols" must be lower case, while "NROWS" after
  // it is accepted. A float header cut to 24 bytes is still recognised as float, and a header
  // whose nodata is -99999 is not recognised as either binary kind.
  const std::vector<Case> cases = {
      {"ascii", Bytes("ncols 4\nNROWS 3\n"), GridFileFormat::Ascii},
      {"ascii first keyword upper case", Bytes("NCOLS 4\nnrows 3\n"), std::nullopt},
      {"double", doubleHeader, GridFileFormat::BinaryDouble},
      {"float", floatHeader, GridFileFormat::BinaryFloat},
      {"float file shorter than a double header",
       std::vector<std::byte>(floatHeader.begin(), floatHeader.begin() + 24),
       GridFileFormat::BinaryFloat},
      {"double with nodata -99999", Bytes(EncodeDoubleHeader(HeaderWithNodata(-99999))),
       std::nullopt},
      {"float with nodata -99999", Bytes(EncodeFloatHeader(HeaderWithNodata(-99999))),
       std::nullopt},
      {"gif", Bytes("GIF89a\x10\x00\x10\x00"), GridFileFormat::Gif},
      {"other text", Bytes("cols 4 rows 3"), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  // The case name is streamed into each failure so a broken row can be found in the table.
  for (const auto &c : cases)
    EXPECT_EQ(RecognizeGridFormat(c.start), c.expected) << c.name;
}

TEST(GridFormat, HeaderKeysNotUnderstoodAreNamed) {
  // A file of no known format that begins with a word: the word is named.
  EXPECT_EQ(UnknownGridStartHint(Bytes("NCOLS 4\nNROWS 3\n")),
            "its first word \"NCOLS\" is not understood: an ASCII grid begins with the key "
            "\"ncols\" in small letters (then nrows, xllcorner, yllcorner, cellsize, "
            "nodata_value)");
  // A start that is not a readable word, and an empty start, both give an empty hint.
  EXPECT_EQ(UnknownGridStartHint(Bytes("\x01\x02binary")), "");
  EXPECT_EQ(UnknownGridStartHint({}), "");
}

// A header placed by the centre of its lower-left cell is read by its
// corner, half a cell lower-left, with a note that names the file, the keys
// and the corner; a corner key keeps its value.
TEST(GridFormat, PlacesCentreKeysByTheCorner) {
  // Position is the key's place in the header, counted from 1, so 3 is the x key and 4 the y key;
  // "cellcenter" at position 5 must not count as a centre key, and case is ignored ("YLLCENTRE").
  struct Case {
    int position;
    const char *key;
    bool centre;
  };
  const std::vector<Case> keys = {
      {3, "xllcenter", true},   {4, "YLLCENTRE", true}, {3, "xllcorner", false},
      {3, "XLLCORNER", false},  {1, "ncols", false},    {6, "nodata_value", false},
      {5, "cellcenter", false},
  };
  for (const Case &c : keys)
    EXPECT_EQ(IsCentreKey(c.position, c.key), c.centre) << c.key;

  struct Placement {
    const char *x;
    const char *y;
    double xll, yll; // after placing
    bool noted;
  };
  // With cellsize 1000 a centre key lowers its coordinate by half a cell, 500: x 500500 becomes
  // 500000 and y 5200250 becomes 5199750. A corner key keeps its value, and only the all-corner
  // pair yields an empty note.
  const std::vector<Placement> placements = {
      {"xllcenter", "yllcenter", 500000.0, 5199750.0, true},
      {"xllcorner", "yllcenter", 500500.0, 5199750.0, true},
      {"xllcenter", "yllcorner", 500000.0, 5200250.0, true},
      {"xllcorner", "yllcorner", 500500.0, 5200250.0, false},
  };
  for (const Placement &p : placements) {
    double x = 500500.0;
    double y = 5200250.0;
    const std::string note = PlaceByLowerLeftCorner(x, y, 1000.0, {p.x, p.y}, "zone.asc");
    EXPECT_EQ(x, p.xll) << p.x;
    EXPECT_EQ(y, p.yll) << p.y;
    EXPECT_EQ(!note.empty(), p.noted) << p.x << " " << p.y;
  }
  // Traces the full note: 500500 less 500 is 500000 and 5200500 less 500 is 5200000, and the note
  // quotes both keys as written.
  double x = 500500.0;
  double y = 5200500.0;
  EXPECT_EQ(PlaceByLowerLeftCorner(x, y, 1000.0, {"xllcenter", "YLLCENTRE"}, "land.asc"),
            "the grid land.asc was placed from the centre of its lower-left cell (\"xllcenter\" "
            "500500, \"YLLCENTRE\" 5200500): its corner, the centre less half the cellsize "
            "1000, is xllcorner 500000, yllcorner 5200000; write \"xllcorner\" and "
            "\"yllcorner\" to place a grid by its corner");
}

TEST(GridFormat, RecognisesStackFormats) {
  // The stack level count travels in the deviation slot, which StackLevels reads below; a stack
  // header here carries 3 levels.
  auto stackHeader = HeaderWithNodata(-9999);
  stackHeader.deviation = 3;
  const auto floatHeader = Bytes(EncodeFloatHeader(stackHeader));
  EXPECT_EQ(RecognizeStackFormat(Bytes("stack_ncols\t4\n")), StackRecognition::Ascii);
  EXPECT_EQ(RecognizeStackFormat(Bytes(EncodeDoubleHeader(stackHeader))),
            StackRecognition::BinaryDouble);
  EXPECT_EQ(RecognizeStackFormat(floatHeader), StackRecognition::BinaryFloat);
  // Forty bytes are fewer than a full float header, which is 48 bytes by the float cell offset
  // below, so the stack check reports a short header instead of Unknown.
  EXPECT_EQ(
      RecognizeStackFormat(std::vector<std::byte>(floatHeader.begin(), floatHeader.begin() + 40)),
      StackRecognition::ShortHeader);
  // A header with nodata 0 is not taken for a stack, and neither is a plain ASCII grid header,
  // which lacks the "stack_ncols" key.
  EXPECT_EQ(RecognizeStackFormat(Bytes(EncodeDoubleHeader(HeaderWithNodata(0)))),
            StackRecognition::Unknown);
  EXPECT_EQ(RecognizeStackFormat(Bytes(
                "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 25\nnodata_value -9999\n")),
            StackRecognition::Unknown);
}

// A fractional count of 7.5 stands for summed weights, so the statistics are not limited to whole
// numbers.
TEST(GridFormat, BinaryHeadersRoundTripAndPlaceTheStatistics) {
  GridFileHeader header = HeaderWithNodata(-9999);
  header.count = 7.5;
  header.minimum = -2;
  header.maximum = 11;
  header.sum = 40;
  header.mean = 40 / 7.5;
  header.deviation = 1.25;

  const auto doubles = EncodeDoubleHeader(header);
  EXPECT_EQ(DecodeDoubleHeader(doubles).Values(), header.Values());
  const auto doubleStatistics = EncodeDoubleStatistics(header);
  // The double statistics block equals bytes 48 to 96 of the full header: six doubles after the
  // six geometry values.
  EXPECT_EQ(std::memcmp(doubleStatistics.data(), doubles.data() + 48, 48), 0);
  double count = 0;
  // The count is the first statistic, so it sits right at byte 48.
  std::memcpy(&count, doubles.data() + 48, sizeof count);
  EXPECT_EQ(count, 7.5);

  const auto floats = EncodeFloatHeader(header);
  const auto decoded = DecodeFloatHeader(floats).Values();
  const auto values = header.Values();
  // Float decoding returns each value as it was first rounded to float, not the original double.
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(decoded[i], static_cast<double>(static_cast<float>(values[i]))) << i;
  const auto floatStatistics = EncodeFloatStatistics(header);
  // The float statistics block equals bytes 24 to 48: six four-byte floats after the six geometry
  // floats.
  EXPECT_EQ(std::memcmp(floatStatistics.data(), floats.data() + 24, 24), 0);
}

TEST(GridFormat, NumbersEqualWhatStrtodGives) {
  // The accepted tokens cover signs, a missing integer or fraction part, hex floats, overflow to
  // infinity, a subnormal, nan, inf and an integer longer than double precision.
  const std::vector<std::string> accepted = {"0",
                                             "-9999",
                                             "1.5",
                                             "3512345.5",
                                             "-0.000123",
                                             "1e-5",
                                             "2.5E+3",
                                             "+3",
                                             ".5",
                                             "5.",
                                             "0x1p3",
                                             "1e400",
                                             "-1e400",
                                             "1e-320",
                                             "nan",
                                             "inf",
                                             "-INF",
                                             "7",
                                             "0.1",
                                             "123456789012345678901234567890",
                                             "1.7976931348623157e308"};
  for (const auto &token : accepted) {
    const auto value = ParseGridNumber(token);
    ASSERT_TRUE(value.has_value()) << token;
    const double reference = std::strtod(token.c_str(), nullptr);
    // NaN never compares equal to itself, so NaN results are checked by isnan.
    if (std::isnan(reference))
      EXPECT_TRUE(std::isnan(*value)) << token;
    else
      EXPECT_EQ(*value, reference) << token;
  }
  // Rejected: empty text, trailing letters, a comma as decimal point, a doubled sign, a bare
  // exponent or sign, and a key word.
  for (const char *token : {"", "abc", "1.5abc", "1,5", "--1", "1e", "-", "ncols"})
    EXPECT_FALSE(ParseGridNumber(token).has_value()) << token;
}

TEST(GridFormat, HeaderNumbersReadBackExactly) {
  struct Case {
    double value;
    const char *text;
  };
  // 1e6 shows as "1e+06" as in %g, yet 12.3456789 keeps all nine significant digits, more than
  // %g's six.
  for (const Case &c : std::vector<Case>{{3512345.5, "3512345.5"},
                                         {25, "25"},
                                         {-9999, "-9999"},
                                         {0.1, "0.1"},
                                         {1e6, "1e+06"},
                                         {3456789.5, "3456789.5"},
                                         {5612345.25, "5612345.25"},
                                         {12.3456789, "12.3456789"}}) {
    EXPECT_EQ(FormatHeaderNumber(c.value), c.text);
    EXPECT_EQ(std::strtod(FormatHeaderNumber(c.value).c_str(), nullptr), c.value);
  }
  // Values needing up to 17 significant digits still read back through strtod to the same double.
  for (double value : {1.0 / 3.0, 2.0 / 3.0 * 1e7, 6378137.123456789, -1e-300})
    EXPECT_EQ(std::strtod(FormatHeaderNumber(value).c_str(), nullptr), value) << value;
}

TEST(GridFormat, CellValuesAreWrittenAsPercentG) {
  for (double value : {0.0, -9999.0, 1.5, 3512345.5, 1e-5, 123456789.0, -0.000123456789, 1e300,
                       -2.25, 0.1 + 0.2}) {
    // The reference text comes from snprintf with "%g", six significant digits, so 0.1 + 0.2 is
    // expected as "0.3".
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", value);
    // The "x" prefix checks that AppendCellValue appends to the string rather than replacing it.
    std::string text = "x";
    AppendCellValue(text, value);
    EXPECT_EQ(text, std::string("x") + expected) << value;
  }
}

TEST(GridFormat, AsciiHeadersAsWritten) {
  // The grid header is tab-separated with six keys and a newline after each value.
  const RasterGeometry geometry{4, 3, 3512345.5, 5200, 25, -9999};
  EXPECT_EQ(FormatAsciiGridHeader(geometry),
            "ncols\t4\nnrows\t3\nxllcorner\t3512345.5\n"
            "yllcorner\t5200\ncellsize\t25\nnodata_value\t-9999\n");
  // The stack header uses its own shorter keys, writes the five statistics and the average as 0
  // and ends with numlevels, here the second argument 3.
  EXPECT_EQ(FormatAsciiStackHeader({4, 3, 3500, 5200, 25, -9999}, 3),
            "stack_ncols\t4\nnrows\t3\nxll\t3500\nyll\t5200\ncs\t25\nnodata\t-9999\n"
            "cnt\t0\nmin\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t3\n");
}

TEST(GridFormat, GridGeometryCheck) {
  const RasterGeometry model{10, 8, 3500.2, 5200, 25, -9999};
  // Each header is passed through RoundCornersDown first, as a read header is, before the fit
  // check.
  const auto header = [](double ncols, double nrows, double xll, double yll, double cellsize,
                         double nodata) {
    GridFileHeader h;
    h.ncols = ncols;
    h.nrows = nrows;
    h.xllcorner = xll;
    h.yllcorner = yll;
    h.cellsize = cellsize;
    h.nodata = nodata;
    RoundCornersDown(h);
    return h;
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    GridFileHeader header;
    bool fits;
  };
  // Corners are compared in whole units: 3500.7 and 5200.9 fit the model's 3500.2 and 5200, while
  // 3501 does not. Cellsize must match exactly. A file nodata at or below the model's fits and a
  // higher one fails. ncols 10.9 is taken as 10, while counts beyond int, NaN or infinite never
  // fit.
  const std::vector<Case> cases = {
      {"equal", header(10, 8, 3500.2, 5200, 25, -9999), true},
      {"corner in whole units", header(10, 8, 3500.7, 5200.9, 25, -9999), true},
      {"corner one unit off", header(10, 8, 3501, 5200, 25, -9999), false},
      {"cell size", header(10, 8, 3500, 5200, 25.0001, -9999), false},
      {"lower file nodata", header(10, 8, 3500, 5200, 25, -99999), true},
      {"higher file nodata", header(10, 8, 3500, 5200, 25, 0), false},
      {"ncols rounded down", header(10.9, 8, 3500, 5200, 25, -9999), true},
      {"nrows", header(10, 9, 3500, 5200, 25, -9999), false},
      {"ncols beyond int", header(1e20, 8, 3500, 5200, 25, -9999), false},
      {"ncols not a number", header(std::nan(""), 8, 3500, 5200, 25, -9999), false},
      {"nrows infinite", header(10, inf, 3500, 5200, 25, -9999), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GridHeaderFits(c.header, model), c.fits) << c.name;
}

// Stacks get no corner rounding or nodata leeway: a half-unit corner and a lower nodata both fail.
TEST(GridFormat, StackGeometryIsCheckedExactly) {
  const RasterGeometry model{10, 8, 3500, 5200, 25, -9999};
  GridFileHeader header = GridFileHeader::FromGeometry(model);
  EXPECT_TRUE(StackHeaderFits(header, model));
  header.xllcorner = 3500.5; // a grid file with this corner is accepted
  EXPECT_FALSE(StackHeaderFits(header, model));
  header = GridFileHeader::FromGeometry(model);
  header.nodata = -99999;
  EXPECT_FALSE(StackHeaderFits(header, model));

  // Levels are truncated, so 3.9 gives 3, and 0 is allowed; a negative, NaN or huge value gives no
  // level count.
  for (const auto &[value, levels] :
       std::vector<std::pair<double, std::optional<int>>>{{3, 3},
                                                          {3.9, 3},
                                                          {0, 0},
                                                          {-1, std::nullopt},
                                                          {std::nan(""), std::nullopt},
                                                          {1e12, std::nullopt}}) {
    header.deviation = value;
    EXPECT_EQ(StackLevels(header), levels) << value;
  }
}

TEST(GridFormat, MismatchEntryNamesBothFilesAndLabelsAllSixPairs) {
  const RasterGeometry model{10, 8, 3500000.7, 5200, 25, -9999};
  GridFileHeader header = GridFileHeader::FromGeometry(model);
  header.xllcorner = 3500000; // read as 3500000.2, rounded down: fits a grid, not a stack
  header.cellsize = 25.0001;
  header.nrows = 9;
  header.nodata = -10000; // below the model's: fits a grid, not a stack
  const std::string zone = "/a/very/long/directory/name/with/the/zone/grid/zones.asc";
  // With the last argument false, grid rules apply: only nrows and cellsize are marked, and the
  // title ends with "!". The long zone path is cut to its last 35 characters before the file name.
  const std::string text =
      GeometryMismatchText("in/soil.asc", "snow_model", zone, model, header, false);
  EXPECT_EQ(text, "in/soil.asc has not the specified grid measures (in snow_model)!\n"
                  "y/name/with/the/zone/grid/zones.asc in/soil.asc"
                  "\nncols: expected 10, found 10"
                  "\nnrows: expected 8, found 9 (does not fit)"
                  "\nxllcorner: expected 3500000.7, found 3500000"
                  "\nyllcorner: expected 5200, found 5200"
                  "\ncellsize: expected 25, found 25.0001 (does not fit)"
                  "\nnodata_value: expected -9999, found -10000");
  // The kept tail is exactly 35 characters, the prefix seen on the second line of the text above.
  EXPECT_EQ(TailOf(zone, 35).size(), 35u);
  // With stack rules the corner and lower nodata are also marked, the title has no "!", and short
  // names stay whole.
  EXPECT_EQ(GeometryMismatchText("s", "m", "z", model, header, true),
            "s has not the specified grid measures (in m)\nz s"
            "\nncols: expected 10, found 10"
            "\nnrows: expected 8, found 9 (does not fit)"
            "\nxllcorner: expected 3500000.7, found 3500000 (does not fit)"
            "\nyllcorner: expected 5200, found 5200"
            "\ncellsize: expected 25, found 25.0001 (does not fit)"
            "\nnodata_value: expected -9999, found -10000 (does not fit)");
  // A count that is no number fits neither; huge and tiny values keep their
  // exponent, whole corners show every digit.
  const RasterGeometry round{10, 8, 500000, 5200000, 1e-5, -9999};
  // A NaN or huge count is shown in %g style and marked as not fitting; the whole corners print
  // every digit.
  header = GridFileHeader::FromGeometry(round);
  header.ncols = std::nan("");
  header.nrows = 1e300;
  EXPECT_EQ(GeometryMismatchText("s", "m", "z", round, header, true),
            "s has not the specified grid measures (in m)\nz s"
            "\nncols: expected 10, found nan (does not fit)"
            "\nnrows: expected 8, found 1e+300 (does not fit)"
            "\nxllcorner: expected 500000, found 500000"
            "\nyllcorner: expected 5200000, found 5200000"
            "\ncellsize: expected 1e-05, found 1e-05"
            "\nnodata_value: expected -9999, found -9999");
}

TEST(GridFormat, OffsetsOfCellsAndStackLevels) {
  // Arguments are row, column, ncols and double or float; offset is header plus ((row-1)*ncols +
  // (col-1)) times cell size. Row 1, column 1 is byte 96, the end of the double header.
  EXPECT_EQ(GridCellOffset(1, 1, 10, true), 96);
  // Row 3, column 4: (2*10 + 3) = 23 cells, 23*8 = 184, plus 96 gives 280; the float case uses a
  // 48-byte header and 4-byte cells.
  EXPECT_EQ(GridCellOffset(3, 4, 10, true), 96 + (2 * 10 + 3) * 8);
  EXPECT_EQ(GridCellOffset(3, 4, 10, false), 48 + (2 * 10 + 3) * 4);
  // 69999*70000*8 is about 3.9e10, so the offset must be computed in 64 bits.
  EXPECT_EQ(GridCellOffset(70000, 1, 70000, true), 96 + 69999LL * 70000 * 8); // beyond 2^32
  // levels 3: four values per cell; the file ends after the last level of the last cell.
  EXPECT_EQ(StackElementIndex(1, 1, 0, 5, 3), 12);
  EXPECT_EQ(StackElementIndex(2, 3, 1, 5, 3), 12 + (5 + 2) * 4 + 1);
  // Row 6, column 5, level 4 in a 6 by 5 stack: 12 + (25+4)*4 + 4 = 132, and 132*8 = 1056 = 96 +
  // 960, the file's end.
  EXPECT_EQ(StackElementIndex(6, 5, 4, 5, 3) * 8, 96 + 6 * 5 * 4 * 8);
}

TEST(GridFormat, HeaderStatisticsOfWeightedValues) {
  GridStatistics statistics;
  // Reset sets nodata to -9999; with no values stored the count is 0 and mean and deviation are
  // stored as nodata.
  statistics.Reset(-9999);
  GridFileHeader header;
  StoreStatistics(statistics.Get(), header);
  EXPECT_EQ(header.count, 0);
  EXPECT_EQ(header.mean, -9999);
  EXPECT_EQ(header.deviation, -9999);

  // The test expects -9999 and -9998.5 both to be left out: count is the weight sum 1 + 0.5 + 1.5
  // = 3 and the sum is 2*1 + 4*0.5 + 6*1.5 = 13.
  for (const auto &[value, weight] :
       std::vector<std::pair<double, double>>{{2, 1}, {4, 0.5}, {-9999, 1}, {-9998.5, 1}, {6, 1.5}})
    statistics.Add(value, weight);
  StoreStatistics(statistics.Get(), header);
  EXPECT_DOUBLE_EQ(header.count, 3.0);
  EXPECT_EQ(header.minimum, 2);
  EXPECT_EQ(header.maximum, 6);
  EXPECT_DOUBLE_EQ(header.sum, 2 + 2 + 9);
  EXPECT_DOUBLE_EQ(header.mean, 13.0 / 3.0);
  // Weighted squares are 4*1 + 16*0.5 + 36*1.5; the deviation is sqrt((squares -
  // sum²/count)/(count - 1)).
  const double squares = 4 + 8 + 54;
  EXPECT_DOUBLE_EQ(header.deviation, std::sqrt((squares - 13.0 * 13.0 / 3.0) / 2.0));
}

// Closes the file when the unique_ptr goes out of scope, including after a failed ASSERT returns
// early.
struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

TEST(AsciiTokenReader, TokensAcrossBufferBoundariesEqualStrtod) {
  // Enough numbers of uneven length to cross the smallest buffer several times.
  std::ostringstream text;
  // Separators vary between CR LF, a space and tab, and two spaces, and number lengths vary, so
  // tokens and separators straddle buffer ends.
  for (int i = 0; i < 6000; ++i)
    text << (i % 7 == 0 ? "\r\n" : i % 3 ? " \t" : "  ") << (i * 0.37 - 900.0) / 3.0;
  text << "\n";
  test::WriteFixture("tokens.txt", text.str());
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen("tokens.txt", "rb"));
  ASSERT_TRUE(file);
  // A buffer size of 1 makes almost every token cross a refill.
  AsciiTokenReader reader(file.get(), 1);

  // Splitting the same text on whitespace with an istringstream gives the expected tokens in
  // order.
  std::istringstream expected(text.str());
  std::string token;
  int count = 0;
  while (expected >> token) {
    const auto value = reader.NextNumber();
    ASSERT_TRUE(value.has_value()) << count;
    ASSERT_EQ(*value, std::strtod(token.c_str(), nullptr)) << count;
    ++count;
  }
  EXPECT_EQ(count, 6000);
  // After the last number, end of file gives no token and is not reported as a failure.
  EXPECT_FALSE(reader.Next().has_value());
  EXPECT_FALSE(reader.Failed());
}

TEST(AsciiTokenReader, OverlongTokenIsNotANumber) {
  // A 5000-digit token is too long, and NextNumber rejects it outright instead of reading part of
  // it.
  test::WriteFixture("long.txt", "1 " + std::string(5000, '7') + " 2");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen("long.txt", "rb"));
  ASSERT_TRUE(file);
  AsciiTokenReader reader(file.get());
  EXPECT_EQ(reader.NextNumber(), 1.0);
  EXPECT_FALSE(reader.NextNumber().has_value());
}

TEST(AsciiTokenReader, OverlongZerosAreNotANumber) {
  // from_chars reads any number of digits: the length alone must refuse them.
  test::WriteFixture("zeros.txt", "1 " + std::string(MaxNumberTokenLength + 1, '0') + " 2");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen("zeros.txt", "rb"));
  ASSERT_TRUE(file);
  AsciiTokenReader reader(file.get());
  EXPECT_EQ(reader.NextNumber(), 1.0);
  EXPECT_FALSE(reader.NextNumber().has_value());
  // The limit is exact: MaxNumberTokenLength zeros parse to 0, one zero more is refused by both
  // the reader and ParseGridNumber.
  EXPECT_FALSE(ParseGridNumber(std::string(MaxNumberTokenLength + 1, '0')).has_value());
  EXPECT_EQ(ParseGridNumber(std::string(MaxNumberTokenLength, '0')), 0.0);
}

} // namespace
} // namespace tavro
