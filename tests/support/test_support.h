// Small helpers shared by the test suites: fixture files written once per job,
// file contents, the MPI rank of the test process, calls that may stop with a
// thrown exit code, and runs compared over thread counts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/process_place.h"

namespace tavro::test {

int Rank();
int ProcessCount();

// This test process's rank and the number of processes: what a test hands a
// DiagnosticsLog, so that under mpiexec each rank names its own file.
ProcessPlace ThisProcess();

// Waits for every rank, writes a fixture file on rank 0, then waits again
// (collective): no rank reads it while it is rewritten.
void WriteFixture(const std::string &name, const std::string &content);

// Whole contents of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::string &name);

// What the reading end of a pipe (a FIFO opened without blocking) holds now,
// up to the end its writers left.
std::string DrainPipe(int descriptor);

// The values of an ASCII grid file (after its six header lines), row by row.
std::vector<double> ReadAsciiGridValues(const std::string &name);

bool FileExists(const std::string &name);

// The last number of the last row of a statistics file (after its last tab).
double LastValue(const std::string &file);

// The working directory of the running test (each test has its own).
std::string WorkDirectory();

// What a call that may fail did: the exit code it threw and the console text
// it wrote on this process.
struct CallOutcome {
  int code = -1; // the int thrown, -1 when the call returned
  std::string console;
};

// Runs call while capturing standard output; a thrown int is caught. The
// console comes as WithoutLevelWords gives it.
CallOutcome RunCapturingConsole(const std::function<void()> &call);

// The console text with the level word removed that begins each line of a
// WARNING, ERROR or FATAL entry (after the rank prefix where a line has one):
// for tests of an entry's text across its lines. The words themselves are
// the diagnostics log's own test.
std::string WithoutLevelWords(std::string_view console);

// Exit code thrown by call, or -1 when it returned; the console is not captured.
int ExitCodeOf(const std::function<void()> &call);

// Runs run() with 1, 2 and 3 OpenMP threads and expects every run's values to
// have the bits of the one-thread run; restores the thread count. Returns the
// values of the one-thread run.
std::vector<double> ExpectSameBitsOnThreads(const std::function<std::vector<double>()> &run);

} // namespace tavro::test
