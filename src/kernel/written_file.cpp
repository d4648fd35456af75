// Checked end of writing a text file.
#include "kernel/written_file.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"

#include <cerrno>
#include <string>

namespace tavro {

int FinishWriting(std::FILE *file) {
  // errno is cleared so that a stale value is not blamed. EIO stands in when a failure left errno
  // at 0.
  errno = 0;
  int reason = 0;
  if (std::fflush(file) != 0 || std::ferror(file) != 0)
    reason = errno != 0 ? errno : EIO;
  errno = 0;
  // fclose runs even after a flush failure so that the FILE is released. Its error counts only
  // when the flush went well, so the first failure is reported.
  if (std::fclose(file) != 0 && reason == 0)
    reason = errno != 0 ? errno : EIO;
  return reason;
}

std::string WriteErrorText(std::string_view name, int errorNumber) {
  return WithSystemReason(Concat("write error ", name, " ! (", kWrittenFileExitCode, ")"),
                          errorNumber);
}

void ThrowWriteError(DiagnosticsLog &log, std::string_view name, int errorNumber) {
  ThrowFatal(log, kWrittenFileExitCode, WriteErrorText(name, errorNumber));
}

void FinishWritingOrFail(DiagnosticsLog &log, std::FILE *file, std::string_view name) {
  if (const int reason = FinishWriting(file); reason != 0)
    ThrowWriteError(log, name, reason);
}

void FinishWritingReportLog(DiagnosticsLog &log, std::FILE *file, std::string_view name) {
  // The outcome is recorded, including 0 for success, and nothing is thrown.
  // ThrowIfReportLogFailed raises it later.
  log.RecordReportLogFault(name, FinishWriting(file));
}

bool AppendToReportLog(DiagnosticsLog &log, const std::string &name, std::string_view text) {
  std::FILE *file = OpenOutputFile(log, name, "a");
  if (file == nullptr)
    return false;
  // The count fwrite returns is not checked here. A short write sets the stream's error flag,
  // which FinishWriting reads through ferror.
  std::fwrite(text.data(), 1, text.size(), file);
  FinishWritingReportLog(log, file, name);
  return true;
}

void ThrowIfReportLogFailed(DiagnosticsLog &log) {
  // A non-zero fault is one recorded earlier by FinishWritingReportLog, reported under the name
  // recorded with it.
  if (const int reason = log.ReportLogFault(); reason != 0)
    ThrowWriteError(log, log.ReportLogFaultName(), reason);
}

} // namespace tavro
