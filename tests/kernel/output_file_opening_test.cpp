// Output files opened through OpenOutputFile: a plain file as fopen opens it,
// a FIFO with a reader at once, and a FIFO without one only once a reader
// has come, after one entry that names the file the run waits for; a Ctrl-C
// that the run has not answered ends that wait. (SIGTERM during the wait is
// the program's case example_fifo_without_reader: its record lives as long
// as the process.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/fifo_stream.h"
#include "kernel/output_file_opening.h"
#include "kernel/termination_request.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

namespace tavro {
namespace {

const std::string kWaitEntry = "INFO: pipe is a FIFO that no program reads: the run waits until "
                               "one opens it for reading (SIGTERM or Ctrl-C ends the run)";

std::size_t Count(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Writes text through the stream and closes it; false on any failure.
bool WriteAndClose(std::FILE *file, const std::string &text) {
  const bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

TEST(OutputFileOpening, PlainFilesOpenAsFopenOpensThem) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  struct Case {
    const char *mode;
    std::string before, written, after;
  };
  const Case cases[] = {{"w", "old\n", "new\n", "new\n"},
                        {"wt", "old\n", "new\n", "new\n"},
                        {"wb", "old\n", "new\n", "new\n"},
                        {"a", "old\n", "new\n", "old\nnew\n"},
                        {"a+", "old\n", "new\n", "old\nnew\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    std::FILE *seed = std::fopen("table.stat", "w");
    ASSERT_NE(seed, nullptr);
    ASSERT_TRUE(WriteAndClose(seed, c.before));
    std::FILE *file = OpenOutputFile(log, "table.stat", c.mode);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteAndClose(file, c.written));
    EXPECT_EQ(test::ReadWholeFile("table.stat"), c.after);
  }
  // A folder that does not exist fails as fopen fails, with its errno.
  errno = 0;
  EXPECT_EQ(OpenOutputFile(log, "no_such_folder/table.stat", "w"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(test::ReadWholeFile("Tavro_Diag_0.xml").find("is a FIFO"), std::string::npos);
}

TEST(OutputFileOpening, AFifoWithAReaderOpensAtOnceWithoutAnEntry) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char *mode : {"w", "wt", "a"}) {
    SCOPED_TRACE(mode);
    std::FILE *file = OpenOutputFile(log, "pipe", mode);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteAndClose(file, std::string("rows of ") + mode + "\n"));
    EXPECT_EQ(test::DrainPipe(reader), std::string("rows of ") + mode + "\n");
  }
  ::close(reader);
  EXPECT_EQ(test::ReadWholeFile("Tavro_Diag_0.xml").find("is a FIFO"), std::string::npos);
}

TEST(OutputFileOpening, AFifoWithoutAReaderIsNamedAndWaitedFor) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // The reader comes only once the log names the wait: the open cannot have
  // returned before (there was no reader), and returns after it.
  int reader = -1;
  std::thread comes([&reader] {
    while (!test::Logged(kWaitEntry))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  });
  std::FILE *file = OpenOutputFile(log, "pipe", "w");
  comes.join();
  ASSERT_NE(file, nullptr);
  ASSERT_GE(reader, 0);
  // The stream blocks as fopen's would: a write larger than the pipe holds
  // is taken whole while the reader drains it.
  const std::string rows(200000, 'x');
  std::string received;
  std::thread drains([&] {
    char buffer[4096];
    while (received.size() < rows.size()) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0)
        received.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN)
        break;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(WriteAndClose(file, rows));
  drains.join();
  ::close(reader);
  EXPECT_EQ(received, rows);
  EXPECT_EQ(Count(test::ReadWholeFile("Tavro_Diag_0.xml"), "is a FIFO that no program reads"), 1u);
}

TEST(OutputFileOpening, AnUnansweredCtrlCEndsTheWaitForAReader) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_TRUE(IsFifo("pipe"));
  RecordInterruptRequest();
  // Answered when the test ends, whatever failed: the record is the process's.
  struct Answered {
    ~Answered() { ForgetInterruptRequest(); }
  } answered;
  // A reader that is there takes the rows: the run goes on and answers the
  // Ctrl-C at its next step.
  const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::FILE *file = OpenOutputFile(log, "pipe", "a");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteAndClose(file, "rows\n"));
  EXPECT_EQ(test::DrainPipe(reader), "rows\n");
  ::close(reader);
  // Without one the wait ends at once, naming the FIFO, with the code of a
  // run a Ctrl-C stopped (another FIFO: "pipe" keeps the reader it had).
  ASSERT_EQ(::mkfifo("unread", 0600), 0);
  EXPECT_EQ(test::ExitCodeOf([&log] { OpenOutputFile(log, "unread", "w"); }), kInterruptExitCode);
  EXPECT_TRUE(
      test::LoggedWhole("FATAL: Ctrl-C pressed while waiting for a reader of the FIFO unread"));
  EXPECT_EQ(Count(test::ReadWholeFile("Tavro_Diag_0.xml"), "is a FIFO that no program reads"), 0u);
  // A file that is no FIFO is not one.
  EXPECT_FALSE(IsFifo("Tavro_Diag_0.xml"));
  EXPECT_FALSE(IsFifo("no_such_file"));
}

// A table's header and each flush of its rows open the FIFO anew: once its
// reader has come, every later open writes to that reader at once, and the
// reader sees no end between them (a `cat` would stop at the first end and
// the rows after the header would go to no one).
TEST(OutputFileOpening, AFifoKeepsItsReaderForEveryLaterOpen) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ASSERT_EQ(::mkfifo("table.stat", 0600), 0);
  const int reader = ::open("table.stat", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::pair<const char *, std::string> opens[] = {
      {"w", "YY\tMM\tDD\tHH\n"}, {"a", "2012\t1\t1\t0\n"}, {"a", "2012\t1\t2\t0\n"}};
  std::string received;
  for (const auto &[mode, text] : opens) {
    SCOPED_TRACE(mode);
    std::FILE *file = OpenOutputFile(log, "table.stat", mode);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WriteAndClose(file, text));
    received += test::DrainPipe(reader);
    // No end of file: a read finds the pipe empty, not closed.
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  ::close(reader);
  EXPECT_EQ(received, "YY\tMM\tDD\tHH\n2012\t1\t1\t0\n2012\t1\t2\t0\n");
  EXPECT_EQ(Count(test::ReadWholeFile("Tavro_Diag_0.xml"), "is a FIFO"), 0u);
}

// A write to a FIFO fails when its reader has gone, or when a Ctrl-C came
// and the reader takes nothing: the writer's own fatal error then reports
// the FIFO's reason with its code, once. (SIGTERM, whose record lives as
// long as the process, is the program's case example_fifo_rows_reach_reader.)
TEST(OutputFileOpening, AFailedWriteToAFifoEndsTheRunWithTheFifosReason) {
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  // As the program does: a reader that has gone is a write error, no signal.
  struct BrokenPipesIgnored {
    BrokenPipesIgnored() { previous = std::signal(SIGPIPE, SIG_IGN); }
    ~BrokenPipesIgnored() { std::signal(SIGPIPE, previous); }
    void (*previous)(int) = nullptr;
  } ignored;
  struct Case {
    const char *fifo;
    bool readerGoes, ctrlC;
    int exitCode;
    std::string entry;
  };
  const Case cases[] = {{"gone.stat", true, false, 18, "write error gone.stat ! (18): Broken pipe"},
                        {"idle.stat", false, true, kInterruptExitCode,
                         "Ctrl-C pressed while waiting for a reader of the FIFO idle.stat"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fifo);
    ASSERT_EQ(::mkfifo(c.fifo, 0600), 0);
    const int reader = ::open(c.fifo, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::FILE *file = OpenOutputFile(log, c.fifo, "w");
    ASSERT_NE(file, nullptr);
    if (c.readerGoes)
      ::close(reader);
    if (c.ctrlC)
      RecordInterruptRequest();
    // More than the pipe holds: the reader that stays takes nothing.
    EXPECT_FALSE(WriteAndClose(file, std::string(1 << 20, 'x')));
    ForgetInterruptRequest();
    if (!c.readerGoes)
      ::close(reader);
    EXPECT_EQ(test::ExitCodeOf([&log] { ThrowFatal(log, 16, "cannot close the table"); }),
              c.exitCode);
    EXPECT_TRUE(test::LoggedWhole("FATAL: " + c.entry));
    EXPECT_FALSE(TakeFifoWriteEnd().has_value());
  }
  EXPECT_EQ(test::ReadWholeFile("Tavro_Diag_0.xml").find("cannot close the table"),
            std::string::npos);
}

} // namespace
} // namespace tavro
