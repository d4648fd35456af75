// The routing state section: written, read into a fresh network and written
// again gives the same text; a run split through the state file equals one
// long run; files of another network are refused with their position.
#include "routing_module_fixture.h"

#include "module/state_file.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace tavro {
namespace {

using test::ChannelText;
using test::Logged;

// Every kind of element with a state: an OL channel, a SUMTRIB channel with
// an "&" member, an inflow; the zones 1..4.
const std::string kStateNetwork =
    "TG 3 (middle) A= 77 F= 1\nOL 1" + ChannelText(2, 6, 5, 50, 1, 25, 15, 0.005, 6000, 37) +
    "\nTG 4 (outlet) A= 114 F= 1\nSUMTRIB 3&2" +
    ChannelText(3, 8, 8, 80, 1.5, 30, 15, 0.003, 8000, 101) + "\nZL 1 Q= constant 0.5" +
    ChannelText(1, 1, 2, 2, 1, 40, 20, 0.001, 2000, 10) + "\n";
constexpr const char *kState = "routing.ska";

class RoutingStateTest : public test::RoutingModuleTest {
protected:
  RoutingStateTest() { SetZones({{1, 37.0}, {2, 24.0}, {3, 40.0}, {4, 13.0}}); }

  // A module ready to step, with the river table; state read in mode readMode.
  std::unique_ptr<abflussmodellklasse> Ready(int readMode,
                                             const std::string &network = kStateNetwork,
                                             const std::string &line3 = "1 2000 20 2",
                                             int tracers = 1, const std::string &rules = "") {
    auto routing = Build(Section(network, line3, 1, 1440) + rules, tracers);
    routing->LakeGridSwitch = readMode;
    qg_.Resize(4);
    SetRunoff(0);
    routing->SetQg(&qg_);
    routing->InitializeDischarges();
    table_.Records = OneBasedArray<RiverflowRecord>(4);
    routing->SetRiverflowTable(&table_);
    if (irrigation_ != nullptr)
      routing->SetIrrigationAmounts(irrigation_);
    routing->ReadStorage(kState, readMode);
    routing->SetInitialized(1);
    return routing;
  }
  void SetRunoff(int t) {
    for (int i = 1; i <= 4; ++i) {
      qg_.Components[0][static_cast<std::size_t>(i)] = 0.4 * i + 3.0 * ((t * 7 + i) % 5);
      qg_.Components[1][static_cast<std::size_t>(i)] = 10.0 + i + t % 3;
    }
  }
  // Steps first..last (days of January 2012); the outlet's discharge and
  // concentration after each.
  std::vector<double> Steps(abflussmodellklasse &routing, int first, int last) {
    std::vector<double> out;
    for (int t = first; t <= last; ++t) {
      SetRunoff(t);
      routing.ComputeTimeStep(0, t, 1, 2012);
      out.push_back(routing.Flows().RoutingInput[0][4]);
      out.push_back(routing.Flows().RoutingInput[1][4]);
    }
    return out;
  }

  SubbasinRunoffArrays qg_;
  riverflow_table table_;
  IrrigationAmounts *irrigation_ = nullptr; // handed to the modules when set
};

TEST_F(RoutingStateTest, WrittenReadAndWrittenAgainIsTheSameText) {
  auto first = Ready(0);
  Steps(*first, 1, 6);
  test::EndRun(*first);
  const std::string written = test::ReadWholeFile(kState);
  EXPECT_EQ(written.rfind("[routing_model]\n3 (routing subbasin with tributaries 1\n0 1 (tracer/"
                          "flow index and tributary subbasin)\n",
                          0),
            0u);
  for (const char *line :
       {"(riverflow_table[2].flow_mm[2])\n", "(riverflow_table[3].flowm3s/speed\n",
        "0 5 (tracer/flow index and external inflow)\n",
        " (wqtab[local tributary 1].Qaus[subchannel 1][1..2])\n", "0 (number of reservoirs)\n\n\n"})
    EXPECT_NE(written.find(line), std::string::npos) << line;

  auto second = Ready(1);
  test::EndRun(*second);
  EXPECT_EQ(test::ReadWholeFile(kState), written);
}

TEST_F(RoutingStateTest, ARunSplitThroughTheStateEqualsOneLongRun) {
  auto whole = Ready(0);
  const std::vector<double> longRun = Steps(*whole, 1, 12);
  whole.reset();

  auto head = Ready(0);
  std::vector<double> split = Steps(*head, 1, 5);
  test::EndRun(*head);
  auto tail = Ready(3);
  const std::vector<double> rest = Steps(*tail, 6, 12);
  split.insert(split.end(), rest.begin(), rest.end());
  ASSERT_EQ(split.size(), longRun.size());
  for (std::size_t k = 0; k < split.size(); ++k)
    EXPECT_EQ(split[k], longRun[k]) << k; // to the bit
}

// Sub-channels whose flood plain holds water that a split of the outflow by
// the flood share would not give it: a state read back must carry that part.
int FloodPlainsApartFromTheShare(abflussmodellklasse &routing) {
  int count = 0;
  for (int n = 1; n <= routing.RoutingSubbasinCount(); ++n) {
    routingclass &basin = routing.RoutingSubbasin(n);
    for (int i = 1; i <= basin.ChannelCount(); ++i) {
      RoutingChannel c = basin.Channel(i);
      for (int sc = 1; sc <= c.Subchannels(); ++sc) {
        const double share = c.qvzuq[static_cast<std::size_t>(sc)];
        const double *total = c.QausRow(sc, 2);
        const double *flood = c.FloodOutflowRow(sc, 2);
        for (int s = 1; s <= 2; ++s)
          count += flood[s] != share * total[s] ? 1 : 0;
      }
    }
  }
  return count;
}

// The state file without the flood plain's outflows, as files were written
// before the flood plain kept its own water.
void DropFloodPlainOutflows() {
  std::string text = test::ReadWholeFile(kState);
  for (std::size_t at = text.find(" flood plain outflow "); at != std::string::npos;
       at = text.find(" flood plain outflow ", at))
    text.erase(at, text.find('\n', at) - at);
  test::WriteFixture(kState, text);
}

TEST_F(RoutingStateTest, ARunSplitMidFloodContinuesToTheBit) {
  // Runoff of 1 to 30 mm a day floods the channels (flood plains slower
  // than the main channels); the split falls into a falling flood.
  const auto flood = [this](int t) {
    for (int i = 1; i <= 4; ++i)
      qg_.Components[0][static_cast<std::size_t>(i)] = t >= 3 && t <= 5 ? 30.0 - 4.0 * i : 1.0;
  };
  const auto steps = [&](abflussmodellklasse &routing, int first, int last) {
    std::vector<double> out;
    for (int t = first; t <= last; ++t) {
      SetRunoff(t);
      flood(t);
      routing.ComputeTimeStep(0, t, 1, 2012);
      out.push_back(routing.Flows().RoutingInput[0][4]);
    }
    return out;
  };
  auto whole = Ready(0);
  const std::vector<double> longRun = steps(*whole, 1, 14);
  whole.reset();

  auto head = Ready(0);
  std::vector<double> split = steps(*head, 1, 6);
  ASSERT_GT(FloodPlainsApartFromTheShare(*head), 0);
  test::EndRun(*head);
  auto tail = Ready(3);
  EXPECT_GT(FloodPlainsApartFromTheShare(*tail), 0);
  const std::vector<double> rest = steps(*tail, 7, 14);
  split.insert(split.end(), rest.begin(), rest.end());
  ASSERT_EQ(split.size(), longRun.size());
  for (std::size_t k = 0; k < split.size(); ++k)
    EXPECT_EQ(split[k], longRun[k]) << k; // to the bit

  // A file without the flood plain's part splits the outflows by the share.
  auto older = Ready(0);
  steps(*older, 1, 6);
  test::EndRun(*older);
  DropFloodPlainOutflows();
  auto restarted = Ready(3);
  EXPECT_EQ(FloodPlainsApartFromTheShare(*restarted), 0);
  EXPECT_NE(steps(*restarted, 7, 14), rest);
}

TEST_F(RoutingStateTest, OlderFilesRestartChannelsOfEqualConstantsToTheBit) {
  // Equal storage constants make the split of the outflow irrelevant: a file
  // without the flood plain's part continues as the one long run.
  const std::string alike = "TG 3 (middle) A= 77 F= 1\nOL 1" +
                            ChannelText(3, 3, 2, 50, 0.5, 25, 15, 0.005, 6000, 37) +
                            "\nTG 4 (outlet) A= 114 F= 1\nSUMTRIB 3&2" +
                            ChannelText(4, 4, 3, 80, 0.5, 30, 15, 0.003, 8000, 101) + "\n";
  auto whole = Ready(0, alike);
  const std::vector<double> longRun = Steps(*whole, 1, 12);
  whole.reset();
  auto head = Ready(0, alike);
  std::vector<double> split = Steps(*head, 1, 5);
  ASSERT_GT(FloodPlainsApartFromTheShare(*head), 0);
  test::EndRun(*head);
  DropFloodPlainOutflows();
  auto tail = Ready(3, alike);
  const std::vector<double> rest = Steps(*tail, 6, 12);
  split.insert(split.end(), rest.begin(), rest.end());
  ASSERT_EQ(split.size(), longRun.size());
  for (std::size_t k = 0; k < split.size(); ++k)
    EXPECT_EQ(split[k], longRun[k]) << k;
}

// The outlet subbasin with a reservoir of a linear rule and one abstraction.
const std::string kReservoirNetwork = kStateNetwork +
                                      "AL 2 (modus = extern) al2.txt 0.1 0.5 2 mm)\n" +
                                      "SP 1 (file = sp1.txt V0 = 3000000 C0 = 4 0 0 0 0 0 0 0 0)\n";
const std::string kReservoirRule = "[abstraction_rule_reservoir_1]\n2\n0 0\n10000000 40\n\n";

TEST_F(RoutingStateTest, TheStateCarriesTheReservoirsAndASplitRunEqualsOneLongRun) {
  auto whole = Ready(0, kReservoirNetwork, "1 2000 20 2", 1, kReservoirRule);
  const std::vector<double> longRun = Steps(*whole, 1, 12);
  const std::vector<double> volume = whole->RoutingSubbasin(2).Reservoir(1).state;
  whole.reset();

  auto head = Ready(0, kReservoirNetwork, "1 2000 20 2", 1, kReservoirRule);
  std::vector<double> split = Steps(*head, 1, 5);
  const std::vector<double> stored = head->RoutingSubbasin(2).Reservoir(1).state;
  test::EndRun(*head);
  const std::string written = test::ReadWholeFile(kState);
  EXPECT_NE(written.find("1 (number of reservoirs)\n"), std::string::npos);
  auto tail = Ready(3, kReservoirNetwork, "1 2000 20 2", 1, kReservoirRule);
  EXPECT_EQ(tail->RoutingSubbasin(2).Reservoir(1).state, stored); // to the bit
  const std::vector<double> rest = Steps(*tail, 6, 12);
  split.insert(split.end(), rest.begin(), rest.end());
  ASSERT_EQ(split.size(), longRun.size());
  for (std::size_t k = 0; k < split.size(); ++k)
    EXPECT_EQ(split[k], longRun[k]) << k;
  EXPECT_EQ(tail->RoutingSubbasin(2).Reservoir(1).state, volume);
  EXPECT_NE(volume[0], 3000000.0);
}

TEST_F(RoutingStateTest, FilesOfAnotherNetworkAreRefused) {
  auto written = Ready(0);
  Steps(*written, 1, 3);
  test::EndRun(*written);
  const std::string reordered =
      "TG 4 (outlet) A= 114 F= 1\nSUMTRIB 3&2" +
      ChannelText(3, 8, 8, 80, 1.5, 30, 15, 0.003, 8000, 101) + "\nZL 1 Q= constant 0.5" +
      ChannelText(1, 1, 2, 2, 1, 40, 20, 0.001, 2000, 10) + "\nTG 3 (middle) A= 77 F= 1\nOL 1" +
      ChannelText(2, 6, 5, 50, 1, 25, 15, 0.005, 6000, 37) + "\n";
  struct Case {
    const char *name;
    std::string network;
    std::string line3;
    int tracers;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {"reordered", reordered, "1 2000 20 2", 1,
       "FATAL: error reading subbasin code in file " + std::string(kState) + " (position 1)"},
      // Other chain lengths put the reading out of step; the first value
      // that is not there tells, with its place: a label where the river
      // record's speed stands after the values of a tracer too many, a
      // tracer header where a longer chain goes on.
      {"tracers", kStateNetwork, "1 2000 20 2", 0,
       "FATAL: error reading riverflow_table[1].speed in file " + std::string(kState) +
           " (position 6)"},
      {"sub-intervals", kStateNetwork, "1 2000 20 3", 1,
       "FATAL: error reading element 7 of the storage chain of tracer/flow 0 of tributary "
       "subbasin 1 in file " +
           std::string(kState) + " (position 2)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(test::ExitCodeOf([&] { Ready(1, c.network, c.line3, c.tracers); }), 71) << c.name;
    EXPECT_TRUE(Logged(c.entry)) << c.name;
  }
  test::WriteFixture(kState, "[unsatzon_model]\n");
  EXPECT_EQ(test::ExitCodeOf([&] { Ready(1); }), 71);
  EXPECT_TRUE(
      Logged("FATAL: error looking for the section routing_model in " + std::string(kState)));
  std::remove(kState);
  EXPECT_EQ(test::ExitCodeOf([&] { Ready(5); }), 64);
  EXPECT_TRUE(Logged("FATAL: error opening storage content file " + std::string(kState)));
  // Modes 0, 2 and 4 read nothing: a missing file is no error.
  for (const int mode : {0, 2, 4})
    EXPECT_EQ(test::ExitCodeOf([&] { Ready(mode); }), -1) << mode;
}

TEST_F(RoutingStateTest, ABlockWithoutChannelsOrReservoirs) {
  auto routing = Ready(0, "TG 1 (alone) A= 37 F= 1\n", "1 2000 20 2", 0);
  test::EndRun(*routing);
  EXPECT_EQ(
      test::ReadWholeFile(kState),
      "[routing_model]\n1 (routing subbasin with tributaries\n0 (number of reservoirs)\n\n\n\n");
}

// With irrigation, the river and reservoir water that the last step left for
// the next step's irrigation is kept bit for bit; a block of another network
// is refused, and a file without the block (as written before it was kept)
// starts the limits at 0 with a WARNING.
TEST_F(RoutingStateTest, IrrigationLimitsOfTheLastStepAreReadBack) {
  IrrigationAmounts amounts;
  amounts.Records = OneBasedArray<ZoneRecord>(4);
  for (std::size_t i = 0; i <= 4; ++i)
    amounts.Records[i].rel = 0.25;
  irrigation_ = &amounts;
  auto first = Ready(0);
  Steps(*first, 1, 4);
  // Values of every row, so that a row read into another place shows.
  IrrigationLimits &rivers = *first->GetMaxIrrig();
  IrrigationLimits &reservoirs = *first->GetMaxIrrigFromReservoirs();
  for (int i = 1; i <= 4; ++i) {
    rivers[1][i] = 1.0 / (3.0 + i);
    reservoirs[0][i] = 0.1 * i + 1.0 / 7.0;
    reservoirs[1][i] = 20.0 + i;
  }
  const IrrigationLimits keptRivers = rivers;
  const IrrigationLimits keptReservoirs = reservoirs;
  ASSERT_GT(keptRivers[0][4], 0.0); // the outlet's river has water for irrigation
  test::EndRun(*first);
  const std::string written = test::ReadWholeFile(kState);
  ASSERT_NE(written.find("\nirrigation_limits 1 4 ("), std::string::npos);

  auto second = Ready(1);
  for (int k = 0; k <= 1; ++k)
    for (int i = 1; i <= 4; ++i) {
      EXPECT_EQ((*second->GetMaxIrrig())[k][i], keptRivers[k][i]) << k << " " << i;
      EXPECT_EQ((*second->GetMaxIrrigFromReservoirs())[k][i], keptReservoirs[k][i])
          << k << " " << i;
    }
  second.reset();

  std::string other = written;
  other.replace(other.find("irrigation_limits 1 4"), 21, "irrigation_limits 1 3");
  test::WriteFixture(kState, other);
  EXPECT_EQ(test::ExitCodeOf([&] { Ready(1); }), 71);
  EXPECT_TRUE(Logged("FATAL: error reading the subbasin count of the irrigation limits in file "));

  const std::size_t block = written.find("irrigation_limits");
  test::WriteFixture(kState, written.substr(0, block) + "\n");
  auto old = Ready(1);
  EXPECT_TRUE(Logged("WARNING: routing_model: "));
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ((*old->GetMaxIrrig())[0][i], 0.0) << i;
}

// A limit follows the river's flow without a bound (a negative inflow makes
// one below 0): whatever finite value the file holds is read back; one that
// is not a number is refused, naming the array and the place.
TEST_F(RoutingStateTest, IrrigationLimitsAreReadBackWhateverTheirSign) {
  IrrigationAmounts amounts;
  amounts.Records = OneBasedArray<ZoneRecord>(4);
  irrigation_ = &amounts;
  auto first = Ready(0);
  Steps(*first, 1, 2);
  test::EndRun(*first);
  const std::string written = test::ReadWholeFile(kState);
  struct Limit {
    const char *label; // the label of the row whose second value is replaced
    const char *value;
    int tracer;
    bool reservoirs;
    const char *place; // for a value that is refused
  };
  const Limit cases[] = {
      {" (maxirrigFromReservoirs[0][1..4])", "-1e6", 0, true, ""},
      {" (maxirrigFromReservoirs[1][1..4])", "-1e-300", 1, true, ""},
      {" (maxirrig[0][1..4])", "-0.5", 0, false, ""},
      {" (maxirrig[1][1..4])", "nan", 1, false, "maxirrig[1][2]"},
      {" (maxirrig[0][1..4])", "-inf", 0, false, "maxirrig[0][2]"},
  };
  for (const Limit &c : cases) {
    SCOPED_TRACE(Concat(c.label, " ", c.value));
    std::string changed = written;
    const std::size_t label = changed.find(c.label);
    ASSERT_NE(label, std::string::npos);
    const std::size_t start = changed.rfind('\n', label) + 1;
    const std::size_t second = changed.find(' ', start) + 1;
    changed.replace(second, changed.find(' ', second) - second, c.value);
    test::WriteFixture(kState, changed);
    if (*c.place != '\0') {
      EXPECT_EQ(test::ExitCodeOf([&] { Ready(1); }), 71);
      EXPECT_TRUE(Logged(Concat("FATAL: error reading ", c.place, " in file ", kState)));
      continue;
    }
    auto continued = Ready(1);
    IrrigationLimits &limits =
        c.reservoirs ? *continued->GetMaxIrrigFromReservoirs() : *continued->GetMaxIrrig();
    EXPECT_EQ(limits[c.tracer][2], std::strtod(c.value, nullptr));
  }
}

// A sub-channel's outflow may be below 0 (a negative inflow makes one) and
// is read back so, as is a large one that a run reaches. One that no run
// writes is refused with its place, in the outflows and in the flood plain's
// part of them: the no-data marker or a value within 1 of it, no finite
// number or text (a decimal comma among them, which would read as the number
// before it), named as written, and in a channel fed by routed flows a value
// at 2^67 or beyond, which the run stops on (140) in the flows that feed it.
// The inflow channel carries the inflow series, which the run does not watch:
// its large outflows are read back.
TEST_F(RoutingStateTest, OutflowsThatNoRunWritesAreRefused) {
  auto first = Ready(0);
  Steps(*first, 1, 2);
  test::EndRun(*first);
  const std::string written = test::ReadWholeFile(kState);
  const std::string qaus =
      Concat("FATAL: error reading wqtab[local tributary 1].Qaus[subchannel 1][2] in file ", kState,
             " (position 4)");
  const std::string flood = Concat(
      "FATAL: error reading wqtab[local tributary 1].flood plain outflow[subchannel 1][2] in file ",
      kState, " (position 5)");
  const std::string inflow =
      Concat("FATAL: error reading wqtab[local tributary 1].Qaus[subchannel 1][2] in file ", kState,
             " (position 16)");
  const std::string nearMarker =
      ", within 1 of the no-data marker -9999, which no run writes as an outflow";
  const std::string beyond =
      ", beyond the routed flows that feed the channel, which a run keeps finite and below 2^67 "
      "(about 1.4757e20) in magnitude (it stops with 140 otherwise)";
  const std::string noNumber = "\", which is not one finite number (a state file writes its "
                               "numbers with a decimal point, each followed by a blank or a label)";
  enum Place { Outflow, Flood, InflowOutflow };
  struct Case {
    Place place; // the OL channel's outflows or flood plain part, the inflow channel's outflows
    const char *value;
    std::string entry; // the whole FATAL entry; empty: read back
  };
  const Case cases[] = {
      {Outflow, "-2.5", ""},
      {Outflow, "0", ""},
      {Outflow, "1e19", ""},
      {Outflow, "-9997.5", ""},
      {Outflow, "-10000.5", ""},
      {Outflow, "1.4757395258967640e20", ""}, // the largest double below 2^67
      {Outflow, "-9999",
       qaus + ": found -9999, the no-data marker, which no run writes as an outflow"},
      {Outflow, "-9998.999", qaus + ": found -9998.999" + nearMarker},
      {Outflow, "-9999.5", qaus + ": found -9999.5" + nearMarker},
      {Outflow, "-10000", qaus + ": found -10000" + nearMarker},
      {Outflow, "1.4757395258967641e20", qaus + ": found 1.4757395258967641e+20" + beyond},
      {Outflow, "-2e20", qaus + ": found -2e+20" + beyond},
      {Outflow, "nan", qaus + ": found \"nan" + noNumber},
      {Outflow, "inf", qaus + ": found \"inf" + noNumber},
      {Outflow, "none", qaus + ": found \"none" + noNumber},
      {Outflow, "1,5", qaus + ": found \"1,5" + noNumber},
      {Outflow, "0.25;", qaus + ": found \"0.25;" + noNumber},
      {InflowOutflow, "2,0", inflow + ": found \"2,0" + noNumber},
      {Flood, "-2.5", ""},
      {Flood, "-9999",
       flood + ": found -9999, the no-data marker, which no run writes as an outflow"},
      {Flood, "-9998.5", flood + ": found -9998.5" + nearMarker},
      {Flood, "-inf", flood + ": found \"-inf" + noNumber},
      {Flood, "nan", flood + ": found \"nan" + noNumber},
      {Flood, "1,5", flood + ": found \"1,5" + noNumber},
      {Flood, "1.5x", flood + ": found \"1.5x" + noNumber},
      {Flood, "1e400", flood + ": found \"1e400" + noNumber},
      {Flood, "1.5e20", flood + ": found 1.5e+20" + beyond},
      {InflowOutflow, "4.32e20", ""},
      {InflowOutflow, "-1e300", ""},
      {InflowOutflow, "-9998.999", inflow + ": found -9998.999" + nearMarker},
  };
  const std::string label = " (wqtab[local tributary 1].Qaus";
  for (const Case &c : cases) {
    SCOPED_TRACE(Concat(static_cast<int>(c.place), " ", c.value));
    std::string changed = written;
    // The OL channel's line comes first, the inflow channel's last.
    const std::size_t at = c.place == InflowOutflow ? changed.rfind(label) : changed.find(label);
    ASSERT_NE(at, std::string::npos);
    // The second value of the line (Qaus) or of the flood plain's part.
    std::size_t first = changed.rfind('\n', at) + 1;
    if (c.place == Flood)
      first = changed.find(" flood plain outflow ", at) +
              std::string_view(" flood plain outflow ").size();
    const std::size_t second = changed.find(' ', first) + 1;
    changed.replace(second, changed.find_first_of(" \n", second) - second, c.value);
    test::WriteFixture(kState, changed);
    if (c.entry.empty()) {
      auto continued = Ready(1);
      RoutingChannel channel = c.place == InflowOutflow ? continued->RoutingSubbasin(2).Channel(2)
                                                        : continued->RoutingSubbasin(1).Channel(1);
      const double *read = c.place == Flood ? channel.FloodOutflowRow(1, 2) : channel.QausRow(1, 2);
      EXPECT_EQ(read[2], std::strtod(c.value, nullptr));
      continue;
    }
    EXPECT_EQ(test::ExitCodeOf([&] { Ready(1); }), 71);
    EXPECT_TRUE(test::LoggedWhole(c.entry)) << c.entry;
  }
}

// Every other value of the section is read as the outflows are: one that is
// no number as a whole (a decimal comma, a number running into a letter, nan,
// a number beyond the doubles) is refused with its place and as written,
// where it would otherwise be read as the number before it or be skipped,
// leaving the value the run started with (a reservoir's volume V0).
TEST_F(RoutingStateTest, EveryStoredValueThatIsNoNumberIsRefused) {
  const auto ready = [this](int mode) {
    return Ready(mode, kReservoirNetwork, "1 2000 20 2", 1, kReservoirRule);
  };
  auto first = ready(0);
  Steps(*first, 1, 2);
  test::EndRun(*first);
  const std::string written = test::ReadWholeFile(kState);
  const std::string noNumber = "\", which is not one finite number (a state file writes its "
                               "numbers with a decimal point, each followed by a blank or a label)";
  using ReadBack = double (*)(abflussmodellklasse &);
  const ReadBack volume = [](abflussmodellklasse &r) {
    return r.RoutingSubbasin(2).Reservoir(1).state[0];
  };
  const ReadBack share = [](abflussmodellklasse &r) {
    return r.RoutingSubbasin(1).Channel(1).qvzuq[1];
  };
  struct Case {
    const char *label; // the first line with it, or the line after it (next)
    bool next;
    int field; // 0-based
    const char *value;
    std::string place; // the FATAL entry up to ": found"; empty: read back
    ReadBack readBack = nullptr;
  };
  const auto in = [](int position) {
    return Concat(" in file ", kState, " (position ", position, ")");
  };
  const Case cases[] = {
      {"0 1 (tracer/flow index and tributary subbasin)", true, 0, "1,5",
       "error reading element 1 of the storage chain of tracer/flow 0 of tributary subbasin 1" +
           in(2)},
      {"1 1 (tracer/flow index and tributary subbasin)", true, 1, "nan",
       "error reading element 2 of the storage chain of tracer/flow 1 of tributary subbasin 1" +
           in(3)},
      {"0 5 (tracer/flow index and external inflow)", true, 0, "2x",
       "error reading element 1 of the storage chain of tracer/flow 0 of external inflow 5" +
           in(14)},
      {"(wqtab[local tributary 1].qvzuq[subchannel 1])", false, 0, "0,5",
       "error reading wqtab[local tributary 1].qvzuq[subchannel 1]" + in(5)},
      {"(riverflow_table[2].flow_mm[2])", false, 1, "4.5e",
       "error reading riverflow_table[2].flow_mm[1]" + in(6)},
      {"(riverflow_table[3].flowm3s/speed", false, 1, "inf",
       "error reading riverflow_table[3].speed" + in(13)},
      {"(reservoir 1)", false, 0, "nan", "error reading the volume of reservoir 1" + in(19)},
      {"(reservoir 1)", false, 1, "4,0",
       "error reading the concentration of tracer 1 of reservoir 1" + in(19)},
      {"(reservoir 1)", false, 0, "2500000.5", "", volume},
      {"(wqtab[local tributary 1].qvzuq[subchannel 1])", false, 0, "0.25", "", share},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Concat(c.label, " ", c.field, " ", c.value));
    std::string changed = written;
    const std::size_t at = changed.find(c.label);
    ASSERT_NE(at, std::string::npos);
    std::size_t start = c.next ? changed.find('\n', at) + 1 : changed.rfind('\n', at) + 1;
    for (int i = 0; i < c.field; ++i)
      start = changed.find(' ', start) + 1;
    changed.replace(start, changed.find_first_of(" \n", start) - start, c.value);
    test::WriteFixture(kState, changed);
    if (c.place.empty()) {
      auto continued = ready(1);
      EXPECT_EQ(c.readBack(*continued), std::strtod(c.value, nullptr));
      continue;
    }
    EXPECT_EQ(test::ExitCodeOf([&] { ready(1); }), 71);
    EXPECT_TRUE(test::LoggedWhole(Concat("FATAL: ", c.place, ": found \"", c.value, noNumber)))
        << c.place;
  }
}

TEST_F(RoutingStateTest, AStateThatCannotBeWrittenThrowsAndTheReleaseStillRuns) {
  const std::string lake = "TG 1 (lake) A= 37 F= 1\nSP 4 file= sp4.out V0= 12500.5 C0= 3.25 8 8 "
                           "8 8 8 8 8 8 dTmin= 60\n";
  auto routing =
      Ready(0, lake, "1 2000 20 2", 1, "[abstraction_rule_reservoir_4]\n2\n0 0\n10000000 40\n\n");
  routing->ReadStorage("no_such_directory/routing.ska", 0);
  Steps(*routing, 1, 6);
  StateFileProgress file;
  EXPECT_EQ(test::ExitCodeOf([&] { routing->WriteState(file); }), 18);
  EXPECT_TRUE(file.Started); // the next sections append
  EXPECT_TRUE(Logged("FATAL: write error no_such_directory/routing.ska ! (1)"));
  EXPECT_EQ(test::ExitCodeOf([&] { routing->WriteState(file); }), -1); // not tried again
  // Released all the same: the reservoir's table holds every step.
  routing->ReleaseMemory();
  const std::string table = test::ReadWholeFile("sp4.out");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3 + 6);
}

// The section is written once, creating the file; a second call, as from a
// release made twice, writes nothing. A module that is off starts no file.
TEST_F(RoutingStateTest, TheSectionIsWrittenOnceAndStartsTheFile) {
  test::WriteFixture(kState, "left over from an earlier run\n");
  auto routing = Ready(0);
  Steps(*routing, 1, 2);
  StateFileProgress file{true}; // an earlier section does not matter
  routing->WriteState(file);
  EXPECT_TRUE(file.Started);
  const std::string written = test::ReadWholeFile(kState);
  EXPECT_EQ(written.rfind("[routing_model]\n", 0), 0u);
  test::WriteFixture(kState, "kept\n");
  routing->WriteState(file);
  routing->ReleaseMemory();
  EXPECT_EQ(test::ReadWholeFile(kState), "kept\n");

  auto off = Build(Section(kStateNetwork, "1 2000 20 2", 0, 1440));
  off->SetInitialized(1);
  StateFileProgress none{true};
  off->WriteState(none);
  EXPECT_FALSE(none.Started);
  off->ReleaseMemory();
  EXPECT_EQ(test::ReadWholeFile(kState), "kept\n");
}

TEST_F(RoutingStateTest, ReservoirsWriteTheirStartOrTheStateRead) {
  const std::string one = "TG 1 (lake) A= 37 F= 1\nSP 4 file= sp4.out V0= 12500.5 C0= 3.25 8 8 "
                          "8 8 8 8 8 8 dTmin= 60\n";
  const std::string rule4 = "[abstraction_rule_reservoir_4]\n2\n0 0\n10000000 40\n\n";
  auto started = Ready(0, one, "1 2000 20 2", 1, rule4);
  EXPECT_EQ(started->RoutingSubbasin(1).ReservoirStates()[1], (std::vector<double>{12500.5, 3.25}));
  test::EndRun(*started);
  const std::string written = test::ReadWholeFile(kState);
  EXPECT_EQ(written, "[routing_model]\n1 (routing subbasin with tributaries\n1 (number of "
                     "reservoirs)\n12500.5 3.25  (reservoir 1)\n\n\n\n");

  // A later run starts from the state read, not from the element's values,
  // and writes it back unchanged.
  std::string stored = written;
  stored.replace(stored.find("12500.5"), 7, "0.10000000000000001");
  test::WriteFixture(kState, stored);
  auto restarted = Ready(1, one, "1 2000 20 2", 1, rule4);
  EXPECT_EQ(restarted->RoutingSubbasin(1).ReservoirStates()[1], (std::vector<double>{0.1, 3.25}));
  test::EndRun(*restarted);
  EXPECT_EQ(test::ReadWholeFile(kState), stored);

  // Another count of reservoirs is another network.
  const std::string two = one + "SP 5 file= sp5.out V0= 1 C0= 0 0 0 0 0 0 0 0 0\n";
  const std::string rule5 = "[abstraction_rule_reservoir_5]\n2\n0 0\n10000000 40\n\n";
  EXPECT_EQ(test::ExitCodeOf([&] { Ready(1, two, "1 2000 20 2", 1, rule4 + rule5); }), 71);
  EXPECT_TRUE(Logged("FATAL: error reading reservoir code in file " + std::string(kState) +
                     " (position 2)"));
}

} // namespace
} // namespace tavro
