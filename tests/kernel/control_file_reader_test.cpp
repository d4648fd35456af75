// Section search and positional reads of the control-file reader: exact key
// matching, fscanf-like values with the rest of the line as a label, the
// documented error entries and the refusal of overlong input.
#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tavro {
namespace {

using test::RunCapturingConsole;

// Fixture for the reader tests. It holds one diagnostics log and one reader for the module
// "snow_model", and that module name is what ends the error entries below ("v; snow_modelnot
// found!"). Every test reopens the same reader through OpenFixture rather than building a new one.
class ControlFileReaderTest : public testing::Test {
protected:
  // Writes the content to control.txt and reopens reader_ on it, so loops over cases reuse one
  // reader. A failed Open is only an EXPECT, so the test goes on and fails later at the reads.
  ControlFileReader &OpenFixture(const std::string &content) {
    test::WriteFixture("control.txt", content);
    EXPECT_TRUE(reader_.Open("control.txt"));
    return reader_;
  }

  // Declared before reader_, because members are built in declaration order and the reader is
  // constructed with this log.
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ControlFileReader reader_{log_, "snow_model"};
};

// Each line holds the key but never as an exact first word. "[snow_model]x" runs on into a letter,
// "[Snow_model]" differs in case, the third line has the key in mid-line, and "snow_model" lacks
// the brackets.
const std::string kDecoys = "# decoys first\n"
                            "[snow_model]x 5 wrong\n"
                            "[Snow_model]\n"
                            "6 see [snow_model] below\n"
                            "snow_model\n"
                            "7 flow control parameter\n";

// The search never stops at a decoy. When the key is optional it returns false, and when required
// it ends with exit code 17 and the "(EOF)not found!" entry.
TEST_F(ControlFileReaderTest, KeyMatchesOnlyAsExactFirstWordOfALine) {
  auto &reader = OpenFixture(kDecoys);
  EXPECT_FALSE(reader.FindControlKey("[snow_model]", false));

  // RunCapturingConsole gives the exit code the call ended with and the console text written
  // meanwhile.
  const auto [code, console] =
      RunCapturingConsole([&] { reader.FindControlKey("[snow_model]", true); });
  EXPECT_EQ(code, 17);
  EXPECT_NE(console.find("error in control file, [snow_model]; (EOF)not found!"), std::string::npos)
      << console;
}

TEST_F(ControlFileReaderTest, ReadsValuesAfterTheKeyWithTheRestOfTheLine) {
  // The header is indented and followed by a label, yet it still counts, since only the first word
  // is compared. The values then follow with blank lines, tabs and a last line without a line
  // break.
  auto &reader = OpenFixture(kDecoys + "  [snow_model] the section\n"
                                       "1 flow control parameter\n"
                                       "\n\n"
                                       "   60 time interval\n"
                                       "2.5e-1\tfactor\n"
                                       "-123456789012 big\n"
                                       "grid.asc label of the word\n"
                                       "out.asc 2131 file and writecode\n"
                                       "last");
  ASSERT_TRUE(reader.FindControlKey("[snow_model]", true));
  EXPECT_EQ(reader.ReadInt("flow control parameter"), 1);
  // LastRest keeps the separator before the label and the line break, just as fscanf leaves them.
  EXPECT_EQ(reader.LastRest(), " flow control parameter\n");
  EXPECT_EQ(reader.ReadInt("time interval"), 60); // blank lines in between do not matter
  EXPECT_DOUBLE_EQ(reader.ReadDouble("factor"), 0.25);
  EXPECT_EQ(reader.LastRest(), "\tfactor\n");
  // The value exceeds the int range, so only ReadLong can take it.
  EXPECT_EQ(reader.ReadLong("big"), -123456789012L);
  EXPECT_EQ(reader.ReadWord("word"), "grid.asc");
  EXPECT_EQ(reader.LastRest(), " label of the word\n");
  EXPECT_EQ(reader.ReadWordAndInt("out"), (std::pair<std::string, int>{"out.asc", 2131}));
  EXPECT_EQ(reader.LastRest(), " file and writecode\n");
  // Here the word "last" is the final text of the file, so nothing follows it.
  EXPECT_EQ(reader.ReadWord("last"), "last");
  EXPECT_EQ(reader.LastRest(), ""); // end of file without line break
  // At end of file NextWord yields an empty word rather than an error.
  EXPECT_EQ(reader.NextWord(), "");

  // Searching again rewinds.
  ASSERT_TRUE(reader.FindControlKey("[snow_model]", false));
  // The repeated search starts again at the top of the file, so the first value after the header,
  // 1, is read a second time.
  EXPECT_EQ(reader.ReadInt("again"), 1);
}

// Integers are taken exactly as fscanf "%d" takes them, number and rest alike.
TEST_F(ControlFileReaderTest, IntegerReadsAgreeWithFscanf) {
  // Edge cases for "%d". "1.5 half" yields 1 with ".5 half\n" left over, and "-0012x" yields -12.
  // "  \n\t 42" skips whitespace across lines, and "3" at end of file leaves an empty rest.
  const char *cases[] = {
      "1 flow control parameter\n", "1.5 half\n",        "+7\n", "-0012x\n", "  \n\t 42\n",
      "2147483647 max\n",           "-2147483648 min\n", "3"};
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    test::WriteFixture("reference.txt", text);
    std::FILE *reference = std::fopen("reference.txt", "r");
    ASSERT_NE(reference, nullptr);
    int expected = 0;
    ASSERT_EQ(std::fscanf(reference, "%d", &expected), 1);
    std::string expectedRest;
    // Collects what fscanf leaves on the line, up to and including its line break, which LastRest
    // must equal.
    for (int c = std::getc(reference); c != EOF; c = std::getc(reference)) {
      expectedRest += static_cast<char>(c);
      if (c == '\n')
        break;
    }
    std::fclose(reference);

    // The reader is opened on the reference file directly, without a section search, so the read
    // starts at the first character.
    ASSERT_TRUE(reader_.Open("reference.txt"));
    EXPECT_EQ(reader_.ReadInt("value"), expected);
    EXPECT_EQ(reader_.LastRest(), expectedRest);
  }
}

// A number that runs straight into a letter or a comma (after an integer also
// a decimal point) is read as before; a WARNING names the section, the line
// and the value taken. The next read goes on where the number ended.
TEST_F(ControlFileReaderTest, NumbersRunningIntoLettersOrACommaAreTakenWithAWarning) {
  using Read = std::function<std::string(ControlFileReader &)>;
  // Each reader turns its result into text, so reads of different types share one table. For the
  // bare scans a failed scan would show as -1.
  const Read readInt = [](auto &r) { return std::to_string(r.ReadInt("v")); };
  const Read readDouble = [](auto &r) { return Concat(r.ReadDouble("v")); };
  const Read scanInt = [](auto &r) { return std::to_string(r.ScanInt().value_or(-1)); };
  const Read scanDouble = [](auto &r) { return Concat(r.ScanDouble().value_or(-1.0)); };
  const Read twoInts = [](auto &r) {
    const auto [a, b] = r.ReadTwoInts("v");
    return Concat(a, " ", b);
  };
  const Read wordAndInt = [](auto &r) {
    const auto [word, value] = r.ReadWordAndInt("v");
    return Concat(word, " ", value);
  };
  struct Case {
    std::string line;
    Read read;
    std::string value;
    std::string warning; // empty: none
    // By default the next word is "9", the start of the following line, because full reads drop
    // the rest of their line. A bare scan stops after the number, so its next word is the letters
    // that followed.
    std::string next = "9";
  };
  // "3,5" read as a double gives 3 and the note that decimals take a point. "1.5" read as an int
  // gives 1 without that note. "  -0012x" gives -12 while the warning quotes "-0012" as written. A
  // colon after the number, as in "7: label", draws no warning.
  const Case cases[] = {
      {"2B end day", readInt, "2",
       "in the line \"2B end day\" the number 2 runs straight into "
       "\"B\"; the value taken is 2\n"},
      {"3,5 C0: degree-day factor", readDouble, "3",
       "in the line \"3,5 C0: degree-day factor\" the number 3 runs straight into \",5\"; the "
       "value taken is 3 (decimals take a point)\n"},
      {"144O minutes", scanDouble, "144",
       "in the line \"144O minutes\" the number 144 runs straight into \"O\"; the value taken is "
       "144\n",
       "O"},
      {"1.5 half", readInt, "1",
       "in the line \"1.5 half\" the number 1 runs straight into \".5\"; the value taken is 1\n"},
      {"  -0012x", scanInt, "-12",
       "in the line \"  -0012x\" the number -0012 runs straight into \"x\"; the value taken is "
       "-0012\n",
       "x"},
      {"4 5mm pair", twoInts, "4 5",
       "in the line \"4 5mm pair\" the number 5 runs straight into \"mm\"; the value taken is "
       "5\n"},
      {"out.asc 21a code", wordAndInt, "out.asc 21",
       "in the line \"out.asc 21a code\" the number 21 runs straight into \"a\"; the value "
       "taken is 21\n"},
      {"2.5e-1\tfactor", readDouble, "0.25", ""},
      {"7: label", readInt, "7", ""},
      {"60 time interval", readInt, "60", ""},
      {"12.5, 3", readDouble, "12.5",
       "in the line \"12.5, 3\" the number 12.5 runs straight into \",\"; the value taken is "
       "12.5 (decimals take a point)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto &reader = OpenFixture("# first\n[model_time]\n" + c.line + "\n9 next value\n");
    ASSERT_TRUE(reader.FindControlKey("[model_time]", true));
    std::string value;
    const auto [code, console] = RunCapturingConsole([&] { value = c.read(reader); });
    // An exit code of -1 means the read ended without a fatal exit, so a warning alone never stops
    // the run.
    EXPECT_EQ(code, -1) << console;
    EXPECT_EQ(value, c.value);
    if (c.warning.empty())
      EXPECT_EQ(console.find("runs straight into"), std::string::npos) << console;
    else
      EXPECT_NE(console.find("[model_time]: " + c.warning), std::string::npos) << console;
    // The reading goes on where it went before: after the line, or (a bare
    // scan) at the character after the number.
    EXPECT_EQ(reader.NextWord(), c.next);
  }
}

// A code is digits alone: one that runs on into a letter, a point or a comma
// would act as its leading digits and is refused naming the label, the module
// and the text as written; a code followed by its label reads as an int does.
TEST_F(ControlFileReaderTest, CodesNotWrittenInDigitsAreRefused) {
  struct Case {
    std::string line;
    // This field does double duty: it is the value expected from a good line and the exit code
    // expected from a refused one.
    int code;          // the value read, or the exit code when refused
    std::string entry; // empty: read
  };
  const std::string tail =
      "\" is no whole number written in digits (a code is read digit by digit: write 1000, not "
      "1e3)";
  // Exponent, decimal point, hexadecimal prefix and comma are all refused with 17. Only the first
  // case spells out the whole entry: the label and module joined as "Writegrid of rain-grid for
  // snow_model". A tab or a colon after the digits is accepted.
  const Case cases[] = {
      {"1e3 its writecode", 17,
       "error in control file, Writegrid of rain-grid for snow_model: the code \"1e3" + tail},
      {"1.5 its writecode", 17, "the code \"1.5" + tail},
      {"0x3 its writecode", 17, "the code \"0x3" + tail},
      {"  13,0", 17, "the code \"13,0" + tail},
      {"1241 its writecode", 1241, ""},
      {"0\tits writecode", 0, ""},
      {"3: label", 3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto &reader = OpenFixture("[snow_model]\n" + c.line + "\n9 next value\n");
    ASSERT_TRUE(reader.FindControlKey("[snow_model]", true));
    int value = -1;
    const auto [code, console] =
        RunCapturingConsole([&] { value = reader.ReadCode("Writegrid of rain-grid for "); });
    if (c.entry.empty()) {
      EXPECT_EQ(code, -1) << console;
      EXPECT_EQ(value, c.code);
      EXPECT_EQ(console.find("runs straight into"), std::string::npos) << console;
      // After a good code the rest of its line is dropped, so reading resumes at the "9" of the
      // next line.
      EXPECT_EQ(reader.NextWord(), "9");
    } else {
      EXPECT_EQ(code, c.code);
      EXPECT_NE(console.find(c.entry), std::string::npos) << console;
    }
  }
}

// The first value is read and the blank line is passed over. "abc" then fails, and the console
// shows the prompt, the offending line and the entry. In that entry the label and module are
// joined without a space.
TEST_F(ControlFileReaderTest, UnreadableValueLogsPromptWordAndLabel) {
  auto &reader = OpenFixture("[snow_model]\n1 flow control parameter\n\nabc time interval\n");
  ASSERT_TRUE(reader.FindControlKey("[snow_model]", true));
  reader.ReadInt("flow control parameter");
  const auto [code, console] = RunCapturingConsole([&] { reader.ReadInt("time interval for "); });
  EXPECT_EQ(code, 17);
  const std::string expected = "--> In .\n  Next line in Tavro control file: \n(mpi-rank  0) "
                               "abc\n(mpi-rank  0) "
                               "error in control file, time interval for ; snow_modelnot found!";
  EXPECT_NE(console.find(expected), std::string::npos) << console;
}

TEST_F(ControlFileReaderTest, ValuesThatCannotBeReadAreFatal) {
  struct Case {
    const char *name;
    std::string content;
    std::function<void(ControlFileReader &)> read;
    // Only ReadWordAndInt failures come without the "--> In ." prompt, as the last two cases show.
    bool prompt; // the "--> In ." entry precedes the error
  };
  // "- 5" is a sign without digits. 2147483648 is one past the int range, and 1e999 overflows a
  // double. "nan" is refused though it parses, and a blank line before end of file leaves no word
  // to read.
  const Case cases[] = {
      {"word for int", "x1\n", [](auto &r) { r.ReadInt("v"); }, true},
      {"sign only", "- 5\n", [](auto &r) { r.ReadInt("v"); }, true},
      {"end of file", "\n\n", [](auto &r) { r.ReadDouble("v"); }, true},
      {"int overflow", "2147483648\n", [](auto &r) { r.ReadInt("v"); }, true},
      {"long overflow", "99999999999999999999\n", [](auto &r) { r.ReadLong("v"); }, true},
      {"double overflow", "1e999\n", [](auto &r) { r.ReadDouble("v"); }, true},
      {"nan", "nan\n", [](auto &r) { r.ReadDouble("v"); }, true},
      {"word at end", "   \n", [](auto &r) { r.ReadWord("v"); }, true},
      {"pair without int", "file.asc abc\n", [](auto &r) { r.ReadWordAndInt("v"); }, false},
      {"pair at end", "\n", [](auto &r) { r.ReadWordAndInt("v"); }, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No section search here, so each read starts at the top of the file.
    OpenFixture(c.content);
    const auto [code, console] = RunCapturingConsole([&] { c.read(reader_); });
    EXPECT_EQ(code, 17);
    EXPECT_NE(console.find("error in control file, v; snow_modelnot found!"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("--> In .") != std::string::npos, c.prompt) << console;
  }
}

TEST_F(ControlFileReaderTest, OverlongWordsKeysAndLinesAreRefused) {
  // A word of exactly the limit. Anything one character longer must be refused, and the refusals
  // below name 1200 characters.
  const std::string limit(ControlFileReader::MaxLineLength, 'w');
  const std::string over = limit + "w";
  const std::string longRest(ControlFileReader::MaxLineLength + 1, '-');

  // At the limit everything is accepted.
  auto &reader = OpenFixture("[k]" + std::string(ControlFileReader::MaxLineLength - 3, ' ') + "\n" +
                             limit + " " + std::string(ControlFileReader::MaxLineLength - 2, '-') +
                             "\n" + limit + " 12\n");
  ASSERT_TRUE(reader.FindControlKey("[k]", true));
  EXPECT_EQ(reader.ReadWord("at limit"), limit);
  EXPECT_EQ(reader.LastRest().size(), ControlFileReader::MaxLineLength);
  EXPECT_EQ(reader.ReadWordAndInt("pair"), (std::pair<std::string, int>{limit, 12}));

  struct Case {
    const char *name;
    std::string content;
    std::function<void(ControlFileReader &)> read;
  };
  // If overlong text were split instead of refused, "over5" would read as a word and the number 5.
  // The dash run would also put its trailing "[k]" at the start of a seeming line, so a search
  // would match there before reaching the true header.
  const Case cases[] = {
      {"word", over + "\n", [](auto &r) { r.ReadWord("v"); }},
      // A split word must not become a word and a number.
      {"word of a pair", over + "5\n", [](auto &r) { r.ReadWordAndInt("v"); }},
      {"word while searching", over + "\n[k]\n", [](auto &r) { r.FindControlKey("[k]", false); }},
      {"key", "[k]\n", [&](auto &r) { r.FindControlKey(over, false); }},
      // A split line could put a later part of it at the start of a "line".
      {"line while searching", std::string("x ") + longRest + "[k]\n[k]\n",
       [](auto &r) { r.FindControlKey("[k]", false); }},
      {"rest after a value", std::string("1") + longRest + "\n", [](auto &r) { r.ReadInt("v"); }},
      {"next word", over, [](auto &r) { r.NextWord(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    OpenFixture(c.content);
    const auto [code, console] = RunCapturingConsole([&] { c.read(reader_); });
    EXPECT_EQ(code, 17);
    EXPECT_NE(console.find("longer than 1200 characters"), std::string::npos) << console;
  }
}

// Whole lines: without their line break, up to the limit; one over it is
// refused with the place the caller names and the start of the line.
TEST_F(ControlFileReaderTest, WholeLinesAreReadUpToTheLimit) {
  const std::string limit(ControlFileReader::MaxLineLength, 'w');
  auto &reader = OpenFixture("skipped rest\n" + limit + "\n\n  two words \nlast");
  // SkipRestOfLine works on the raw handle and moves past "skipped rest", so the first ReadLine
  // starts on the line of limit length.
  SkipRestOfLine(reader.Handle());
  EXPECT_EQ(reader.ReadLine("here"), limit);
  EXPECT_EQ(reader.ReadLine("here"), "");
  EXPECT_EQ(reader.ReadLine("here"), "  two words ");
  EXPECT_EQ(reader.ReadLine("here"), "last");
  // The last line had no break, so reading it reaches end of file, and a further ReadLine returns
  // an empty line instead of failing.
  EXPECT_NE(std::feof(reader.Handle()), 0);
  EXPECT_EQ(reader.ReadLine("here"), "");

  // This line is MaxLineLength+1 characters. The entry names the file, the caller's place and the
  // first 80 characters ("x" plus 79), followed by "...".
  OpenFixture("x" + limit + "\nnext\n");
  const auto [code, console] = RunCapturingConsole([&] { reader_.ReadLine("[variable_grids]"); });
  EXPECT_EQ(code, 17);
  EXPECT_NE(console.find("error in control file control.txt, line longer than 1200 characters in "
                         "[variable_grids]: x" +
                         limit.substr(0, 79) + "..."),
            std::string::npos)
      << console;
}

TEST_F(ControlFileReaderTest, HeaderOnALastLineWithoutLineBreakIsNotFound) {
  // The header is the final text with no line break after it, so the search misses it. Adding the
  // break makes it found.
  auto &reader = OpenFixture("x\n[snow_model]");
  EXPECT_FALSE(reader.FindControlKey("[snow_model]", false));
  OpenFixture("x\n[snow_model]\n");
  EXPECT_TRUE(reader.FindControlKey("[snow_model]", false));
}

TEST_F(ControlFileReaderTest, FileErrorsCarryNameCodeAndExitCode) {
  // Write faults end with 18 and read faults with 19, and both entries put the caller's code in
  // parentheses.
  auto [writeCode, written] = RunCapturingConsole([&] { reader_.WriteError("out.asc", 3); });
  EXPECT_EQ(writeCode, 18);
  EXPECT_NE(written.find("write error out.asc ! (3)"), std::string::npos) << written;
  auto [readCode, read] = RunCapturingConsole([&] { reader_.ReadError("in.asc", 4); });
  EXPECT_EQ(readCode, 19);
  EXPECT_NE(read.find("read error in.asc ! (4)"), std::string::npos) << read;
  // After a failed Open an optional search reports the key as not found instead of exiting.
  EXPECT_FALSE(reader_.Open("missing.txt"));
  EXPECT_FALSE(reader_.FindControlKey("[snow_model]", false));
}

} // namespace
} // namespace tavro
