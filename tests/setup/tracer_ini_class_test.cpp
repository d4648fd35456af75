// The tracer description read from "[substance_transport]": the count (a
// decimal number, at most nine, checked before any line is read), one line
// per tracer in order, the entries logged per tracer, and the failures that
// stop the run with their exit code in the error out-parameter.
#include "setup/tracer_ini_class.h"

#include "kernel/diagnostics_log.h"
#include "module/module_settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr const char *kControl = "tracers.ctl_0.$$$";

// Every key of a non-radioactive tracer on one line. A tracer's table name is the first three
// characters in lower case, padded with '_': "N" becomes "n__".
std::string Line(const std::string &name) {
  return name +
         " non_radioactive evaporating min_conc = 0 max_conc = 1 kg/kg soilini = 0 gwini = 0 "
         "statcode = 0 gridcode = 0 path = ./ statext = sta gridext = asc\n";
}

std::string Lines(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += Line(name);
  return text;
}

// linesLogged counts the "reading parameters for tracer <i> ..." lines expected on stdout.
struct SectionCase {
  std::string what;
  std::string section; // the text after "[substance_transport]\n"
  int code = 0;
  std::vector<std::string> names = {}; // of the table read (code 0)
  std::string entry = "";              // logged FATAL text (code above 0)
  int linesLogged = 0;                 // "reading parameters for tracer <i> ..." entries
};

class TracerIniClassTest : public testing::Test {
protected:
  // The log member is declared before settings_, so it already exists when its address is stored
  // here.
  TracerIniClassTest() {
    settings_.Log = &log_;
    settings_.ControlFileName = kControl;
  }

  std::string Diagnostics() const { return test::ReadWholeFile("Tavro_Diag_0.xml"); }
  // The description attribute is searched with the text escaped as the log writes it.
  bool Logged(const std::string &description) const {
    return Diagnostics().find("description= \"" + DiagnosticsLog::EscapeForXml(description)) !=
           std::string::npos;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  ModuleSettings settings_;
};

TEST_F(TracerIniClassTest, SectionsGiveTheirTableOrStop) {
  const std::string names[] = {"Chloride", "Nitrate", "Sulfate", "Oxygen", "Tritium",
                               "Bromide",  "Uranine", "Eosin",   "Helium", "Argon"};
  const std::vector<std::string> all(std::begin(names), std::end(names));
  const std::vector<std::string> eight(all.begin(), all.begin() + 8);
  // The count is read in decimal, so "08" is eight and "010" is ten. More than nine fails with 58
  // before any line is read. A missing line fails with 56 at that tracer, and a repeated first
  // three characters fails with 59 after both lines. A line longer than 1199 characters fails with
  // 56, and a missing count with 17.
  const std::vector<SectionCase> cases = {
      {"no tracers", "0 number of tracers\n", 0, {}},
      {"a count below 0", "-2\n", 0, {}},
      {"two tracers in order", "2\n" + Lines({"Chloride", "N"}), 0, {"chl", "n__"}, "", 2},
      {"08 is eight",
       "08\n" + Lines(eight),
       0,
       {"chl", "nit", "sul", "oxy", "tri", "bro", "ura", "eos"},
       "",
       8},
      {"ten tracers",
       "10\n" + Lines(all),
       58,
       {},
       "FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of "
       "memory!)",
       0},
      {"010 is ten",
       "010\n" + Lines(all),
       58,
       {},
       "FATAL: not more than 9 tracer species are allowed at one time (they need a very lot of "
       "memory!)",
       0},
      {"a line short",
       "2 tracers\n" + Line("Chloride"),
       56,
       {},
       "FATAL: error reading parameters for tracer 2:\n need a key word \"radioactive\" or "
       "\"non_radioactive\"\n(may be, the number of tracers (2) is wrong?\n",
       2},
      {"Chloride and chlorine",
       "2\n" + Lines({"Chloride", "chlorine"}),
       59,
       {},
       "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #2 and "
       "substance #1 have the same\nfirst 3 chars (lowercase) in its name (chl <-> chl)\n\n"
       "--------------------------------------------------\n",
       2},
      {"a line longer than 1199 characters",
       "1\n" + Line("Chloride").insert(9, std::string(1200, ' ')),
       56,
       {},
       "FATAL: error reading parameters for tracer 1: line longer than 1199 characters",
       1},
      {"no count", "tracers\n", 17, {}, "FATAL: error in control file,  number of tracers in ", 0},
  };
  for (const SectionCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The other section before and "[next]" after make the reader find the section by name and
    // stop at its end.
    test::WriteFixture(kControl, "[other]\n1\n[substance_transport]\n" + c.section + "[next]\n");
    testing::internal::CaptureStdout();
    // error starts at -1, so the check below proves the constructor sets it, to 0 on success.
    int error = -1;
    int thrown = 0;
    try {
      // On failure the constructor both stores the exit code in error and throws it; both must
      // equal c.code.
      tracer_ini_class tracers(error, settings_);
      EXPECT_EQ(tracers.GetTracerCount(), static_cast<int>(c.names.size()));
      OneBasedArray<TracerInfo> *table = tracers.GetTracerInfo();
      if (c.names.empty()) {
        EXPECT_EQ(table, nullptr);
      } else {
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->Count(), c.names.size());
        for (std::size_t i = 1; i <= c.names.size(); ++i)
          EXPECT_EQ((*table)[i].name, c.names[i - 1]);
      }
      // The control file is closed once the constructor returns.
      EXPECT_FALSE(tracers.ControlFile().IsOpen());
    } catch (int code) {
      thrown = code;
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, c.code);
    EXPECT_EQ(thrown, c.code);
    if (!c.entry.empty()) {
      // Only the text after "FATAL: " is looked for in the diagnostics.
      EXPECT_TRUE(Logged(c.entry.substr(std::string("FATAL: ").size()))) << c.entry;
    }
    for (int i = 1; i <= 10; ++i) {
      const std::string reading = "reading parameters for tracer " + std::to_string(i) + " ...";
      EXPECT_EQ(console.find(reading) != std::string::npos, i <= c.linesLogged) << reading;
    }
    // Each tracer read completely prints "done."; on a failure the last logged tracer is the
    // failing one. "a line short" logs 2 and finishes 1; the count-58 case gives -1, which is
    // taken as 0.
    const int done = c.code == 0 ? c.linesLogged : c.linesLogged - 1;
    std::size_t count = 0;
    for (std::size_t at = console.find("done."); at != std::string::npos;
         at = console.find("done.", at + 1))
      ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(done > 0 ? done : 0));
  }
}

TEST_F(TracerIniClassTest, TheTableHoldsEveryEntryOfALine) {
  // "Cs137" becomes "cs1", the unit "d" after half_time and "g/l" after max_conc are not part of
  // the numbers, and non_evaporating sets evaporating to 0.
  test::WriteFixture(kControl, "[substance_transport]\n1\n"
                               "Cs137 radioactive half_time = 11012 d non_evaporating min_conc = 0 "
                               "max_conc = 1.5 g/l soilini = 0.25 gwini = 0.125 statcode = 2001 "
                               "gridcode = 3 path = out/ statext = sta gridext = asc\n");
  int error = -1;
  tracer_ini_class tracers(error, settings_);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(tracers.GetTracerCount(), 1);
  const TracerInfo &cs = (*tracers.GetTracerInfo())[1];
  EXPECT_EQ(cs.name, "cs1");
  EXPECT_EQ(cs.radioactive, 1);
  EXPECT_EQ(cs.half_time, 11012.0);
  EXPECT_EQ(cs.evaporating, 0);
  EXPECT_EQ(cs.min_conc, 0.0);
  EXPECT_EQ(cs.max_conc, 1.5);
  EXPECT_EQ(cs.soilini, 0.25);
  EXPECT_EQ(cs.gwini, 0.125);
  EXPECT_EQ(cs.statcode, 2001);
  EXPECT_EQ(cs.gridcode, 3);
  EXPECT_EQ(cs.path, "out/");
  EXPECT_EQ(cs.statext, "sta");
  EXPECT_EQ(cs.gridext, "asc");
  // ReleaseMemory leaves the count at 0 and the table pointer null.
  tracers.ReleaseMemory();
  EXPECT_EQ(tracers.GetTracerCount(), 0);
  EXPECT_EQ(tracers.GetTracerInfo(), nullptr);
}

} // namespace
} // namespace tavro
