// The system's reason for a failed file operation.
#include "kernel/system_reason.h"

#include <system_error>

namespace tavro {

std::string WithSystemReason(std::string_view text, int errorNumber) {
  std::string message(text);
  if (errorNumber != 0) {
    // The category's message is thread-safe, unlike strerror.
    message += ": ";
    message += std::generic_category().message(errorNumber);
  }
  return message;
}

} // namespace tavro
