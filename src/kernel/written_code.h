// How a code of the control file (a writecode, a statistics or grid code) is
// read from its text: digit by digit, as "%d" reads it. A code whose digits
// run on into a letter, a point or a comma ("1e3", "1.5", "0x3", "13,0")
// would act as its leading digits, a code of other files than the one its
// writer meant: every reader of codes refuses it with the same words.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// Whether the character after a code's digits makes the text no code: a
// letter, a point or a comma (EOF and white space end a code).
bool CodeRunsOn(int next);

// The refusal's words for a code written so, naming the text as written:
// "the code \"1e3\" is no whole number written in digits (a code is read
// digit by digit: write 1000, not 1e3)".
std::string CodeNotInDigits(std::string_view written);

} // namespace tavro
