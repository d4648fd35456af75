// Helpers shared by the test suites.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>
#include <omp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavro::test {

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int ProcessCount() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

ProcessPlace ThisProcess() { return {Rank(), ProcessCount()}; }

// Every rank of MPI_COMM_WORLD must make this call, since both barriers wait for all of them.
void WriteFixture(const std::string &name, const std::string &content) {
  // A test that rewrites a fixture in a loop must not truncate it under a rank
  // that is still reading the previous content.
  MPI_Barrier(MPI_COMM_WORLD);
  // Only rank 0 writes, so ranks that share a working directory never write the file at the same
  // time. The stream closes at the end of this block, before the second barrier lets the other
  // ranks read.
  if (Rank() == 0) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  MPI_Barrier(MPI_COMM_WORLD);
}

std::string ReadWholeFile(const std::string &name) {
  // A file that cannot be opened yields no characters, so the result is then empty.
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string DrainPipe(int descriptor) {
  std::string text;
  char buffer[4096];
  // The loop ends when read returns 0 (no writer left) or -1, which a descriptor opened without
  // blocking gives when nothing is waiting. Either way, what was read so far is returned.
  for (ssize_t n; (n = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

bool FileExists(const std::string &name) { return std::filesystem::exists(name); }

// Keeps the last non-empty line and parses what follows its last tab, or the whole line when it
// has none: "12\t0.5\t1.25" gives 1.25. A file without such a line leaves last empty, and
// std::stod then throws std::invalid_argument.
double LastValue(const std::string &file) {
  std::istringstream text(ReadWholeFile(file));
  std::string line, last;
  while (std::getline(text, line))
    if (!line.empty())
      last = line;
  const std::size_t tab = last.find_last_of('\t');
  return std::stod(last.substr(tab == std::string::npos ? 0 : tab + 1));
}

std::string WorkDirectory() { return std::filesystem::current_path().string(); }

CallOutcome RunCapturingConsole(const std::function<void()> &call) {
  CallOutcome outcome;
  // Capture starts before the call, so text written before a thrown code is kept.
  // GetCapturedStdout ends the capture.
  testing::internal::CaptureStdout();
  outcome.code = ExitCodeOf(call);
  outcome.console = WithoutLevelWords(testing::internal::GetCapturedStdout());
  return outcome;
}

// Works line by line, and each line keeps its newline. A rank prefix counts only with exactly two
// characters between "(mpi-rank " and ") ": "(mpi-rank 03) ERROR: x\n" becomes "(mpi-rank 03)
// x\n". At most one level word is dropped per line, and only right at its start (after the
// prefix). Other lines pass unchanged.
std::string WithoutLevelWords(std::string_view console) {
  constexpr std::string_view kPrefix = "(mpi-rank ";
  constexpr std::string_view kWords[] = {"FATAL: ", "ERROR: ", "WARNING: "};
  std::string out;
  out.reserve(console.size());
  while (!console.empty()) {
    const std::size_t end = console.find('\n');
    std::string_view line =
        console.substr(0, end == std::string_view::npos ? console.size() : end + 1);
    console.remove_prefix(line.size());
    // "(mpi-rank NN) " stays in front of the word.
    if (line.substr(0, kPrefix.size()) == kPrefix && line.size() >= kPrefix.size() + 4 &&
        line.substr(kPrefix.size() + 2, 2) == ") ") {
      out += line.substr(0, kPrefix.size() + 4);
      line.remove_prefix(kPrefix.size() + 4);
    }
    for (const std::string_view word : kWords) {
      if (line.substr(0, word.size()) == word) {
        line.remove_prefix(word.size());
        break;
      }
    }
    out += line;
  }
  return out;
}

// Only a thrown int is caught; any other exception passes on to the caller.
int ExitCodeOf(const std::function<void()> &call) {
  try {
    call();
  } catch (int code) {
    return code;
  }
  return -1;
}

std::vector<double> ReadAsciiGridValues(const std::string &name) {
  std::ifstream in(name);
  std::string word;
  // Skips the first twelve words, the key and value of each of the six header lines. It then reads
  // numbers until the first word that is not one, or until the end of the file.
  for (int i = 0; i < 12 && in >> word;)
    ++i;
  std::vector<double> values;
  double value = 0.0;
  while (in >> value)
    values.push_back(value);
  return values;
}

std::vector<double> ExpectSameBitsOnThreads(const std::function<std::vector<double>()> &run) {
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<double> one = run();
  for (const int threads : {2, 3}) {
    omp_set_num_threads(threads);
    const std::vector<double> more = run();
    EXPECT_EQ(more.size(), one.size()) << threads << " threads";
    // memcmp compares bit patterns, so a differing sign of zero or NaN payload fails where
    // EXPECT_EQ on doubles would not. It runs only when the sizes match, so it never reads past
    // the shorter vector.
    if (more.size() == one.size()) {
      EXPECT_EQ(std::memcmp(more.data(), one.data(), one.size() * sizeof(double)), 0)
          << threads << " threads";
    }
  }
  // Restoring the earlier count keeps later tests in this process from running with 3 threads.
  omp_set_num_threads(before);
  return one;
}

} // namespace tavro::test
