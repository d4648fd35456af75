// The block parse of ASCII grid cells: every value bit-equal to strtod's and
// to the one-token-at-a-time reader's, for any thread count, block size and
// layout of the text (tabs, CRLF, rows over several lines, no final newline);
// the first cell that cannot be read, wherever the blocks are cut; the grid
// files of the tests and the example read as before; plain decimals read by
// the parser's own fast path equal strtod's; and a pipe reads like a file.
#include "raster/files/ascii_cell_parse.h"
#include "raster/files/ascii_grid_cells.h"
#include "raster/files/ascii_token_reader.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavro {
namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Cells of a grid held as plain rows, and what a reader left in them.
struct Cells {
  Cells(int nrows, int ncols)
      : ncols(ncols), values(static_cast<std::size_t>(nrows) * (ncols + 1), -1.5),
        rows(static_cast<std::size_t>(nrows) + 1) {
    for (int r = 1; r <= nrows; ++r)
      rows[static_cast<std::size_t>(r)] =
          values.data() + static_cast<std::size_t>(r - 1) * (ncols + 1);
  }
  CellTarget Target() const {
    return {rows.data(), ncols, static_cast<std::int64_t>(rows.size() - 1) * ncols};
  }
  std::vector<std::uint64_t> Bits() const {
    std::vector<std::uint64_t> bits;
    for (std::size_t r = 1; r < rows.size(); ++r)
      for (int c = 1; c <= ncols; ++c)
        bits.push_back(std::bit_cast<std::uint64_t>(rows[r][c]));
    return bits;
  }

  int ncols;
  std::vector<double> values;
  std::vector<double *> rows;
};

// The reference: the text split at white space, each token through strtod.
std::vector<std::uint64_t> StrtodBits(const std::string &text, std::size_t count) {
  std::istringstream stream(text);
  std::vector<std::uint64_t> bits;
  std::string token;
  while (bits.size() < count && stream >> token)
    bits.push_back(std::bit_cast<std::uint64_t>(std::strtod(token.c_str(), nullptr)));
  return bits;
}

// The reader the block parse replaced: one token after another from the file.
std::vector<std::uint64_t> TokenReaderBits(const std::string &path, std::size_t skipTokens,
                                           std::size_t count) {
  FilePointer file(std::fopen(path.c_str(), "rb"));
  AsciiTokenReader reader(file.get());
  for (std::size_t i = 0; i < skipTokens; ++i)
    reader.Next();
  std::vector<std::uint64_t> bits;
  while (bits.size() < count)
    if (const auto value = reader.NextNumber())
      bits.push_back(std::bit_cast<std::uint64_t>(*value));
    else
      break;
  return bits;
}

// Thread counts and chunk sizes: blocks cut inside tokens, one thread's pieces
// and several threads' pieces of one block, few enough blocks for a slow machine.
struct Blocking {
  int threads;
  std::size_t chunk;
};
const std::vector<Blocking> kBlockings = {
    {1, 7}, {1, std::size_t{1} << 20}, {3, 64}, {3, std::size_t{1} << 20}};

// Runs the block reader over a file whose first pendingBytes bytes come from
// the caller's buffer, with threads threads and blocks of chunk bytes each.
std::optional<std::int64_t> ReadBlocks(const std::string &path, std::size_t pendingBytes,
                                       const Cells &cells, int threads, std::size_t chunk) {
  const std::string text = test::ReadWholeFile(path);
  FilePointer file(std::fopen(path.c_str(), "rb"));
  std::fseek(file.get(), static_cast<long>(pendingBytes), SEEK_SET);
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  const auto unread = ReadAsciiGridCells(file.get(), std::string_view(text).substr(0, pendingBytes),
                                         cells.Target(), {chunk, 0});
  omp_set_num_threads(before);
  return unread;
}

// Tokens where from_chars and strtod part ways or that sit at the edges of
// the double range, and the common forms of a grid file.
const std::vector<std::string> kEdgeTokens = {
    "250.274",
    "-9999",
    "0.1",
    "3512345.5",
    "-0",
    "+5",
    ".5",
    "5.",
    "1E5",
    "1e-5",
    "2.5E+3",
    "1e-320",
    "4.9406564584124654e-324",
    "2.4703282292062327e-324",
    "2.2250738585072011e-308",
    "1.7976931348623157e308",
    "1e400",
    "-1e400",
    "1e-400",
    "inf",
    "-inf",
    "INF",
    "Infinity",
    "nan",
    "-nan",
    "NAN",
    "nan(123)",
    "-nan(5)",
    "0x1p3",
    "0X1.8P1",
    "+.5e-3",
    "-.0",
    "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899",
    "9007199254740993",
    "2.00000000000000011102230246251565404236316680908203125",
    "0.000000000000000000000000000000000000000000001234567890123456789012345678901234",
    "123456789012345678901234567890",
    std::string(700, '7') + "e-700",
    "00000000000000000001"};

// The edge tokens, cycled, as a grid text in one of several layouts.
std::string GridText(int nrows, int ncols, int layout) {
  std::string text;
  std::size_t next = 0;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      const std::string &token = kEdgeTokens[next++ % kEdgeTokens.size()];
      switch (layout) {
      case 0: // tabs, LF, no final newline
        text += (c > 1 ? "\t" : "") + token;
        break;
      case 1: // CRLF and runs of mixed white space
        text += (c > 1 ? " \t  " : "") + token;
        break;
      case 2: // a row over several lines, and two rows on one line
        text += token + (c % 3 == 0 ? "\n" : r % 2 == 1 && c == ncols ? " " : "\v\f ");
        break;
      }
    }
    if (layout == 0 && r < nrows)
      text += "\n";
    if (layout == 1)
      text += "\r\n";
  }
  return text;
}

TEST(AsciiGridCells, EdgeValuesEqualStrtodAndTheTokenReaderBitForBit) {
  const int nrows = 13;
  const int ncols = 11;
  const auto count = static_cast<std::size_t>(nrows * ncols);
  for (int layout = 0; layout < 3; ++layout) {
    const std::string text = GridText(nrows, ncols, layout);
    test::WriteFixture("edges.asc", text);
    const auto reference = StrtodBits(text, count);
    ASSERT_EQ(reference.size(), count);
    EXPECT_EQ(TokenReaderBits("edges.asc", 0, count), reference) << "layout " << layout;
    for (const auto [threads, chunk] : kBlockings)
      for (std::size_t pending : {std::size_t{0}, std::size_t{5}, text.size() / 2}) {
        Cells cells(nrows, ncols);
        EXPECT_EQ(ReadBlocks("edges.asc", pending, cells, threads, chunk), std::nullopt);
        EXPECT_EQ(cells.Bits(), reference)
            << "layout " << layout << ", " << threads << " threads, chunk " << chunk << ", pending "
            << pending;
      }
  }
}

TEST(AsciiGridCells, FirstUnreadableCellWhereverTheBlocksAreCut) {
  struct Case {
    const char *what;
    std::string text;
    std::optional<std::int64_t> unread;
  };
  const std::string overlong(MaxNumberTokenLength + 1, '1');
  const std::string longest(MaxNumberTokenLength, '0');
  const std::vector<Case> cases = {
      {"all cells", "1 2 3\n4 5 6\n", std::nullopt},
      {"a bad value", "1 2 3\n4 x 6\n", 4},
      {"the first of two bad values", "1 2 y\n4 x 6\n", 2},
      {"a value read in part", "1 2 3\n4 5e 6\n", 4},
      {"a short file", "1 2 3\n4", 4},
      {"an empty file", "", 0},
      {"white space alone", " \r\n\t", 0},
      {"bad values after the last cell", "1 2 3\n4 5 6\nx y\n", std::nullopt},
      {"more values than cells", "1 2 3 4 5 6 7 8 9", std::nullopt},
      {"a token longer than any number", "1 2 " + overlong + " 4 5 6", 2},
      {"an overlong token at the end", "1 2 3 4 5 " + overlong, 5},
      {"the longest number", "1 2 3 4 " + longest + " 6", std::nullopt},
      {"a NUL inside a value", std::string("1 2 3 4 5\0 6", 11), 4},
  };
  for (const Case &c : cases) {
    test::WriteFixture("cells.asc", c.text);
    for (const auto [threads, chunk] : kBlockings) {
      Cells cells(2, 3);
      EXPECT_EQ(ReadBlocks("cells.asc", 0, cells, threads, chunk), c.unread)
          << c.what << ", " << threads << " threads, chunk " << chunk;
    }
  }
}

TEST(AsciiCellParse, TokenCountsAndSplits) {
  for (const auto &[text, count] : std::vector<std::pair<std::string, std::int64_t>>{
           {"", 0},
           {" ", 0},
           {"1", 1},
           {" 1", 1},
           {"1 ", 1},
           {"1 2\n3\r\n4\t5\v6\f7", 7},
           {std::string(1000, ' ') + "x" + std::string(300, 'y') + " z", 2}})
    EXPECT_EQ(CountCellTokens(text), count) << text;

  const std::string text = "11 22\n33 44 55\n66";
  EXPECT_EQ(CellTokenSplit(text, 0, 100), 6u);   // after the first line end
  EXPECT_EQ(CellTokenSplit(text, 6, 100), 15u);  // a split at a line start keeps to lines
  EXPECT_EQ(CellTokenSplit(text, 7, 3), 9u);     // no line end within reach: the next space
  EXPECT_EQ(CellTokenSplit(text, 16, 100), 17u); // no space left: the end
  EXPECT_EQ(CellTokenSplit(text, 40, 100), 17u);
}

TEST(AsciiCellParse, StopsAtTheLastCellAndAtTheFailedOne) {
  Cells cells(2, 2);
  const CellParse full = ParseCellTokens("1 2 3 4 x", 0, cells.Target());
  EXPECT_FALSE(full.failed);
  EXPECT_EQ(full.next, 4);
  EXPECT_EQ(cells.rows[2][2], 4.0);

  const CellParse fromThird = ParseCellTokens("7 bad 9", 2, cells.Target());
  EXPECT_TRUE(fromThird.failed);
  EXPECT_EQ(fromThird.next, 3);
  EXPECT_EQ(cells.rows[2][1], 7.0);
}

// Every ASCII grid the tests and the example ship: the block reader gives the
// values the one-token-at-a-time reader gave, bit for bit.
TEST(AsciiGridCells, ShippedGridsReadAsBefore) {
  const std::filesystem::path source = std::filesystem::path(__FILE__).parent_path();
  std::vector<std::filesystem::path> grids;
  for (const auto &folder : {source / "../../data/setup", source / "../../../examples",
                             source / "../../../../shared/data/upper-moselle/grids"})
    if (std::filesystem::is_directory(folder))
      for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".asc")
          grids.push_back(entry.path());
  ASSERT_FALSE(grids.empty());
  for (const auto &path : grids) {
    FilePointer file(std::fopen(path.c_str(), "rb"));
    AsciiTokenReader header(file.get());
    std::vector<double> values;
    for (int i = 1; i <= 6; ++i) {
      header.Next();
      values.push_back(header.NextNumber().value_or(0));
    }
    const auto ncols = static_cast<int>(values[0]);
    const auto nrows = static_cast<int>(values[1]);
    const auto count = static_cast<std::size_t>(nrows) * static_cast<std::size_t>(ncols);
    for (int threads : {1, 3}) {
      Cells cells(nrows, ncols);
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      FilePointer again(std::fopen(path.c_str(), "rb"));
      std::fseek(again.get(), std::ftell(file.get()), SEEK_SET);
      const auto unread = ReadAsciiGridCells(again.get(), header.Pending(), cells.Target(),
                                             {std::size_t{4} << 10, 0});
      omp_set_num_threads(before);
      EXPECT_EQ(unread, std::nullopt) << path;
      EXPECT_EQ(cells.Bits(), TokenReaderBits(path.string(), 12, count)) << path;
    }
  }
}

// Plain decimals, which the parser reads without from_chars when their digits
// fit in 2^53, on both sides of every limit of that path: the digit count, the
// largest exact integer, a 64-bit overflow, the point at either end, signs and
// zeros, and forms that only look plain. Each token alone and all numbers in
// one text give strtod's bits.
TEST(AsciiCellParse, PlainDecimalsEqualStrtodBitForBit) {
  std::vector<std::string> tokens = {"0",
                                     "-0",
                                     "0.0",
                                     "-0.000",
                                     "5.",
                                     "-5.",
                                     ".5",
                                     "-.5",
                                     "00012.5000",
                                     "250.274",
                                     "-9999",
                                     "0.1",
                                     "0.2",
                                     "0.3",
                                     "1.1",
                                     "2.675",
                                     "123.456",
                                     "-273.15",
                                     "9007199254740992",
                                     "9007199254740993",
                                     "9007199254740991.",
                                     "-9007199254740992",
                                     "900719925474099.3",
                                     "900719925474099.5",
                                     "0.9007199254740991",
                                     "0.9007199254740993",
                                     "1234567890123456789",
                                     "12345678901234567890",
                                     "18446744073709551621",
                                     "1844674407370955162.1",
                                     "1.234567890123456789",
                                     "0.0000000000000000001",
                                     "12345678.5",
                                     "1234567.5",
                                     "0.12345678",
                                     "0.1234567",
                                     "-1234567.1234567",
                                     "-1234567.12345678",
                                     "99999999",
                                     "9999999.9999999",
                                     "0.00000001",
                                     "0.000000000000000001",
                                     "999999999999999999.9",
                                     "4503599627370496.5",
                                     "1.7976931348623157",
                                     "0.30000000000000004",
                                     "1.0000000000000002",
                                     "2.2204460492503131",
                                     "5e",
                                     "1.2.3",
                                     "-",
                                     "+",
                                     ".",
                                     "-.",
                                     "--5",
                                     "1-2",
                                     "0x10",
                                     "1e5",
                                     "1E-5",
                                     "+7.25",
                                     "3.0e0",
                                     "7d"};
  // Random spellings of the same form: up to 21 digits around a point.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const int integerDigits = static_cast<int>(random() % 12);
    const int fractionDigits = static_cast<int>(random() % 12);
    std::string token = random() % 3 == 0 ? "-" : "";
    for (int d = 0; d < integerDigits; ++d)
      token += static_cast<char>('0' + random() % 10);
    if (fractionDigits > 0 || random() % 4 == 0)
      token += '.';
    for (int d = 0; d < fractionDigits; ++d)
      token += static_cast<char>('0' + random() % 10);
    if (integerDigits + fractionDigits > 0)
      tokens.push_back(token);
  }
  std::string numbers;
  std::vector<std::uint64_t> numberBits;
  for (const std::string &token : tokens) {
    Cells cells(1, 1);
    char *end = nullptr;
    const double reference = std::strtod(token.c_str(), &end);
    const bool number = !token.empty() && end == token.c_str() + token.size();
    const CellParse parse = ParseCellTokens(token + "\t", 0, cells.Target());
    ASSERT_EQ(parse.failed, !number) << token;
    if (number) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(cells.rows[1][1]),
                std::bit_cast<std::uint64_t>(reference))
          << token;
      numbers += token + (numberBits.size() % 2 == 0 ? " " : "\n");
      numberBits.push_back(std::bit_cast<std::uint64_t>(reference));
    }
  }
  Cells all(1, static_cast<int>(numberBits.size()));
  const CellParse parse = ParseCellTokens(numbers, 0, all.Target());
  EXPECT_FALSE(parse.failed);
  EXPECT_EQ(all.Bits(), numberBits);
}

// A grid of realistic and edge values read with 1, 2 and 5 threads in chunks
// that cut tokens, rows and the held bytes everywhere: the same bits each time,
// equal to strtod's.
TEST(AsciiGridCells, ThreadCountsAndChunkSizesGiveIdenticalGrids) {
  const int nrows = 41;
  const int ncols = 37;
  std::mt19937_64 random(7);
  std::string text;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if ((r * ncols + c) % 11 == 0) {
        text += kEdgeTokens[static_cast<std::size_t>(r + c) % kEdgeTokens.size()];
      } else {
        char value[32];
        std::snprintf(value, sizeof value, "%.*f", static_cast<int>(random() % 6),
                      static_cast<double>(random() % 2000000) / 997.0 - 1000.0);
        text += value;
      }
      text += c < ncols ? (r % 3 == 0 ? "  " : "\t") : (r % 2 == 0 ? "\r\n" : "\n");
    }
  }
  test::WriteFixture("mixed.asc", text);
  const auto count = static_cast<std::size_t>(nrows * ncols);
  const auto reference = StrtodBits(text, count);
  ASSERT_EQ(reference.size(), count);
  for (const int threads : {1, 2, 5})
    for (const std::size_t chunk :
         {std::size_t{3}, std::size_t{100}, std::size_t{4097}, std::size_t{1} << 20})
      for (const std::size_t pending : {std::size_t{0}, std::size_t{1}, text.size() / 3}) {
        Cells cells(nrows, ncols);
        EXPECT_EQ(ReadBlocks("mixed.asc", pending, cells, threads, chunk), std::nullopt);
        EXPECT_EQ(cells.Bits(), reference)
            << threads << " threads, chunk " << chunk << ", pending " << pending;
      }
}

// What a read of 41 x 6 cells (40 rows of filler, then last) tells beside
// the cells, under every blocking: whether a value read is a NaN or an
// infinity, and the most significant digits a value is written with. The
// flags of each blocking, as "nonFinite digits".
std::vector<std::string> ReadFlags(const std::string &filler, const std::string &last) {
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += filler;
  test::WriteFixture("flags.asc", text + last);
  std::vector<std::string> flags;
  for (const auto [threads, chunk] : kBlockings) {
    Cells cells(41, 6);
    bool nonFinite = false;
    int digits = -1;
    const int before = omp_get_max_threads();
    omp_set_num_threads(threads);
    FilePointer file(std::fopen("flags.asc", "rb"));
    ReadAsciiGridCells(file.get(), {}, cells.Target(), {chunk, 0}, &nonFinite, &digits);
    omp_set_num_threads(before);
    flags.push_back(std::to_string(nonFinite) + " " + std::to_string(digits));
  }
  return flags;
}

// Whether a value read is a NaN or an infinity, which spares the reader of a
// grid the search for one when none was read: in any chunk, under any
// blocking, and also when the read stops at a later cell.
TEST(AsciiGridCells, NonFiniteValuesReadAreReported) {
  struct Case {
    std::string text;
    bool nonFinite;
  };
  const std::vector<Case> cases = {
      {"1 2 3 4 5 6", false},     {"1 2 inf 4 5 6", true},    {"1 2 3 4 5 -Infinity", true},
      {"nan(7) 2 3 4 5 6", true}, {"1 2 3 1e400 5 6", true},  {"1 -1e-400 3 4 5 6", false},
      {"1 2 nan 4 x 6", true},    {"1 2 3 4 5 6 nan", false},
  };
  for (const Case &c : cases)
    for (const std::string &flags : ReadFlags(" 1.5 2 -3.25 4e2 +5 0x1p2\n", c.text))
      EXPECT_EQ(flags.front(), c.nonFinite ? '1' : '0') << c.text << " (every blocking)";
}

// The most significant digits a value read is written with, which tell a
// file that holds every double whole (17 digits) from one that rounds them:
// in any chunk, under any blocking, on the plain path (up to 16 digits, the
// leading zeros not counted) and the general parser's ("+" and an exponent
// go past the plain path); a value after the last cell is not read.
TEST(AsciiGridCells, TheMostDigitsAValueIsWrittenWithAreReported) {
  struct Case {
    std::string text;
    int digits;
  };
  const std::vector<Case> cases = {
      {"1 2 3 4 5 6", 6},
      {"1 2 0.10000000000000001 4 5 6", 17},
      {"1 2 3 4 5 0.1000000000000000", 16},
      {"1 2 3 4 5 0.0007905507266487518", 16},
      {"-9007199254740993 2 3 4 5 6", 16}, // past 2^53: the general parser
      {"1 2 3 4 5 -1.0000000000000000e-300", 17},
      {"1 2 +0.10000000000000000555 4 5 6", 20},
      {"0.00000000000000000001 2 3 4 5 6", 6},
      {"1 2 3 4 5 6 0.10000000000000001", 6},
  };
  // The filler writes 6 digits at the most.
  for (const Case &c : cases)
    for (const std::string &flags : ReadFlags(" 1.5 2 -3.25 4e2 +5 0.123456\n", c.text))
      EXPECT_EQ(flags, "0 " + std::to_string(c.digits)) << c.text << " (every blocking)";
}

// A file that cannot be read by position (a pipe) is read to its end and gives
// the same cells, and the same first unreadable cell, as the file itself.
TEST(AsciiGridCells, PipeReadsLikeAFile) {
  struct PipeCloser {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
  };
  const int nrows = 13;
  const int ncols = 11;
  const std::string good = GridText(nrows, ncols, 1);
  const std::string bad = good.substr(0, good.size() / 2) + " x " + good.substr(good.size() / 2);
  for (const std::string &text : {good, bad}) {
    test::WriteFixture("piped.asc", text);
    Cells fromFile(nrows, ncols);
    const auto fileUnread = ReadBlocks("piped.asc", 0, fromFile, 2, 64);
    for (const std::size_t pending : {std::size_t{0}, std::size_t{10}}) {
      std::unique_ptr<std::FILE, PipeCloser> pipe(popen("cat piped.asc", "r"));
      ASSERT_NE(pipe, nullptr);
      std::string held(pending, '\0');
      ASSERT_EQ(std::fread(held.data(), 1, pending, pipe.get()), pending);
      Cells fromPipe(nrows, ncols);
      const int before = omp_get_max_threads();
      omp_set_num_threads(2);
      const auto pipeUnread = ReadAsciiGridCells(pipe.get(), held, fromPipe.Target(), {64, 0});
      omp_set_num_threads(before);
      EXPECT_EQ(pipeUnread, fileUnread) << "pending " << pending;
      if (!fileUnread) {
        EXPECT_EQ(fromPipe.Bits(), fromFile.Bits()) << "pending " << pending;
      }
    }
  }
}

} // namespace
} // namespace tavro
