// The size of grid and stack files against their headers: the least bytes of
// each format, counts that do not fit 64 bits, and the refusal entry.
#include "raster/files/grid_file_size.h"

#include "kernel/diagnostics_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace tavro {
namespace {

// Checks the size arithmetic that guards grid and stack readers. `MinimumFileBytes` gives the
// least bytes a format needs for a count of values and saturates at the 64-bit maximum.
// `HeaderValueCount` turns header column and row counts, plus a top level, into a value count:
// fractions are rounded down, non-positive or NaN sizes give 0, and overflow gives the maximum.
// `CheckHeaderFitsFile` compares that need with the file's size and, when the file is refused,
// exits with code 22 and a console entry naming both sizes. Non-whole counts are refused whether
// or not the size is known.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Binary doubles take a 96-byte header plus 8 bytes per value, floats 48 plus 4, and ASCII at
// least 2 bytes per value.
TEST(GridFileSize, LeastBytesOfEachFormat) {
  const struct {
    GridFileFormat format;
    std::uint64_t values;
    std::uint64_t bytes;
  } cases[] = {
      {GridFileFormat::BinaryDouble, 42, 96 + 42 * 8},
      {GridFileFormat::BinaryFloat, 42, 48 + 42 * 4},
      {GridFileFormat::Ascii, 42, 84}, // "1 " per value
      {GridFileFormat::Gif, 42, 0},    // no header of its own
      {GridFileFormat::BinaryDouble, 0, 96},
      {GridFileFormat::BinaryDouble, kMax / 8, kMax}, // saturates instead of wrapping
      {GridFileFormat::Ascii, kMax / 2 + 1, kMax},
  };
  // `kMax / 8 * 8 + 96` and `(kMax / 2 + 1) * 2` would both exceed 64 bits, and each is expected
  // as `kMax` rather than a wrapped small number.
  for (const auto &c : cases)
    EXPECT_EQ(MinimumFileBytes(c.format, c.values), c.bytes)
        << static_cast<int>(c.format) << " " << c.values;
}

TEST(GridFileSize, ValuesTheHeaderAnnounces) {
  EXPECT_EQ(HeaderValueCount(7, 6, 0), 42u);
  EXPECT_EQ(HeaderValueCount(7.9, 6.5, 0), 42u); // rounded down, as the reader takes them
  EXPECT_EQ(HeaderValueCount(7, 6, 3), 168u);    // levels 0 to 3 of every cell
  EXPECT_EQ(HeaderValueCount(12, 1e9, 0), 12'000'000'000u);
  EXPECT_EQ(HeaderValueCount(0, 5, 0), 0u);
  EXPECT_EQ(HeaderValueCount(-3, 5, 0), 0u);
  EXPECT_EQ(HeaderValueCount(NAN, 5, 0), 0u);
  EXPECT_EQ(HeaderValueCount(1e300, 1e300, 0), kMax);
  // `4e9 * 4e9` still fits 64 bits, but multiplying it by 100001 levels does not, so the count
  // saturates.
  EXPECT_EQ(HeaderValueCount(4e9, 4e9, 100000), kMax);
}

TEST(GridFileSize, AHeaderTheFileCannotFillIsRefusedWithBothSizes) {
  DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
  GridFileHeader header;
  header.ncols = 12;
  header.nrows = 1e9;
  testing::internal::CaptureStdout();
  // 12 by 1e9 is 12e9 ASCII values at 2 bytes each, which is 24e9 bytes needed against 351 held:
  // refused with code 22. A passing check gives -1.
  const int code = test::ExitCodeOf(
      [&] { CheckHeaderFitsFile(log, "zone.asc", GridFileFormat::Ascii, header, 0, 351); });
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 22);
  EXPECT_NE(console.find("error reading zone.asc: the header announces 1000000000 rows and 12 "
                         "columns, which need at least 24000000000 bytes, but the file holds "
                         "351 bytes"),
            std::string::npos)
      << console;

  // A binary file must hold exactly its header and values; an ASCII file at
  // least a byte and a separator per value; a file of unknown size passes.
  header.nrows = 10;
  // 12 columns by 10 rows make 120 values; with top level 2 each cell holds 3, making 360. Binary
  // sizes must match exactly, while ASCII needs at least 240 bytes.
  const struct {
    GridFileFormat format;
    int levels;
    std::optional<std::uint64_t> bytes;
    int code;
  } sizes[] = {
      {GridFileFormat::BinaryDouble, 0, 96 + 120 * 8, -1},
      {GridFileFormat::BinaryDouble, 0, 96 + 120 * 8 - 1, 22},
      {GridFileFormat::BinaryDouble, 0, 96 + 120 * 8 + 1, 22},
      {GridFileFormat::BinaryDouble, 0, 5000, 22},
      {GridFileFormat::BinaryFloat, 0, 48 + 120 * 4, -1},
      {GridFileFormat::BinaryFloat, 0, 48 + 120 * 8, 22}, // double cells under a float header
      {GridFileFormat::BinaryDouble, 2, 96 + 360 * 8, -1},
      {GridFileFormat::BinaryDouble, 2, 96 + 361 * 8, 22},
      {GridFileFormat::Ascii, 0, 240, -1},
      {GridFileFormat::Ascii, 0, 5000, -1},
      {GridFileFormat::Ascii, 0, 239, 22},
      {GridFileFormat::BinaryDouble, 0, std::nullopt, -1},
  };
  for (const auto &c : sizes) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.format) << " " << c.levels << " " << c.bytes.value_or(0));
    EXPECT_EQ(test::ExitCodeOf(
                  [&] { CheckHeaderFitsFile(log, "g.dbl", c.format, header, c.levels, c.bytes); }),
              c.code);
  }
  testing::internal::CaptureStdout();
  test::ExitCodeOf([&] {
    // The float header needs `48 + 120 * 4 = 528` bytes; a file of 1008 bytes, sized for doubles,
    // must be named with both numbers.
    CheckHeaderFitsFile(log, "f.flt", GridFileFormat::BinaryFloat, header, 0, 48 + 120 * 8);
  });
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "error reading f.flt: the header announces 10 rows and 12 columns, which need "
                "exactly 528 bytes, but the file holds 1008 bytes"),
            std::string::npos);
}

TEST(GridFileSize, CountsThatAreNoWholeNumbersAreRefused) {
  DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
  const struct {
    double ncols;
    double nrows;
    const char *entry; // empty: passes
  } cases[] = {
      {12.5, 10,
       "error reading g.asc: the header's ncols is 12.5, not a whole number; give the "
       "number of columns"},
      {12, 9.99,
       "error reading g.asc: the header's nrows is 9.99, not a whole number; give the "
       "number of rows"},
      {12, 10, ""},
      {12.0, 10.0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    GridFileHeader header;
    header.ncols = c.ncols;
    header.nrows = c.nrows;
    // Each count is tried with a known size of 5000, which a valid 12 by 10 ASCII grid fits, and
    // with an unknown size, so a refusal comes from the count itself and not from the file size.
    for (const std::optional<std::uint64_t> bytes :
         {std::optional<std::uint64_t>(5000), std::optional<std::uint64_t>()}) {
      testing::internal::CaptureStdout();
      const int code = test::ExitCodeOf(
          [&] { CheckHeaderFitsFile(log, "g.asc", GridFileFormat::Ascii, header, 0, bytes); });
      const std::string console = testing::internal::GetCapturedStdout();
      EXPECT_EQ(code, *c.entry ? 22 : -1);
      if (*c.entry) {
        EXPECT_NE(console.find(c.entry), std::string::npos) << console;
      }
    }
  }
}

} // namespace
} // namespace tavro
