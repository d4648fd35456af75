// The keys a line sets, the nearest known key, and the warning about keys
// that no reader takes; and the system's reason in a file error's text.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/system_reason.h"
#include "kernel/unknown_keys.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// The known keys, passed as a span of string views to NearestKey and WarnUnknownKeys.
constexpr std::array<std::string_view, 4> kKnown{"fillcode", "writecode", "outname", "statcode"};

// Commas and semicolons separate settings, as "x=1,y =2;z= 3" shows. In "outname = my=name", the
// word my is not taken as a key.
TEST(KeysSetIn, WordsRightBeforeAnEqualsSign) {
  const struct {
    const char *line;
    std::vector<std::string> keys;
  } cases[] = {
      {"a.asc id fillcode = 0 writcode = 3", {"fillcode", "writcode"}},
      {"WriteAsciiGrid = 1\n", {"WriteAsciiGrid"}},
      {"x=1,y =2;z= 3", {"x", "y", "z"}},
      {"no settings here", {}},
      {"= 4 a == b", {"a"}}, // no key before the first sign, none between two signs
      {"outname = my=name", {"outname"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KeysSetIn(c.line), c.keys) << c.line;
}

// Letter case is ignored, so OUTNAME matches with zero edits. An empty list of known keys gives an
// empty string.
TEST(NearestKey, FewestEditsWithoutLetterCase) {
  EXPECT_EQ(NearestKey("writcode", kKnown), "writecode");
  EXPECT_EQ(NearestKey("OUTNAME", kKnown), "outname");
  EXPECT_EQ(NearestKey("statcod", kKnown), "statcode");
  EXPECT_EQ(NearestKey("x", std::span<const std::string_view>{}), "");
}

TEST(WarnUnknownKeys, OneWarningPerUnknownKey) {
  {
    DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
    // Only writcode is unknown, so one warning is logged. The second line spells every key right
    // and returns 0.
    EXPECT_EQ(
        WarnUnknownKeys(log, "[standard_grids]", "a.asc id fillcode = 0 writcode = 3\n", kKnown),
        1);
    EXPECT_EQ(
        WarnUnknownKeys(log, "[standard_grids]", "a.asc id fillcode = 0 writecode = 3", kKnown), 0);
  }
  // The warning quotes the line without its trailing newline and names the nearest known key.
  EXPECT_TRUE(test::Logged("WARNING: [standard_grids]: the key writcode in the line \"a.asc id "
                           "fillcode = 0 writcode = 3\" is not known and is ignored (nearest "
                           "known key: writecode)"));
}

TEST(WithSystemReason, AppendsTheReasonOfTheErrorNumber) {
  EXPECT_EQ(WithSystemReason("cannot close a.stat", ENOSPC),
            "cannot close a.stat: No space left on device");
  EXPECT_EQ(WithSystemReason("error opening b", EACCES), "error opening b: Permission denied");
  // Error number 0 leaves the text unchanged.
  EXPECT_EQ(WithSystemReason("write error c ! (18)", 0), "write error c ! (18)");
}

} // namespace
} // namespace tavro
