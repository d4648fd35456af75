// Pattern position, in-place cut, tokenizer, directory prefix, the folder a
// file was looked for in and numbers as written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/searched_folder.h"
#include "kernel/string_helpers.h"
#include "support/test_support.h"

namespace tavro {
namespace {

// SearchedFolderNoteIn takes the working directory as an argument, so every expected note can fix
// it as /w/run. The folder is the path without its file name, put after the working directory
// unless the path is absolute; "../in/zone.asc" gives /w/run/../in with the dots kept. The prefix
// clause appears only when a prefix is given, and the working-directory clause only for relative
// paths.
TEST(SearchedFolderNote, NamesTheFolderARelativeNameWasLookedFor) {
  struct Case {
    const char *path;
    const char *prefix;
    const char *note;
  };
  const Case cases[] = {
      {"zone.asc", "",
       " (looked for in /w/run; a relative name is taken from the working directory /w/run)"},
      {"../in/zone.asc", "",
       " (looked for in /w/run/../in; a relative name is taken from the working directory "
       "/w/run)"},
      {"state/zone.asc", "state/",
       " (looked for in /w/run/state, InitialStateDirectory \"state/\" put before the name; a "
       "relative name is taken from the working directory /w/run)"},
      {"/data/state/zone.asc", "/data/state/",
       " (looked for in /data/state, InitialStateDirectory \"/data/state/\" put before the "
       "name)"},
  };
  // SearchedFolderNote has no working-directory argument, so its note is checked only for being
  // empty or not.
  for (const Case &c : cases)
    EXPECT_EQ(SearchedFolderNoteIn("/w/run", c.path, c.prefix), c.note) << c.path;
  // Only a file not found gets the note, and an absolute name without a prefix none.
  EXPECT_EQ(SearchedFolderNote("zone.asc", EACCES), "");
  EXPECT_EQ(SearchedFolderNote("/abs/zone.asc", ENOENT), "");
  EXPECT_NE(SearchedFolderNote("zone.asc", ENOENT), "");
}

// Whole values print without an exponent even outside the 32-bit int range, as -2147483649 shows;
// 1e300 falls back to exponent form.
TEST(InputNumber, KeepsTheDigitsAUserWrote) {
  EXPECT_EQ(InputNumber(5207500.0), "5207500");
  EXPECT_EQ(InputNumber(-2147483649.0), "-2147483649");
  EXPECT_EQ(InputNumber(1e300), "1e+300");
  EXPECT_EQ(InputNumber(7.35), "7.35");
}

// Every digit that tells the value from its neighbours, and no more.
TEST(ExactNumber, ReadsBackAsTheVeryValue) {
  // 1.0000000000000002 is the double just above 1 and needs all 17 significant digits. 10000 stays
  // plain, while -1e6 takes exponent form with a two-digit exponent.
  const struct {
    double value;
    const char *text;
  } cases[] = {
      {10000.001, "10000.001"},
      {10000.0, "10000"},
      {-1e6, "-1e+06"},
      {1e300, "1e+300"},
      {-0.5, "-0.5"},
      {0.0, "0"},
      {1.0000000000000002, "1.0000000000000002"},
      {416.6666666666667, "416.6666666666667"},
  };
  // Parsing the text back with stod must give the very same double, so a text with too few digits
  // fails here even if it looks right.
  for (const auto &c : cases) {
    EXPECT_EQ(ExactNumber(c.value), c.text);
    EXPECT_EQ(std::stod(ExactNumber(c.value)), c.value);
  }
}

// The result is the index of the first match, but 0 also means no match, so a match at the start
// cannot be told from none. Control-file lines therefore start with a blank, which puts "[snow" at
// 1.
TEST(GetStringPosition, ZeroMeansNotFound) {
  const struct {
    const char *text, *pattern;
    int position;
  } cases[] = {
      {" [snow_model]", "[snow", 1}, // a control-file line with its blank in front
      {" [snow_model]", "model]", 7},
      {"no such letter", "x", 0},
      {"abc", "a", 0}, // a match at 0 reads as no match
      {"abcabc", "c", 2},
      {"short", "longer than the text", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(GetStringPosition(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
}

// The cut keeps positions first through first + span, which is span + 1 characters. "[zone_grid]"
// with first 1 and span 8 keeps positions 1 to 9, "zone_grid".
TEST(CutSubstring, KeepsSpanPlusOneCharacters) {
  const struct {
    const char *text;
    int first, span;
    const char *result;
  } cases[] = {
      {"[zone_grid]", 1, 8, "zone_grid"}, // drops the first and last of 11
      {"abcdef", 0, 2, "abc"},            // the 3 characters before position 3
      {"abcdef", 3, 0, "d"},
      {"abcdef", 4, 10, "ef"}, // a span past the end keeps the rest
      {"abcdef", 6, 0, ""},    // first past the last character
      {"abcdef", 40, 2, ""},
      {"abcdef", 2, -1, "abcdef"}, // negative span: unchanged
      {"abcdef", -1, 2, "abcdef"}, // negative first: unchanged
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    std::string &result = CutSubstring(text, c.first, c.span);
    // The returned reference must be the string that was cut, not a copy.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, c.result) << c.text << " " << c.first << " " << c.span;
  }
  // "tail" sits at positions 5000 to 5003, so span 3 keeps exactly those 4 characters.
  std::string longText(5000, 'x');
  longText += "tail";
  EXPECT_EQ(CutSubstring(longText, 5000, 3), "tail");
}

struct TokenCase {
  const char *name;
  std::string text;
  const char *delimiters;
  bool keepEmpty;
  std::vector<std::string> tokens;
};

class TokenizeCases : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeCases, Tokens) {
  const TokenCase &c = GetParam();
  // The list starts with one entry so the test can show that tokens are appended, not assigned.
  std::vector<std::string> tokens{"kept"}; // tokens are appended to the list
  const int count = Tokenize(c.text, c.delimiters, tokens, c.keepEmpty);
  std::vector<std::string> expected{"kept"};
  expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
  EXPECT_EQ(tokens, expected);
  // The count is the list's size after the call, including "kept", not the number of new tokens.
  EXPECT_EQ(count, static_cast<int>(expected.size()));
}

// With keepEmpty, runs of delimiters are still skipped; only a delimiter at the end, or empty
// text, adds an empty token. ",," gives two, "" gives one. A quoted token keeps its quotes, and a
// backslash escapes a quote only when it is not itself escaped.
const TokenCase kTokenCases[] = {
    {"RunsOfDelimitersGiveNoEmptyTokens", "a,,b", ",", false, {"a", "b"}},
    {"LeadingAndTrailingDelimiters", "  a b  ", " ", false, {"a", "b"}},
    {"SeveralDelimiterCharacters", "a \tb,c", " \t,", false, {"a", "b", "c"}},
    {"QuotedTokenKeptWhole", "\"x y\" z", " ", false, {"\"x y\"", "z"}},
    {"EscapedQuoteInsideQuotes", R"("a \" b" c)", " ", false, {R"("a \" b")", "c"}},
    {"TwoBackslashesDoNotEscape", R"("a\\" b)", " ", false, {R"("a\\")", "b"}},
    {"MissingClosingQuoteRunsToEnd", "x \"open token", " ", false, {"x", "\"open token"}},
    {"QuoteAsDelimiterSplits", "a\"b\"c", "\"", false, {"a", "b", "c"}},
    {"QuoteInsideTokenIsPlain", "ab\"c d", " ", false, {"ab\"c", "d"}},
    {"CharacterAfterQuotedTokenIsKept", "\"a\"b c", " ", false, {"\"a\"", "b", "c"}},
    {"EmptyText", "", ",", false, {}},
    {"OnlyDelimiters", ",,,", ",", false, {}},
    {"KeepEmptyTrailingDelimiter", "a,", ",", true, {"a", ""}},
    {"KeepEmptyNoTrailingDelimiter", "a,b", ",", true, {"a", "b"}},
    {"KeepEmptyRunsStillSkipped", "a,,b", ",", true, {"a", "b"}},
    {"KeepEmptyEmptyText", "", ",", true, {""}},
    {"KeepEmptyOnlyDelimiters", ",,", ",", true, {"", ""}},
};

INSTANTIATE_TEST_SUITE_P(Tokenize, TokenizeCases, testing::ValuesIn(kTokenCases),
                         [](const testing::TestParamInfo<TokenCase> &info) {
                           // Each case's name becomes its test name, so names must be unique and
                           // use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Names starting with / or ~ stay unchanged. The directory is joined with no separator, and an
// empty name gives the directory alone.
TEST(AddPathPrefix, DirectoryInFrontOfRelativeNames) {
  DiagnosticsLog log("", 4, test::ThisProcess());
  const struct {
    const char *directory, *name, *result;
  } cases[] = {
      {"out/", "grid.asc", "out/grid.asc"},
      {"out/", "/data/grid.asc", "/data/grid.asc"},
      {"out/", "~/grid.asc", "~/grid.asc"},
      {"out/", "", "out/"},
      {"out/", "sub/~x", "out/sub/~x"},
      {"out", "grid.asc", "outgrid.asc"}, // no separator is added
      {"", "grid.asc", "grid.asc"},
  };
  for (const auto &c : cases) {
    std::string name = c.name;
    AddPathPrefix(c.directory, name, log);
    EXPECT_EQ(name, c.result) << c.directory << " + " << c.name;
  }
}

TEST(AddPathPrefix, ResultLongerThanLimitIsFatal) {
  const std::string directory(1000, 'd');
  // Here fits is 200 characters, so the joined name is exactly kMaxPathLength, 1200; tooLong is
  // one more.
  std::string fits(kMaxPathLength - directory.size(), 'n');
  std::string tooLong = fits + "n";
  int code = -1;
  testing::internal::CaptureStdout();
  {
    // The log lives in its own block, so it is destroyed before its file is read below.
    DiagnosticsLog log("", 4, test::ThisProcess());
    AddPathPrefix(directory, fits, log);
    // fits now holds the directory and the name together, 1000 + 200 = 1200 characters.
    EXPECT_EQ(fits.size(), kMaxPathLength);
    try {
      AddPathPrefix(directory, tooLong, log);
    } catch (int thrown) {
      code = thrown;
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 17);
  // A name that would exceed the limit is left unchanged after code 17 is thrown.
  EXPECT_EQ(tooLong.size(), 201u); // unchanged
  EXPECT_NE(test::ReadWholeFile("Tavro_Diag_0.xml")
                .find("<line level=\"0\" description= \"file name longer than 1200 characters: "),
            std::string::npos);
}

} // namespace
} // namespace tavro
