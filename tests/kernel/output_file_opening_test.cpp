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
#include <cstdio>
#include <string>
#include <thread>

#include "kernel/diagnostics_log.h"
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
  // run a Ctrl-C stopped.
  EXPECT_EQ(test::ExitCodeOf([&log] { OpenOutputFile(log, "pipe", "w"); }), kInterruptExitCode);
  EXPECT_TRUE(
      test::LoggedWhole("FATAL: Ctrl-C pressed while waiting for a reader of the FIFO pipe"));
  EXPECT_EQ(Count(test::ReadWholeFile("Tavro_Diag_0.xml"), "is a FIFO that no program reads"), 0u);
  // A file that is no FIFO is not one.
  EXPECT_FALSE(IsFifo("Tavro_Diag_0.xml"));
  EXPECT_FALSE(IsFifo("no_such_file"));
}

} // namespace
} // namespace tavro
