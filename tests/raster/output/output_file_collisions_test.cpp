// The verdict on a run's file names: two outputs on one file and an output
// over a protected file are refused, an output over an input warns unless it
// is a state grid written back, and the registry lists every file the grid
// output will write by its writecode (a date-stamped or period file standing
// for all its dates), so that two grids whose files meet are found. Files are
// told apart by what they are, not by their spelling; outputs into a sink
// (/dev/null) do not meet.
#include "raster/output/file_identity.h"
#include "raster/output/output_file_collisions.h"
#include "raster/output/registry_file_uses.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "support/output_grid_entry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr FileUse kOut = FileUse::Output;
constexpr FileUse kState = FileUse::StateOutput;
constexpr FileUse kIn = FileUse::Input;
constexpr FileUse kProtected = FileUse::Protected;
constexpr FileUse kRunInput = FileUse::RunInput;

// One table row: a label printed on failure, the entries in the order JudgeFileUses sees them, the
// single pair expected to be refused (empty for none), and every pair expected to warn. Each pair
// holds indices into uses, earlier entry first, as FileCollision{0, 2} in the second case shows.
struct VerdictCase {
  const char *what;
  std::vector<FileUseEntry> uses;
  std::optional<FileCollision> refused;
  std::vector<FileCollision> warnings;
};

// The table fixes the verdict rules. Two different entries on one file are refused, even with an
// unrelated entry between them. An identical entry given twice is no collision. An output over a
// protected file or a run input is refused, but an input over them is not. An output over a plain
// input only warns, unless it is a state output with the same tag as the input. Entries tagged
// kStateSections share a file with each other but not with a grid. Sink entries do not meet each
// other but still meet a run input.
TEST(FileUseVerdict, RefusesSharedOutputsAndWarnsOfOverwrittenInputs) {
  const std::vector<VerdictCase> cases{
      {"distinct files", {{"/r/a", "grid a", kOut, ""}, {"/r/b", "grid b", kOut, ""}}, {}, {}},
      {"two outputs on one file",
       {{"/r/a", "grid a", kOut, ""}, {"/r/x", "grid x", kOut, ""}, {"/r/a", "table t", kOut, ""}},
       FileCollision{0, 2},
       {}},
      {"one output noted twice is one output",
       {{"/r/a", "grid a", kOut, ""}, {"/r/a", "grid a", kOut, ""}},
       {},
       {}},
      {"a state output and another output",
       {{"/r/a", "grid a", kState, ""}, {"/r/a", "grid b", kOut, ""}},
       FileCollision{0, 1},
       {}},
      {"an output over the control file",
       {{"/r/run.ctl", "control file", kProtected, ""}, {"/r/run.ctl", "grid a", kOut, ""}},
       FileCollision{0, 1},
       {}},
      {"a state output over the diagnostics file",
       {{"/r/d_0.xml", "grid a", kState, ""}, {"/r/d_0.xml", "diagnostics file", kProtected, ""}},
       FileCollision{0, 1},
       {}},
      {"an input named as a protected file is no output",
       {{"/r/p", "report log", kProtected, ""}, {"/r/p", "input grid z", kIn, ""}},
       {},
       {}},
      {"an output over an input warns",
       {{"/r/zone.asc", "input grid zone", kIn, ""}, {"/r/zone.asc", "grid a", kOut, ""}},
       {},
       {FileCollision{0, 1}}},
      {"a state grid written back over its own input does not",
       {{"/r/days.asc", "input grid days", kIn, "days"},
        {"/r/days.asc", "output of grid days", kState, "days"}},
       {},
       {}},
      {"a state grid written over another grid's input does",
       {{"/r/zone.asc", "output of grid h", kState, "h"},
        {"/r/zone.asc", "input grid zones", kIn, "zones"}},
       {},
       {FileCollision{0, 1}}},
      {"an output over a file read while the run steps",
       {{"/r/temperature.dat", "station file of temperature", kRunInput, ""},
        {"/r/temperature.dat", "output of grid a", kOut, "a"}},
       FileCollision{0, 1},
       {}},
      {"two files read while the run steps are no output",
       {{"/r/t.dat", "station file of temperature", kRunInput, ""},
        {"/r/t.dat", "station file of humidity", kRunInput, ""}},
       {},
       {}},
      {"the state sections of several modules in one file",
       {{"/r/s_0", "state file", kState, kStateSections},
        {"/r/s_0", "state file", kState, kStateSections}},
       {},
       {}},
      {"a grid over the state file",
       {{"/r/s_0", "state file", kState, kStateSections},
        {"/r/s_0", "output of grid a", kOut, "a"}},
       FileCollision{0, 1},
       {}},
      {"the state file written back over the state read",
       {{"/r/s_0", "state file read", kIn, kStateSections},
        {"/r/s_0", "state file", kState, kStateSections}},
       {},
       {}},
      {"one file under two spellings",
       {{"/r/a", "grid a", kOut, "", "inode 1:7"}, {"/r/link", "grid b", kOut, "", "inode 1:7"}},
       FileCollision{0, 1},
       {}},
      {"one spelling of two files cannot happen: the identity decides",
       {{"/r/a", "grid a", kOut, "", "inode 1:7"}, {"/r/a", "grid b", kOut, "", "inode 1:8"}},
       {},
       {}},
      {"two outputs into a sink such as /dev/null",
       {{"/dev/null", "series a", kOut, "", "inode 0:6", true},
        {"/dev/null", "series b", kOut, "", "inode 0:6", true}},
       {},
       {}},
      {"a sink does not make an output over a file read while the run steps",
       {{"/dev/null", "station file of temperature", kRunInput, "", "inode 0:6", true},
        {"/dev/null", "series a", kOut, "", "inode 0:6", true}},
       FileCollision{0, 1},
       {}},
      {"the first refused pair by its later entry",
       {{"/r/b", "grid b1", kOut, ""},
        {"/r/a", "grid a1", kOut, ""},
        {"/r/a", "grid a2", kOut, ""},
        {"/r/b", "grid b2", kOut, ""}},
       FileCollision{1, 2},
       {}},
  };
  // Refused holds one pair at most. In the last case both /r/b and /r/a are shared, yet {1, 2} is
  // expected and not {0, 3}, because its later entry, index 2, comes before index 3.
  for (const VerdictCase &c : cases) {
    // Warnings is compared as a whole vector, so an extra or missing warning fails the case as
    // surely as a wrong refusal.
    const FileUseVerdict verdict = JudgeFileUses(c.uses);
    EXPECT_EQ(verdict.Refused, c.refused) << c.what;
    EXPECT_EQ(verdict.Warnings, c.warnings) << c.what;
  }
}

// The silting-up storage that surface routing makes for a tracer carries the
// file of the routing's own concentration grid on purpose; no other pair does.
TEST(FileUseVerdict, GridsSharingAFileOnPurposeAreOneOutput) {
  // The pair names the silting grid first and the routing grid second; the first case lists them
  // the other way round and is still no collision.
  const std::vector<SharedGridFile> shared{{"silting_1", "routing_1"}};
  // The shared pair only lets its two grids meet each other; a third grid or the control file on
  // that file is still refused. State written over the partner's input gives no warning either.
  const std::vector<VerdictCase> cases{
      {"the pair, in either order",
       {{"/r/c.asc", "output of grid routing_1", kState, "routing_1"},
        {"/r/c.asc", "output of grid silting_1", kState, "silting_1"}},
       {},
       {}},
      {"the pair's state written back over the partner's input",
       {{"/r/c.asc", "input grid routing_1", kIn, "routing_1"},
        {"/r/c.asc", "output of grid silting_1", kState, "silting_1"}},
       {},
       {}},
      {"one of the pair and a third grid",
       {{"/r/c.asc", "output of grid silting_1", kState, "silting_1"},
        {"/r/c.asc", "output of grid other", kState, "other"}},
       FileCollision{0, 1},
       {}},
      {"the pair over the control file",
       {{"/r/c.asc", "control file", kProtected, ""},
        {"/r/c.asc", "output of grid silting_1", kState, "silting_1"}},
       FileCollision{0, 1},
       {}},
  };
  for (const VerdictCase &c : cases) {
    const FileUseVerdict verdict = JudgeFileUses(c.uses, shared);
    EXPECT_EQ(verdict.Refused, c.refused) << c.what;
    EXPECT_EQ(verdict.Warnings, c.warnings) << c.what;
  }
  // The same entries without the shared list are refused, so the exemption comes only from the
  // second argument.
  EXPECT_TRUE(JudgeFileUses(cases[0].uses).Refused.has_value()) << "unknown as a pair";
}

// When both entries spell the path alike, the path is said once, after both descriptions. When the
// spellings differ, each description is followed by its own path in parentheses.
TEST(FileUseVerdict, MessagesNameBothUsesTheFileAndTheFix) {
  const FileUseEntry a{"/r/q.stat", "statistics table \"QD\"", kOut, ""};
  const FileUseEntry b{"/r/q.stat", "statistics table \"QI\"", kOut, ""};
  EXPECT_EQ(RefusalText(a, b), "the statistics table \"QD\" and the statistics table \"QI\" write "
                               "one file, /r/q.stat: give one of them another name");
  const FileUseEntry control{"/r/run.ctl", "control file", kProtected, ""};
  const FileUseEntry grid{"/r/run.ctl", "output of grid terrain", kOut, ""};
  // With a protected file, the output is always named first and the protected file last, whatever
  // the argument order. Compare this call, which passes the control file first, with the
  // station-file call below, which passes the output first.
  EXPECT_EQ(RefusalText(control, grid), "the output of grid terrain would overwrite the control "
                                        "file /r/run.ctl: give the output another name");
  const FileUseEntry input{"/r/zone.asc", "input grid zones", kIn, ""};
  const FileUseEntry terrain{"/r/zone.asc", "output of grid terrain", kOut, ""};
  // The path after "overwrites" is the output's path; the input is named after it by its
  // description.
  EXPECT_EQ(WarningText(input, terrain),
            "the output of grid terrain overwrites /r/zone.asc, which the run reads as input grid "
            "zones; a later run reads the output there, not the input");
  // One file under two names: both names are said.
  const FileUseEntry link{"/r/l/q.stat", "statistics table \"QI\"", kOut, ""};
  // a and link name one file only by the premise of this test: the two paths differ, and
  // RefusalText is not asked to check identity.
  EXPECT_EQ(RefusalText(a, link), "the statistics table \"QD\" (/r/q.stat) and the statistics "
                                  "table \"QI\" (/r/l/q.stat) write one file: give one of them "
                                  "another name");
  const FileUseEntry linkedGrid{"/r/link.ctl", "output of grid terrain", kOut, ""};
  // Only the output's differing spelling goes in parentheses; the protected file keeps its own
  // path in plain text.
  EXPECT_EQ(RefusalText(control, linkedGrid),
            "the output of grid terrain (/r/link.ctl) would overwrite the control file /r/run.ctl: "
            "give the output another name");
  const FileUseEntry station{"/r/t.dat", "station file of temperature", kRunInput, ""};
  const FileUseEntry overStation{"/r/t.dat", "output of grid terrain", kOut, ""};
  // A file read while the run steps is worded like the control file: "would overwrite" plus its
  // description, and the output is to be renamed.
  EXPECT_EQ(RefusalText(overStation, station),
            "the output of grid terrain would overwrite the station file of temperature /r/t.dat: "
            "give the output another name");
  const FileUseEntry linkedInput{"/r/in/zone.asc", "input grid zones", kIn, ""};
  // Arguments come in the order opposite to the first WarningText call, yet the output's path
  // still follows "overwrites". The input's other spelling is added in parentheses.
  EXPECT_EQ(WarningText(terrain, linkedInput),
            "the output of grid terrain overwrites /r/zone.asc, which the run reads as input grid "
            "zones (/r/in/zone.asc); a later run reads the output there, not the input");
}

// Names of one file, and of different files, in a folder of the test's own:
// the identity tells them apart whether the file exists yet or not.
TEST(FileIdentity, NamesOfOneFileMeetAndOthersDoNot) {
  namespace fs = std::filesystem;
  // The folder name carries the process rank, so processes running this test at once do not share
  // one folder or remove each other's files.
  const fs::path root =
      fs::path(testing::TempDir()) / ("file_identity_" + std::to_string(test::ThisProcess().Rank));
  // Clearing first removes what an earlier interrupted run left behind; create_symlink and
  // create_hard_link throw if the name already exists.
  fs::remove_all(root);
  fs::create_directories(root / "data");
  std::ofstream(root / "data" / "grid.asc") << "x";
  std::ofstream(root / "data" / "other.asc") << "y";
  // linked reaches the data folder, so linked/grid.asc names data/grid.asc through a folder link.
  fs::create_symlink(root / "data", root / "linked");
  // The relative target resolves against the link's own folder, data.
  fs::create_symlink("grid.asc", root / "data" / "soft.asc");
  fs::create_hard_link(root / "data" / "grid.asc", root / "data" / "hard.asc");
  // here points at its own folder, so data/here/x is data/x.
  fs::create_symlink(".", root / "data" / "here");
  // later.asc is never created; this link stays dangling, and the case below expects it to match
  // the name it points to.
  fs::create_symlink("later.asc", root / "data" / "dangling.asc");
  const std::string d = (root / "data").string();
  struct Case {
    const char *what;
    std::string first;
    std::string second;
    bool same;
  };
  // The cases with names still to be written require FileIdentity to agree through linked folders
  // and dangling links without the file existing. Two missing names in one folder must still
  // differ.
  const std::vector<Case> cases{
      {"a ./ variant", d + "/grid.asc", d + "/.//grid.asc", true},
      {"a symbolic link", d + "/grid.asc", d + "/soft.asc", true},
      {"a hard link", d + "/grid.asc", d + "/hard.asc", true},
      {"through a linked folder", d + "/grid.asc", (root / "linked" / "grid.asc").string(), true},
      {"through a folder linked to .", d + "/grid.asc", d + "/here/grid.asc", true},
      {"a file still to be written, through a linked folder", d + "/new.asc",
       (root / "linked" / "new.asc").string(), true},
      {"a file still to be written, through a link to .", d + "/new.asc", d + "/here/new.asc",
       true},
      {"a dangling link and the file it makes", d + "/dangling.asc", d + "/later.asc", true},
      {"two files", d + "/grid.asc", d + "/other.asc", false},
      {"a file and one still to be written", d + "/grid.asc", d + "/new.asc", false},
      {"two files still to be written", d + "/new.asc", d + "/newer.asc", false},
      {"one name in two folders", d + "/grid.asc", (root / "grid.asc").string(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(FileIdentity(c.first) == FileIdentity(c.second), c.same) << c.what;
  // A failed EXPECT does not stop the loop, so this removal still runs; anything left after an
  // abort is cleared by the removal at the start of the next run.
  fs::remove_all(root);
}

// Character devices, pipes and sockets take what is written to them; files,
// folders and names of nothing are no sinks, and a link is what it reaches.
TEST(FileIdentity, SinksAreDevicesPipesAndSockets) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::path(testing::TempDir()) / ("file_sinks_" + std::to_string(test::ThisProcess().Rank));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "grid.asc") << "x";
  // mkfifo returns 0 on success. ASSERT ends the test here if no pipe can be made, since a case
  // below depends on it; the removal at the start of the next run clears the folder then.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  // A link counts as a sink only through what it reaches: to_null does, to_grid does not.
  fs::create_symlink("/dev/null", root / "to_null");
  fs::create_symlink("grid.asc", root / "to_grid");
  struct Case {
    std::string path;
    bool sink;
  };
  // The folder itself and a name that does not exist yet are both expected to be no sink.
  const std::vector<Case> cases{
      {"/dev/null", true},
      {(root / "pipe").string(), true},
      {(root / "to_null").string(), true},
      {(root / "grid.asc").string(), false},
      {(root / "to_grid").string(), false},
      {(root / "not_yet.asc").string(), false},
      {root.string(), false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsStreamSink(c.path), c.sink) << c.path;
  fs::remove_all(root);
}

TEST(FileUseVerdict, PathsAreComparedNormalised) {
  // ".", ".." and doubled slashes drop out, so both spellings end as out/zone.asc.
  EXPECT_EQ(NormalisedPath("./out//a/../zone.asc"), NormalisedPath("out/zone.asc"));
  EXPECT_EQ(NormalisedPath("/r/./x"), "/r/x");
  // A relative path stays relative to its own start; out/zone.asc and zone.asc remain different.
  EXPECT_NE(NormalisedPath("out/zone.asc"), NormalisedPath("zone.asc"));
}

// The fixture registers grids through test::AddOutputGrid and reads back the list
// AddRegistryFileUses builds from the registry, with fixed output and input directories.
class RegistryFileUsesTest : public testing::Test {
protected:
  // A grid (or, with a stack, a stack entry) registered as the set-up does:
  // its output name set first.
  void Add(int index, const std::string &identifier, const std::string &fileName, int writecode,
           const std::string &outname = "", Stack *stack = nullptr) {
    // Every added grid shares grid_, log_ and the 2 by 2 size; only the name, file, writecode,
    // output name and stack differ.
    test::AddOutputGrid(registry_, index, identifier, fileName, writecode, outname, grid_, stack,
                        kRows, kCols, log_);
  }
  std::vector<FileUseEntry> Uses(const std::string &output = "out/",
                                 const std::string &input = "in/") const {
    std::vector<FileUseEntry> uses;
    // AddRegistryFileUses appends to the vector it is given; starting from an empty one gives just
    // the registry's entries.
    AddRegistryFileUses(registry_, output, input, uses);
    return uses;
  }
  // The paths keep the listing order, so expectations built from Paths check the order as well as
  // the set.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const FileUseEntry &use : Uses())
      paths.push_back(use.Path);
    return paths;
  }
  // Listed paths come normalised, as the input test's comparison shows, so expected names go
  // through NormalisedPath too.
  static std::string Out(const std::string &name) { return NormalisedPath("out/" + name); }

  static constexpr long kRows = 2;
  static constexpr long kCols = 2;
  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry_;
  Grid grid_{1, kRows, kCols, kRows, log_};
};

TEST_F(RegistryFileUsesTest, ListsEveryFileOfEachWritecode) {
  // The expected list follows the order of Add and, within one grid, a fixed order. Writecode 0
  // lists nothing. A given output name replaces the file name, so grid 2 lists d.asc and a dated
  // file with stem d, never dated.asc. A dated or period file appears once, under one placeholder
  // name that stands for all its dates.
  Add(1, "plain", "plain.asc", 1);
  Add(2, "dated", "dated.asc", 2, "d.asc");
  Add(3, "state", "state.asc", 3);
  Add(4, "filled", "filled.asc", 8);
  Add(5, "aggregates", "agg.asc", 3351); // run mean, both extremes, vegetation sum
  Add(6, "monthly", "month.asc", 30);
  Add(7, "unwritten", "none.asc", 0);
  const std::vector<std::string> expected{Out("plain.asc"),
                                          Out("d_99999999.000"),
                                          Out("d.asc"),
                                          Out("state.asc"),
                                          Out("filled.asc.filled"),
                                          Out("filled.asc"),
                                          Out("agg.asc"),
                                          Out("agg.mit"),
                                          Out("agg.min"),
                                          Out("agg.max"),
                                          Out("agg_0099_vegper.sum"),
                                          Out("month_9999.sum")};
  EXPECT_EQ(Paths(), expected);
  const std::vector<FileUseEntry> uses = Uses();
  // uses[3] is state.asc, and uses[7] is agg.mit, the file after agg.asc in the expected list.
  EXPECT_EQ(uses[3].Use, FileUse::StateOutput);
  EXPECT_EQ(uses[3].Description, "output of grid state");
  EXPECT_EQ(uses[7].Description, "period mean of grid aggregates");
  // Each is written as a grid file, which no FIFO can take.
  EXPECT_TRUE(
      std::all_of(uses.begin(), uses.end(), [](const FileUseEntry &use) { return use.GridFile; }));
}

TEST_F(RegistryFileUsesTest, StacksWriteTheirPlainNameAndFourLettersDated) {
  Stack stack(1, kRows, kCols, 2, kRows, log_);
  // With writecode 2 the dated file takes the four letters thet from theta and comes before the
  // plain file; writecode 3 lists only the plain name and writecode 0 lists nothing.
  Add(1, "theta", "theta.stack", 2, "", &stack);
  Add(2, "kept", "kept.stack", 3, "", &stack);
  Add(3, "quiet", "quiet.stack", 0, "", &stack);
  const std::vector<std::string> expected{Out("thet_99999999.000"), Out("theta.stack"),
                                          Out("kept.stack")};
  EXPECT_EQ(Paths(), expected);
  EXPECT_EQ(Uses()[0].Description, "dated output of stack theta");
  // Entry 2 is kept.stack; a stack's plain file is marked as a grid file too.
  EXPECT_TRUE(Uses()[2].GridFile);
}

TEST_F(RegistryFileUsesTest, InputsAreTheGridsReadFromTheirFiles) {
  Add(1, "zones", "zone.asc", 0);
  Add(2, "created", "created.asc", 0);
  // Only a grid whose ReadFromFile is set is listed as an input, under the input directory given,
  // here state/. Both grids have writecode 0, so exactly one entry remains.
  registry_[1].ReadFromFile = true;
  const std::vector<FileUseEntry> uses = Uses("out/", "state/");
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0].Path, NormalisedPath("state/zone.asc"));
  EXPECT_EQ(uses[0].Use, FileUse::Input);
  EXPECT_EQ(uses[0].Description, "input grid zones");
  // Input entries are not marked as grid files, unlike every output above.
  EXPECT_FALSE(uses[0].GridFile);
}

struct MeetingCase {
  const char *what;
  std::string firstFile;
  int firstWritecode;
  std::string secondFile;
  int secondWritecode;
  bool refused;
};

// Two grids whose outputs meet in a file, or not: the names the output will
// use, not the names the control file gives, decide.
TEST_F(RegistryFileUsesTest, GridsWhoseFilesMeetAreFound) {
  Stack stack(1, kRows, kCols, 2, kRows, log_);
  // The path "./x/../a.asc" normalises to a.asc. rain.asc and rain.grd meet with equal writecodes
  // 10 but not with 10 and 50, so the period file's name depends on the writecode as well as the
  // stem. Writecode 200 on t.asc lists t.max, which meets a grid written to t.max.
  const std::vector<MeetingCase> cases{
      {"one outname", "a.asc", 3, "a.asc", 1, true},
      {"one name through the output directory", "a.asc", 3, "./x/../a.asc", 3, true},
      {"run sums of one stem", "rain.asc", 10, "rain.grd", 10, true},
      {"a run sum and a run mean", "rain.asc", 10, "rain.grd", 50, false},
      {"dated files of one stem", "flow.asc", 2, "flow.grd", 5, true},
      {"a maximum and a grid named like it", "t.asc", 200, "t.max", 1, true},
      {"different names", "a.asc", 3, "b.asc", 3, false},
  };
  for (const MeetingCase &c : cases) {
    // Both slots are released before each case, so the registry holds only the two grids of the
    // case being judged.
    registry_.ReleaseGrid(1);
    registry_.ReleaseGrid(2);
    Add(1, "first", c.firstFile, c.firstWritecode);
    Add(2, "second", c.secondFile, c.secondWritecode);
    EXPECT_EQ(JudgeFileUses(Uses()).Refused.has_value(), c.refused) << c.what;
  }
  registry_.ReleaseGrid(1);
  registry_.ReleaseGrid(2);
  // The stack's dated file takes the stem thet from theta, which is the stem of the grid's
  // thet.asc, so their dated files meet.
  Add(1, "theta", "theta.stack", 2, "", &stack);
  Add(2, "thetgrid", "thet.asc", 2);
  EXPECT_TRUE(JudgeFileUses(Uses()).Refused.has_value()) << "a stack's and a grid's dated files";
}

} // namespace
} // namespace tavro
