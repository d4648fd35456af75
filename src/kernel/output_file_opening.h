// Opening an output file through the C library, a FIFO (a named pipe) taken
// as a sink like any other file. Opening a FIFO for writing blocks until some
// program opens it for reading: with no reader the run would wait silently
// for good, and SIGTERM, whose handler restarts interrupted calls, could not
// end it. So a FIFO that no program reads yet is waited for openly: one entry
// names the file the run waits for, the run goes on as soon as a reader
// comes, and SIGTERM ends the wait (and the run, in order) with a FATAL entry
// naming the file and exit code 143.
#pragma once

#include <cstdio>
#include <string>

namespace tavro {

class DiagnosticsLog;

// std::fopen(path, mode), except for a FIFO opened to write only ("w", "a",
// with "b" or "t"): its open waits, without blocking the process, until a
// program reads it. The wait is named once, as the INFO entry "<path> is a
// FIFO that no program reads: the run waits until one opens it for reading
// (SIGTERM ends the run)" (in the diagnostics file at every level; a process
// other than rank 0 prints it to standard error). SIGTERM, received before
// or during the wait, throws 143 with the FATAL entry "SIGTERM received while
// waiting for a reader of the FIFO <path>". Returns nullptr with errno set
// where fopen would. Not for OpenMP regions (it may throw).
std::FILE *OpenOutputFile(DiagnosticsLog &log, const std::string &path, const char *mode);

} // namespace tavro
