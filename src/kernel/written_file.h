// The end of writing a text file through the C library: the buffered text is
// flushed and the file closed, and a failure of either (a full disk) ends the
// run with the file's name and the system's reason, as a grid that cannot be
// written whole does (exit code 18). Without the check a full disk leaves an
// empty file behind a run that reports success. A report log's failure ends
// the job only once every output is written, as the diagnostics file's does.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tavro {

class DiagnosticsLog;

inline constexpr int kWrittenFileExitCode = 18;

// Flushes and closes the file; the error number of the first failure, 0 when
// all was written.
int FinishWriting(std::FILE *file);

// "write error <name> ! (18): <reason>", exit code 18.
[[noreturn]] void ThrowWriteError(DiagnosticsLog &log, std::string_view name, int errorNumber);

// FinishWriting, and ThrowWriteError when it failed.
void FinishWritingOrFail(DiagnosticsLog &log, std::FILE *file, std::string_view name);

// Flushes and closes a report log ("modell_<rank>.log"): a failure does not
// stop the run but is recorded in the log (RecordReportLogFault), so that
// every output is still written before the job ends with the write error.
void FinishWritingReportLog(DiagnosticsLog &log, std::FILE *file, std::string_view name);

// Appends text to the named report log: false when it cannot be opened (the
// caller says what that costs); a failure to write it whole is recorded as
// by FinishWritingReportLog.
bool AppendToReportLog(DiagnosticsLog &log, const std::string &name, std::string_view text);

// Fatal (18), "write error <log> ! (18): <reason>", when a write to a report
// log of this process failed during the job.
void ThrowIfReportLogFailed(DiagnosticsLog &log);

// The text of the write error, for a caller that records it for later.
std::string WriteErrorText(std::string_view name, int errorNumber);

} // namespace tavro
