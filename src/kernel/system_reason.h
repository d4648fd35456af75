// The system's reason for a failed file operation, put after the text of a
// FATAL entry, so that the entry says why a file could not be opened,
// written or closed ("No space left on device", "Permission denied").
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// "<text>: <reason>" for a non-zero error number (errno right after the
// failed call); the text alone for 0.
std::string WithSystemReason(std::string_view text, int errorNumber);

} // namespace tavro
