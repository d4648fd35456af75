// The readers of the soil-water sections on text fixtures: "[unsatzon_model]"
// value by value with its checks and exit codes, the state file name with the
// rank, "[heat_transfer]", the lines of "[unsatzon_tuning]" and the
// soil-water line of "[permafrost]".
#include "soil/soil_configuration.h"

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "support/diagnostics_entries.h"
#include "support/soil_water_inputs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::Logged;

// Fixture whose context describes a 10-row, 12-column grid on rank 3 with output directory "out/".
// The refused cases test against these bounds, the state file name takes the rank from here, and
// the control-point paths take the directory.
class SoilConfigurationTest : public testing::Test {
protected:
  SoilConfigurationTest() {
    // Indices 1 to 3 are used below; entry 2 is never set and keeps the 0 given here.
    index_ = OneBasedArray<int>(3, 0);
    table_ = OneBasedArray<ZoneRecord>(2);
    index_[1] = 1;
    index_[3] = 2;
    // The zonenwert values 1 and 3 match the test comment about subbasins 1 and 3.
    table_[1].zonenwert = 1;
    table_[2].zonenwert = 3;
    // Row 11 and column 13 in the refused cases are one past these bounds; "10 12" in the accepted
    // cases is the last valid cell.
    context_.rows = 10;
    context_.columns = 12;
    // Read back through the state file name "state.txt_3".
    context_.rank = 3;
    context_.outputDirectory = "out/";
    // The context holds pointers to the fixture's own arrays, so these must live as long as the
    // fixture, which they do as members.
    context_.codes = SubbasinRanks{&index_, &table_, 2, 3};
  }

  // Reads the section after its two head values.
  SoilConfiguration Read(const std::string &section) {
    // The appended "[next]" header lets each test check that the reader stops exactly at the end
    // of the section.
    test::WriteFixture("control.txt", section + "[next]\n");
    EXPECT_TRUE(reader_.Open("control.txt"));
    // Moving past the header and the two head values here makes ReadSoilSection start on the first
    // value it reads itself.
    reader_.FindControlKey("[unsatzon_model]", true);
    reader_.ReadInt("flow control parameter for ");
    reader_.ReadDouble("time interval for ");
    return ReadSoilSection(reader_, context_);
  }

  int Failure(const std::string &section) {
    // Gives the code the run ended with; the accepted cases expect -1 when the read finishes
    // without ending the run.
    return test::ExitCodeOf([&] { Read(section); });
  }

  // Opens the file at the line after the section header.
  std::FILE *At(const std::string &text, const std::string &section) {
    // Functions that take a plain FILE* rather than the reader are called with this handle.
    test::WriteFixture("control.txt", text);
    EXPECT_TRUE(reader_.Open("control.txt"));
    EXPECT_TRUE(reader_.FindControlKey(section, false));
    return reader_.Handle();
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  // The second argument is the name that ends the FATAL entries, as in "; unsatzon_model".
  ControlFileReader reader_{log_, "unsatzon_model"};
  OneBasedArray<int> index_;
  OneBasedArray<ZoneRecord> table_;
  SoilSectionContext context_;
};

TEST_F(SoilConfigurationTest, TheWholeSectionInItsOrder) {
  test::SoilSectionText s;
  s.pond = 1;
  s.drainage = 1;
  s.iniGwLevel = 2.5;
  s.controlPoint = "4 7";
  s.statisticsCode = 2001;
  s.gridNames = {{4, "theta.stack"}, {24, "irrigation.asc"}};
  const SoilConfiguration c = Read(test::SoilSection(s));
  EXPECT_EQ(c.methode, 2);
  EXPECT_EQ(c.pond_use, 1);
  EXPECT_EQ(c.drainage_use, 1);
  EXPECT_EQ(c.clay_use, 0);
  // The clay conductivity keeps this value even though clay_use is 0.
  EXPECT_EQ(c.ksat_clay, 1e-8);
  EXPECT_EQ(c.ini_gw_level, 2.5);
  EXPECT_EQ(c.Statistic(SoilStatistic::QDRAIN).name, "qdrain.stat");
  EXPECT_EQ(c.Statistic(SoilStatistic::SB_2).name, "sb2.stat");
  EXPECT_EQ(c.Statistic(SoilStatistic::INFILT).name, "infilt.stat");
  EXPECT_EQ(c.Statistic(SoilStatistic::INFILT).code, 2001);
  EXPECT_EQ(c.Grid(SoilGridFile::SB_1).name, "soilgrid_1.asc");
  EXPECT_EQ(c.Grid(SoilGridFile::Theta).name, "theta.stack");
  EXPECT_EQ(c.Grid(SoilGridFile::Irrigation).name, "irrigation.asc");
  EXPECT_EQ(c.control_row, 4);
  EXPECT_EQ(c.control_column, 7);
  EXPECT_EQ(c.ControlPointFiles.Qbottom, "out/qbottom.cp");
  EXPECT_EQ(c.ControlPointFiles.Interflow, "out/interflow.cp");
  // Subbasins 1 and 3 with their own values.
  EXPECT_EQ(c.Subbasins.kelsqd[2], 120.0);
  EXPECT_EQ(c.Subbasins.InvKelsqlat[1], 0.05);
  EXPECT_EQ(c.Subbasins.InvKelsqlat[2], 0.0);
  EXPECT_EQ(c.readgrids, 0);
  // The rank follows the name; no directory is put in front.
  EXPECT_EQ(c.StorageFileName, "state.txt_3");
  // With methode 2, the fixed step, no minimum step is read, so it stays 0; the next test shows
  // methode 3 reading it.
  EXPECT_EQ(c.dParameterMinStep, 0.0);
  EXPECT_EQ(reader_.NextWord(), "[next]");
}

TEST_F(SoilConfigurationTest, DynamicStepsReadFourValuesMore) {
  test::SoilSectionText s;
  s.methode = 3;
  // Switching to methode 3 makes the section carry the extra dynamic-step lines, and the reader
  // must consume them all to reach "[next]".
  const SoilConfiguration c = Read(test::SoilSection(s));
  EXPECT_EQ(c.dParameterMinStep, 1.0);
  EXPECT_EQ(c.SubstepsStatistics.name, "substeps.stat");
  EXPECT_EQ(c.SubstepsGrid.name, "substeps.asc");
  EXPECT_EQ(reader_.NextWord(), "[next]");
}

TEST_F(SoilConfigurationTest, RefusedValuesEndTheRunWithTheirCodes) {
  struct Case {
    const char *what;
    std::function<void(test::SoilSectionText &)> change;
    int processes;
    int code;
    std::string entry;
  };
  // Each case changes one field of a valid section. "row before column" gives both a bad row (-1)
  // and a bad column (13) and expects code 8, so the row is checked first.
  const std::vector<Case> cases = {
      {"row", [](auto &s) { s.controlPoint = "11 1"; }, 1, 8,
       "FATAL: in modul unsatzon_model:\nrow index (11) for output-cell must be between 1 and 10 "
       "(Input as row col) or 0 0 "},
      {"column", [](auto &s) { s.controlPoint = "3 13"; }, 1, 9,
       "FATAL: in modul unsatzon_model:\ncolumn index (13) for output-cell must be between 1 and "
       "12 (Input as row col) "},
      {"row before column", [](auto &s) { s.controlPoint = "-1 13"; }, 1, 8, "row index (-1)"},
      {"method", [](auto &s) { s.methode = 4; }, 1, 91,
       "FATAL: in modul unsatzon_model:\ninvalid method (4)\npossible values are:\n 2 for Finite "
       "Differences with fixed timestep\n 3 for Finite Differences with dynamically calculated "
       "timestep\n"},
      {"surface interaction", [](auto &s) { s.surfaceInteraction = 2; }, 3, 9,
       "FATAL: in modul unsatzon_model:\nparameter for surface_interaction (actual value: 2) can "
       "only be 0 or 1 for MPI version when running more than one instance!"},
      {"ini_gw_level", [](auto &s) { s.iniGwLevel = 1; }, 1, 17,
       "FATAL: error in control file, ini_gw_level (must be greater than 1); unsatzon_modelnot "
       "found!"},
      {"pond_use", [](auto &s) { s.pond = 2; }, 1, 17,
       "FATAL: error in control file, pond_use (must be 0 or 1, found 2); unsatzon_model"},
      {"clay_use", [](auto &s) { s.clay = -1; }, 1, 17, "clay_use (must be 0 or 1, found -1)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test::SoilSectionText s;
    c.change(s);
    // surface_interaction 2 is refused only here with three processes; AcceptedEdgeValues accepts
    // it on one.
    context_.processCount = c.processes;
    EXPECT_EQ(Failure(test::SoilSection(s)), c.code);
    // Some entries are given only in part, such as "row index (-1)", so a fragment of the logged
    // text is enough to match.
    EXPECT_TRUE(Logged(c.entry));
  }
}

TEST_F(SoilConfigurationTest, AcceptedEdgeValues) {
  struct Case {
    const char *what;
    std::function<void(test::SoilSectionText &)> change;
  };
  // Row 0 with column 5 passes even though only "0 0" is named as the way to give no control
  // point.
  const std::vector<Case> cases = {
      {"surface interaction 2 on one process", [](auto &s) { s.surfaceInteraction = 2; }},
      {"no control point", [](auto &s) { s.controlPoint = "0 0"; }},
      {"row 0 with a column", [](auto &s) { s.controlPoint = "0 5"; }},
      {"last cell", [](auto &s) { s.controlPoint = "10 12"; }},
      // Only a computed state divides by ini_gw_level.
      {"ini_gw_level 1 with a distance read",
       [](auto &s) {
         s.iniGwLevel = 1;
         s.readgrids = 2;
       }},
      {"ini_gw_level 0 with the state read",
       [](auto &s) {
         s.iniGwLevel = 0;
         s.readgrids = 1;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    test::SoilSectionText s;
    c.change(s);
    context_.processCount = 1;
    // A result of -1 means the whole section was read without the run ending.
    EXPECT_EQ(Failure(test::SoilSection(s)), -1);
  }
}

TEST_F(SoilConfigurationTest, AValueThatCannotBeReadNamesItsDescription) {
  std::string section = test::SoilSection({});
  // Turns "0 pond_use" into "x pond_use", so the pond value can no longer be read as a number. If
  // the text were missing, find would return npos and replace would throw out_of_range.
  section.replace(section.find("0 pond_use"), 1, "x");
  EXPECT_EQ(Failure(section), 17);
  EXPECT_TRUE(Logged("Next line in Tavro control file: "));
  EXPECT_TRUE(
      Logged("FATAL: error in control file,  pond parameter of ; unsatzon_modelnot found!"));
}

TEST_F(SoilConfigurationTest, HeatTransferValues) {
  const HeatTransferConfiguration on =
      (At(test::HeatSection(1), "[heat_transfer]"), ReadHeatTransferSection(reader_, "out/"));
  EXPECT_EQ(on.HeatTransferActive, 1);
  EXPECT_EQ(on.HeatTransferMethod, 1);
  EXPECT_EQ(on.dTModLowBoundBase, 12.0);
  EXPECT_EQ(on.dTModLapseRate, -0.007);
  EXPECT_EQ(on.dTModFactor, 1.22);
  EXPECT_EQ(on.dTModNFactorThawing, 1.0);
  // Only the control-point file gets the "out/" prefix; the stat, stack and grid names stay bare.
  EXPECT_EQ(on.TemperatureFile, "out/temperature.cp");
  EXPECT_EQ(on.TemperStatistics.name, "temper.stat");
  EXPECT_EQ(on.TemperatureStack.name, "temper.stack");
  EXPECT_EQ(on.ThawDepthGrid.name, "thawdepth.asc");

  // A first value of 0 leaves the defaults and reads nothing more.
  const HeatTransferConfiguration off =
      (At("[heat_transfer]\n0\n7 not a method\n", "[heat_transfer]"),
       ReadHeatTransferSection(reader_, "out/"));
  EXPECT_EQ(off.HeatTransferActive, 0);
  EXPECT_EQ(off.HeatTransferMethod, 0);
  // 12.0 is also the value HeatSection(1) gives, so this check alone would not catch a read. The
  // check on NextWord below is the one that shows nothing more was read.
  EXPECT_EQ(off.dTModLowBoundBase, 12.0);
  // The reader stops right after the 0, so the line "7 not a method" is still unread.
  EXPECT_EQ(reader_.NextWord(), "7");
}

TEST_F(SoilConfigurationTest, TuningLines) {
  struct Case {
    std::string lines;
    double maxError;
    double maxIterations;
  };
  // Keys that are not set keep 1e-5 and 100. A key counts anywhere on the line, even inside
  // "max_error_old" or after leading blanks and tabs. Lines with no key, such as "other = 1", are
  // skipped, and text after the number, such as "; comment", is ignored.
  const std::vector<Case> cases = {
      {"max_error = 1e-4\n\n", 1e-4, 100},
      {"   max_iterations=50\n\n", 1e-5, 50},
      {"\tmax_error_old = 3\n\n", 3, 100},
      {"other = 1\nmax_error=2e-3 ; comment\n", 2e-3, 100},
      // A following section header does not end the reading.
      {"max_error = 1e-4\n[next]\nmax_iterations = 7\n", 1e-4, 7},
      // An empty line does.
      {"max_error = 1e-4\n   \nmax_iterations = 7\n", 1e-4, 100},
      // A last line without a line break is not evaluated.
      {"max_error = 1e-4\nmax_iterations = 7", 1e-4, 100},
      // The first key found on a line wins.
      {"max_iterations and max_error = 8\n", 8, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines);
    // The tuning reader reads from the FILE* and logs directly, without the ControlFileReader.
    const TuningConfiguration t =
        ReadTuningLines(At("[unsatzon_tuning]\n" + c.lines, "[unsatzon_tuning]"), log_);
    EXPECT_EQ(t.max_error, c.maxError);
    EXPECT_EQ(t.max_iterations, c.maxIterations);
  }
}

TEST_F(SoilConfigurationTest, ATuningValueThatIsNoNumberIsRefused) {
  // Each literal becomes a std::string copy; both lines are refused with code 17.
  for (const std::string line : {"max_error = abc\n", "max_iterations 40\n"}) {
    std::FILE *file = At("[unsatzon_tuning]\n" + line, "[unsatzon_tuning]");
    EXPECT_EQ(test::ExitCodeOf([&] { ReadTuningLines(file, log_); }), 17);
  }
  // The entry repeats the whole offending line after the colon.
  EXPECT_TRUE(Logged("FATAL: error in control file, max_error in [unsatzon_tuning] needs a number "
                     "after \"=\": max_error = abc"));
  EXPECT_TRUE(Logged("max_iterations in [unsatzon_tuning] needs a number"));
}

// A limit that is not above 0 makes a step count endless or divides by zero:
// refused while the section is read, naming the key.
TEST_F(SoilConfigurationTest, StepLengthsAndIterationLimitsNotAbove0AreRefused) {
  enum class Section { Heat, Soil, Tuning };
  struct Case {
    Section section;
    std::string key;
    std::string line;  // the line of the valid section that takes the bad value
    std::string label; // what follows the value on that line
    std::string where;
  };
  // Each line is a valid line from its section; only its leading value is replaced below, keeping
  // the label so the line still parses.
  const std::vector<Case> cases = {
      {Section::Heat, "dTModShortestStep", "\n60 heat value", " heat value", "[heat_transfer]"},
      {Section::Heat, "dTModLongestStep", "\n1800 heat value", " heat value", "[heat_transfer]"},
      {Section::Soil, "dParameterMinStep", "\n1 minimum step", " minimum step", "unsatzon_model"},
      {Section::Tuning, "max_iterations", "\nmax_iterations = 50", "", "[unsatzon_tuning]"},
  };
  for (const Case &c : cases) {
    // 0 and the negative values, whole and fractional, each have to be refused on their own.
    for (const std::string bad : {"0", "-1", "-0.5"}) {
      SCOPED_TRACE(c.key + " " + bad);
      test::SoilSectionText soil;
      // Methode 3 is needed so that the soil section holds the minimum-step line at all.
      soil.methode = 3;
      std::string text = c.section == Section::Heat ? test::HeatSection(1)
                         : c.section == Section::Soil
                             ? test::SoilSection(soil)
                             : "[unsatzon_tuning]\nmax_iterations = 50\n\n";
      const std::size_t at = text.find(c.line);
      // Stops the case if the fixture text lacks the line, so that replace is never called with
      // npos.
      ASSERT_NE(at, std::string::npos);
      const std::string valueStart = c.section == Section::Tuning ? "\nmax_iterations = " : "\n";
      // For example, "\n60 heat value" becomes "\n-1 heat value". For tuning the key is put back,
      // giving "\nmax_iterations = -1".
      text.replace(at, c.line.size(), valueStart + bad + c.label);
      const int code = test::ExitCodeOf([&] {
        switch (c.section) {
        case Section::Heat:
          At(text, "[heat_transfer]");
          ReadHeatTransferSection(reader_, "out/");
          break;
        case Section::Soil:
          Read(text);
          break;
        case Section::Tuning:
          ReadTuningLines(At(text, "[unsatzon_tuning]"), log_);
          break;
        }
      });
      EXPECT_EQ(code, 17);
      EXPECT_TRUE(Logged(Concat("FATAL: error in control file, ", c.key,
                                " (must be above 0, found ", bad, "); ", c.where)));
    }
  }
}

// A positive limit whose count of steps in the model step does not fit is
// refused with the key, instead of a count that never ends or wraps.
TEST_F(SoilConfigurationTest, StepLimitsWhoseCountsDoNotFitAreRefused) {
  struct Case {
    std::string key;
    double value;
    const char *steps;
    const char *where;
  };
  // Against the 86400 s step: 86400 / 1e-6 = 8.64e10 and 86400 / 1e-5 = 8.64e9 exceed 1073741823.
  // 86400 / (86400 / 1073741824) is 1073741824, one over the limit. denorm_min makes the division
  // overflow.
  const std::vector<Case> cases = {
      {"dTModShortestStep", 1e-300, "heat steps", "[heat_transfer]"},
      {"dTModLongestStep", 1e-6, "heat steps", "[heat_transfer]"},
      {"dTModLongestStep", 1e-300, "heat steps", "[heat_transfer]"},
      {"dTModLongestStep", 86400.0 / 1073741824.0, "heat steps", "[heat_transfer]"},
      {"dParameterMinStep", 1e-300, "internal steps", "unsatzon_model"},
      {"dParameterMinStep", 1e-5, "internal steps", "unsatzon_model"},
      {"dParameterMinStep", std::numeric_limits<double>::denorm_min(), "internal steps",
       "unsatzon_model"},
  };
  // A passing configuration: 86400 / 900 = 96 internal steps, with heat switched on so that its
  // limits are checked.
  const auto valid = [] {
    SoilConfiguration c;
    c.methode = 3;
    c.dParameterMinStep = 900.0;
    c.Heat.HeatTransferActive = 1;
    return c;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Concat(c.key, " ", c.value));
    SoilConfiguration config = valid();
    // Only the key under test gets a bad value, so the entry can only name that key.
    if (c.key == "dTModShortestStep")
      config.Heat.dTModShortestStep = c.value;
    else if (c.key == "dTModLongestStep")
      config.Heat.dTModLongestStep = c.value;
    else
      config.dParameterMinStep = c.value;
    // 86400.0 is the model step in seconds, the one named in the logged entry.
    EXPECT_EQ(test::ExitCodeOf([&] { CheckStepCounts(log_, config, 86400.0, "unsatzon_model"); }),
              17);
    EXPECT_TRUE(
        Logged(Concat("FATAL: error in control file, ", c.key, " (must leave at most 1073741823 ",
                      c.steps, " in a step of 86400 s, found ", c.value, "); ", c.where)));
  }
  // Short limits whose counts fit pass, as do the ones of a switched-off part.
  SoilConfiguration fits = valid();
  // 86400 / 1e-4 = 8.64e8 steps, below the limit.
  fits.Heat.dTModShortestStep = 1e-4;
  // Gives about 1073741823 heat steps, the highest count the entry allows.
  fits.Heat.dTModLongestStep = 86400.0 / 1073741823.0;
  fits.dParameterMinStep = 1e-4;
  EXPECT_EQ(test::ExitCodeOf([&] { CheckStepCounts(log_, fits, 86400.0, "unsatzon_model"); }), -1);
  SoilConfiguration off = valid();
  // With methode 2 the minimum step is not checked, and with heat off neither heat limit is, so
  // 1e-300 passes in both places.
  off.methode = 2;
  off.dParameterMinStep = 1e-300;
  off.Heat.HeatTransferActive = 0;
  off.Heat.dTModLongestStep = 1e-300;
  EXPECT_EQ(test::ExitCodeOf([&] { CheckStepCounts(log_, off, 86400.0, "unsatzon_model"); }), -1);
}

TEST_F(SoilConfigurationTest, PermafrostLinePassesOverTheSnowModelsLines) {
  // The four lines before the k_sat line belong to the snow model and must be passed over; only
  // the fifth line's value is returned.
  At("[permafrost]\n1 switch\n0.5 a\n0.2 b\nthaw.asc 3\n2e-9 reduced k_sat (in m/s)\n",
     "[permafrost]");
  EXPECT_EQ(ReadPermafrostReducedKsat(reader_), 2e-9);
}

} // namespace
} // namespace tavro
