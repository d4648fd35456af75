// Tracer description: the number of tracers of "[substance_transport]" and
// one line per tracer.
#include "setup/tracer_ini_class.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/module_construction.h"
#include "setup/tracer_line.h"

namespace tavro {

// A failure thrown while the section is read is caught by this function-try-block and handed to
// StoreConstructionFailure together with the error reference.
tracer_ini_class::tracer_ini_class(int &error, const ModuleSettings &settings) try
    : modelobject(LogOf(error, settings), FixedName, settings.ControlFileName,
                  OptionsOf(settings)) {
  if (!OpenControlFile())
    ThrowFatal(*Log, 28, "error opening " + ControlFileName);
  FindControlKey(SectionKey, true);
  int count = 0;
  ReadControlValue(count, " number of tracers in ");
  // The limit is checked before any tracer line is read, so a count of 12 fails with exit code 58
  // without consuming a line.
  if (count > MaxTracers)
    ThrowFatal(*Log, TooManyTracersExitCode,
               "not more than 9 tracer species are allowed at one time (they need a very lot of "
               "memory!)");
  OneBasedArray<TracerInfo> table;
  // A count of 0 or below reads no lines and leaves the table empty.
  if (count > 0)
    table = ReadTracerLines(count);
  CloseModuleSection(*this);
  // A negative count is stored as 0, so GetTracerInfo returns no table.
  tracerCount_ = count > 0 ? count : 0;
  table_ = std::move(table);
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

OneBasedArray<TracerInfo> tracer_ini_class::ReadTracerLines(int count) {
  OneBasedArray<TracerInfo> table(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) {
    Log->Entry(Concat("reading parameters for tracer ", i, " ...", DiagnosticsLog::EndToken));
    const WholeLine line = ReadWholeLine(ControlFile().Handle(), MaxLineLength);
    if (line.tooLong)
      ThrowFatal(*Log, kTracerLineExitCode,
                 Concat("error reading parameters for tracer ", i, ": line longer than ",
                        MaxLineLength, " characters"));
    // The span covers tracers 1..i-1 (Data() + 1 skips the unused slot 0), so a short name can be
    // compared with the earlier ones; for tracer 1 it is empty.
    auto parsed = ParseTracerLine(
        line.text, i, count,
        std::span<const TracerInfo>(table.Data() + 1, static_cast<std::size_t>(i - 1)));
    if (const auto *failure = std::get_if<TracerLineFailure>(&parsed))
      ThrowFatal(*Log, failure->code, failure->text);
    table[static_cast<std::size_t>(i)] = std::get<TracerInfo>(std::move(parsed));
    Log->Entry(Concat("done.", DiagnosticsLog::EndToken));
  }
  return table;
}

void tracer_ini_class::ReleaseMemory() {
  ReleaseOnce([this] {
    table_.Clear();
    tracerCount_ = 0;
  });
}

} // namespace tavro
