// Refusal text of a control-file value whose count does not fit.
#include "kernel/checked_integer.h"

namespace tavro {

std::string ControlFileValueRefusal(std::string_view key, std::string_view requirement,
                                    double value, std::string_view where) {
  return Concat("error in control file, ", key, " (", requirement, ", found ", value, "); ", where);
}

} // namespace tavro
