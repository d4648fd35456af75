// Section "[landuse_table]": entry collection, block keys with their
// defaults, list readers and the old one-line format.
#include "tables/landuse_table_reader.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/string_helpers.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro {
namespace {

using landuse::TableExitCode;

// Values of a list are separated by blanks, tabs, commas or line breaks.
constexpr std::string_view kListDelimiters = " \t\r\n,";
// Whitespace only, so commas stay inside words; used for the words of a line, the head of an entry
// and the blank-line test.
constexpr std::string_view kLineDelimiters = " \t\r\n";

// Searched in this order by LanduseBlockMethod, which takes the first name found in a line;
// ParseLanduseBlock maps the chosen name back to its method value.
constexpr std::array<std::pair<std::string_view, int>, 5> kMethods{{
    {"VariableDayCount", landuse::VariableDayCount},
    {"DynamicPhenology_1", landuse::DynamicPhenology1},
    {"DynamicPhenology_2", landuse::DynamicPhenology2},
    {"DynamicPhenology_3", landuse::DynamicPhenology3},
    {"DynamicPhenology_4", landuse::DynamicPhenology4},
}};

// Taken whole for SR_rough_coeff1 and SR_rough_coeff2 when a block lacks them, and for every
// old-format entry through SurfaceRoutingDefaults.
constexpr std::array<double, 4> kDefaultRoughCoefficients{0.0, 0.0198, 0.712, 0.142};

// An empty or all-whitespace text gives an empty view, which the number readers treat as
// unreadable.
std::string_view SkipBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kLineDelimiters);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A number at the start of a text, as "%lf" reads it; trailing text is ignored.
std::optional<double> LeadingNumber(std::string_view text) {
  // Copied into a std::string because strtod needs a terminating null that a string_view does not
  // guarantee.
  const std::string value(SkipBlanks(text));
  if (value.empty())
    return std::nullopt;
  char *end = nullptr;
  // Cleared so that an ERANGE seen below comes from this call only.
  errno = 0;
  const double number = std::strtod(value.c_str(), &end);
  // Rejects text with no digits, overflow or underflow, and "inf" or "nan", which strtod accepts;
  // " 0.5; x" gives 0.5.
  if (end == value.c_str() || errno == ERANGE || !std::isfinite(number))
    return std::nullopt;
  return number;
}

// A decimal integer at the start of a text, as "%d" reads it.
std::optional<int> LeadingInteger(std::string_view text) {
  const std::string value(SkipBlanks(text));
  if (value.empty())
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  // Read as long and then range-checked, since long can be wider than int; "12abc" gives 12,
  // "99999999999" fails on 64-bit longs.
  const long number = std::strtol(value.c_str(), &end, 10);
  if (end == value.c_str() || errno == ERANGE || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(number);
}

// A token that is a number as a whole.
std::optional<double> WholeNumber(const std::string &token) {
  char *end = nullptr;
  errno = 0;
  const double number = std::strtod(token.c_str(), &end);
  // The end pointer must reach the token's end, so "1.5x" and an empty token are both rejected.
  if (token.empty() || end != token.c_str() + token.size() || errno == ERANGE ||
      !std::isfinite(number))
    return std::nullopt;
  return number;
}

std::optional<int> WholeInteger(const std::string &token) {
  const std::optional<int> number = LeadingInteger(token);
  // LeadingInteger alone would take "12.0" or "1e3" as 12 or 1; the character check rejects any
  // token holding more than signs and digits.
  if (!number || token.find_first_not_of("+-0123456789") != std::string::npos)
    return std::nullopt;
  return number;
}

std::vector<std::string> Tokens(std::string_view text, std::string_view delimiters) {
  std::vector<std::string> tokens;
  Tokenize(text, delimiters, tokens, false);
  return tokens;
}

// Ends reading with a fatal error under TableExitCode, naming the entry code and showing the text
// that failed.
[[noreturn]] void ValuesNotRead(DiagnosticsLog &log, int code, std::string_view text) {
  ThrowFatal(log, TableExitCode,
             Concat("landuse table code ", code, ": some values could not be read\n", text));
}

// The same, naming the key whose value could not be read.
[[noreturn]] void KeyNotRead(DiagnosticsLog &log, int code, std::string_view key,
                             std::string_view text) {
  ThrowFatal(log, TableExitCode,
             Concat("landuse table code ", code, ": some values could not be read (key \"", key,
                    "\")\n", text));
}

// The keys of one block body, each found at its first occurrence.
class BlockBody {
public:
  // Keeps a view into the body, so the text it was built from must outlive every call on it.
  BlockBody(DiagnosticsLog &log, int code, std::string_view body)
      : log_(log), code_(code), body_(body) {}

  [[noreturn]] void Fail() const { ValuesNotRead(log_, code_, body_); }
  [[noreturn]] void Fail(std::string_view key) const { KeyNotRead(log_, code_, key, body_); }

  // The text between the first "=" and the first ";" after the key; nothing
  // when the key is absent; a key without both is unreadable.
  std::optional<std::string_view> Value(std::string_view key) const {
    // Plain substring search: the first occurrence anywhere in the body counts, even inside a
    // longer key or a value written earlier.
    const auto at = body_.find(key);
    if (at == std::string_view::npos)
      return std::nullopt;
    // Both marks are looked for after the key; an "=" beyond the ";" means the key's statement
    // lacks one, so "RootDist = 0.5;" yields " 0.5" while "RootDist; x = 1;" fails.
    const auto equals = body_.find('=', at + key.size());
    const auto end = body_.find(';', at + key.size());
    if (equals == std::string_view::npos || end == std::string_view::npos || equals > end)
      Fail(key);
    return body_.substr(equals + 1, end - equals - 1);
  }

  // Without a fallback a missing key is fatal; with one, only a key that is present but unreadable
  // is fatal.
  double Number(std::string_view key) const { return Read(key, LeadingNumber); }
  int Integer(std::string_view key) const { return Read(key, LeadingInteger); }
  double Number(std::string_view key, double fallback) const {
    return Read(key, LeadingNumber, fallback);
  }
  int Integer(std::string_view key, int fallback) const {
    return Read(key, LeadingInteger, fallback);
  }

  // Keys of the phenology models name themselves when they are missing.
  double PhenologyNumber(std::string_view key) const {
    // Logs which phenology key is missing before the generic failure, so the log names it.
    NamePhenologyKeyIfMissing(key);
    return Number(key);
  }
  int PhenologyInteger(std::string_view key) const {
    NamePhenologyKeyIfMissing(key);
    return Integer(key);
  }

  // n numbers into elements 1..n, element n copied to element 0; surplus
  // numbers are ignored, missing or unreadable ones end the reading.
  std::vector<double> List(std::string_view key, int n) const {
    // A missing list key is fatal here; the overload with a fallback instead fills all n + 1
    // elements, element 0 included, with that value.
    const std::optional<std::string_view> value = Value(key);
    if (!value)
      Fail(key);
    return ParseList(key, *value, n);
  }
  std::vector<double> List(std::string_view key, int n, double fallback) const {
    const std::optional<std::string_view> value = Value(key);
    if (!value)
      return std::vector<double>(static_cast<std::size_t>(n) + 1, fallback);
    return ParseList(key, *value, n);
  }

  // A list of Julian days, as many as it has values; element 0 is the last
  // day minus 366. Nothing when the key is absent.
  std::optional<std::vector<int>> DayList(std::string_view key) const {
    const std::optional<std::string_view> value = Value(key);
    if (!value)
      return std::nullopt;
    // Splits on blanks, tabs, commas and line breaks, so "100, 200" and "100 200" read alike.
    const std::vector<std::string> tokens = Tokens(*value, kListDelimiters);
    // More than MaxFixPoints days is logged with the count found before failing.
    if (tokens.size() > static_cast<std::size_t>(landuse::MaxFixPoints)) {
      log_.Entry(Concat("FATAL: landuse table code ", code_, ": \"", key, "\" holds ",
                        tokens.size(), " days, at most ", landuse::MaxFixPoints, " are allowed",
                        DiagnosticsLog::EndToken));
      Fail(key);
    }
    // One slot more than the days found; an empty list returns the single element 0.
    std::vector<int> days(tokens.size() + 1, 0);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const std::optional<int> day = WholeInteger(tokens[i]);
      if (!day)
        Fail(key);
      days[i + 1] = *day;
    }
    // "JulDays = 100 200 300;" gives {-66, 100, 200, 300}: element 0 places the last day one year
    // earlier.
    if (!tokens.empty())
      days[0] = days.back() - 366;
    return days;
  }

  // Let the free reader functions log and fail under this block's entry code.
  DiagnosticsLog &Log() const { return log_; }
  int Code() const { return code_; }

private:
  template <class T>
  T Read(std::string_view key, std::optional<T> (*parse)(std::string_view)) const {
    const std::optional<std::string_view> value = Value(key);
    if (!value)
      Fail(key);
    const auto number = parse(*value);
    if (!number)
      Fail(key);
    return *number;
  }
  template <class T>
  T Read(std::string_view key, std::optional<T> (*parse)(std::string_view), T fallback) const {
    const std::optional<std::string_view> value = Value(key);
    if (!value)
      return fallback;
    const auto number = parse(*value);
    if (!number)
      Fail(key);
    return *number;
  }

  void NamePhenologyKeyIfMissing(std::string_view key) const {
    // Same substring test as Value, so a key found here can still fail in Value if it lacks "=" or
    // ";".
    if (body_.find(key) == std::string_view::npos) {
      log_.Entry(Concat("FATAL: parameter \"", key, "\" not found for land use ", code_,
                        DiagnosticsLog::EndToken));
      Fail(key);
    }
  }

  std::vector<double> ParseList(std::string_view key, std::string_view value, int n) const {
    const std::vector<std::string> tokens = Tokens(value, kListDelimiters);
    // Fewer values than n is fatal, more are ignored; with n = 3, "1, 2, 3, 4" gives {3, 1, 2, 3}.
    if (tokens.size() < static_cast<std::size_t>(n))
      Fail(key);
    std::vector<double> list(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i) {
      const std::optional<double> number = WholeNumber(tokens[i - 1]);
      if (!number)
        Fail(key);
      list[i] = *number;
    }
    list[0] = list.back();
    return list;
  }

  DiagnosticsLog &log_;
  int code_;
  std::string_view body_;
};

// An absent key leaves the switch string and mask as LanduseParameters holds them.
void ReadSwitches(const BlockBody &block, LanduseParameters &p) {
  const std::optional<std::string_view> value = block.Value("useInternalParameters");
  if (!value)
    return;
  // Text before the first "0" or "1" is skipped; a value holding neither is fatal.
  const auto first = value->find_first_of("01");
  if (first == std::string_view::npos)
    block.Fail();
  p.useInternalParameters = std::string(value->substr(first));
  // The first character maps to bit 128 and later ones to lower bits, at most eight; "10100000"
  // gives 128 | 32 = 160, and characters other than '1' set nothing.
  p.InternalParameterMask = 0;
  for (std::size_t k = 0; k < 8 && k < p.useInternalParameters.size(); ++k)
    if (p.useInternalParameters[k] == '1')
      p.InternalParameterMask |= 128 >> k;
}

// JulDays is required and must hold at least one day; FixPointCount becomes the number of days,
// which sizes every list read afterwards.
void ReadJulDays(const BlockBody &block, LanduseParameters &p) {
  std::optional<std::vector<int>> days = block.DayList("JulDays");
  if (!days || days->size() < 2)
    block.Fail();
  p.FixPointCount = static_cast<int>(days->size()) - 1;
  p.JulDays = std::move(*days);
  if (p.Method != landuse::DynamicPhenology3)
    return;
  // DynamicPhenology_3 needs its sample days to span the whole year, from day 1 to day 366.
  if (p.JulDays[1] != 1) {
    block.Log().Entry(Concat("FATAL: Error in Landuse Table (Code: ", p.Code,
                             "): for Method DynamicPhenology_3 the first sample day (JulDay) must "
                             "be 1 and not ",
                             p.JulDays[1], DiagnosticsLog::EndToken));
    block.Fail();
  }
  if (p.JulDays.back() != 366) {
    block.Log().Entry(Concat("FATAL: Error in Landuse Table (Code: ", p.Code,
                             "): for Method DynamicPhenology_3 the last sample day (JulDay) must "
                             "be 366 and not ",
                             p.JulDays.back(), DiagnosticsLog::EndToken));
    block.Fail();
  }
}

// Runs after ReadJulDays, since the start index search below reads JulDays and FixPointCount.
void ReadPhenologyKeys(const BlockBody &block, LanduseParameters &p) {
  const int method = p.Method;
  // The three models that use F* and a start index; DynamicPhenology_3 uses neither.
  const bool startModel = method == landuse::DynamicPhenology1 ||
                          method == landuse::DynamicPhenology2 ||
                          method == landuse::DynamicPhenology4;
  if (startModel) {
    // -1 stays when no negative sample day is found.
    p.TStartIndex = -1;
    p.FStar = block.PhenologyNumber("F*");
  }
  // Any method whose value is below DynamicPhenology1 reads no DP1 keys.
  if (method < landuse::DynamicPhenology1)
    return;
  p.DP1_t1_dorm = block.PhenologyInteger("DP1_t1_dorm");
  p.DP1_T_Bf = block.PhenologyNumber("DP1_T_Bf");
  p.JDReset_TStart = block.PhenologyInteger("JDReset_TStart");
  p.maxStartJDforDP1 = block.PhenologyInteger("maxStartJDforDP1");
  // The first sample day from 1 to FixPointCount - 1 that is negative becomes the start index; the
  // last day is never taken.
  if (startModel)
    for (int i = 1; i < p.FixPointCount; ++i)
      if (p.JulDays[static_cast<std::size_t>(i)] < 0) {
        p.TStartIndex = i;
        break;
      }
  if (method == landuse::DynamicPhenology2) {
    p.DP2_t0_dorm = block.PhenologyInteger("DP2_t0_dorm");
    p.DP2_t1_dorm = block.PhenologyInteger("DP2_t1_dorm");
    p.DP2_T_Bf = block.PhenologyNumber("DP2_T_Bf");
    p.DP2_T_Bc = block.PhenologyNumber("DP2_T_Bc");
    p.DP2_Par_a = block.PhenologyNumber("DP2_Par_a");
    p.DP2_Par_b = block.PhenologyNumber("DP2_Par_b");
    const std::pair<std::string_view, double *> offsets[] = {{"DP2_Offset_1", &p.DP2_Offset_1},
                                                             {"DP2_Offset_2", &p.DP2_Offset_2}};
    // Defaults for DP2_Offset_1 and DP2_Offset_2 in that order; an absent offset is logged as
    // INFO, a present but unreadable one is still fatal.
    const double defaults[] = {-3.4, 12.0};
    for (std::size_t k = 0; k < 2; ++k) {
      if (!block.Value(offsets[k].first)) {
        block.Log().Entry(Concat("INFO: parameter \"", offsets[k].first,
                                 "\" not found for land use ", p.Code, "; Using default of ",
                                 defaults[k], DiagnosticsLog::EndToken));
        *offsets[k].second = defaults[k];
      } else {
        *offsets[k].second = block.Number(offsets[k].first);
      }
    }
  }
  if (method == landuse::DynamicPhenology4) {
    p.DP4_t0_dorm = block.PhenologyInteger("DP4_t0_dorm");
    p.DP4_t1_dorm = block.PhenologyInteger("DP4_t1_dorm");
    p.DP4_T0 = block.PhenologyNumber("DP4_T0");
    p.DP4_T1 = block.PhenologyNumber("DP4_T1");
    p.DP4_Par_a = block.PhenologyNumber("DP4_Par_a");
    p.DP4_Par_b = block.PhenologyNumber("DP4_Par_b");
    p.DP4_T_xylstop = block.PhenologyNumber("DP4_T_xylstop");
    p.DP4_t_xs1 = block.PhenologyInteger("DP4_t_xs1");
    p.DP4_SPSLF = block.PhenologyInteger("DP4_SPSLF");
  }
}

// Unlike JulDays the list is optional: absent or empty gives a count of 0 and the single marker
// -9999; too many or unreadable days remain fatal.
void ReadSoilTillage(const BlockBody &block, LanduseParameters &p) {
  std::optional<std::vector<int>> days = block.DayList("SoilTillage");
  if (!days || days->size() < 2) {
    p.SoilTillageCount = 0;
    p.SoilTillage = {-9999};
    return;
  }
  p.SoilTillageCount = static_cast<int>(days->size()) - 1;
  p.SoilTillage = std::move(*days);
}

// Absent key gives 3; "conserving" gives 1, "nonconserving" 2, and any value containing "other"
// gives 3 whatever else it holds.
void ReadCultivation(const BlockBody &block, LanduseParameters &p) {
  const std::optional<std::string_view> value = block.Value("SR_cultivation");
  if (!value) {
    p.SR_cultivation = 3;
    return;
  }
  // "nonconserving" is looked for before the "conserving" inside it.
  if (value->find("other") != std::string_view::npos)
    p.SR_cultivation = 3;
  else if (value->find("nonconserving") != std::string_view::npos)
    p.SR_cultivation = 2;
  else if (value->find("conserving") != std::string_view::npos)
    p.SR_cultivation = 1;
  else {
    // A value matching none of the three words is fatal.
    block.Log().Entry(Concat("FATAL: no valid value for parameter \"SR_cultivation\" for land use ",
                             p.Code, DiagnosticsLog::EndToken));
    block.Fail();
  }
}

// A present key needs three numbers; the result holds them in elements 1..3 with element 0 a copy
// of the third.
std::array<double, 4> RoughCoefficients(const BlockBody &block, std::string_view key) {
  const std::optional<std::string_view> value = block.Value(key);
  if (!value)
    return kDefaultRoughCoefficients;
  const std::vector<double> three = block.List(key, 3);
  return {three[0], three[1], three[2], three[3]};
}

// Surface-routing values of an entry that does not give them.
void SurfaceRoutingDefaults(LanduseParameters &p) {
  // Uses FixPointCount for the list sizes, so it must run after that count is set.
  const auto size = static_cast<std::size_t>(p.FixPointCount) + 1;
  p.SR_cultivation = 3;
  p.SR_CropDistX = 0.3;
  p.SR_CropDistY = 0.3;
  p.SR_K_ST = 10.0;
  p.SR_C_WR = 1.5;
  p.SR_rough_coeff1 = kDefaultRoughCoefficients;
  p.SR_rough_coeff2 = kDefaultRoughCoefficients;
  p.SR_StemDiameter.assign(size, 0.01);
  p.SR_ResidCovrg.assign(size, 0.01);
}

// Reads the code and name at the start of an entry.
struct CodeAndName {
  std::optional<int> Code;
  std::optional<std::string> Name;
};

CodeAndName ReadCodeAndName(std::string_view text) {
  // Only the start of the entry is scanned; substr keeps shorter texts whole.
  const std::vector<std::string> words =
      Tokens(text.substr(0, 2 * landuse::MaxNameLength + 64), kLineDelimiters);
  CodeAndName result;
  if (!words.empty())
    result.Code = WholeInteger(words[0]);
  if (words.size() > 1)
    result.Name = words[1].substr(0, words[1].find('{'));
  if (result.Name && result.Name->empty())
    result.Name.reset();
  return result;
}

void CheckName(DiagnosticsLog &log, int code, const std::string &name, std::string_view text) {
  // Names up to MaxNameLength characters pass; longer ones are logged and fatal.
  if (name.size() <= landuse::MaxNameLength)
    return;
  log.Entry(Concat("FATAL: landuse table code ", code, ": name longer than ",
                   landuse::MaxNameLength, " characters", DiagnosticsLog::EndToken));
  ValuesNotRead(log, code, text);
}

// The next line with its line break, whole however long it is; nothing at
// the end of the file.
std::optional<std::string> ReadLine(DiagnosticsLog &log, std::FILE *file) {
  // Lines over MaxEntryLength are fatal, showing their first 80 characters.
  WholeLine line = ReadWholeLine(file, landuse::MaxEntryLength);
  if (line.tooLong)
    ThrowFatal(log, TableExitCode,
               Concat("landuse table: a line longer than ", landuse::MaxEntryLength,
                      " characters: ", line.text.substr(0, 80), "..."));
  if (line.atEnd)
    return std::nullopt;
  return std::move(line.text);
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(kLineDelimiters) == std::string_view::npos;
}

// Strips any trailing "\n" and "\r" so error messages show the line alone.
std::string_view WithoutLineBreak(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    line.remove_suffix(1);
  return line;
}

} // namespace

// An empty result means the line is no block head and is read in the old one-line format.
std::string_view LanduseBlockMethod(std::string_view firstLine) {
  for (const auto &[name, method] : kMethods) {
    if (firstLine.find(name) == std::string_view::npos)
      continue;
    // A line naming a method but lacking the word "method" or a "{" is not a block head.
    if (firstLine.find("method") == std::string_view::npos ||
        firstLine.find('{') == std::string_view::npos)
      return {};
    return name;
  }
  return {};
}

landuse_class ParseLanduseBlock(DiagnosticsLog &log, std::string_view text, int index,
                                std::string_view methodName) {
  LanduseParameters p;
  // The entry's position serves as its code in messages until the code itself is read.
  p.Code = index;
  p.DynamicStartDay = -1;
  // methodName comes from LanduseBlockMethod; an unmatched name leaves Method unchanged, which the
  // check below tests against Unset.
  for (const auto &[name, method] : kMethods)
    if (name == methodName)
      p.Method = method;

  // The body starts at the first brace, so keys are only searched from there on.
  const auto brace = text.find('{');
  const CodeAndName head = ReadCodeAndName(text);
  if (head.Code)
    p.Code = *head.Code;
  // A missing brace, code, name or method is fatal; the message shows the body when a brace
  // exists, otherwise the whole text.
  if (brace == std::string_view::npos || !head.Code || !head.Name || p.Method == landuse::Unset)
    ValuesNotRead(log, p.Code, brace == std::string_view::npos ? text : text.substr(brace));
  const std::string_view body = text.substr(brace);
  CheckName(log, p.Code, *head.Name, body);
  p.Name = *head.Name;

  // The block views into text, which stays alive through all the reads below.
  const BlockBody block(log, p.Code, body);
  p.RootDist = block.Number("RootDist");
  p.TReduWet = block.Number("TReduWet");
  ReadSwitches(block, p);
  p.LimitReduWet = block.Number("LimitReduWet", 0.0);
  p.HReduDry = block.Number("HReduDry");
  p.StartVegetationPeriodForBalance = block.Integer("StartVegetationPeriodForBalance", 0);
  p.StopVegetationPeriodForBalance = block.Integer("StopVegetationPeriodForBalance", 0);
  p.JDVegetationResetForBalance = block.Integer("JDVegetationResetForBalance", -1);
  p.JDVegetationWriteForBalance = block.Integer("JDVegetationWriteForBalance", -1);
  p.IntercepCap = block.Number("IntercepCap", -1.0);
  p.StressFactorDynPhen = block.Number("StressFactorDynPhen", 0.0);
  // JulDays must be read before the phenology keys and the lists, which depend on its count.
  ReadJulDays(block, p);
  ReadPhenologyKeys(block, p);

  // Every list below gets n + 1 elements, element 0 copying element n.
  const int n = p.FixPointCount;
  // ForcingThreshold is read, and required, only for DynamicPhenology_3.
  if (p.Method == landuse::DynamicPhenology3)
    p.ForcingThreshold = block.List("ForcingThreshold", n);
  p.Albedo = block.List("Albedo", n);
  p.rsc = block.List("rsc", n);
  p.LAI = block.List("LAI", n);
  p.Z0 = block.List("Z0", n);
  p.VCF = block.List("VCF", n);
  p.RootDepth = block.List("RootDepth", n);
  p.AltDep = block.List("AltDep", n);
  // Optional resistances: without the key every element is 20 or 200.
  p.rs_interception = block.List("rs_interception", n, 20.0);
  p.rs_evaporation = block.List("rs_evaporation", n, 200.0);
  ReadSoilTillage(block, p);
  ReadCultivation(block, p);
  p.SR_CropDistX = block.Number("SR_CropDistX", 0.3);
  p.SR_CropDistY = block.Number("SR_CropDistY", 0.3);
  p.SR_K_ST = block.Number("SR_K_ST", 10.0);
  p.SR_C_WR = block.Number("SR_C_WR", 1.5);
  p.SR_rough_coeff1 = RoughCoefficients(block, "SR_rough_coeff1");
  p.SR_rough_coeff2 = RoughCoefficients(block, "SR_rough_coeff2");
  p.SR_StemDiameter = block.List("SR_StemDiameter", n, 0.01);
  p.SR_ResidCovrg = block.List("SR_ResidCovrg", n, 0.01);
  // The key is spelled "n-factor"; -1 fills the list when it is absent.
  p.NFactor = block.List("n-factor", n, -1.0);
  p.nf_freezing = block.Number("nf_freezing", -1.0);
  p.nf_thawing = block.Number("nf_thawing", -1.0);
  return landuse_class(log, std::move(p));
}

// The line holds in order: code, name, one albedo, 12 monthly canopy resistances, then 4 values
// each of JulDays, LAI, Z0, VCF and RootDepth, 35 words in all; soil model variant 2 adds RootDist
// and HReduDry. Surplus words are ignored.
landuse_class ParseLanduseOldFormat(DiagnosticsLog &log, std::string_view line, int index,
                                    int soilModelVariant) {
  const std::string_view shown = WithoutLineBreak(line);
  const std::vector<std::string> words = Tokens(line, kLineDelimiters);
  LanduseParameters p;
  p.Code = index;
  // Index of the next word, shared by both readers below; each call consumes one word.
  std::size_t next = 0;
  // Every value of the line must be there and readable.
  const auto number = [&]() {
    const std::optional<double> value =
        next < words.size() ? WholeNumber(words[next]) : std::nullopt;
    if (!value)
      ValuesNotRead(log, p.Code, shown);
    ++next;
    return *value;
  };
  const auto integer = [&]() {
    const std::optional<int> value = next < words.size() ? WholeInteger(words[next]) : std::nullopt;
    if (!value)
      ValuesNotRead(log, p.Code, shown);
    ++next;
    return *value;
  };

  // Read first so later messages name the entry's own code; an unreadable code is reported under
  // its position.
  p.Code = integer();
  if (next >= words.size())
    ValuesNotRead(log, p.Code, shown);
  CheckName(log, p.Code, words[next], shown);
  p.Name = words[next++];
  const double albedo = number();

  constexpr int n = 4;
  p.Method = landuse::OldFormat;
  p.FixPointCount = n;
  // The single albedo is used for all four sample days and element 0.
  p.Albedo.assign(n + 1, albedo);
  p.rsc.assign(landuse::MonthlyListSize, 0.0);
  for (std::size_t month = 1; month <= 12; ++month)
    p.rsc[month] = number();
  p.rsc[0] = p.rsc[12];
  p.rsc[13] = p.rsc[1];
  p.JulDays.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i)
    p.JulDays[i] = integer();
  // As in block entries, element 0 places the last sample day one year earlier.
  p.JulDays[0] = p.JulDays[n] - 366;
  for (auto *list : {&p.LAI, &p.Z0, &p.VCF, &p.RootDepth}) {
    list->assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i)
      (*list)[i] = number();
    (*list)[0] = (*list)[n];
  }
  if (soilModelVariant == 2) {
    p.RootDist = number();
    p.HReduDry = number();
  }
  // Fixed values the format has no field for; AltDep has the n + 1 = 5 elements of the other
  // lists.
  p.TReduWet = 0.95;
  p.LimitReduWet = 0.0;
  p.AltDep = {-0.025, 0.025, 0.025, -0.025, -0.025};

  // The line carries canopy resistances only: soil evaporation follows them,
  // interception and everything the format lacks take the block defaults.
  p.rs_evaporation = p.rsc;
  p.rs_interception.assign(landuse::MonthlyListSize, 20.0);
  p.NFactor.assign(n + 1, -1.0);
  p.nf_freezing = -1.0;
  p.nf_thawing = -1.0;
  p.SoilTillageCount = 0;
  p.SoilTillage = {-9999};
  // Runs after FixPointCount is set, since it sizes two lists from it.
  SurfaceRoutingDefaults(p);
  return landuse_class(log, std::move(p));
}

OneBasedArray<landuse_class> ReadLanduseTable(ControlFileReader &reader, DiagnosticsLog &log,
                                              int soilModelVariant) {
  // The section header must be found; its count says how many entries follow.
  reader.FindControlKey("[landuse_table]", true);
  const int count = reader.ReadInt("number of land use entries in ");
  // From here lines are read straight from the reader's file handle.
  std::FILE *file = reader.Handle();

  std::vector<landuse_class> entries;
  for (int index = 1; index <= count; ++index) {
    std::optional<std::string> line;
    // Blank lines between entries are skipped; running out of lines before count entries is fatal.
    do
      line = ReadLine(log, file);
    while (line && IsBlank(*line));
    if (!line)
      ValuesNotRead(log, index,
                    Concat("(end of file: the section holds fewer than ", count, " entries)"));
    const std::string_view method = LanduseBlockMethod(*line);
    // A line that is no block head is a whole old-format entry by itself.
    if (method.empty()) {
      entries.push_back(ParseLanduseOldFormat(log, *line, index, soilModelVariant));
      continue;
    }
    std::string text = std::move(*line);
    // A block gathers lines until its text holds a "}", so a block written on one line needs no
    // more reads.
    while (text.find('}') == std::string::npos) {
      const std::optional<std::string> more = ReadLine(log, file);
      if (!more) {
        const CodeAndName head = ReadCodeAndName(text);
        // The text holds a "{" here, because LanduseBlockMethod required one for a block head.
        ValuesNotRead(
            log, head.Code.value_or(index),
            Concat(std::string_view(text).substr(text.find('{')), "(end of file before \"}\")"));
      }
      text += *more;
      // A block longer than MaxEntryLength as a whole is fatal.
      if (text.size() > landuse::MaxEntryLength)
        ThrowFatal(log, TableExitCode,
                   Concat("landuse table: entry ", index, " longer than ", landuse::MaxEntryLength,
                          " characters"));
    }
    entries.push_back(ParseLanduseBlock(log, text, index, method));
  }

  // The header's balance days are the first positive ones of the table.
  int resetDay = 1;
  int writeDay = 365;
  // Walked backwards so each earlier entry overwrites later ones; with reset days -1, 90 and 120
  // the header gets 90. Without positive days it keeps 1 and 365.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->GetJDVegetationResetForBalance() >= 1)
      resetDay = it->GetJDVegetationResetForBalance();
    if (it->GetJDVegetationWriteForBalance() >= 1)
      writeDay = it->GetJDVegetationWriteForBalance();
  }
  // Element 0 is a header carrying the entry count as its code and the balance days; the entries
  // fill indices 1 through their count.
  OneBasedArray<landuse_class> table(entries.size());
  table[0].SetCode(static_cast<int>(entries.size()));
  table[0].SetBalanceDays(resetDay, writeDay);
  for (std::size_t i = 0; i < entries.size(); ++i)
    table[i + 1] = std::move(entries[i]);
  return table;
}

} // namespace tavro
