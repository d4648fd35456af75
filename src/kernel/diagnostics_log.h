// The one reporting channel of a process: every entry goes, filtered by level,
// to the console and to the diagnostics XML file. Only rank 0 writes. On the
// console every line of a WARNING, ERROR or FATAL entry begins with its level
// word, so that a user finds them among the other lines.
#pragma once

#include <cstdio>
#include <iomanip>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/process_place.h"

namespace tavro {

class DiagnosticsLog {
public:
  // place is this process's rank and the number of processes: the rank goes
  // into the file name and the console prefix, and only rank 0 writes the file.
  // Throws the int 320 when the XML file cannot be opened under either name.
  // A file that is a FIFO is opened once a program reads it, as every output
  // is (kernel/output_file_opening.h), the wait told on the console; SIGTERM
  // or a Ctrl-C ends the wait with its FATAL text on the console and throws
  // 143 or 130.
  DiagnosticsLog(const std::string &fileName, int levelThreshold, ProcessPlace place);
  ~DiagnosticsLog();
  DiagnosticsLog(const DiagnosticsLog &) = delete;
  DiagnosticsLog &operator=(const DiagnosticsLog &) = delete;

  DiagnosticsLog &operator<<(const char *text);
  DiagnosticsLog &operator<<(const std::string &text);
  DiagnosticsLog &operator<<(char value);
  DiagnosticsLog &operator<<(int value);
  DiagnosticsLog &operator<<(unsigned int value);
  DiagnosticsLog &operator<<(long value);
  DiagnosticsLog &operator<<(unsigned long value);
  DiagnosticsLog &operator<<(long long value);
  DiagnosticsLog &operator<<(unsigned long long value);
  DiagnosticsLog &operator<<(float value);
  DiagnosticsLog &operator<<(double value);
  DiagnosticsLog &operator<<(const void *value);
  DiagnosticsLog &operator<<(void *value);
  DiagnosticsLog &operator<<(decltype(std::setw(0)) width);

  // Writes one whole entry (the text must end with "[end-entry]") under the
  // log's lock, so entries from worker threads never interleave.
  void Entry(std::string_view text);

  // Writes an entry as Entry does, unless an entry of the very same text was
  // written through EntryOnce before: a note on a file that the run reads
  // more than once (zone.asc as the zone grid and as a standard grid) is
  // given once.
  void EntryOnce(std::string_view text);

  // Lock for callers that chain several items from worker threads.
  std::recursive_mutex &Mutex() { return mutex_; }

  void FlushConsole();

  // Writes one line of the given level to the diagnostics file alone (when the
  // level passes the threshold), between entries, never to the console: for
  // reports that a tool reads and a user need not see.
  void FileOnlyEntry(int level, std::string_view text);

  // Writes one INFO entry to the diagnostics file whatever the threshold, as
  // the file's start and finish lines are, and to the console when the
  // threshold shows INFO: for what a batch script reads from the file at
  // every level (the run's exit code).
  void EveryLevelEntry(std::string_view text);

  // On ranks other than 0: the texts (without "FATAL: ") of the FATAL entries
  // written since the last call, oldest first, at most PendingFatalLimit of
  // them. The collective agreement on a failure hands them to rank 0, whose
  // file would otherwise lack the reason. Always empty on rank 0.
  std::vector<std::string> TakeFatalTexts();
  static constexpr std::size_t PendingFatalLimit = 8;

  // The error number of the first write to the diagnostics file that failed
  // (a full disk, a FIFO whose reader has gone), 0 while every write
  // succeeded; always 0 on ranks other than 0. The file then takes no more
  // entries; the console still does.
  int FileWriteFault() const { return FileFault_; }

  // A report log ("modell_<rank>.log") that could not be written whole (a
  // full disk): the run goes on and writes every output, and the job ends with
  // the write error naming the log, as for the diagnostics file. The first
  // failure is kept; callable from worker threads.
  void RecordReportLogFault(std::string_view name, int errorNumber);
  // The error number of that first failure, 0 while every write succeeded,
  // and the log's name.
  int ReportLogFault() const;
  std::string ReportLogFaultName() const;

  int Rank() const { return Rank_; }
  int ProcessCount() const { return ProcessCount_; }
  const std::string &FileName() const { return FileName_; }
  int LevelThreshold() const { return LevelThreshold_; }

  // The XML side of a text item; exposed for tests of the escaping rules.
  static std::string EscapeForXml(std::string_view text);

  static constexpr std::string_view EndToken = "[end-entry]";
  static constexpr const char *DefaultFileName = "Tavro_Diag.xml";

private:
  void TextItem(std::string_view text);
  void PrepareText(std::string_view text);
  void PrepareValue();
  void BeginEntry(int level);
  void CloseWrittenLine();
  void OpenFile();
  bool FileWritable() const;
  template <class T> DiagnosticsLog &ValueItem(const T &value);
  void EndEntry();
  bool ConsoleShows(int level) const;
  void WriteConsole(std::string_view text);
  void WritePendingConsole();
  void EndConsole();
  std::string ConsolePrefix() const;
  void WriteFile(std::string_view text);
  void WriteFileLine(int level, std::string_view text);
  void FlushFile();
  void NoteFileFault();

  int Rank_;
  int ProcessCount_;
  struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> XmlHandle_; // the diagnostics file (rank 0)
  std::unique_ptr<std::streambuf> XmlBuffer_;        // the stream's buffer over it
  std::ostream XmlFile_{nullptr};
  std::ostream *Console_;
  // Rank 0's console text of the open entry: written in one piece when the entry
  // ends, so that the lines of other processes on the same console cannot cut it.
  std::ostringstream ConsoleEntry_;
  bool EntryClosed_ = true;
  bool ConsoleLineOpen_ = false; // the console's last text did not end its line
  bool EntryOnConsole_ = false;  // the open entry has written console text
  bool EntryLineStart_ = true;   // the open entry's next console character starts a line
  bool Suppressed_ = false;
  bool LineWritten_ = false; // the open entry's XML line has been started
  int EntryLevel_ = 0;
  std::string PreparedText_;
  std::string FileName_;
  int LevelThreshold_ = 4;
  int FileFault_ = 0;
  int ReportLogFault_ = 0;
  std::string ReportLogFaultName_;
  std::string FatalEcho_;                 // console text of a FATAL entry on ranks other than 0
  std::vector<std::string> PendingFatal_; // see TakeFatalTexts
  std::set<std::string, std::less<>> OnceTexts_; // the texts EntryOnce has written
  mutable std::recursive_mutex mutex_;
};

// Local time as 2021-03-07T08:05:09.
std::string LogTimeStamp();

} // namespace tavro
