// The "[landuse_table]" section: block keys with their defaults, switch masks
// and cultivation words, old one-line entries, the header record, and the
// messages of unreadable entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/control_file_reader.h"
#include "kernel/diagnostics_log.h"
#include "support/test_support.h"
#include "tables/landuse_table_reader.h"

namespace tavro {
namespace {

// Writes the text as the fixture file "control.txt", opens it under a reader labelled "landuse
// table" and reads the section with the given variant, 2 unless told otherwise; the returned array
// holds the header at index 0 and the entries from 1.
OneBasedArray<landuse_class> ReadSection(DiagnosticsLog &log, const std::string &content,
                                         int variant = 2) {
  test::WriteFixture("control.txt", content);
  ControlFileReader reader(log, "landuse table");
  EXPECT_TRUE(reader.Open("control.txt"));
  return ReadLanduseTable(reader, log, variant);
}

// Reads a section under a fresh log and returns its exit code (-1 when it
// was read) and console text.
test::CallOutcome TryRead(const std::string &content, int variant = 2) {
  // The log is built inside the captured call, so whatever it prints lands in the captured console
  // text along with the reader's messages.
  return test::RunCapturingConsole([&] {
    DiagnosticsLog log("", 4, test::ThisProcess());
    ReadSection(log, content, variant);
  });
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The keys every block needs, for four fix points.
const std::string kRequired = "  RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
                              "  JulDays = 1 100 200 366;\n"
                              "  Albedo = 0.2 0.2 0.25 0.2;\n"
                              "  rsc = 80 70 60 80;\n"
                              "  LAI = 1 2 3 1;\n"
                              "  Z0 = 0.1 0.2 0.3 0.1;\n"
                              "  VCF = 0.5 0.6 0.9 0.5;\n"
                              "  RootDepth = 0.2 0.3 0.5 0.2;\n"
                              "  AltDep = 0 0.01 -0.01 0;\n";

// Puts the landuse section between another section and "[soil_table]", so the reader has to skip
// the section before it and stop at the count it is given, not at the end of the file.
std::string Section(int count, const std::string &entries) {
  return "[other_section]\n1\n[landuse_table] land use\n" + std::to_string(count) +
         " number of entries\n" + entries + "[soil_table]\n0\n";
}

// Closes the block with a "}" on its own line after the keys.
std::string Block(const std::string &head, const std::string &keys) {
  return head + "\n" + keys + "}\n";
}

// Head of a block for code 12, name "grassland", with its method on the head line itself.
const std::string kGrassHead = "12 grassland { method = VariableDayCount;";

// Twelve monthly rsc values (Jan 110 ... Dec 220), Julian days 120, 150, 250,
// 300, LAI, Z0, VCF, RootDepth, RootDist and HReduDry.
const std::string kOldLine = "3 forest 0.15 110 120 130 140 150 160 170 180 190 200 210 220 "
                             "120 150 250 300 1 2 3 4 0.5 0.6 0.7 0.8 0.1 0.2 0.3 0.4 "
                             "0.3 0.4 0.5 0.6 2.5 4.5 trailing words\n";

// Fixture with a log at level 4 and no file name, shared by the tests that read a single section.
class LanduseTableReader : public testing::Test {
protected:
  DiagnosticsLog log_{"", 4, test::ThisProcess()};
};

TEST_F(LanduseTableReader, BlockSpreadOverManyLinesReadsEveryKey) {
  const std::string keys = kRequired +
                           "  useInternalParameters = 11011111;\n"
                           "  LimitReduWet = 0.7;\n"
                           "  StartVegetationPeriodForBalance = 2;\n"
                           "  StopVegetationPeriodForBalance = 3;\n"
                           "  JDVegetationResetForBalance = 10;\n"
                           "  JDVegetationWriteForBalance = 300;\n"
                           "  IntercepCap = 0.35;\n"
                           "  StressFactorDynPhen = 0.5;\n"
                           "  rs_interception = 30 31\n  32 33;\n"
                           "  rs_evaporation = 250, 260, 270, 280;\n"
                           "  SoilTillage = 100 250;\n"
                           "  SR_cultivation = nonconserving;\n"
                           "  SR_CropDistX = 0.5; SR_CropDistY = 0.6; SR_K_ST = 8; SR_C_WR = 2;\n"
                           "  SR_rough_coeff1 = 0.1 0.2 0.3;\n"
                           "  SR_StemDiameter = 0.02 0.03 0.04 0.05;\n"
                           "  SR_ResidCovrg = 0.1 0.2 0.3 0.4;\n"
                           "  n-factor = 0.9 0.8 0.7 0.6;\n"
                           "  nf_freezing = 0.95; nf_thawing = 1.1;\n"
                           "  DP2_Par_a = not read for this method;\n";
  const auto table = ReadSection(log_, Section(1, Block(kGrassHead, keys)));
  ASSERT_EQ(table.Count(), 1u);
  const landuse_class &r = table[1];
  const LanduseParameters &p = r.Parameters();
  EXPECT_EQ(r.GetCode(), 12);
  EXPECT_EQ(r.GetName(), "grassland");
  EXPECT_EQ(r.GetMethod(), landuse::VariableDayCount);
  EXPECT_EQ(r.GetFixPointCount(), 4);
  // Index 0 of JulDays holds the last day minus 366 (366 - 366 = 0), so the year wraps before the
  // first fix point.
  EXPECT_EQ(p.JulDays, (std::vector<int>{0, 1, 100, 200, 366}));
  // The other per-fix-point lists copy their last value into index 0: AltDep ends in 0 and LAI
  // ends in 1, so both start with those.
  EXPECT_EQ(p.AltDep, (std::vector<double>{0, 0, 0.01, -0.01, 0}));
  EXPECT_EQ(p.LAI, (std::vector<double>{1, 1, 2, 3, 1}));
  // rs_interception runs over two lines (30 31 / 32 33) and is read whole; its last value 33 is
  // copied into index 0.
  EXPECT_EQ(p.rs_interception, (std::vector<double>{33, 30, 31, 32, 33}));
  // Commas between the numbers are accepted as separators.
  EXPECT_EQ(p.rs_evaporation, (std::vector<double>{280, 250, 260, 270, 280}));
  EXPECT_DOUBLE_EQ(r.GetRootDist(), 1.5);
  EXPECT_DOUBLE_EQ(r.GetTReduWet(), 0.9);
  EXPECT_DOUBLE_EQ(r.GetHReduDry(), 3.45);
  EXPECT_DOUBLE_EQ(r.GetLimitReduWet(), 0.7);
  // The switch string 11011111 is read left to right with weights 128 down to 1: 128+64+16+8+4+2+1
  // = 223, leaving out 32 for the third digit.
  EXPECT_EQ(r.GetInternalParameterMask(), 223);
  EXPECT_EQ(r.GetStartVegetationPeriodForBalance(), 2);
  EXPECT_EQ(r.GetStopVegetationPeriodForBalance(), 3);
  EXPECT_DOUBLE_EQ(r.GetIntercepCap(), 0.35);
  EXPECT_DOUBLE_EQ(r.GetStressFactorDynPhen(), 0.5);
  EXPECT_EQ(r.GetSoilTillageCount(), 2);
  // Tillage days keep their count (2), and index 0 holds the last day minus 366: 250 - 366 = -116.
  EXPECT_EQ(std::vector<int>(r.GetSoilTillage().begin(), r.GetSoilTillage().end()),
            (std::vector<int>{250 - 366, 100, 250}));
  EXPECT_EQ(r.GetSRCultivation(), 2);
  EXPECT_DOUBLE_EQ(r.GetSRCropDistX(), 0.5);
  EXPECT_DOUBLE_EQ(r.GetSRCropDistY(), 0.6);
  EXPECT_DOUBLE_EQ(r.GetSRKST(), 8.0);
  EXPECT_DOUBLE_EQ(r.GetSRCWR(), 2.0);
  // Three given roughness values become entries 1 to 3, and the third (0.3) is copied into index
  // 0.
  EXPECT_EQ(p.SR_rough_coeff1, (std::array<double, 4>{0.3, 0.1, 0.2, 0.3}));
  // SR_rough_coeff2 holds 0.0198, 0.712 and 0.142, the values that GetSRRoughCoeff1 returns when
  // the key is missing in the defaults test.
  EXPECT_EQ(p.SR_rough_coeff2, (std::array<double, 4>{0, 0.0198, 0.712, 0.142}));
  EXPECT_EQ(p.SR_StemDiameter, (std::vector<double>{0.05, 0.02, 0.03, 0.04, 0.05}));
  EXPECT_EQ(p.SR_ResidCovrg, (std::vector<double>{0.4, 0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(p.NFactor, (std::vector<double>{0.6, 0.9, 0.8, 0.7, 0.6}));
  EXPECT_DOUBLE_EQ(r.GetNFactorFreezing(), 0.95);
  EXPECT_DOUBLE_EQ(r.GetNFactorThawing(), 1.1);
  // DP2_Par_a is not read for VariableDayCount, so its unreadable text leaves it at 0 and no error
  // is raised.
  EXPECT_EQ(p.DP2_Par_a, 0.0);
  EXPECT_EQ(r.GetDynamicStartDay(), -1);
  // The header holds the count and the table's balance days.
  EXPECT_EQ(table[0].GetCode(), 1);
  // Balance days given in an entry show up on the header record at index 0.
  EXPECT_EQ(table[0].GetJDVegetationResetForBalance(), 10);
  EXPECT_EQ(table[0].GetJDVegetationWriteForBalance(), 300);
}

TEST_F(LanduseTableReader, OmittedKeysTakeTheirDefaults) {
  const auto table = ReadSection(log_, Section(1, Block(kGrassHead, kRequired)));
  const landuse_class &r = table[1];
  const LanduseParameters &p = r.Parameters();
  // Without the key, every switch is on: "11111111" gives a mask of 255.
  EXPECT_EQ(r.GetUseInternalParameters(), "11111111");
  EXPECT_EQ(r.GetInternalParameterMask(), 255);
  EXPECT_EQ(r.GetLimitReduWet(), 0.0);
  EXPECT_EQ(r.GetStartVegetationPeriodForBalance(), 0);
  EXPECT_EQ(r.GetStopVegetationPeriodForBalance(), 0);
  EXPECT_EQ(r.GetJDVegetationResetForBalance(), -1);
  EXPECT_EQ(r.GetJDVegetationWriteForBalance(), -1);
  // -1 is the default of IntercepCap, NFactor and the n-factors for freezing and thawing.
  EXPECT_EQ(r.GetIntercepCap(), -1.0);
  EXPECT_EQ(r.GetStressFactorDynPhen(), 0.0);
  // Five values: index 0 and the four fix points, all set to the default.
  EXPECT_EQ(p.rs_interception, std::vector<double>(5, 20.0));
  EXPECT_EQ(p.rs_evaporation, std::vector<double>(5, 200.0));
  EXPECT_EQ(r.GetSoilTillageCount(), 0);
  // With no tillage days the list holds the single value -9999 and the count is 0.
  EXPECT_EQ(std::vector<int>(r.GetSoilTillage().begin(), r.GetSoilTillage().end()),
            std::vector<int>{-9999});
  EXPECT_EQ(r.GetSRCultivation(), 3);
  EXPECT_EQ(r.GetSRCropDistX(), 0.3);
  EXPECT_EQ(r.GetSRCropDistY(), 0.3);
  EXPECT_EQ(r.GetSRKST(), 10.0);
  EXPECT_EQ(r.GetSRCWR(), 1.5);
  double a = 0, b = 0, c = 0;
  r.GetSRRoughCoeff1(a, b, c);
  // The default first roughness coefficients are 0.0198, 0.712 and 0.142.
  EXPECT_EQ((std::vector<double>{a, b, c}), (std::vector<double>{0.0198, 0.712, 0.142}));
  EXPECT_EQ(p.SR_StemDiameter, std::vector<double>(5, 0.01));
  EXPECT_EQ(p.SR_ResidCovrg, std::vector<double>(5, 0.01));
  EXPECT_EQ(p.NFactor, std::vector<double>(5, -1.0));
  EXPECT_EQ(r.GetNFactorFreezing(), -1.0);
  EXPECT_EQ(r.GetNFactorThawing(), -1.0);
  // No entry gives balance days: the header takes 1 and 365.
  EXPECT_EQ(table[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(table[0].GetJDVegetationWriteForBalance(), 365);
}

TEST_F(LanduseTableReader, SwitchMasks) {
  // Each case holds the text given for useInternalParameters, the switch string stored for it and
  // the mask built from it.
  const std::pair<std::string, std::pair<std::string, int>> cases[] = {
      {"11011111", {"11011111", 223}},
      {"x1", {"1", 128}},
      {"1 1 1", {"1 1 1", 128 | 32 | 8}},
      {"00000001", {"00000001", 1}},
  };
  for (const auto &[value, expected] : cases) {
    // A fresh log for each case, so messages from one case do not carry over to the next.
    DiagnosticsLog log("", 4, test::ThisProcess());
    const auto table = ReadSection(
        log, Section(1, Block(kGrassHead, kRequired + " useInternalParameters = " + value + ";")));
    EXPECT_EQ(table[1].GetUseInternalParameters(), expected.first) << value;
    EXPECT_EQ(table[1].GetInternalParameterMask(), expected.second) << value;
    // The result is compared with the 16 bit of the mask itself: 16 for 223 and 0 for 128, 168 and
    // 1.
    EXPECT_EQ(table[1].UsesInternalParameter(16), expected.second & 16) << value;
  }
}

TEST_F(LanduseTableReader, CultivationWords) {
  // nonconserving gives 2 and conserving gives 1; both "other" and a missing key give 3.
  const std::pair<std::string, int> cases[] = {
      {"SR_cultivation = nonconserving;", 2},
      {"SR_cultivation = conserving;", 1},
      {"SR_cultivation = other;", 3},
      {"", 3},
  };
  for (const auto &[pair, expected] : cases) {
    DiagnosticsLog log("", 4, test::ThisProcess());
    const auto table = ReadSection(log, Section(1, Block(kGrassHead, kRequired + pair)));
    EXPECT_EQ(table[1].GetSRCultivation(), expected) << pair;
  }
}

TEST_F(LanduseTableReader, FirstOccurrenceOfAKeyCounts) {
  // IntercepCap is given twice, 0.4 before the required keys and 0.9 after them; only the first is
  // used.
  const auto table =
      ReadSection(log_, Section(1, Block(kGrassHead, "  IntercepCap = 0.4;\n" + kRequired +
                                                         "  IntercepCap = 0.9;\n")));
  EXPECT_DOUBLE_EQ(table[1].GetIntercepCap(), 0.4);
}

TEST_F(LanduseTableReader, OneLineBlockAndDynamicPhenologyKeys) {
  // Puts every required key on one line so the whole block fits on its head line.
  std::string oneLine = kRequired;
  for (char &c : oneLine)
    if (c == '\n')
      c = ' ';
  // The beech block is a single line, head, DynamicPhenology_1 keys, required keys and "}", which
  // shows the closing brace may end the head line.
  const std::string dp1 = "5 beech { method = DynamicPhenology_1; F* = 150; DP1_t1_dorm = 60; "
                          "DP1_T_Bf = 5.5; JDReset_TStart = 300; maxStartJDforDP1 = 160; " +
                          oneLine + "}\n";
  // JulDays with TStart at fix point 2 for the second entry.
  std::string dp2Keys = kRequired;
  // The 13 characters "1 100 200 366" become "50 -1 30 300"; the -1 at fix point 2 marks TStart
  // for the oak entry.
  dp2Keys.replace(dp2Keys.find("1 100 200 366"), 13, "50 -1 30 300");
  // DP2_Offset_1 is left out on purpose, so the test can check its default value and the message
  // that comes with it.
  const std::string dp2 = Block("6 oak { method = DynamicPhenology_2;",
                                dp2Keys + " F* = 100; DP1_t1_dorm = 1; DP1_T_Bf = 0;"
                                          " JDReset_TStart = 300; maxStartJDforDP1 = 150;"
                                          " DP2_t0_dorm = 270; DP2_t1_dorm = 20; DP2_T_Bf = 4;"
                                          " DP2_T_Bc = 3; DP2_Par_a = 400; DP2_Par_b = -0.01;"
                                          " DP2_Offset_2 = 11;");
  // Stdout is captured around the read, and the log is scoped so it is gone before the captured
  // text is taken.
  testing::internal::CaptureStdout();
  OneBasedArray<landuse_class> table;
  {
    DiagnosticsLog log("", 4, test::ThisProcess());
    table = ReadSection(log, Section(2, dp1 + dp2));
  }
  const std::string console = test::WithoutLevelWords(testing::internal::GetCapturedStdout());
  ASSERT_EQ(table.Count(), 2u);
  const LanduseParameters &p1 = table[1].Parameters();
  EXPECT_EQ(table[1].GetMethod(), landuse::DynamicPhenology1);
  EXPECT_EQ(p1.FStar, 150.0);
  EXPECT_EQ(p1.DP1_t1_dorm, 60);
  EXPECT_EQ(p1.DP1_T_Bf, 5.5);
  EXPECT_EQ(p1.JDReset_TStart, 300);
  EXPECT_EQ(p1.maxStartJDforDP1, 160);
  // The beech JulDays 1 100 200 366 have no negative day, so no TStart index is set.
  EXPECT_EQ(table[1].GetTStartIndex(), -1); // no negative day
  const LanduseParameters &p2 = table[2].Parameters();
  EXPECT_EQ(table[2].GetTStartIndex(), 2);
  EXPECT_EQ(p2.DP2_t0_dorm, 270);
  EXPECT_EQ(p2.DP2_Par_b, -0.01);
  // The DP2_Offset_1 that is missing takes -3.4, and the console message names the key, the land
  // use code and that default.
  EXPECT_EQ(p2.DP2_Offset_1, -3.4);
  EXPECT_EQ(p2.DP2_Offset_2, 11.0);
  EXPECT_TRUE(Contains(console, "parameter \"DP2_Offset_1\" not found for land use 6; Using "
                                "default of -3.4"))
      << console;
  // DP2_Offset_2 is given as 11, so there is no "not found" message for it.
  EXPECT_FALSE(Contains(console, "DP2_Offset_2\" not found"));
}

TEST_F(LanduseTableReader, LongFixPointListIsReadWhole) {
  // 300 fix points on lines far longer than 1200 characters.
  std::string days, values, zeros, albedos;
  // Each fix point i gets day i and the value i for rsc, LAI, Z0, VCF and RootDepth, so every
  // value equals its day.
  for (int i = 1; i <= 300; ++i) {
    const std::string day = std::to_string(i);
    days.append(" ").append(day);
    values.append(" ").append(day).append(".000000");
    zeros += " 0.00000000";
    albedos += " 0.20000000";
  }
  std::string keys = "  RootDist = 1; TReduWet = 1; HReduDry = 1;\n  JulDays =" + days + ";\n";
  keys += "  Albedo =" + albedos + ";\n";
  for (const char *key : {"rsc", "LAI", "Z0", "VCF", "RootDepth"})
    keys += std::string("  ") + key + " =" + values + ";\n";
  keys += "  AltDep =" + zeros + ";\n";
  // Makes sure the LAI line alone is longer than 1200 characters; at about ten characters per
  // value, 300 values come to roughly 3000.
  ASSERT_GT(keys.find("\n", keys.find("LAI")) - keys.find("LAI"), 1200u);
  const auto table = ReadSection(log_, Section(1, Block(kGrassHead, keys)));
  EXPECT_EQ(table[1].GetFixPointCount(), 300);
  EXPECT_EQ(table[1].Parameters().LAI[300], 300.0);
  // With 300 points, index 0 takes the last value, LAI[300] = 300.
  EXPECT_EQ(table[1].Parameters().LAI[0], 300.0);
  // Because each value equals its day, LAI at day 150 comes out as 150.
  EXPECT_DOUBLE_EQ(table[1].GetLAIAtJulianDay(log_, 150, 1, 1, 1, 400), 150.0);
}

TEST_F(LanduseTableReader, OldOneLineEntry) {
  // An old one-line entry and a block entry in the same section: the reader tells them apart line
  // by line.
  const auto table = ReadSection(log_, Section(2, kOldLine + Block(kGrassHead, kRequired)));
  ASSERT_EQ(table.Count(), 2u);
  const landuse_class &r = table[1];
  const LanduseParameters &p = r.Parameters();
  EXPECT_EQ(r.GetCode(), 3);
  EXPECT_EQ(r.GetName(), "forest");
  EXPECT_EQ(r.GetMethod(), landuse::OldFormat);
  // The old line has a single albedo, 0.15, which fills index 0 and all four fix points.
  EXPECT_EQ(p.Albedo, std::vector<double>(5, 0.15));
  // Twelve monthly values (Jan 110 to Dec 220) with December copied in front and January after, 14
  // values in all.
  EXPECT_EQ(p.rsc, (std::vector<double>{220, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210,
                                        220, 110}));
  // Julian days 120 150 250 300, with index 0 = 300 - 366 = -66.
  EXPECT_EQ(p.JulDays, (std::vector<int>{300 - 366, 120, 150, 250, 300}));
  EXPECT_EQ(p.LAI, (std::vector<double>{4, 1, 2, 3, 4}));
  // After LAI the line carries Z0 0.5..0.8, VCF 0.1..0.4 and RootDepth 0.3..0.6, then RootDist 2.5
  // and HReduDry 4.5; the trailing words are ignored.
  EXPECT_EQ(p.RootDepth, (std::vector<double>{0.6, 0.3, 0.4, 0.5, 0.6}));
  EXPECT_EQ(r.GetRootDist(), 2.5);
  EXPECT_EQ(r.GetHReduDry(), 4.5);
  // Values the old line lacks are fixed for the old format: TReduWet 0.95, stop period 1000 and
  // reset day 1.
  EXPECT_EQ(r.GetTReduWet(), 0.95);
  EXPECT_EQ(r.GetStopVegetationPeriodForBalance(), 1000);
  EXPECT_EQ(r.GetJDVegetationResetForBalance(), 1);
  // Fix points at 800 m: the first two 10 days later, the last two earlier.
  landuse::FixPointScratch points{};
  // Fix points for an elevation of 800: 120 and 150 move to 130 and 160, while 250 and 300 move to
  // 240 and 290.
  r.ComputeFixPoints(log_, -1, 800, points);
  EXPECT_EQ((std::vector<int>(points.begin() + 1, points.begin() + 5)),
            (std::vector<int>{130, 160, 240, 290}));
  // Monthly resistances: 15 March is the third value, 5 January between
  // December and January.
  EXPECT_DOUBLE_EQ(r.GetRsc(log_, 15, 3, 2001, 1, 1, 1, 400), 130.0);
  const double january5 = r.GetRsc(log_, 5, 1, 2001, 1, 1, 1, 400);
  EXPECT_GT(january5, 110.0);
  EXPECT_LT(january5, 220.0);
  // For the old format the evaporation resistance follows rsc, 130 on 15 March.
  EXPECT_DOUBLE_EQ(r.GetRsEvaporation(log_, 15, 3, 2001, 1, 1, 1, 400), 130.0);
  // What the line does not carry takes the block defaults.
  EXPECT_DOUBLE_EQ(r.GetRsInterception(log_, 5, 1, 2001, 1, 1, 1, 400), 20.0);
  EXPECT_DOUBLE_EQ(r.GetNFactorAtJulianDay(log_, 200), -1.0);
  EXPECT_DOUBLE_EQ(r.GetNFactorFreezing(), -1.0);
  EXPECT_DOUBLE_EQ(r.GetSRStemDiameterAtJulianDay(log_, 200, 1, 1, 1, 400), 0.01);
  EXPECT_DOUBLE_EQ(r.GetSRResidCovrgAtJulianDay(log_, 200, 1, 1, 1, 400), 0.01);
  EXPECT_EQ(r.GetSRCultivation(), 3);
  EXPECT_EQ(r.GetSoilTillageCount(), 0);
  // The old entry's reset day 1 comes first in the table; no entry gives a write day.
  EXPECT_EQ(table[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(table[0].GetJDVegetationWriteForBalance(), 365);
  EXPECT_EQ(table[2].GetCode(), 12);
}

TEST_F(LanduseTableReader, OldLineWithoutSoilValuesForOtherVariants) {
  std::string line = kOldLine;
  // Cuts RootDist and HReduDry and the trailing words, leaving the line to end after RootDepth.
  line.erase(line.find(" 2.5 4.5 trailing words"));
  // Under variant 1 the shortened line still reads: RootDist stays 0 and RootDepth keeps its last
  // value 0.6.
  const auto table = ReadSection(log_, Section(1, line + "\n"), 1);
  EXPECT_EQ(table[1].GetRootDist(), 0.0);
  EXPECT_EQ(table[1].Parameters().RootDepth[4], 0.6);
}

TEST_F(LanduseTableReader, EmptyTableIsTheHeaderAlone) {
  // A count of 0 reads no entries; the header then holds code 0 and the default balance days 1 and
  // 365.
  const auto table = ReadSection(log_, Section(0, ""));
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table[0].GetCode(), 0);
  EXPECT_EQ(table[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(table[0].GetJDVegetationWriteForBalance(), 365);
}

struct ErrorCase {
  const char *name;
  std::string section;
  int code;
  // Each message is searched for after the end of the one before it, so their order is checked as
  // well as their presence.
  std::vector<std::string> messages; // in the order they are logged
};

// Removes the first occurrence of the pair; the pair must be present, since find would return
// npos.
std::string Without(std::string keys, const std::string &pair) {
  keys.erase(keys.find(pair), pair.size());
  return keys;
}

// Replaces the first occurrence of from; from must be present in keys.
std::string Replaced(std::string keys, const std::string &from, const std::string &to) {
  keys.replace(keys.find(from), from.size(), to);
  return keys;
}

TEST(LanduseTableErrors, UnreadableEntries) {
  const std::string grassBody = "{ method = VariableDayCount;\n";
  // Unreadable entries end with exit code 29, and a missing section ends with 17.
  const ErrorCase cases[] = {
      {"required key missing",
       Section(1, Block(kGrassHead, Without(kRequired, "RootDist = 1.5;"))),
       29,
       {"landuse table code 12: some values could not be read (key \"RootDist\")\n" + grassBody}},
      {"dynamic-phenology key missing",
       Section(1, Block("12 beech { method = DynamicPhenology_1;", kRequired)),
       29,
       {"parameter \"F*\" not found for land use 12",
        "landuse table code 12: some values could not be read (key \"F*\")\n{ method = "
        "DynamicPhenology_1;"}},
      {"DP4 key missing",
       Section(1, Block("14 larch { method = DynamicPhenology_4;",
                        kRequired + "F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1;"
                                    " maxStartJDforDP1 = 1; DP4_t0_dorm = 1;")),
       29,
       {"parameter \"DP4_t1_dorm\" not found for land use 14"}},
      {"first sample day of DynamicPhenology_3",
       Section(1, Block("13 crop { method = DynamicPhenology_3;",
                        Replaced(kRequired, "1 100 200 366", "5 100 200 366"))),
       29,
       {"Error in Landuse Table (Code: 13): for Method DynamicPhenology_3 the first sample day "
        "(JulDay) must be 1 and not 5",
        "landuse table code 13: some values could not be read"}},
      {"last sample day of DynamicPhenology_3",
       Section(1, Block("13 crop { method = DynamicPhenology_3;",
                        Replaced(kRequired, "1 100 200 366", "1 100 200 365"))),
       29,
       {"for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not 365"}},
      {"unknown cultivation",
       Section(1, Block(kGrassHead, kRequired + "SR_cultivation = ploughed;")),
       29,
       {"no valid value for parameter \"SR_cultivation\" for land use 12",
        "landuse table code 12: some values could not be read"}},
      {"switches without 0 or 1",
       Section(1, Block(kGrassHead, kRequired + "useInternalParameters = yes;")),
       29,
       {"landuse table code 12: some values could not be read"}},
      {"list shorter than the fix points",
       Section(1, Block(kGrassHead, Replaced(kRequired, "LAI = 1 2 3 1;", "LAI = 1 2 3;"))),
       29,
       {"landuse table code 12: some values could not be read (key \"LAI\")"}},
      {"unreadable number in a list",
       Section(1, Block(kGrassHead, Replaced(kRequired, "LAI = 1 2 3 1;", "LAI = 1 2 x 1;"))),
       29,
       {"landuse table code 12: some values could not be read (key \"LAI\")"}},
      {"unreadable scalar",
       Section(1, Block(kGrassHead, Replaced(kRequired, "TReduWet = 0.9", "TReduWet = high"))),
       29,
       {"landuse table code 12: some values could not be read (key \"TReduWet\")"}},
      {"empty JulDays",
       Section(1, Block(kGrassHead, Replaced(kRequired, "1 100 200 366", ""))),
       29,
       {"landuse table code 12: some values could not be read"}},
      {"missing closing brace",
       "[landuse_table]\n1\n" + kGrassHead + "\n" + kRequired,
       29,
       {"landuse table code 12: some values could not be read\n{ method = VariableDayCount;",
        "(end of file before \"}\")"}},
      {"method name on the second line",
       Section(1, Block("12 grassland { method =\n VariableDayCount;", kRequired)),
       29,
       {"landuse table code 12: some values could not be read\n12 grassland { method ="}},
      {"short old line",
       Section(1, "3 forest 0.15 110 120 130\n"),
       29,
       {"landuse table code 3: some values could not be read\n3 forest 0.15 110 120 130"}},
      {"old line without albedo",
       Section(1, "3 forest\n"),
       29,
       {"landuse table code 3: some values could not be read\n3 forest"}},
      {"fewer entries than announced",
       "[landuse_table]\n2\n" + kOldLine,
       29,
       {"landuse table code 2: some values could not be read\n(end of file"}},
      {"missing section",
       "[soil_table]\n0\n",
       17,
       {"error in control file, [landuse_table]; (EOF)not found!"}},
  };
  for (const ErrorCase &c : cases) {
    // Each case runs under its own log and console capture, and the exit code and console text are
    // checked.
    const test::CallOutcome outcome = TryRead(c.section);
    EXPECT_EQ(outcome.code, c.code) << c.name;
    std::size_t at = 0;
    for (const std::string &message : c.messages) {
      const std::size_t found = outcome.console.find(message, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << message << "\n" << outcome.console;
      // Only a found message moves the search start, so one missing message does not shift the
      // check of the ones after it.
      if (found != std::string::npos)
        at = found + message.size();
    }
  }
}

TEST(LanduseTableErrors, BlockMethodNeedsNameWordAndBrace) {
  // The method is taken from a head line that has a code, a name, "{" and "method =".
  EXPECT_EQ(LanduseBlockMethod("1 a { method = DynamicPhenology_2;"), "DynamicPhenology_2");
  // When another word follows the first "method =" value on the line, that later word is returned.
  EXPECT_EQ(LanduseBlockMethod("1 a { method = DynamicPhenology_2; VariableDayCount"),
            "VariableDayCount");
  // No "{", no "method" word, or nothing after "=" each give an empty result.
  EXPECT_EQ(LanduseBlockMethod("1 a method = VariableDayCount;"), "");
  EXPECT_EQ(LanduseBlockMethod("1 a { VariableDayCount;"), "");
  EXPECT_EQ(LanduseBlockMethod("1 a { method ="), "");
}

} // namespace
} // namespace tavro
