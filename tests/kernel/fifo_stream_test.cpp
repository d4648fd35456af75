// The end of a process that writes to a FIFO: a FIFO whose pipe still holds
// rows is let go of only once its reader has taken them all, and otherwise
// the end gives the reason (the reader gone with rows left, or SIGTERM or a
// Ctrl-C while the reader takes nothing). The writer of each case is a
// child process, whose requests stay its own; the test is the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "kernel/fifo_stream.h"
#include "kernel/termination_request.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// What the reader does once the writer has written every row and ends.
enum class Reader {
  TakesAllSlowly,   // a few bytes at a time, then the end of file
  TakesAllAndGoes,  // every row, then closes at once
  TakesPartAndGoes, // the start of the rows, then closes
  TakesPartOnly,    // the start of the rows, then stays and reads nothing
};

// How much of the rows a reader that stops early takes.
constexpr std::size_t kPart = 300;

// More than kPart and less than a pipe of one page holds, so that no write
// waits and every row is in the pipe as the writer ends.
std::string Rows() {
  std::string rows = "YY\tMM\tDD\tHH\tvalue\n";
  for (int day = 1; day <= 100; ++day)
    rows += "2012\t1\t" + std::to_string(day) + "\t0\t1.25\n";
  return rows;
}

extern "C" void RecordRequest(int signalNumber) {
  if (signalNumber == SIGTERM)
    RecordTerminationRequest();
  else
    RecordInterruptRequest();
}

// The writer, in the child process: writes the rows to the FIFO, tells the
// reader through ready that it ends, and ends with the code of the end's
// reason (0 for none), whose text goes to report.
[[noreturn]] void Writer(const std::string &fifo, int ready, int report) {
  struct sigaction action {};
  action.sa_handler = RecordRequest;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::FILE *file = FifoStream(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK), fifo, "w", true);
  if (file == nullptr || std::fputs(Rows().c_str(), file) < 0 || std::fclose(file) != 0)
    ::_exit(1);
  if (::write(ready, "e", 1) != 1)
    ::_exit(1);
  const std::optional<FifoWriteEnd> end = CloseHeldFifos();
  const std::string text = end ? end->text : "";
  if (::write(report, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    ::_exit(1);
  ::_exit(end ? end->exitCode : 0);
}

std::string ReadExactly(int descriptor, std::size_t count) {
  std::string text(count, '\0');
  std::size_t taken = 0;
  while (taken < count) {
    const ssize_t n = ::read(descriptor, text.data() + taken, count - taken);
    if (n <= 0)
      break;
    taken += static_cast<std::size_t>(n);
  }
  text.resize(taken);
  return text;
}

// True once the writer has ended (its end of report closed).
bool WriterEnded(int report) {
  pollfd ended{report, POLLIN, 0};
  return ::poll(&ended, 1, 0) > 0;
}

TEST(FifoStream, TheEndWaitsUntilTheReaderHasTakenEveryRow) {
  // The FIFOs the process's earlier tests kept (their readers gone) are
  // not this test's writer's.
  static_cast<void>(CloseHeldFifos());
  struct Case {
    const char *fifo;
    Reader reader;
    int signal; // sent to the writer once the reader has taken its part
    int exitCode;
    std::string entry;
  };
  const std::string rows = Rows();
  const Case cases[] = {
      {"slow.stat", Reader::TakesAllSlowly, 0, 0, ""},
      {"whole.stat", Reader::TakesAllAndGoes, 0, 0, ""},
      {"head.stat", Reader::TakesPartAndGoes, 0, 18, "write error head.stat ! (18): Broken pipe"},
      {"idle_term.stat", Reader::TakesPartOnly, SIGTERM, kTerminationExitCode,
       "SIGTERM received while waiting for a reader of the FIFO idle_term.stat"},
      {"idle_int.stat", Reader::TakesPartOnly, SIGINT, kInterruptExitCode,
       "Ctrl-C pressed while waiting for a reader of the FIFO idle_int.stat"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fifo);
    ASSERT_EQ(::mkfifo(c.fifo, 0600), 0);
    int reader = ::open(c.fifo, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0); // reads wait for rows
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      ::close(reader); // the writer is no reader of its FIFO
      ::close(ready[0]);
      ::close(report[0]);
      Writer(c.fifo, ready[1], report[1]);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char ends = 0;
    ASSERT_EQ(::read(ready[0], &ends, 1), 1) << "the writer failed to write its rows";
    ::close(ready[0]);
    std::string received;
    switch (c.reader) {
    case Reader::TakesAllSlowly:
      // Every byte but the last: the writer must still wait for it.
      while (received.size() + 1 < rows.size()) {
        received +=
            ReadExactly(reader, std::min<std::size_t>(64, rows.size() - 1 - received.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_FALSE(WriterEnded(report[0]))
          << "the writer ended with a row its reader had not taken";
      received += test::DrainPipe(reader);
      break;
    case Reader::TakesAllAndGoes:
      received = ReadExactly(reader, rows.size());
      ::close(reader);
      reader = -1;
      break;
    case Reader::TakesPartAndGoes:
    case Reader::TakesPartOnly:
      received = ReadExactly(reader, kPart);
      if (c.reader == Reader::TakesPartAndGoes) {
        ::close(reader);
        reader = -1;
      }
      break;
    }
    if (c.signal != 0)
      ::kill(writer, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    if (reader >= 0)
      ::close(reader);
    const std::string entry = test::DrainPipe(report[0]);
    ::close(report[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_EQ(entry, c.entry);
    EXPECT_EQ(received, c.exitCode == 0 ? rows : rows.substr(0, kPart));
  }
}

} // namespace
} // namespace tavro
