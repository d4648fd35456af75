// Reservoir and abstraction elements: their description keys, rule
// sections, time series and tables, and a reservoir's balance over steps.
#include "routing/abstraction.h"
#include "routing/reservoir.h"
#include "routing/routing_flow_arrays.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace tavro {
namespace {
using test::ExitCodeOf;
using test::ReadWholeFile;
using test::WriteFixture;

// Fixture that builds reservoir (SP_class) and abstraction (AL_class) elements from description
// text, sharing one diagnostics log and a 2 by 4 component table. Each helper calls Setup and then
// ReadParameters. The tests check the parsed keys, the fatal exit codes and logged messages
// through ExitCodeOf, rule sections read from a control file, and abstraction amounts. They end
// with a reservoir whose balance is checked over 100 seeded random steps while its rows are
// buffered and then flushed to its table file.
struct Elements : ::testing::Test {
  DiagnosticsLog log{"", 4, test::ThisProcess()};
  ComponentTable input;
  void SetUp() override { input.Resize(2, 4); }
  // position is the offset in text from which the element's own keys are searched; keys that
  // appear only before it are treated as missing.
  SP_class Reservoir(const std::string &text, std::size_t position = 0) {
    SP_class sp;
    sp.Setup(log, {"tr1"}, {1.0, 1.0}, 30, "");
    sp.ReadParameters(text, position, 3);
    return sp;
  }
  // The start date given here is passed to ReadParameters; for mode 5 it has to be found in the
  // series, or the run exits with code 38.
  AL_class Abstraction(const std::string &text, int year = 2024, int month = 1, int day = 1,
                       int hour = 1) {
    AL_class al;
    al.Setup(log, {"tr1"}, 3.6, 60.0, "");
    al.ReadParameters(text, 0, 5, year, month, day, hour);
    return al;
  }
};

TEST_F(Elements, ReservoirKeysAfterTheElementOnly) {
  const std::string text = "TG 3 (AREA=1) SP 3 (file = sp3.txt) V0 = 5000 C0 = 2 0 0 0 0 0 0 0 0";
  // "SP 3" is four characters long, so the search starts just past the element name and skips TG
  // 3's keys; dTmin is absent here, and the 60 expected below is the value it takes.
  SP_class sp = Reservoir(text, text.find("SP 3") + 4);
  EXPECT_EQ(sp.outputFile, "sp3.txt");
  EXPECT_EQ(sp.state[0], 5000.0);
  EXPECT_EQ(sp.state[1], 2.0);
  EXPECT_EQ(sp.dTmin, 60.0);
  // Each case drops one required key and must exit 35 with a message naming that key; a C0 with
  // only two values also counts as not found.
  const struct {
    std::string text;
    const char *message;
  } cases[] = {
      {"SP 3 V0 = 1 C0 = 1 2 3 4 5 6 7 8 9", "for reservoir 3: no \"file =\" found!"},
      {"SP 3 file = a C0 = 1 2 3 4 5 6 7 8 9", "for reservoir 3: no \"V0 =\" found!"},
      {"SP 3 file = a V0 = 1 C0 = 1 2", "for reservoir 3: no \"C0 =\" found!"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ExitCodeOf([&] { Reservoir(c.text); }), 35) << c.text;
    EXPECT_TRUE(test::Logged(c.message)) << c.message;
  }
  // A key found only before the element's position counts as absent.
  const std::string before = "file = a V0 = 1 C0 = 1 2 3 4 5 6 7 8 9 SP 3 dTmin = 30";
  // file, V0 and C0 all come before the position and only dTmin follows it, so the keys count as
  // missing and the run exits 35.
  EXPECT_EQ(ExitCodeOf([&] { Reservoir(before, before.find("SP 3")); }), 35);
  EXPECT_EQ(Reservoir("SP 3 file = a V0 = 1 dTmin = 30 C0 = 1 2 3 4 5 6 7 8 9").dTmin, 30.0);
}

// The rule runs in sub-steps of dTmin: a length not above 0, or one that
// leaves more sub-steps in a routing step than an int counts, is refused
// (before, such a reservoir released nothing for the whole run).
TEST_F(Elements, ReservoirSubStepsMustBePositiveAndCountable) {
  // A description that is valid apart from dTmin, so only the dTmin check can fail.
  const auto text = [](const std::string &dTmin) {
    return "SP 3 file = a V0 = 1 C0 = 1 2 3 4 5 6 7 8 9 dTmin = " + dTmin;
  };
  // Zero, a negative value and a tiny negative value are all refused at read time, and the message
  // repeats the value as written.
  for (const std::string bad : {"0", "-600", "-1e-300"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ExitCodeOf([&] { Reservoir(text(bad)); }), 35);
    EXPECT_TRUE(test::Logged("FATAL: for reservoir 3: dTmin (must be above 0, found " + bad + ")"));
  }
  // These values pass ReadParameters but fail CheckSubsteps. The bounds fit dTmin in seconds: 1440
  // min is 86400 s, and 86400 / 1e-5 = 8.64e9 exceeds 2147483647, while 86400 / 1e-4 = 8.64e8
  // stays within it.
  const struct {
    std::string dTmin;
    double dt; // routing step, minutes
    const char *shown;
  } uncountable[] = {
      {"1e-5", 1440.0, "1e-05"}, {"1e-300", 1440.0, "1e-300"}, {"2.5e-8", 60.0, "2.5e-08"}};
  for (const auto &c : uncountable) {
    SCOPED_TRACE(c.dTmin);
    const SP_class sp = Reservoir(text(c.dTmin));
    EXPECT_EQ(ExitCodeOf([&] { sp.CheckSubsteps(c.dt); }), 35);
    // The message prints dTmin in its short exponent form, so "1e-5" appears as "1e-05".
    EXPECT_TRUE(test::Logged(Concat("FATAL: for reservoir 3: dTmin (must leave at most 2147483647 "
                                    "sub-steps in a routing step of ",
                                    c.dt, " minutes, found ", c.shown, ")")));
  }
  // A short step that still counts, and one longer than the routing step
  // (no sub-step: the documented release of 0), pass.
  for (const std::string fine : {"1e-4", "600", "1e9"}) {
    const SP_class sp = Reservoir(text(fine));
    // ExitCodeOf gives -1 when the call returns normally; 1e9 is longer than the routing step,
    // which leaves no sub-step, and is accepted.
    EXPECT_EQ(ExitCodeOf([&] { sp.CheckSubsteps(1440.0); }), -1) << fine;
  }
}

TEST_F(Elements, RuleSectionsAreFoundAndChecked) {
  WriteFixture("control.txt", "[abstraction_rule_reservoir_3]\n2\n0 0\n100 1\n\n"
                              "[abstraction_rule_reservoir_4]\n2\n0 0\n0 1\n");
  std::FILE *file = std::fopen("control.txt", "r");
  SP_class sp = Reservoir("SP 3 file = a V0 = 1 C0 = 1 2 3 4 5 6 7 8 9");
  // Reads section 3, whose keys 0 and 100 ascend, so the rule gets two rows.
  sp.ReadRules(file);
  EXPECT_EQ(sp.rule.rowCount, 2);
  sp.number = 4;
  // Section 4 has the key 0 twice, so it fails the ascending check with exit 34; section 5 below
  // does not exist and also gives 34.
  EXPECT_EQ(ExitCodeOf([&] { sp.ReadRules(file); }), 34);
  EXPECT_TRUE(test::Logged("section [abstraction_rule_reservoir_4]: the keys must ascend"));
  sp.number = 5;
  EXPECT_EQ(ExitCodeOf([&] { sp.ReadRules(file); }), 34);
  EXPECT_TRUE(test::Logged("section [abstraction_rule_reservoir_5] not found in control file"));
  // A lake's rule may not reach past its level table.
  sp.number = 3;
  // With this level/volume table set, the same section 3 that was accepted above now exits 34.
  sp.SetLakeTable(LakeTable{{101.0, 100.0}, {100.0, 0.0}});
  EXPECT_EQ(ExitCodeOf([&] { sp.ReadRules(file); }), 34);
  std::fclose(file);
}

TEST_F(Elements, AbstractionModesFromTheDescription) {
  const AL_class share = Abstraction("AL 5 (modus = intern 2 0.5 10 mm)");
  // "intern" is mode 3; the numbers that follow are read as threshold 2, fraction 0.5 and maximum
  // 10, with unit mm.
  EXPECT_EQ(share.mode, 3);
  EXPECT_EQ(share.share.threshold, 2.0);
  // m3/s over 3.6 km2 and 60 minutes: 1 m3/s = 1 mm per step.
  const AL_class converted = Abstraction("AL 5 (modus = extern) out.txt 2 0.5 10 m3/s)");
  EXPECT_EQ(converted.mode, 4);
  EXPECT_EQ(converted.outputFile, "out.txt");
  EXPECT_NEAR(converted.share.maximum, 10.0, 1e-6);
  EXPECT_EQ(converted.share.fraction, 0.5);
  // Reading an extern abstraction writes its table file at once: a header, the element name line
  // and the header again.
  EXPECT_EQ(ReadWholeFile("out.txt"), "YY\tMM\tDD\tHH\tm^3/s\ttr1\nabstraction_5\n"
                                      "YY\tMM\tDD\tHH\tm^3/s\ttr1\n");
  // A mode word outside the known set exits 44, and the message names the word.
  EXPECT_EQ(ExitCodeOf([&] { Abstraction("AL 5 (modus = pumping)"); }), 44);
  EXPECT_TRUE(test::Logged("the modus \"pumping\" is not supported for abstraction 5"));
}

TEST_F(Elements, TheSeriesOfModeFiveIsDateCheckedAndBounded) {
  WriteFixture("series.dat", "YY MM DD HH Q\n2024 1 1 0 9 5\n2024 1 1 1 -9999 5\n"
                             "2024 1 1 2 0.5 5\n2024 1 1 3 9 5\n");
  AL_class al = Abstraction("AL 5 (modus = from_file input_file = series.dat = 0 = ab5.txt)");
  // The "= 0" after the input file picks column 0 of the series.
  EXPECT_EQ(al.column, 0);
  double taken = 0.0;
  // The row for hour 1 holds -9999, which counts as missing, so nothing is taken and taken stays
  // 0.
  EXPECT_EQ(al.ComputeAbstraction(input, taken, 4.0, 2024, 1, 1, 1), 0.0); // missing
  EXPECT_DOUBLE_EQ(al.ComputeAbstraction(input, taken, 4.0, 2024, 1, 1, 2), 0.5);
  // The series asks for 9, but only A - S = 4.0 - 0.5 = 3.5 is left; taken then totals 0.5 + 3.5 =
  // 4.0.
  EXPECT_DOUBLE_EQ(al.ComputeAbstraction(input, taken, 4.0, 2024, 1, 1, 3), 3.5); // A - S
  EXPECT_DOUBLE_EQ(taken, 4.0);
  // The file has no row for hour 4, so the call exits 39.
  EXPECT_EQ(ExitCodeOf([&] { al.ComputeAbstraction(input, taken, 4.0, 2024, 1, 1, 4); }), 39);
  AL_class late = Abstraction("AL 5 (modus = from_file input_file = series.dat = 0 = ab5.txt)");
  // A new element is read at the start date, so its next row is hour 1; asking for hour 2 exits
  // 36.
  EXPECT_EQ(ExitCodeOf([&] { late.ComputeAbstraction(input, taken, 4.0, 2024, 1, 1, 2); }), 36);
  EXPECT_EQ(ExitCodeOf([&] {
              Abstraction("AL 5 (modus = from_file input_file = series.dat = 0 = x)", 2025);
            }),
            38);
  EXPECT_EQ(
      ExitCodeOf([&] { Abstraction("AL 5 (modus = from_file input_file = none.dat = 0 = x)"); }),
      37);
}

// An internal abstraction connected to an inflow below a channel: the flow
// at its target (1 mm per step, 1 m3/s here) and its own amount stay under
// the column's TargetCap; a column without one takes the rule's amount.
TEST_F(Elements, OnlyAGivenTargetCapCutsAConnectedAbstraction) {
  WriteFixture("rules.txt", "[abstraction_rule_abstraction_5]\n2\n0 0\n100 10\n"
                            "WeekDays = 1234567\nstart_hour = 0\nstop_hour = 24\n\n"
                            "[abstraction_rule_abstraction_6]\n2\n0 0\n100 10\n"
                            "WeekDays = 1234567\nstart_hour = 0\nstop_hour = 24\nTargetCap = 3\n");
  std::FILE *file = std::fopen("rules.txt", "r");
  AL_class uncapped = Abstraction("AL 5 (modus = intern_with_rule_from_reservoir)");
  uncapped.ReadRules(file);
  AL_class capped = Abstraction("AL 5 (modus = intern_with_rule)");
  // Renumbering to 6 before ReadRules selects the section that sets TargetCap = 3; section 5 has
  // none.
  capped.number = 6;
  capped.ReadRules(file);
  std::fclose(file);
  // Sets the flow at the target point that the capped rule subtracts from its cap.
  input[0][1] = 1.0;
  for (AL_class *al : {&uncapped, &capped})
    al->SetTargetPoint(2, 1, 3.6);
  // Volume 50 m3: 5 m3/s by the rule.
  EXPECT_DOUBLE_EQ(uncapped.EvaluateRules(50.0, input, 2024, 1, 2, 12), 5.0);
  // Flow 50 m3/s: 5 m3/s, cut to 3 - 1 m3/s, in mm per step.
  EXPECT_NEAR(capped.RuleFor(50.0, input, 2024, 1, 2, 12), 2.0, 1e-6);
}

TEST_F(Elements, AReservoirStepClosesItsBalanceAndWritesItsRow) {
  WriteFixture("rules.txt", "[abstraction_rule_reservoir_3]\n3\n0 0\n50000 2\n200000 30\n\n"
                            "[abstraction_rule_abstraction_5]\n2\n0 0\n100000 3\n"
                            "WeekDays = 1234567\nstart_hour = 0\nstop_hour = 24\n");
  std::FILE *file = std::fopen("rules.txt", "r");
  // Starts at 80000 m3 with tracer concentration 1, so mixing with an inflow at concentration 3
  // has to keep state[1] at or below 3.
  SP_class sp = Reservoir("SP 3 file = sp3.txt V0 = 80000 C0 = 1 0 0 0 0 0 0 0 0");
  sp.WriteHeader();
  sp.ReadRules(file);
  AL_class direct = Abstraction("AL 5 (modus = intern_with_rule_from_reservoir)");
  direct.ReadRules(file);
  std::fclose(file);
  std::vector<AL_class *> directs = {&direct};
  // A fixed seed makes the 100 random steps the same on every run.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double concentration[] = {0.0, 3.0};
  for (int step = 0; step < 100; ++step) {
    const double v = sp.state[0];
    const double inflow = 10.0 * unit(random);
    sp.ComputeBalance(60.0, 30000.0 * unit(random), 10000.0 * unit(random), input, inflow,
                      concentration, directs, nullptr, 2024, 1 + step % 12, 1 + step % 28,
                      step % 24);
    const auto &m = sp.report.m3;
    // The new volume has to equal the old volume plus Qin, minus Qout, Irrig and Abstr as recorded
    // in the report's m3, within 1e-9 relative.
    EXPECT_NEAR(sp.state[0],
                v + m[ReservoirReport::Qin] - m[ReservoirReport::Qout] - m[ReservoirReport::Irrig] -
                    m[ReservoirReport::Abstr],
                1e-9 * std::max(1.0, v));
    EXPECT_GE(sp.state[0], 0.0);
    EXPECT_GE(sp.outflow, 0.0);
    EXPECT_GE(direct.rate[0], 0.0);
    EXPECT_LE(sp.state[1], 3.0 + 1e-12);
    sp.BufferRow(2024, 1, 1, step % 24);
  }
  sp.FlushBuffer(1);
  const std::string table = ReadWholeFile("sp3.txt");
  EXPECT_EQ(table.rfind("YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]", 0), 0u);
  EXPECT_NE(table.find("\tErr[m3s]\ttr1\nreservoir_3\nYY"), std::string::npos);
  // 100 buffered rows plus three header lines (header, name line, header) give 103 newlines.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 103);
}

} // namespace
} // namespace tavro
