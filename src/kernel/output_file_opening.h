// Opening an output file through the C library, a FIFO (a named pipe) taken
// as a sink like any other file. Opening a FIFO for writing blocks until some
// program opens it for reading: with no reader the run would wait silently
// for good, and SIGTERM or Ctrl-C, whose handlers restart interrupted calls,
// could not end it. So a FIFO that no program reads yet is waited for openly:
// one entry names the file the run waits for, the run goes on as soon as a
// reader comes, and SIGTERM or a Ctrl-C ends the wait (and the run, in order)
// with a FATAL entry naming the file and exit code 143 or 130. Once its
// reader has come, a FIFO stays open for the rest of the process and every
// later open of it writes to that reader at once (kernel/fifo_stream.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tavro {

class DiagnosticsLog;

// std::fopen(path, mode), except for a FIFO opened to write only ("w", "a",
// with "b" or "t"): its open waits, without blocking the process, until a
// program reads it. The wait is named once, as the INFO entry "<path> is a
// FIFO that no program reads: the run waits until one opens it for reading
// (SIGTERM or Ctrl-C ends the run)" (in the diagnostics file at every level;
// a process other than rank 0 prints it to standard error). SIGTERM,
// received before or during the wait, throws 143 with the FATAL entry
// "SIGTERM received while waiting for a reader of the FIFO <path>"; a Ctrl-C
// that the run has not answered yet (InterruptRequested) throws 130 with
// "Ctrl-C pressed while waiting for a reader of the FIFO <path>". A FIFO
// whose reader came before is not waited for again: the stream writes to
// that reader (and fails when it has gone). A write into the full pipe waits
// for the reader as the open does: SIGTERM or a Ctrl-C ends it once the
// reader has taken nothing for a while, and the writer's fatal error then
// reports the FIFO's reason with the code above (or 18 with "write error
// <path> ! (18): Broken pipe" for a reader that has gone). Returns nullptr
// with errno set where fopen would. Not for OpenMP regions (it may throw).
std::FILE *OpenOutputFile(DiagnosticsLog &log, const std::string &path, const char *mode);

// How a wait for a FIFO's reader is told and ended, for an opener that has
// no log to do it through (the diagnostics file itself).
struct ReaderWaitReport {
  // Called once as the wait begins, with the text of the INFO entry.
  std::function<void(const std::string &text)> Begins;
  // Called when SIGTERM or a Ctrl-C ends the wait, with the exit code and
  // the text of the FATAL entry; must throw.
  std::function<void(int exitCode, const std::string &text)> Ends;
};

// OpenOutputFile with the wait told and ended through report.
std::FILE *OpenOutputFile(const std::string &path, const char *mode,
                          const ReaderWaitReport &report);

// True when path names a FIFO (a named pipe, or a name such as /dev/stdout
// that leads to a pipe).
bool IsFifo(const std::string &path);

} // namespace tavro
