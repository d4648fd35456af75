// Entry state machine of the diagnostics log: console text, XML lines, levels.
#include "kernel/diagnostics_log.h"

#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"

#include <ext/stdio_filebuf.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>
#include <utility>

namespace tavro {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.wldelft.nl/fews/PI";
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr std::string_view kSchemaLocation =
    "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd";

struct LevelWord {
  std::string_view word;
  int level;
};

// Order in which the console side strips a level word.
constexpr std::array<LevelWord, 6> kConsoleWords{{{"SKIP: ", 5},
                                                  {"DEBUG: ", 4},
                                                  {"INFO: ", 3},
                                                  {"WARNING: ", 2},
                                                  {"ERROR: ", 1},
                                                  {"FATAL: ", 0}}};

bool StartsWith(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
}

// Level word at the start of an item (SKIP gives 5), or -1.
int LeadingLevel(std::string_view text, std::size_t *wordLength) {
  for (const auto &lw : kConsoleWords) {
    if (StartsWith(text, lw.word)) {
      *wordLength = lw.word.size();
      return lw.level;
    }
  }
  *wordLength = 0;
  return -1;
}

// The word that begins each console line of an entry of this level: the
// levels a user must not miss.
std::string_view ConsoleLevelWord(int level) {
  switch (level) {
  case 0:
    return "FATAL: ";
  case 1:
    return "ERROR: ";
  case 2:
    return "WARNING: ";
  default:
    return {};
  }
}

// Appends text to out with word before the first character of every line;
// atLineStart carries the state from one piece of an entry to the next.
void AppendMarked(std::string &out, std::string_view text, std::string_view word,
                  bool &atLineStart) {
  for (const char c : text) {
    if (atLineStart)
      out += word;
    out += c;
    atLineStart = c == '\n';
  }
}

// Length of a well-formed UTF-8 sequence starting at text[i], or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned int minimum = 0;
  unsigned int code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size())
    return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u)
      return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

} // namespace

std::string LogTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 64> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer.data();
}

DiagnosticsLog::DiagnosticsLog(const std::string &fileName, int levelThreshold, ProcessPlace place)
    : Rank_(place.Rank), ProcessCount_(place.Count), Console_(&std::cout), FileName_(fileName),
      LevelThreshold_(levelThreshold) {
  if (FileName_.empty())
    FileName_ = DefaultFileName;

  // The ending is the file's own: a dot in a folder's name ("logs.v2/run")
  // is part of the path, and a name's leading dot (".diag") starts the name.
  const auto nameStart = FileName_.rfind('/') + 1; // 0 without a folder
  const auto dot = FileName_.rfind('.');
  const bool hasEnding = dot != std::string::npos && dot > nameStart;
  const std::string stem = hasEnding ? FileName_.substr(0, dot) : FileName_;
  FileName_ = stem + "_" + std::to_string(Rank_) + ".xml";
  if (Rank_ != 0)
    return;

  // The stream opens through the C library, which leaves the reason in errno.
  errno = 0;
  OpenFile();
  if (!FileWritable()) {
    const int reason = errno;
    *Console_ << "(mpi-rank " << std::setw(2) << Rank_ << ") "
              << "\n ----- Warning -----\n "
              << WithSystemReason("error opening diagnostics output file " + FileName_, reason)
              << '\n';
    *Console_ << "(mpi-rank " << std::setw(2) << Rank_ << ") "
              << "\nusing default name Tavro_Diag.xml in actual working directory\n "
                 "-------------------\n\n"
              << '\n';
    FileName_ = DefaultFileName;
    errno = 0;
    OpenFile();
    if (!FileWritable()) {
      const int secondReason = errno;
      *Console_ << "(mpi-rank " << std::setw(2) << Rank_ << ") "
                << WithSystemReason("Error opening diagnostics output file " + FileName_,
                                    secondReason)
                << '\n';
      Console_->flush();
      throw 320;
    }
  }
  XmlFile_ << "<?xml version='1.0' encoding='UTF-8'?>\n"
           << "<Diag version=\"1.2\" xmlns=\"" << kXmlNamespace << "\" \n"
           << "xmlns:xsi=\"" << kXsiNamespace << "\" \n"
           << "xsi:schemaLocation=\"" << kXmlNamespace << " " << kSchemaLocation << "\">\n";
  XmlFile_ << "\t<line level=\"3\" description= \"Tavro start at " << LogTimeStamp() << "\"/>\n";
  FlushFile();
}

DiagnosticsLog::~DiagnosticsLog() {
  if (Rank_ == 0)
    EndConsole();
  if (Rank_ != 0 || !FileWritable())
    return;
  if (!EntryClosed_ && LineWritten_)
    XmlFile_ << "\"/>\n";
  XmlFile_ << "\t<line level=\"3\" description= \"Tavro finished at " << LogTimeStamp() << "\"/>\n";
  XmlFile_ << "</Diag>\n";
  XmlFile_.flush();
}

// The file truncated, or a FIFO once a program reads it. There is no log
// yet to tell the wait through: the console does, and a stop ends it there.
void DiagnosticsLog::OpenFile() {
  const ReaderWaitReport report{
      [this](const std::string &text) { *Console_ << ConsolePrefix() << text << std::endl; },
      [this](int exitCode, const std::string &text) {
        *Console_ << ConsolePrefix() << "FATAL: " << text << std::endl;
        throw exitCode;
      }};
  XmlHandle_.reset(OpenOutputFile(FileName_, "w", report));
  if (XmlHandle_ == nullptr)
    return;
  XmlBuffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(XmlHandle_.get(), std::ios::out);
  XmlFile_.rdbuf(XmlBuffer_.get());
  XmlFile_.clear();
}

bool DiagnosticsLog::FileWritable() const { return XmlBuffer_ != nullptr && XmlFile_.good(); }

// The threshold filters the console as it filters the file. SKIP entries are
// the console's own (the Ctrl-C dialogue): always shown, never in the file.
bool DiagnosticsLog::ConsoleShows(int level) const {
  return level == 5 || level <= LevelThreshold_;
}

void DiagnosticsLog::WriteConsole(std::string_view text) {
  if (text.empty())
    return;
  if (Rank_ == 0) {
    if (!ConsoleShows(EntryLevel_))
      return;
    const std::string_view word = ConsoleLevelWord(EntryLevel_);
    const std::size_t leading = EntryLineStart_ ? word.size() : 0;
    std::string marked;
    AppendMarked(marked, text, word, EntryLineStart_);
    // A pending field width is for the text, not for a level word before it.
    const std::streamsize width = ConsoleEntry_.width(0);
    ConsoleEntry_ << std::string_view(marked).substr(0, leading);
    ConsoleEntry_.width(width);
    ConsoleEntry_ << std::string_view(marked).substr(leading);
    EntryOnConsole_ = true;
  } else if (!EntryClosed_ && EntryLevel_ == 0) {
    // Only rank 0 logs, but a fatal error found elsewhere must not go unseen.
    FatalEcho_ += text;
  }
}

void DiagnosticsLog::WritePendingConsole() {
  const std::string text = ConsoleEntry_.str();
  if (!text.empty()) {
    *Console_ << text;
    ConsoleLineOpen_ = text.back() != '\n';
  }
  Console_->flush();
  ConsoleEntry_.str({});
  ConsoleEntry_.clear();
}

std::string DiagnosticsLog::ConsolePrefix() const {
  std::ostringstream prefix;
  prefix << "(mpi-rank " << std::setw(2) << Rank_ << ") ";
  return prefix.str();
}

// The last entry leaves the prefix of a next line that never comes: it is
// dropped, and a line the console was left in is ended, so that whatever the
// shell prints next starts a line of its own.
void DiagnosticsLog::EndConsole() {
  if (ConsoleEntry_.str() == ConsolePrefix()) {
    ConsoleEntry_.str({});
    ConsoleEntry_.clear();
  }
  WritePendingConsole();
  if (ConsoleLineOpen_) {
    *Console_ << '\n';
    Console_->flush();
    ConsoleLineOpen_ = false;
  }
}

// One whole line of the file, between entries.
void DiagnosticsLog::WriteFileLine(int level, std::string_view text) {
  if (Rank_ != 0 || !FileWritable())
    return;
  XmlFile_ << "\t<line level=\"" << level << "\" description= \"" << EscapeForXml(text) << "\"/>\n";
  FlushFile();
}

void DiagnosticsLog::FileOnlyEntry(int level, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (level <= LevelThreshold_)
    WriteFileLine(level, text);
}

void DiagnosticsLog::EveryLevelEntry(std::string_view text) {
  constexpr int kInfo = 3;
  std::lock_guard lock(mutex_);
  if (ConsoleShows(kInfo)) {
    TextItem(std::string("INFO: ").append(text).append(EndToken));
    return;
  }
  if (!EntryClosed_)
    CloseWrittenLine();
  WriteFileLine(kInfo, text);
}

// The stream writes through the C library, which leaves the reason of a
// failed write (a full disk, a FIFO whose reader has gone) in errno: called
// right after every write, so that the first one is kept, whether the
// stream failed in a flush or when its buffer ran full.
void DiagnosticsLog::NoteFileFault() {
  if (!XmlFile_.good() && FileFault_ == 0)
    FileFault_ = errno != 0 ? errno : EIO;
}

void DiagnosticsLog::FlushFile() {
  if (XmlFile_.good()) {
    errno = 0;
    XmlFile_.flush();
  }
  NoteFileFault();
}

void DiagnosticsLog::WriteFile(std::string_view text) {
  if (Rank_ == 0 && FileWritable() && !Suppressed_ && LineWritten_) {
    errno = 0;
    XmlFile_ << text;
    NoteFileFault();
  }
}

void DiagnosticsLog::CloseWrittenLine() {
  if (LineWritten_ && Rank_ == 0 && FileWritable()) {
    XmlFile_ << "\"/>\n";
    FlushFile();
  }
  LineWritten_ = false;
}

void DiagnosticsLog::BeginEntry(int level) {
  EntryLevel_ = level;
  Suppressed_ = EntryLevel_ > LevelThreshold_;
  LineWritten_ = false;
  if (!Suppressed_ && Rank_ == 0 && FileWritable()) {
    errno = 0;
    XmlFile_ << "\t<line level=\"" << EntryLevel_ << "\" description= \"";
    NoteFileFault();
    LineWritten_ = true;
  }
  EntryClosed_ = false;
  EntryLineStart_ = true;
}

std::string DiagnosticsLog::EscapeForXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        // A stray byte (often a Latin-1 umlaut) is taken as that code point.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
        ++i;
      }
      continue;
    }
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '\n':
      out += ';';
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control characters other than the tab are not allowed in XML 1.0.
      out += (byte < 0x20 && c != '\t') ? ' ' : c;
    }
    ++i;
  }
  // Every run of three or more dashes becomes two.
  std::string shortened;
  shortened.reserve(out.size());
  std::size_t run = 0;
  for (const char c : out) {
    run = (c == '-') ? run + 1 : 0;
    if (run <= 2)
      shortened += c;
  }
  return shortened;
}

void DiagnosticsLog::PrepareText(std::string_view text) {
  std::size_t wordLength = 0;
  const int level = LeadingLevel(text, &wordLength);
  if (level >= 0 && level <= 4) {
    if (!EntryClosed_)
      CloseWrittenLine();
    text.remove_prefix(wordLength);
    BeginEntry(level);
  } else if (level == 5) {
    text.remove_prefix(wordLength);
    // A SKIP word inside an entry whose line is written closes that line first.
    if (!EntryClosed_)
      CloseWrittenLine();
    EntryLevel_ = 5;
    Suppressed_ = true;
    EntryClosed_ = false;
  } else if (EntryClosed_) {
    BeginEntry(4);
  } else {
    Suppressed_ = EntryLevel_ > LevelThreshold_;
  }

  PreparedText_ = EscapeForXml(text);
  const auto token = PreparedText_.find(EndToken);
  if (token != std::string::npos)
    PreparedText_ = PreparedText_.substr(0, token) + "\"/>";
}

void DiagnosticsLog::PrepareValue() {
  if (EntryClosed_) {
    BeginEntry(4);
  } else {
    Suppressed_ = EntryLevel_ > LevelThreshold_;
  }
}

void DiagnosticsLog::EndEntry() {
  if (Rank_ == 0) {
    // An entry the threshold keeps off the console leaves no empty line.
    if (EntryOnConsole_ || ConsoleShows(EntryLevel_)) {
      ConsoleEntry_ << '\n';
      WritePendingConsole();
      ConsoleEntry_ << "(mpi-rank " << std::setw(2) << Rank_ << ") ";
    }
    if (!Suppressed_ && LineWritten_ && FileWritable()) {
      XmlFile_ << '\n';
      FlushFile();
    }
  } else if (!FatalEcho_.empty()) {
    // One write of the whole line: the lines of several processes that reach
    // the same standard error through mpiexec do not cut into each other.
    std::ostringstream line;
    std::string marked;
    bool atLineStart = true;
    AppendMarked(marked, FatalEcho_, ConsoleLevelWord(0), atLineStart);
    line << "(mpi-rank " << std::setw(2) << Rank_ << ") " << marked << '\n';
    std::cerr << line.str() << std::flush;
    if (PendingFatal_.size() == PendingFatalLimit)
      PendingFatal_.erase(PendingFatal_.begin());
    PendingFatal_.push_back(std::move(FatalEcho_));
    FatalEcho_.clear();
  }
  EntryClosed_ = true;
  Suppressed_ = false;
  LineWritten_ = false;
  EntryOnConsole_ = false;
  EntryLineStart_ = true;
}

void DiagnosticsLog::TextItem(std::string_view text) {
  const auto token = text.find(EndToken);
  const bool ends = token != std::string_view::npos;
  std::string_view console = ends ? text.substr(0, token) : text;
  std::size_t wordLength = 0;
  LeadingLevel(console, &wordLength);
  console.remove_prefix(wordLength);

  PrepareText(text);
  WriteConsole(console);
  WriteFile(PreparedText_);
  if (ends)
    EndEntry();
}

DiagnosticsLog &DiagnosticsLog::operator<<(const char *text) {
  std::lock_guard lock(mutex_);
  TextItem(text ? std::string_view(text) : std::string_view("(null)"));
  return *this;
}

// A string object is read like a character string: a level word at its start
// is the entry's level (not console text), an end token ends the entry.
DiagnosticsLog &DiagnosticsLog::operator<<(const std::string &text) {
  std::lock_guard lock(mutex_);
  TextItem(text);
  return *this;
}

template <class T> DiagnosticsLog &DiagnosticsLog::ValueItem(const T &value) {
  std::lock_guard lock(mutex_);
  PrepareValue();
  std::ostringstream text;
  text << value;
  WriteConsole(text.str());
  WriteFile(text.str());
  return *this;
}

DiagnosticsLog &DiagnosticsLog::operator<<(char value) {
  std::lock_guard lock(mutex_);
  PrepareValue();
  const std::string text(1, value);
  WriteConsole(text);
  WriteFile(EscapeForXml(text));
  return *this;
}

DiagnosticsLog &DiagnosticsLog::operator<<(int value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(unsigned int value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(long value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(unsigned long value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(long long value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(unsigned long long value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(float value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(double value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(const void *value) { return ValueItem(value); }
DiagnosticsLog &DiagnosticsLog::operator<<(void *value) {
  return ValueItem(static_cast<const void *>(value));
}

DiagnosticsLog &DiagnosticsLog::operator<<(decltype(std::setw(0)) width) {
  std::lock_guard lock(mutex_);
  // The field width applies to the next item on both streams; values are
  // formatted through a string, so keep it on the real streams.
  PrepareValue();
  if (Rank_ == 0 && ConsoleShows(EntryLevel_))
    ConsoleEntry_ << width;
  if (Rank_ == 0 && FileWritable() && !Suppressed_)
    XmlFile_ << width;
  return *this;
}

void DiagnosticsLog::Entry(std::string_view text) {
  std::lock_guard lock(mutex_);
  TextItem(text);
}

void DiagnosticsLog::EntryOnce(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (OnceTexts_.insert(std::string(text)).second)
    TextItem(text);
}

std::vector<std::string> DiagnosticsLog::TakeFatalTexts() {
  std::lock_guard lock(mutex_);
  return std::exchange(PendingFatal_, {});
}

void DiagnosticsLog::RecordReportLogFault(std::string_view name, int errorNumber) {
  std::lock_guard lock(mutex_);
  if (ReportLogFault_ != 0 || errorNumber == 0)
    return;
  ReportLogFault_ = errorNumber;
  ReportLogFaultName_ = name;
}

int DiagnosticsLog::ReportLogFault() const {
  std::lock_guard lock(mutex_);
  return ReportLogFault_;
}

std::string DiagnosticsLog::ReportLogFaultName() const {
  std::lock_guard lock(mutex_);
  return ReportLogFaultName_;
}

void DiagnosticsLog::FlushConsole() {
  std::lock_guard lock(mutex_);
  WritePendingConsole();
}

} // namespace tavro
