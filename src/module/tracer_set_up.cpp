// The tracer set-up frame.
#include "module/tracer_set_up.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/memory_handling.h"

#include <exception>
#include <new>

namespace tavro {
namespace {

// Exit code for a tracer description that is missing or short, and for any std::exception other
// than bad_alloc.
constexpr int kOtherFailureExitCode = 103;

} // namespace

void SetUpTracerRecords(memory_handling &module, int &error, int tracerCount,
                        const OneBasedArray<TracerInfo> *info, OneBasedArray<TracerRecord> &records,
                        const std::function<void()> &build) {
  DiagnosticsLog &log = *module.Log;
  try {
    // A null info appears in the message as holding 0 tracers; a description with more than
    // tracerCount tracers is accepted.
    if (info == nullptr || info->Count() < static_cast<std::size_t>(tracerCount))
      ThrowFatal(log, kOtherFailureExitCode,
                 Concat("tracer grids of module ", module.ModuleName,
                        ": the tracer description holds ", info == nullptr ? 0 : info->Count(),
                        " of ", tracerCount, " tracers"));
    // The records are replaced before build runs, so build always sees tracerCount fresh records
    // indexed 1..tracerCount.
    records = OneBasedArray<TracerRecord>(static_cast<std::size_t>(tracerCount));
    build();
  } catch (int code) {
    error = code;
  } catch (const std::bad_alloc &) {
    // memory_error may itself throw an int; catching it here turns that code into error instead of
    // letting it leave the frame.
    try {
      module.memory_error(1);
    } catch (int code) {
      error = code;
    }
  } catch (const std::exception &failure) {
    log.Entry(Concat("FATAL: tracer grids of module ", module.ModuleName, ": ", failure.what(),
                     DiagnosticsLog::EndToken));
    error = kOtherFailureExitCode;
  }
}

} // namespace tavro
