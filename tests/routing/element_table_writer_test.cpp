// The buffered table of reservoirs and abstractions.
#include "routing/element_table_writer.h"

#include "kernel/diagnostics_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {
using test::ExitCodeOf;
using test::ReadWholeFile;

TEST(ElementTableWriter, BuffersRowsAndAppendsThemWhenFullOrFlushed) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  ElementTableWriter writer("table.txt", 2, 2);
  ASSERT_TRUE(writer.Create(log, "YY\tMM\tDD\tHH\tm^3/s\tT1\n"));
  const double a[] = {1.5, 0.25};
  const double b[] = {1e-7, 1234567.0};
  writer.Append(log, 2024, 1, 2, 3, a);
  writer.Append(log, 2024, 1, 2, 4, b);
  EXPECT_EQ(ReadWholeFile("table.txt"), "YY\tMM\tDD\tHH\tm^3/s\tT1\n");
  writer.Append(log, 2024, 1, 2, 5, a); // the block was full
  EXPECT_EQ(writer.BufferedRows(), 1);
  writer.Flush(log);
  writer.Flush(log); // nothing left
  EXPECT_EQ(ReadWholeFile("table.txt"), "YY\tMM\tDD\tHH\tm^3/s\tT1\n"
                                        "2024\t 1\t 2\t 3\t1.5\t0.25\n"
                                        "2024\t 1\t 2\t 4\t1e-07\t1.23457e+06\n"
                                        "2024\t 1\t 2\t 5\t1.5\t0.25\n");
  ElementTableWriter lost("no_such_dir/t.txt", 1, 1);
  EXPECT_FALSE(lost.Create(log, "x\n"));
  lost.Append(log, 2024, 1, 1, 1, a);
  EXPECT_EQ(ExitCodeOf([&] { lost.Flush(log); }), kElementTableAppendExitCode);
  // A full disk: the header and the rows that cannot be written end the run.
  ElementTableWriter full("/dev/full", 1, 1);
  EXPECT_EQ(ExitCodeOf([&] { full.Create(log, "x\n"); }), 18);
  full.Append(log, 2024, 1, 1, 1, a);
  EXPECT_EQ(ExitCodeOf([&] { full.Flush(log); }), 18);
}

} // namespace
} // namespace tavro
