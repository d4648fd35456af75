// Console bytes and XML lines of the diagnostics log for a table of entries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using test::ReadWholeFile;

// The description lines between the start and the finished line.
std::vector<std::string> EntryLines(const std::string &xml) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < xml.size()) {
    const auto end = xml.find('\n', start);
    const std::string line = xml.substr(start, end - start);
    if (line.rfind("\t<line ", 0) == 0 && line.find("Tavro start at") == std::string::npos &&
        line.find("Tavro finished at") == std::string::npos) {
      lines.push_back(line);
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return lines;
}

struct LogCase {
  const char *name;
  int threshold;
  std::vector<const char *> items;
  const char *console;                // console bytes of the entries
  std::vector<const char *> xmlLines; // description lines, in order
};

class DiagnosticsLogEntries : public testing::TestWithParam<LogCase> {};

TEST_P(DiagnosticsLogEntries, ConsoleAndXml) {
  const LogCase &c = GetParam();
  testing::internal::CaptureStdout();
  {
    DiagnosticsLog log("", c.threshold, test::ThisProcess());
    for (const char *item : c.items)
      log << item;
  }
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string xml = ReadWholeFile("Tavro_Diag_0.xml");
  EXPECT_EQ(console, c.console);
  std::vector<std::string> expected;
  for (const char *line : c.xmlLines)
    expected.emplace_back(line);
  EXPECT_EQ(EntryLines(xml), expected);
}

const LogCase kCases[] = {
    {"LevelWordsAndThreshold4",
     4,
     {"FATAL: f[end-entry]", "ERROR: e[end-entry]", "WARNING: w[end-entry]", "INFO: i[end-entry]",
      "DEBUG: d[end-entry]", "plain[end-entry]"},
     "FATAL: f\n(mpi-rank  0) ERROR: e\n(mpi-rank  0) WARNING: w\n(mpi-rank  0) i\n(mpi-rank  0) "
     "d\n(mpi-rank  0) plain\n",
     {"\t<line level=\"0\" description= \"f\"/>", "\t<line level=\"1\" description= \"e\"/>",
      "\t<line level=\"2\" description= \"w\"/>", "\t<line level=\"3\" description= \"i\"/>",
      "\t<line level=\"4\" description= \"d\"/>", "\t<line level=\"4\" description= \"plain\"/>"}},
    {"ThresholdZeroKeepsOnlyFatal",
     0,
     {"WARNING: w[end-entry]", "FATAL: f[end-entry]", "plain[end-entry]"},
     "FATAL: f\n",
     {"\t<line level=\"0\" description= \"f\"/>"}},
    {"ThresholdFiltersTheConsoleAndKeepsTheDialogue",
     2,
     {"INFO: i[end-entry]", "SKIP: s[end-entry]", "plain[end-entry]", "ERROR: e[end-entry]",
      "DEBUG: d[end-entry]", "WARNING: w[end-entry]"},
     "s\n(mpi-rank  0) ERROR: e\n(mpi-rank  0) WARNING: w\n",
     {"\t<line level=\"1\" description= \"e\"/>", "\t<line level=\"2\" description= \"w\"/>"}},
    {"EveryLineOfAnEntryBeginsWithItsWord",
     4,
     {"ERROR: one\ntwo", "\n\nthree[end-entry]", "INFO: a\nb[end-entry]", "FATAL: x\n[end-entry]"},
     "ERROR: one\nERROR: two\nERROR: \nERROR: three\n(mpi-rank  0) a\nb\n(mpi-rank  0) FATAL: "
     "x\n\n",
     {"\t<line level=\"1\" description= \"one;two;;three\"/>",
      "\t<line level=\"3\" description= \"a;b\"/>", "\t<line level=\"0\" description= \"x;\"/>"}},
    {"SkipIsConsoleOnly",
     4,
     {"SKIP: s[end-entry]", "INFO: i[end-entry]"},
     "s\n(mpi-rank  0) i\n",
     {"\t<line level=\"3\" description= \"i\"/>"}},
    {"Escaping",
     4,
     {"INFO: a<b & c \"q\" 'a' x>y[end-entry]"},
     "a<b & c \"q\" 'a' x>y\n",
     {"\t<line level=\"3\" description= \"a&lt;b &amp; c &quot;q&quot; &apos;a&apos; x&gt;y\"/>"}},
    {"LineBreaksBecomeSemicolons",
     4,
     {"INFO: one\ntwo\nthree[end-entry]"},
     "one\ntwo\nthree\n",
     {"\t<line level=\"3\" description= \"one;two;three\"/>"}},
    {"DashRunsShortenInFileOnly",
     4,
     {"INFO: a-----b--c---[end-entry]"},
     "a-----b--c---\n",
     {"\t<line level=\"3\" description= \"a--b--c--\"/>"}},
    {"LevelWordInsideEntryStartsNewLine",
     4,
     {"INFO: first ", "WARNING: second", "[end-entry]"},
     "first WARNING: second\n",
     {"\t<line level=\"3\" description= \"first \"/>",
      "\t<line level=\"2\" description= \"second\"/>"}},
    {"EndTokenAloneMakesEmptyEntry",
     4,
     {"[end-entry]"},
     "\n",
     {"\t<line level=\"4\" description= \"\"/>"}},
    {"SkipInsideWrittenEntryClosesItsLine",
     4,
     {"INFO: open ", "SKIP: hidden", "[end-entry]"},
     "open hidden\n",
     {"\t<line level=\"3\" description= \"open \"/>"}},
    {"InvalidUtf8IsRecoded",
     4,
     {"INFO: Gr\xfc\xdf"
      "e[end-entry]"},
     "Gr\xfc\xdf"
     "e\n",
     {"\t<line level=\"3\" description= \"Gr\xc3\xbc\xc3\x9f"
      "e\"/>"}},
};

INSTANTIATE_TEST_SUITE_P(Table, DiagnosticsLogEntries, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DiagnosticsLog, ValuesAndWidth) {
  testing::internal::CaptureStdout();
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    log << "WARNING: value " << 5 << "[end-entry]";
    log << std::setw(20) << "snow_model"
        << " " << 2.5 << ' ' << '<' << "[end-entry]";
    log << 7L << " starts a level-4 entry"
        << "[end-entry]";
    // The width is the value's, not the level word's; a string object's level
    // word is the entry's level as a character string's is.
    log << "ERROR: " << std::setw(4) << 42 << "[end-entry]";
    log << std::string("WARNING: a string") << "[end-entry]";
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "WARNING: value 5\n(mpi-rank  0)           snow_model 2.5 <\n(mpi-rank  0) 7 "
                     "starts a level-4 entry\n(mpi-rank  0) ERROR:   42\n(mpi-rank  0) WARNING: a "
                     "string\n");
  const auto lines = EntryLines(ReadWholeFile("Tavro_Diag_0.xml"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "\t<line level=\"1\" description= \"  42\"/>");
  EXPECT_EQ(lines[4], "\t<line level=\"2\" description= \"a string\"/>");
  EXPECT_EQ(lines[0], "\t<line level=\"2\" description= \"value 5\"/>");
  EXPECT_EQ(lines[1], "\t<line level=\"4\" description= \"          snow_model 2.5 &lt;\"/>");
  EXPECT_EQ(lines[2], "\t<line level=\"4\" description= \"7 starts a level-4 entry\"/>");
}

// Keeps every piece the console stream hands on as one chunk: what a process
// writes to a console it shares with the other processes of the job.
class ChunkRecorder : public std::streambuf {
public:
  std::vector<std::string> chunks;

protected:
  std::streamsize xsputn(const char *text, std::streamsize count) override {
    chunks.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      chunks.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
};

TEST(DiagnosticsLog, AnEntryReachesTheConsoleInOnePiece) {
  ChunkRecorder recorder;
  std::streambuf *const console = std::cout.rdbuf(&recorder);
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    log << "FATAL: Exception " << 17 << " caught at top level!"
        << "[end-entry]";
    log << "FATAL: Program aborted with exit code " << 17 << "[end-entry]";
  }
  std::cout.rdbuf(console);
  const std::vector<std::string> expected = {
      "FATAL: Exception 17 caught at top level!\n",
      "(mpi-rank  0) FATAL: Program aborted with exit code 17\n"};
  EXPECT_EQ(recorder.chunks, expected);
}

// The console ends with a line end: the prefix that the last entry leaves for a
// next line is dropped, or, when it was flushed already, its line is ended; a
// report written to the file alone never reaches the console.
TEST(DiagnosticsLog, ConsoleEndsItsLastLine) {
  for (const bool flushed : {false, true}) {
    testing::internal::CaptureStdout();
    {
      DiagnosticsLog log("", 4, test::ThisProcess());
      log << "INFO: last entry[end-entry]";
      log.FileOnlyEntry(4, "file only");
      if (flushed)
        log.FlushConsole();
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, flushed ? "last entry\n(mpi-rank  0) \n" : "last entry\n") << flushed;
    EXPECT_NE(ReadWholeFile("Tavro_Diag_0.xml").find("description= \"file only\""),
              std::string::npos);
  }
  // Above the threshold the file-only report is dropped too.
  {
    DiagnosticsLog log("", 3, test::ThisProcess());
    log.FileOnlyEntry(4, "file only");
  }
  EXPECT_EQ(ReadWholeFile("Tavro_Diag_0.xml").find("file only"), std::string::npos);
}

// An entry for every level reaches the file at every threshold, as an INFO
// line among the others in their order; the console shows it only where
// INFO passes the threshold.
TEST(DiagnosticsLog, EveryLevelEntryIgnoresTheThreshold) {
  for (int threshold = 0; threshold <= 4; ++threshold) {
    testing::internal::CaptureStdout();
    {
      DiagnosticsLog log("", threshold, test::ThisProcess());
      log << "FATAL: before[end-entry]";
      log.EveryLevelEntry("exitcode 7");
      log << "DEBUG: after[end-entry]";
    }
    const std::string console = testing::internal::GetCapturedStdout();
    std::vector<std::string> expected = {"\t<line level=\"0\" description= \"before\"/>",
                                         "\t<line level=\"3\" description= \"exitcode 7\"/>"};
    if (threshold == 4)
      expected.emplace_back("\t<line level=\"4\" description= \"after\"/>");
    EXPECT_EQ(EntryLines(ReadWholeFile("Tavro_Diag_0.xml")), expected) << threshold;
    EXPECT_EQ(console.find("exitcode 7") != std::string::npos, threshold >= 3) << console;
  }
}

// A note given through EntryOnce is written the first time only; another
// text, and the same text through Entry, are written as ever.
TEST(DiagnosticsLog, EntryOnceWritesEachTextOnce) {
  testing::internal::CaptureStdout();
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    log.EntryOnce("WARNING: zone.asc placed by its centre[end-entry]");
    log.EntryOnce("WARNING: landuse.asc placed by its centre[end-entry]");
    log.EntryOnce("WARNING: zone.asc placed by its centre[end-entry]");
    log.Entry("WARNING: zone.asc placed by its centre[end-entry]");
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(EntryLines(ReadWholeFile("Tavro_Diag_0.xml")),
            (std::vector<std::string>{
                "\t<line level=\"2\" description= \"zone.asc placed by its centre\"/>",
                "\t<line level=\"2\" description= \"landuse.asc placed by its centre\"/>",
                "\t<line level=\"2\" description= \"zone.asc placed by its centre\"/>"}));
}

TEST(DiagnosticsLog, FileNamesCarryTheRank) {
  // The last ending of the file's own name gives way to _<rank>.xml; a dot
  // in a folder's name, or the leading dot of a name, is no ending. Rank 0
  // writes the file there (its folders made first).
  const std::pair<const char *, const char *> cases[] = {{"", "Tavro_Diag_0.xml"},
                                                         {"diag.xml", "diag_0.xml"},
                                                         {"diag.v2.xml", "diag.v2_0.xml"},
                                                         {"run", "run_0.xml"},
                                                         {"dir/diag", "dir/diag_0.xml"},
                                                         {"logs.v2/run", "logs.v2/run_0.xml"},
                                                         {"logs.v2/run.xml", "logs.v2/run_0.xml"},
                                                         {"./x", "./x_0.xml"},
                                                         {"logs/.diag", "logs/.diag_0.xml"},
                                                         {".diag.xml", ".diag_0.xml"},
                                                         {"a.b/c.d/diag", "a.b/c.d/diag_0.xml"}};
  for (const auto &[given, expected] : cases) {
    const std::filesystem::path folder = std::filesystem::path(expected).parent_path();
    if (!folder.empty())
      std::filesystem::create_directories(folder);
    std::filesystem::remove(expected);
    {
      DiagnosticsLog log(given, 4, test::ThisProcess());
      EXPECT_EQ(log.FileName(), expected) << given;
    }
    EXPECT_TRUE(test::FileExists(expected)) << given;
  }
  // Another rank names its file alike and writes none.
  DiagnosticsLog other("logs.v2/run.xml", 4, ProcessPlace{2, 3});
  EXPECT_EQ(other.FileName(), "logs.v2/run_2.xml");
}

// The log takes its rank and the process count as given: a log placed on rank
// 2 of 3 names its file for rank 2, writes no file (only rank 0 does), echoes
// a FATAL entry under its own rank and keeps the text for rank 0.
TEST(DiagnosticsLog, TakesItsPlaceFromItsCreator) {
  testing::internal::CaptureStderr();
  std::vector<std::string> fatalTexts;
  {
    DiagnosticsLog log("placed.xml", 4, ProcessPlace{2, 3});
    EXPECT_EQ(log.FileName(), "placed_2.xml");
    EXPECT_EQ(log.Rank(), 2);
    EXPECT_EQ(log.ProcessCount(), 3);
    log << "INFO: on rank two[end-entry]";
    log << "FATAL: broken on rank two[end-entry]";
    fatalTexts = log.TakeFatalTexts();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(mpi-rank  2) FATAL: broken on rank two\n");
  EXPECT_EQ(fatalTexts, std::vector<std::string>{"broken on rank two"});
  EXPECT_FALSE(test::FileExists("placed_2.xml"));
  EXPECT_FALSE(test::FileExists("placed_0.xml"));
}

TEST(DiagnosticsLog, UnopenableFileFallsBackToDefaultName) {
  testing::internal::CaptureStdout();
  std::string name;
  {
    DiagnosticsLog log("no_such_dir/x.xml", 4, test::ThisProcess());
    name = log.FileName();
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(name, "Tavro_Diag.xml");
  EXPECT_NE(console.find("\n ----- Warning -----\n error opening diagnostics output file "
                         "no_such_dir/x_0.xml: No such file or directory\n"),
            std::string::npos);
  EXPECT_NE(ReadWholeFile("Tavro_Diag.xml").find("</Diag>"), std::string::npos);
}

// Neither the named file nor the default can be opened: both console lines
// name the system's reason, and the log ends the job with 320.
TEST(DiagnosticsLog, NoFileAtAllIs320WithTheReasons) {
  std::filesystem::create_directory("Tavro_Diag.xml");
  testing::internal::CaptureStdout();
  int code = 0;
  try {
    DiagnosticsLog log("no_such_dir/x.xml", 4, test::ThisProcess());
  } catch (int thrown) {
    code = thrown;
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 320);
  EXPECT_NE(console.find("error opening diagnostics output file no_such_dir/x_0.xml: No such "
                         "file or directory\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("(mpi-rank  0) Error opening diagnostics output file Tavro_Diag.xml: "
                         "Is a directory\n"),
            std::string::npos)
      << console;
}

TEST(DiagnosticsLog, OpenEntryIsClosedAtTheEnd) {
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    log << "INFO: never ended";
  }
  const std::string xml = ReadWholeFile("Tavro_Diag_0.xml");
  EXPECT_NE(xml.find("description= \"never ended\"/>\n\t<line level=\"3\" description= \"Tavro "
                     "finished at "),
            std::string::npos);
  EXPECT_EQ(xml.substr(xml.size() - 8), "</Diag>\n");
}

TEST(DiagnosticsLog, EntriesFromThreadsAreWrittenWhole) {
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 200; ++i) {
      log.Entry("INFO: thread entry " + std::to_string(i) + " complete[end-entry]");
    }
  }
  const auto lines = EntryLines(ReadWholeFile("Tavro_Diag_0.xml"));
  ASSERT_EQ(lines.size(), 200u);
  for (const auto &line : lines) {
    EXPECT_EQ(line.rfind("\t<line level=\"3\" description= \"thread entry ", 0), 0u) << line;
    EXPECT_NE(line.find(" complete\"/>"), std::string::npos) << line;
  }
}

TEST(DiagnosticsLog, TrickyEntriesStayWellFormedXml) {
  testing::internal::CaptureStdout();
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    log << "INFO: <tag> & \"quotes\" 'apos' \x01\r control"
        << "[end-entry]";
    log << "WARNING: Gr\xfc"
           "n \xc3"
        << '<' << '&' << "[end-entry]";
    log << "INFO: open "
        << "SKIP: hidden" << 3 << "[end-entry]";
    log << "ERROR: left open";
  }
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(test::FileExists("Tavro_Diag_0.xml"));
  EXPECT_EQ(std::system("xmllint --noout Tavro_Diag_0.xml"), 0);
}

TEST(FatalError, LogsEntryAndThrowsCode) {
  testing::internal::CaptureStdout();
  int thrown = 0;
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    try {
      ThrowFatal(log, 17, Concat("error in control file, ", "key", "; ", 3));
    } catch (int code) {
      thrown = code;
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown, 17);
  EXPECT_EQ(EntryLines(ReadWholeFile("Tavro_Diag_0.xml")),
            std::vector<std::string>{"\t<line level=\"0\" description= \"error in control file, "
                                     "key; 3\"/>"});
}

TEST(ParallelErrorsTest, KeepsTheFirstErrorOfARegion) {
  ParallelErrors errors;
  EXPECT_FALSE(errors.Any());
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 100; ++i) {
    if (i % 10 == 3)
      errors.Record(40 + i, "cell failed");
  }
  EXPECT_TRUE(errors.Any());
  testing::internal::CaptureStdout();
  int thrown = 0;
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    try {
      errors.ThrowIfAny(log);
    } catch (int code) {
      thrown = code;
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(thrown % 10, 3);
  EXPECT_GE(thrown, 43);
}

// SIGPIPE ignored while the object lives, as the program's start-up sets it
// for good: a write to a pipe whose reader has gone fails with EPIPE.
class BrokenPipesIgnored {
public:
  BrokenPipesIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~BrokenPipesIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
  BrokenPipesIgnored(const BrokenPipesIgnored &) = delete;
  BrokenPipesIgnored &operator=(const BrokenPipesIgnored &) = delete;

private:
  struct sigaction previous_ {};
};

// The diagnostics file named by a FIFO goes whole to the program that reads
// it; once that program has gone, the next entry's write is the file's write
// fault (EPIPE), which ends the job with the write error once every output
// is written, and the console still takes the entries.
TEST(DiagnosticsLogOnAFifo, GoesToItsReaderAndAGoneReaderIsAWriteFault) {
  ASSERT_EQ(::mkfifo("pipe_0.xml", 0600), 0);
  const BrokenPipesIgnored ignored;
  int reader = ::open("pipe_0.xml", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testing::internal::CaptureStdout();
  {
    DiagnosticsLog log("pipe.xml", 4, test::ThisProcess());
    log << "WARNING: through the pipe"
        << "[end-entry]";
    EXPECT_EQ(log.FileWriteFault(), 0);
  }
  const std::string xml = test::DrainPipe(reader);
  ::close(reader);
  EXPECT_EQ(xml.rfind("<?xml version='1.0' encoding='UTF-8'?>\n", 0), 0u);
  EXPECT_EQ(EntryLines(xml),
            std::vector<std::string>{"\t<line level=\"2\" description= \"through the pipe\"/>"});
  EXPECT_GE(xml.size(), 8u);
  EXPECT_EQ(xml.substr(xml.size() - 8), "</Diag>\n");

  reader = ::open("pipe_0.xml", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    DiagnosticsLog log("pipe.xml", 4, test::ThisProcess());
    ::close(reader);
    log << "WARNING: after the reader has gone"
        << "[end-entry]";
    EXPECT_EQ(log.FileWriteFault(), EPIPE);
    log << "WARNING: on the console still"
        << "[end-entry]";
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("WARNING: on the console still"), std::string::npos);
}

} // namespace
} // namespace tavro
