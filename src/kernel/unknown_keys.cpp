// Keys set in a line, the nearest known key, and the warning for unknown keys.
#include "kernel/unknown_keys.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace tavro {
namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// A blank, comma or semicolon separates words. An '=' is checked on its own in KeysSetIn.
bool EndsWord(char c) { return IsBlank(c) || c == ',' || c == ';'; }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Single-character insertions, deletions and substitutions from a to b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Single-row Levenshtein table: before row i, row[j] holds the distance between the first i-1
  // characters of a and the first j of b. Letter case is ignored, so "TIME" and "time" are 0
  // apart, and "Tiem" and "Time" are 2 apart (two substitutions).
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j-1 before that cell is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t substitution = diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string_view TrimLineBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

} // namespace

std::vector<std::string> KeysSetIn(std::string_view line) {
  std::vector<std::string> keys;
  for (std::size_t equals = line.find('='); equals != std::string_view::npos;
       equals = line.find('=', equals + 1)) {
    std::size_t end = equals;
    while (end > 0 && IsBlank(line[end - 1]))
      --end;
    std::size_t start = end;
    // The walk back also stops at '=', so in "k=a=b" the word before the second '=' is "a" and not
    // "k=a".
    while (start > 0 && !EndsWord(line[start - 1]) && line[start - 1] != '=')
      --start;
    std::size_t before = start;
    while (before > 0 && IsBlank(line[before - 1]))
      --before;
    // In "x = a=b", before "a" stands "= " of the first setting, so "a" is a value and not a key.
    const bool isValue = before > 0 && line[before - 1] == '='; // "key = a=b"
    if (start < end && (start == 0 || EndsWord(line[start - 1])) && !isValue)
      keys.emplace_back(line.substr(start, end - start));
  }
  return keys;
}

std::string_view NearestKey(std::string_view word, std::span<const std::string_view> known) {
  std::string_view nearest;
  std::size_t best = 0;
  for (const std::string_view key : known) {
    const std::size_t distance = EditDistance(word, key);
    // An empty nearest marks the first key. The strict comparison keeps the first of equally near
    // keys.
    if (nearest.empty() || distance < best) {
      nearest = key;
      best = distance;
    }
  }
  return nearest;
}

int WarnUnknownKeys(DiagnosticsLog &log, std::string_view section, std::string_view line,
                    std::span<const std::string_view> known) {
  int warned = 0;
  for (const std::string &key : KeysSetIn(line)) {
    // The key must match a known key exactly, letter case included, although NearestKey ignores
    // case.
    if (std::find(known.begin(), known.end(), key) != known.end())
      continue;
    // The line break is cut so that the quoted line in the warning ends at its text.
    log.Entry(Concat("WARNING: ", section, ": the key ", key, " in the line \"",
                     TrimLineBreak(line), "\" is not known and is ignored (nearest known key: ",
                     NearestKey(key, known), ")", DiagnosticsLog::EndToken));
    ++warned;
  }
  return warned;
}

} // namespace tavro
