// Command-line parsing; the last of repeated diagnostics options counts.
#include "command_line.h"

#include <array>

namespace tavro {
namespace {
// The level and file options carry their value straight after the colon, so they are matched by
// prefix and the rest of the argument is the value; the help and version options must match the
// whole argument.
constexpr std::string_view kLevelOption = "-diaglevel:";
constexpr std::string_view kFileOption = "-diagfile:";
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";

// A level's number is its position in this array, FATAL 0 through DEBUG 4, so reordering the words
// changes every level parsed, and CommandLine's default of 4 stays DEBUG only while DEBUG stands
// last.
constexpr std::array<std::string_view, 5> kLevelWords{"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};

bool HasPrefix(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix simply compares unequal
  // instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}
} // namespace

std::optional<int> DiagnosticsLevelFromWord(std::string_view word) {
  std::string upper(word);
  // Only ASCII a..z are raised, so "info", "Info" and "INFO" all give 3; any other byte, accented
  // letters included, is compared as it stands.
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::size_t level = 0; level < kLevelWords.size(); ++level) {
    if (upper == kLevelWords[level])
      return static_cast<int>(level);
  }
  return std::nullopt;
}

bool IsDumpOption(std::string_view argument) {
  return argument == "-dumpmode" || argument == "-closeAfterDump" || argument == "-repairAfterDump";
}

CommandLine ParseCommandLine(int argc, const char *const *argv) {
  CommandLine line;
  line.HasArguments = argc > 1;
  // Position 0 is the program name, so the scan starts at 1.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A valid level replaces any earlier one, so the last valid level counts. Only the first
    // invalid value is kept, and it stays even when a valid level follows: "-diaglevel:loud
    // -diaglevel:info" sets 3 but still records "loud".
    if (HasPrefix(argument, kLevelOption)) {
      const std::string_view value = argument.substr(kLevelOption.size());
      if (const auto level = DiagnosticsLevelFromWord(value))
        line.DiagnosticsLevel = *level;
      else if (!line.UnknownLevel)
        line.UnknownLevel = std::string(value);
    } else if (HasPrefix(argument, kFileOption)) {
      // Each "-diagfile:" replaces the earlier one. A bare "-diagfile:" leaves the string empty,
      // which means the log's default name.
      line.DiagnosticsFile = std::string(argument.substr(kFileOption.size()));
    } else if (argument == kHelpOption) {
      // Help overwrites an earlier Version, and the Version branch refuses to overwrite Help, so
      // their order on the line never matters.
      line.Request = CommandRequest::Help;
    } else if (argument == kVersionOption) {
      // --help wins over --version wherever either stands.
      if (line.Request != CommandRequest::Help)
        line.Request = CommandRequest::Version;
    } else if (!IsDumpOption(argument)) {
      // Any argument that is no known option, a misspelled option included, is taken as a control
      // file; its argv index is kept rather than its text, and the dump options are neither stored
      // here nor taken as control files.
      line.ControlFileArguments.push_back(i);
    }
  }
  return line;
}

std::string_view UsageLine() {
  return "usage: tavro <1st control file> [<2nd control file> ... [<nth control file>]] "
         "[-diagfile:<diagnostics file>] [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>] "
         "[-dumpmode [-closeAfterDump|-repairAfterDump]]\n"
         "       tavro --help | --version";
}

std::string_view OptionsText() {
  return "options:"
         "\n-diagfile: the diagnostics file; the rank and .xml are put in place of its "
         "extension (default Tavro_Diag_0.xml)"
         "\n-diaglevel: the highest level written to the console and the diagnostics file "
         "(default DEBUG: everything)"
         "\n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
         "Richards approach only) leave the expected range, a dumpfile is written containing "
         "the actual internal registers (can be used for debugging)"
         "\n-closeAfterDump: Tavro stops the program execution immediately (useful to prevent "
         "the hard disk from being filled up with dumpfiles)"
         "\n-repairAfterDump: let Tavro try to repair the unexpected results, e.g. a soil "
         "temperature that is higher or lower than that of both neighboring soil layers will be "
         "set to the maximum/minimum of the neighboring layers etc. Although the error is "
         "repaired it may well happen that the hard disk is flooded with other dump files."
         "\n--help: print this text and end; --version: print the version and end (neither "
         "writes a file)";
}

// The value appears twice, once quoted and once after the option: "loud" gives unknown diagnostics
// level "loud" in -diaglevel:loud.
std::string UnknownLevelMessage(std::string_view value) {
  std::string message = "unknown diagnostics level \"";
  message += value;
  message += "\" in -diaglevel:";
  message += value;
  message += "; the levels are FATAL, ERROR, WARNING, INFO and DEBUG";
  return message;
}

} // namespace tavro
