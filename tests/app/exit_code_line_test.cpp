// The console's last line of a job that ends with a code: the program's own
// code, and what the shell sees of a code above 255.
#include <gtest/gtest.h>

#include "fatal_end.h"

namespace tavro {
namespace {

TEST(ExitCodeLine, NamesTheCodeAndWhatTheShellSees) {
  const std::pair<int, const char *> cases[] = {
      {2, "tavro ends with exit code 2"},
      {255, "tavro ends with exit code 255"},
      {256, "tavro ends with exit code 256 (the shell sees 0)"},
      {320, "tavro ends with exit code 320 (the shell sees 64)"},
      {1050, "tavro ends with exit code 1050 (the shell sees 26)"}};
  for (const auto &[code, line] : cases)
    EXPECT_EQ(ExitCodeLine(code), line);
}

} // namespace
} // namespace tavro
