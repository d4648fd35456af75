// A grid or stack file is never written to a FIFO (a named pipe, or a name
// such as /dev/stdout that leads to a pipe): every process writes its cells
// at their places in the file, and a binary file's header statistics are
// written last, at the file's start, none of which a pipe can take. Opening
// the FIFO would wait for a reader, and the reader would receive nothing but
// a failed run. So a FIFO is refused for a grid or stack before anything
// waits: by the run's check of its file names before the first step, and by
// the writers for a name that check cannot know (a date-stamped file).
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Why a FIFO cannot take a grid or stack file, and what to name instead.
inline constexpr std::string_view kFifoGridReason =
    "a grid or stack file is written in parts at their places in the file, which a FIFO cannot "
    "take; name a regular file, or /dev/null to drop it";

// A writer's refusal: "<failure> (a FIFO: <kFifoGridReason>)", where
// failure is its text for a file it cannot create ("error creating x.asc
// for writing in text mode.").
std::string FifoGridText(std::string_view failure);

} // namespace tavro
