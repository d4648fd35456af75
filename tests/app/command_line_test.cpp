// Which arguments are options and which are control files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"

namespace tavro {
namespace {

// The five level words in any case; every other value, the empty one
// included, names no level.
TEST(CommandLine, LevelWords) {
  // Case is ignored but nothing is trimmed: "WARNING " with its trailing blank and the digit "4"
  // name no level, while "debug" and "DEBUG" both give 4; FATAL to DEBUG map to 0 to 4.
  const std::pair<const char *, std::optional<int>> cases[] = {{"FATAL", 0},
                                                               {"error", 1},
                                                               {"warning", 2},
                                                               {"Info", 3},
                                                               {"DEBUG", 4},
                                                               {"debug", 4},
                                                               {"verbose", std::nullopt},
                                                               {"", std::nullopt},
                                                               {"WARNING ", std::nullopt},
                                                               {"4", std::nullopt}};
  for (const auto &[word, level] : cases)
    EXPECT_EQ(DiagnosticsLevelFromWord(word), level) << word;
}

// An unknown level is kept for the refusal, the first one if several; the
// known levels around it still count as before.
TEST(CommandLine, UnknownLevelIsKeptForTheRefusal) {
  // "verbose" comes first and is kept; the empty "-diaglevel:" after it does not replace it;
  // "-diaglevel:error" still sets the level to 1.
  const char *argv[] = {"tavro", "-diaglevel:verbose", "-diaglevel:", "-diaglevel:error", "a.ctl"};
  const CommandLine line = ParseCommandLine(5, argv);
  EXPECT_EQ(line.UnknownLevel, std::optional<std::string>("verbose"));
  EXPECT_EQ(line.DiagnosticsLevel, 1);
  // A lone empty value is itself the unknown level, kept as an empty string rather than left
  // absent.
  const char *empty[] = {"tavro", "-diaglevel:", "a.ctl"};
  EXPECT_EQ(ParseCommandLine(3, empty).UnknownLevel, std::optional<std::string>(""));
  // The message quotes the word and repeats the option as it was given.
  EXPECT_EQ(UnknownLevelMessage("verbose"),
            "unknown diagnostics level \"verbose\" in -diaglevel:verbose; the levels are FATAL, "
            "ERROR, WARNING, INFO and DEBUG");
}

// --help and --version are requests, not control files; --help wins.
TEST(CommandLine, HelpAndVersionRequests) {
  // Each case's argv holds the program name first; only the double-dash spellings are requests, so
  // "-help" still means a run.
  const struct {
    std::vector<const char *> argv;
    CommandRequest request;
  } cases[] = {{{"tavro", "a.ctl"}, CommandRequest::Run},
               {{"tavro", "--help"}, CommandRequest::Help},
               {{"tavro", "--version"}, CommandRequest::Version},
               {{"tavro", "--version", "a.ctl", "--help"}, CommandRequest::Help},
               {{"tavro", "-help"}, CommandRequest::Run}};
  for (const auto &c : cases) {
    const CommandLine line = ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
    // The last argument identifies the failing case in the message.
    EXPECT_EQ(line.Request, c.request) << c.argv.back();
  }
  // A request argument is not counted as a control file.
  EXPECT_TRUE(ParseCommandLine(2, std::vector<const char *>{"tavro", "--help"}.data())
                  .ControlFileArguments.empty());
}

// The usage names the program as it is installed and spells its words right.
TEST(CommandLine, UsageNamesTavro) {
  const std::string usage = std::string(UsageLine()) + std::string(OptionsText());
  // rfind at position 0 returning 0 means the usage begins with this text.
  EXPECT_EQ(usage.rfind("usage: tavro <1st control file>", 0), 0u) << usage;
  for (const char *wrong : {"tavrovz", "dedudaze", "cntrl", "usefull", "beeing", "maxumum"})
    EXPECT_EQ(usage.find(wrong), std::string::npos) << wrong;
  for (const char *option : {"-diagfile:", "-diaglevel:", "-dumpmode", "-closeAfterDump",
                             "-repairAfterDump", "--help", "--version"})
    EXPECT_NE(OptionsText().find(option), std::string::npos) << option;
}

// Indexes: 0 program, 2 "one.ctl", 5 "-dumpmodex", 8 "two.ctl"; "-dumpmodex" is no exact option,
// so it counts as a control file, and the later "-diagfile:b.xml" overrides "a.xml".
TEST(CommandLine, OptionsAndControlFiles) {
  const char *argv[] = {
      "tavro",      "-diagfile:a.xml",    "one.ctl",         "-dumpmode", "-diagfile:b.xml",
      "-dumpmodex", "-diaglevel:warning", "-closeAfterDump", "two.ctl",   "-repairAfterDump"};
  const CommandLine line = ParseCommandLine(10, argv);
  EXPECT_EQ(line.DiagnosticsFile, "b.xml");
  EXPECT_EQ(line.DiagnosticsLevel, 2);
  EXPECT_EQ(line.ControlFileArguments, (std::vector<int>{2, 5, 8}));
  EXPECT_TRUE(line.HasArguments);
}

TEST(CommandLine, NoArgumentsAndOnlyOptions) {
  // Only the program name gives no arguments; options alone count as arguments without any control
  // file.
  const char *bare[] = {"tavro"};
  EXPECT_FALSE(ParseCommandLine(1, bare).HasArguments);
  const char *options[] = {"tavro", "-dumpmode", "-diaglevel:info", "-diaglevel:debug"};
  const CommandLine line = ParseCommandLine(4, options);
  EXPECT_TRUE(line.HasArguments);
  EXPECT_TRUE(line.ControlFileArguments.empty());
  EXPECT_EQ(line.DiagnosticsLevel, 4); // the last one counts
  // All level words here are known, so no unknown level is kept.
  EXPECT_FALSE(line.UnknownLevel);
}

} // namespace
} // namespace tavro
