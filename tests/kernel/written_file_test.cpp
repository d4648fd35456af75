// The report log's write failures: recorded in the log instead of stopping
// the run, the first one kept, and the job's end that throws it (18).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kernel/diagnostics_log.h"
#include "kernel/written_file.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

namespace tavro {
namespace {

constexpr int kGoesOn = -1; // ExitCodeOf when nothing is thrown

TEST(ReportLogFault, AFullDiskIsRecordedAndEndsTheJobWhenAsked) {
  if (!test::FileExists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  // Nothing failed yet; a log that cannot be opened is the caller's to report.
  EXPECT_TRUE(AppendToReportLog(log, "report.log", "first line\n"));
  EXPECT_FALSE(AppendToReportLog(log, "no_such_folder/report.log", "lost\n"));
  EXPECT_EQ(log.ReportLogFault(), 0);
  EXPECT_EQ(test::ExitCodeOf([&] { ThrowIfReportLogFailed(log); }), kGoesOn);

  // A full disk stops nothing: the failure is kept, and later writes go on.
  EXPECT_EQ(test::ExitCodeOf([&] { AppendToReportLog(log, "/dev/full", "a line\n"); }), kGoesOn);
  EXPECT_EQ(log.ReportLogFault(), ENOSPC);
  EXPECT_TRUE(AppendToReportLog(log, "report.log", "second line\n"));
  EXPECT_EQ(test::ReadWholeFile("report.log"), "first line\nsecond line\n");
  // The first failure is the one reported.
  std::FILE *file = std::fopen("/dev/full", "a");
  ASSERT_NE(file, nullptr);
  std::fputs("x", file);
  FinishWritingReportLog(log, file, "another.log");
  EXPECT_EQ(log.ReportLogFaultName(), "/dev/full");

  EXPECT_EQ(test::ExitCodeOf([&] { ThrowIfReportLogFailed(log); }), 18);
  EXPECT_TRUE(test::Logged("FATAL: write error /dev/full ! (18): No space left on device"));
}

} // namespace
} // namespace tavro
