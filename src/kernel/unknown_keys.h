// Settings that no reader takes: a "key = value" whose key is misspelt would
// silently leave the default in force, so the readers of key settings find
// the keys a line sets, and warn about each one they do not know, naming the
// section, the line and the nearest known key.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

class DiagnosticsLog;

// The keys a line sets: each word that stands as a word of its own (at the
// start, or after a blank, comma or semicolon) right before an "=", blanks
// between them allowed, and is not itself the value of an "=" before it.
std::vector<std::string> KeysSetIn(std::string_view line);

// The known key nearest to word (fewest single-character edits, letter case
// ignored; the first of equals); empty when there is none.
std::string_view NearestKey(std::string_view word, std::span<const std::string_view> known);

// Logs "WARNING: <section>: the key <key> in the line \"<line>\" is not known
// and is ignored (nearest known key: <nearest>)" for every key the line sets
// that is not among known (exact spelling); returns how many it logged.
int WarnUnknownKeys(DiagnosticsLog &log, std::string_view section, std::string_view line,
                    std::span<const std::string_view> known);

} // namespace tavro
