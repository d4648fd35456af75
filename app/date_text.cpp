// A model date as the program's entries write it.
#include "date_text.h"

#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"

namespace tavro {

std::string DateText(const ModelDate &date) {
  return Concat(date.Day, ".", date.Month, ".", date.Year, " ", date.Hour, ". h");
}

} // namespace tavro
