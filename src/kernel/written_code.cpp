// The shared test and words for codes not written in digits alone.
#include "kernel/written_code.h"

#include <cctype>
#include <cstdio>

namespace tavro {

bool CodeRunsOn(int next) {
  return next != EOF &&
         (std::isalpha(static_cast<unsigned char>(next)) != 0 || next == ',' || next == '.');
}

std::string CodeNotInDigits(std::string_view written) {
  return "the code \"" + std::string(written) +
         "\" is no whole number written in digits (a code is read digit by digit: write 1000, "
         "not 1e3)";
}

} // namespace tavro
