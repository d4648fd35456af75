// What the command line says: the diagnostics options, which arguments are
// control files (one model run each, in command-line order), and whether the
// user only asks for the usage or the version.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// What the program is asked to do: run the control files, or only print the
// usage (--help) or the version (--version) and end without writing a file.
enum class CommandRequest { Run, Help, Version };

struct CommandLine {
  std::string DiagnosticsFile; // empty: the log's default name
  int DiagnosticsLevel = 4;
  // The value of the first "-diaglevel:" option that names no level; the run
  // refuses it rather than guess a level.
  std::optional<std::string> UnknownLevel;
  std::vector<int> ControlFileArguments; // argument positions, in order
  bool HasArguments = false;             // anything besides the program name
  CommandRequest Request = CommandRequest::Run;
};

// "FATAL" 0, "ERROR" 1, "WARNING" 2, "INFO" 3, "DEBUG" 4 after upper-casing
// a..z; nothing for any other word, the empty one included.
std::optional<int> DiagnosticsLevelFromWord(std::string_view word);

// True for the exact words "-dumpmode", "-closeAfterDump", "-repairAfterDump".
bool IsDumpOption(std::string_view argument);

CommandLine ParseCommandLine(int argc, const char *const *argv);

// The usage (two lines) and the explanation of the options, neither ending
// its last line: logged when no argument is given, printed by --help.
std::string_view UsageLine();
std::string_view OptionsText();

// The FATAL entry's text for a "-diaglevel:" value that names no level.
std::string UnknownLevelMessage(std::string_view value);

} // namespace tavro
