// Looks up a log entry (or a fragment of one) in the diagnostics file that a
// test's DiagnosticsLog writes, where the level word is the level attribute
// and line breaks are written as ';'.
#pragma once

#include "kernel/diagnostics_log.h"
#include "support/test_support.h"

#include <string>
#include <utility>

namespace tavro::test {

// The text as the diagnostics file holds the start of its entry.
inline std::string EntryStart(const std::string &text) {
  const std::pair<const char *, const char *> levels[] = {
      {"FATAL: ", "0"}, {"WARNING: ", "2"}, {"INFO: ", "3"}, {"DEBUG: ", "4"}};
  for (const auto &[word, level] : levels) {
    const std::string prefix = word;
    if (text.rfind(prefix, 0) == 0)
      return std::string("level=\"") + level + "\" description= \"" +
             DiagnosticsLog::EscapeForXml(text.substr(prefix.size()));
  }
  return DiagnosticsLog::EscapeForXml(text);
}

inline bool Logged(const std::string &text, const std::string &file = "Tavro_Diag_0.xml") {
  return ReadWholeFile(file).find(EntryStart(text)) != std::string::npos;
}

// An entry that ends where the text ends.
inline bool LoggedWhole(const std::string &text, const std::string &file = "Tavro_Diag_0.xml") {
  return ReadWholeFile(file).find(EntryStart(text) + "\"/>") != std::string::npos;
}

} // namespace tavro::test
