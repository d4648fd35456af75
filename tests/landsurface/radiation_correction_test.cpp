// The radiation correction module on a small terrain of one process: its
// section, the grids it registers, when it computes, the factor of flat and
// sloped cells against the sub-step sums of the direct beam, the corrected
// and night temperatures, and the release.
#include "landsurface/radiation_correction.h"

#include "kernel/diagnostics_log.h"
#include "kernel/grid_registry.h"
#include "landsurface/radiation/exposure_geometry.h"
#include "landsurface/radiation_correction_fixture.h"
#include "module/state_file.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro {
namespace {

constexpr const char *kControl = "control.txt_0.$$$";
constexpr long kRows = 6;
constexpr long kCols = 6;

// Columns 1 to 3 rise by 20 m per 100 m towards the north (a south slope of
// 11.3 degrees in columns 1 and 2); columns 4 to 6 are a plateau at 500 m,
// flat in columns 5 and 6.
double Elevation(long r, long c) { return c <= 3 ? 20.0 * (7 - r) : 500.0; }
double Zone(long r, long c) { return r == 6 && c == 6 ? -9999.0 : 1.0; }
double Temperature(long r, long c) { return 8.0 + 0.1 * r - 0.2 * c; }

const long kFlatRow = 3, kFlatCol = 5;
const long kSlopeRow = 3, kSlopeCol = 1;

class RadiationCorrectionTest : public testing::Test {
protected:
  RadiationCorrectionTest() {
    terrain_.setup.FillSettings(settings_, registry_, "radiation_correction", kControl);
    settings_.Latitude = 47.0;
    settings_.Longitude = 15.0;
    settings_.ReferenceMeridian = 15.0;
    settings_.EndDate = ModelDate{0, 31, 12, 2003};
    settings_.Contract = &contract_;
  }

  // Builds the module for steps of the given length whose hour stamps mark
  // their start.
  std::unique_ptr<expokorrklasse> Make(int flowControl, double minutes,
                                       const test::RadiationCorrectionValues &values) {
    test::WriteFixture(kControl, test::RadiationCorrectionSection(flowControl, minutes, values));
    settings_.MinToIntEnd = minutes;
    int error = -1;
    auto module = std::make_unique<expokorrklasse>(error, settings_);
    EXPECT_EQ(error, 0);
    return module;
  }

  const Grid &Registered(const std::string &identifier) const {
    const int index = registry_.FindGrid(identifier, false);
    EXPECT_GT(index, 0) << identifier;
    return *registry_[index].Data;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  GridRegistry registry_;
  test::TerrainGrids terrain_{
      log_, registry_, {kRows, kCols, 1, 1, kRows, 0.0, 0.0, 100.0}, Zone, Elevation};
  Grid &temperature_ = terrain_.Add("temperature", Temperature);
  DataContract contract_; // what the module declares
  ModuleSettings settings_;
};

test::RadiationCorrectionValues Values(int method, int steps, int splittings) {
  test::RadiationCorrectionValues v;
  v.method = method;
  v.steps = steps;
  v.splittings = splittings;
  v.scaling = 2.0;
  return v;
}

TEST_F(RadiationCorrectionTest, SixtySubStepsOfAnHourAgainstTheBeamSum) {
  // One-minute sub-steps from 12:00 to 13:00 on 21 June: exactly sixty of
  // them, none past the end of the step.
  auto module = Make(1, 60.0, Values(4, 1, 60));
  module->ComputeTimeStep(12, 21, 6, 2003);
  double horizontal = 0.0;
  for (int i = 0; i < 60; ++i) {
    double azimuth = 0.0, elevation = 0.0;
    module->SunAzimuth(21, 6, azimuth, elevation, 47.0, 15.0, 12.0 + (i + 0.5) / 60.0);
    const double cosZ = std::cos(0.5 * solar::Pi - elevation);
    horizontal += 1367.0 / 60.0 * std::pow(0.86, 0.9 / cosZ) * cosZ;
  }
  const Grid &beam = Registered("Ieff_max");
  EXPECT_NEAR(beam[kFlatRow][kFlatCol], horizontal, 1e-9 * horizontal);
  const Grid &factor = Registered("radiation_correction");
  EXPECT_DOUBLE_EQ(factor[kFlatRow][kFlatCol], 1.0);
  // The south slope under the summer noon sun gets more than the flat.
  EXPECT_GT(factor[kSlopeRow][kSlopeCol], 1.0);
  EXPECT_LT(factor[kSlopeRow][kSlopeCol], 1.2);
  EXPECT_EQ(factor[6][6], -9999.0); // outside the zones
  EXPECT_EQ(module->GetRadiationCorrectionGrid(), &factor);
  module->ReleaseMemory();
}

TEST_F(RadiationCorrectionTest, AllNightStepGivesFactorZeroAndTheTemperature) {
  auto module = Make(1, 60.0, Values(2, 1, 12));
  module->ComputeTimeStep(0, 15, 1, 2003);
  const Grid &factor = Registered("radiation_correction");
  const Grid &corrected = Registered("corr_temperature");
  for (long r = 1; r <= kRows; ++r)
    for (long c = 1; c <= kCols; ++c) {
      if (Zone(r, c) < 0)
        continue;
      EXPECT_EQ(factor[r][c], 0.0);
      EXPECT_EQ(corrected[r][c], Temperature(r, c));
    }
  module->ReleaseMemory();
}

TEST_F(RadiationCorrectionTest, ComputesEveryNthCallAndCorrectsTheTemperatureInEvery) {
  auto module = Make(1, 60.0, Values(4, 3, 6));
  const Grid &factor = Registered("radiation_correction");
  const Grid &corrected = Registered("corr_temperature");
  std::vector<double> factors;
  for (int call = 1; call <= 7; ++call) {
    // A new temperature every hour; the sunshine default of 0.5 applies.
    terrain_.Set(temperature_, [call](long r, long c) { return Temperature(r, c) + call; });
    module->ComputeTimeStep(6 + call, 21, 6, 2003);
    const double f = factor[kSlopeRow][kSlopeCol];
    factors.push_back(f);
    EXPECT_NEAR(corrected[kSlopeRow][kSlopeCol],
                Temperature(kSlopeRow, kSlopeCol) + call + std::log(f) * 2.0 * 0.5, 1e-12)
        << call;
  }
  // Calls 1, 4 and 7 compute; the calls between keep the factor.
  EXPECT_EQ(factors[1], factors[0]);
  EXPECT_EQ(factors[2], factors[0]);
  EXPECT_NE(factors[3], factors[2]);
  EXPECT_EQ(factors[4], factors[3]);
  EXPECT_EQ(factors[5], factors[3]);
  EXPECT_NE(factors[6], factors[5]);
  module->ReleaseMemory();
}

// The shadows are sampled in the sub-steps of a computation alone: a run of
// three steps that computes in the first and ends between two computations
// writes the sums and means of the first step's sub-steps, the same files as
// a run of that step alone, and not the kept shadow of its last sub-step
// once more for every step after it. The steps begin at sunrise, when the
// plateau shades the low columns west of it and the shadows move from one
// sub-step to the next.
TEST_F(RadiationCorrectionTest, ShadowsAreSampledInTheSubStepsOfAComputationAlone) {
  struct Case {
    int writecode;
    const char *file; // the run's aggregate of the shadows
    bool mean;
  };
  const Case cases[] = {{10, "shape.sum", false}, {50, "shape.mit", true}};
  settings_.WriteAsciiGrids = true;
  // Every column of every row is the process's: the written aggregates keep them.
  const OneBasedArray<RowColumnRange> ranges(kRows, RowColumnRange{1, kCols});
  settings_.RowRanges = &ranges;
  const long firstHour = 4;
  const auto run = [&](int steps, int writecode, long lastHour) {
    settings_.EndDate = ModelDate{lastHour, 21, 6, 2003};
    test::RadiationCorrectionValues values = Values(2, steps, 4);
    values.correctionWritecode = 50;
    values.shadowWritecode = writecode;
    auto module = Make(1, 60.0, values);
    for (long hour = firstHour; hour <= lastHour; ++hour)
      module->ComputeTimeStep(hour, 21, 6, 2003);
    std::vector<double> kept; // the shadows of the last sub-step
    const Grid &shadow = Registered("Shadow");
    for (long r = 1; r <= kRows; ++r)
      for (long c = 1; c <= kCols; ++c)
        kept.push_back(shadow[r][c]);
    module->ReleaseMemory();
    return kept;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // The step alone, whose run ends on its computation.
    const std::vector<double> kept = run(1, c.writecode, firstHour);
    ASSERT_TRUE(test::FileExists(c.file));
    const std::vector<double> ofTheStep = test::ReadAsciiGridValues(c.file);
    ASSERT_EQ(ofTheStep.size(), kept.size());
    // The kept shadows would move the aggregate: some cell's last sub-step is
    // in shadow (the sum), or other than its mean over the sub-steps.
    bool keptDiffers = false;
    for (std::size_t i = 0; i < kept.size(); ++i)
      keptDiffers = keptDiffers || (ofTheStep[i] != -9999.0 &&
                                    (c.mean ? kept[i] != ofTheStep[i] : kept[i] != 0.0));
    ASSERT_TRUE(keptDiffers);
    std::remove(c.file);
    // Three steps, the last two between computations.
    run(3, c.writecode, firstHour + 2);
    ASSERT_TRUE(test::FileExists(c.file)); // written at the run's end all the same
    EXPECT_EQ(test::ReadAsciiGridValues(c.file), ofTheStep);
    ASSERT_TRUE(test::FileExists("exkorr.mit"));
  }
}

TEST_F(RadiationCorrectionTest, OvercastCellsCountAsHorizontal) {
  terrain_.Add("sunshine_duration", [](long, long c) { return c == 1 ? 0.05 : 0.6; });
  auto module = Make(1, 60.0, Values(4, 1, 6));
  module->ComputeTimeStep(12, 21, 6, 2003);
  const Grid &factor = Registered("radiation_correction");
  EXPECT_DOUBLE_EQ(factor[kSlopeRow][1], 1.0); // overcast: as flat
  EXPECT_GT(factor[kSlopeRow][2], 1.0);        // the same slope in the sun
  // The corrected temperature uses the cell's sunshine.
  const Grid &corrected = Registered("corr_temperature");
  EXPECT_NEAR(corrected[kSlopeRow][2],
              Temperature(kSlopeRow, 2) + std::log(factor[kSlopeRow][2]) * 2.0 * 0.6, 1e-12);
  module->ReleaseMemory();
}

// A run that computes every n > 1 steps writes its count of steps since the
// last computation into the state file, and a run continuing it reads that
// count back (without taking it over); one that computes every step writes
// nothing, and a run without that section reads no count.
TEST_F(RadiationCorrectionTest, TheCountSinceTheLastComputationJoinsTheStateFile) {
  struct Case {
    int steps, calls;
    std::optional<int> count;
  };
  const Case cases[] = {{3, 2, 2}, {3, 3, 3}, {3, 4, 1}, {2, 5, 1}, {1, 2, std::nullopt}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.steps << " " << c.calls);
    std::remove("state.txt_0");
    auto module = Make(1, 60.0, Values(3, c.steps, 2));
    module->ContinueFrom("state.txt_0", false);
    module->SetInitialized(1);
    for (int call = 1; call <= c.calls; ++call)
      module->ComputeTimeStep(6 + call, 21, 6, 2003);
    StateFileProgress progress;
    module->WriteState(progress);
    EXPECT_EQ(module->StoredStepsSinceComputation(), std::nullopt); // it read no state
    module->ReleaseMemory();
    ASSERT_EQ(test::FileExists("state.txt_0"), c.count.has_value());
    if (c.count) {
      EXPECT_EQ(test::ReadWholeFile("state.txt_0"),
                "[radiation_correction]\n" + std::to_string(*c.count) +
                    " (steps since the correction was last computed; it is computed every " +
                    std::to_string(c.steps) + " steps)\n\n");
    }
    auto next = Make(1, 60.0, Values(3, 3, 2));
    next->ContinueFrom("state.txt_0", true);
    EXPECT_EQ(next->StoredStepsSinceComputation(), c.count);
    // The first step computes all the same.
    next->ComputeTimeStep(12, 21, 6, 2003);
    EXPECT_DOUBLE_EQ(Registered("radiation_correction")[kFlatRow][kFlatCol], 1.0);
    next->ReleaseMemory();
  }
}

// A continued run that computes every n > 1 steps reads the earlier run's
// count from the line below the section's header: a whole number from 1 on,
// a label after it. Any other line is kept to be named, and a file without
// the section says so; a run that computes every step, or that does not
// continue, does not look.
TEST_F(RadiationCorrectionTest, TheEarlierRunsCountIsReadOrNamed) {
  struct Case {
    const char *file; // the state file's text; nullptr: no file
    int every;
    bool continues, looked;
    std::optional<int> steps;
    std::optional<std::string> unusable;
  };
  const Case cases[] = {
      {"[radiation_correction]\n2 (steps since)\n\n", 3, true, true, 2, std::nullopt},
      {"[x]\n1\n[radiation_correction]\n7\r\n", 3, true, true, 7, std::nullopt},
      {"[radiation_correction]\n0 (steps since)\n", 3, true, true, std::nullopt, "0 (steps since)"},
      {"[radiation_correction]\n-1\n", 3, true, true, std::nullopt, "-1"},
      {"[radiation_correction]\nabc\n", 3, true, true, std::nullopt, "abc"},
      {"[radiation_correction]\n2.5 (steps)\n", 3, true, true, std::nullopt, "2.5 (steps)"},
      {"[radiation_correction]\n1e10\n", 3, true, true, std::nullopt, "1e10"},
      {"[radiation_correction]\n2steps\n", 3, true, true, std::nullopt, "2steps"},
      {"[radiation_correction]\n\n2\n", 3, true, true, std::nullopt, ""},
      {"[radiation_correction]", 3, true, true, std::nullopt, ""},
      {"[unsatzon_model]\n1\n", 3, true, true, std::nullopt, std::nullopt},
      {nullptr, 3, true, false, std::nullopt, std::nullopt},
      {"[radiation_correction]\n2\n", 1, true, false, std::nullopt, std::nullopt},
      {"[radiation_correction]\n2\n", 3, false, false, std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.file ? c.file : "(no file)") << " " << c.every);
    std::remove("state.txt_0");
    if (c.file != nullptr)
      test::WriteFixture("state.txt_0", c.file);
    auto module = Make(1, 60.0, Values(3, c.every, 2));
    module->ContinueFrom("state.txt_0", c.continues);
    const StoredStepCount &stored = module->StoredCount();
    EXPECT_EQ(stored.Looked, c.looked);
    EXPECT_EQ(stored.File, c.looked ? "state.txt_0" : "");
    EXPECT_EQ(stored.Steps, c.steps);
    EXPECT_EQ(stored.UnusableLine, c.unusable);
    module->ReleaseMemory();
  }
}

TEST_F(RadiationCorrectionTest, MethodsFlowControlAndRegisteredGrids) {
  struct Case {
    int flowControl, method;
    int expectedMethod;
    bool corrected, handedOver;
    long shadowRows;
  };
  const Case cases[] = {
      {1, 5, 2, true, true, kRows}, // any other method acts as 2
      {1, 0, 2, true, true, kRows},  {1, 1, 1, false, true, kRows},
      {1, 3, 3, false, true, kRows}, // no shadows: the strip (here every row) as well
      {2, 4, 4, true, false, kRows}, // computes, hands over nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    auto module = Make(c.flowControl, 60.0, Values(c.method, 1, 4));
    EXPECT_EQ(module->Method(), c.expectedMethod);
    EXPECT_EQ(registry_.FindGrid("corr_temperature", false) > 0, c.corrected);
    EXPECT_EQ(module->GetRadiationCorrectionGrid() != nullptr, c.handedOver);
    EXPECT_EQ(Registered("Shadow").LastRow(), c.shadowRows);
    EXPECT_EQ(registry_.FindGrid("temperature_night", false), 0); // steps of an hour
    module->ComputeTimeStep(12, 21, 6, 2003);
    EXPECT_DOUBLE_EQ(Registered("radiation_correction")[kFlatRow][kFlatCol], 1.0);
    module->ReleaseMemory();
    for (const char *id : {"radiation_correction", "Shadow", "Ieff_max", "corr_temperature"})
      EXPECT_EQ(registry_.Find(id), 0) << id;
  }
}

TEST_F(RadiationCorrectionTest, NightTemperatureOfLongStepsAlsoWhenOff) {
  for (const int flowControl : {0, 1}) {
    SCOPED_TRACE(flowControl);
    auto module = Make(flowControl, 1440.0, Values(2, 1, 24));
    const Grid &night = Registered("temperature_night");
    EXPECT_EQ(registry_[registry_.FindGrid("temperature_night", false)].FileName,
              "$$temperature_night$$");
    terrain_.Set(temperature_, [](long r, long c) { return Temperature(r, c) - 3.0; });
    module->ComputeTimeStep(0, 21, 6, 2003);
    EXPECT_EQ(night[2][3], Temperature(2, 3) - 3.0);
    module->ReleaseMemory();
    EXPECT_EQ(registry_.Find("temperature_night"), 0);
  }
}

// It declares the grids it reads, the sunshine where the run has it, and the
// grids it produces for others (the corrected temperature of methods 2 and 4,
// the night temperature of long steps).
TEST_F(RadiationCorrectionTest, DeclaresWhatItReadsAndWrites) {
  terrain_.Add("sunshine_duration", [](long, long) { return 0.5; });
  auto module = Make(1, 1440.0, Values(2, 1, 24));
  std::vector<std::string> read;
  for (const DataContract::Read &r : contract_.DeclaredReads())
    if (r.Module == "radiation_correction")
      read.emplace_back(r.Entry.Name);
  EXPECT_EQ(read, (std::vector<std::string>{"[zone_grid]", "RelCellArea", "MPIRegions", "MPIHelper",
                                            "[elevation_model]", "slope_aspect", "slope_angle",
                                            "sunshine_duration", "temperature"}));
  std::vector<std::string> written;
  for (const DataContract::Write &w : contract_.DeclaredWrites()) {
    EXPECT_EQ(w.Module, "radiation_correction");
    EXPECT_EQ(w.How, DataContract::Kind::Produces);
    EXPECT_GT(registry_.FindGrid(w.Entry.Name, false), 0) << w.Entry.Name; // registered with data
    written.emplace_back(w.Entry.Name);
  }
  EXPECT_EQ(written, (std::vector<std::string>{"radiation_correction", "Shadow", "Ieff_max",
                                               "corr_temperature", "temperature_night"}));
  module->ReleaseMemory();
}

TEST_F(RadiationCorrectionTest, SplittingsBelowOneAreAControlFileError) {
  test::WriteFixture(kControl, test::RadiationCorrectionSection(1, 60.0, Values(2, 1, 0)));
  int error = -1;
  const test::CallOutcome outcome =
      test::RunCapturingConsole([&] { expokorrklasse module(error, settings_); });
  EXPECT_EQ(outcome.code, 17);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(test::Logged("FATAL: error in control file, number of splittings for "
                           "radiation_correction is 0; it must be at least 1"));
  // Nothing stays registered after the failed construction.
  EXPECT_EQ(registry_.Find("radiation_correction"), 0);
}

TEST_F(RadiationCorrectionTest, SectionValuesInTheirOrder) {
  test::RadiationCorrectionValues v = Values(4, 3, 6);
  v.temperatureFile = "t.asc";
  v.temperatureWritecode = 1;
  v.scaling = 1.5;
  v.correctionFile = "c.asc";
  v.correctionWritecode = 2;
  v.shadowFile = "s.asc";
  v.shadowWritecode = 3;
  auto module = Make(1, 60.0, v);
  const RadiationCorrectionSection &s = module->Section();
  EXPECT_EQ(s.method, 4);
  EXPECT_EQ(std::vector<std::string>({s.temperatureFile, s.correctionFile, s.shadowFile}),
            std::vector<std::string>({"t.asc", "c.asc", "s.asc"}));
  EXPECT_EQ(std::vector<int>({s.temperatureWritecode, s.correctionWritecode, s.shadowWritecode}),
            std::vector<int>({1, 2, 3}));
  EXPECT_DOUBLE_EQ(s.temperatureScaling, 1.5);
  EXPECT_EQ(s.stepsPerComputation, 3);
  EXPECT_EQ(s.splittings, 6);
  // The file names reach the registered grids.
  for (const auto &[identifier, file] : std::vector<std::pair<std::string, std::string>>{
           {"corr_temperature", "t.asc"}, {"radiation_correction", "c.asc"}, {"Shadow", "s.asc"}})
    EXPECT_EQ(registry_[registry_.FindGrid(identifier, false)].FileName, file) << identifier;
  module->ReleaseMemory();
}

TEST_F(RadiationCorrectionTest, AValueThatCannotBeReadIsAControlFileError) {
  struct Case {
    const char *label; // the row whose value is no number
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"methode of correction for ", "x\n"},
      {"scaling factor for Tkorr for ", "2\nt.asc\n0\nscale\n"},
      {"number of splittings for ", "2\nt.asc\n0\n1\nc.asc\n0\ns.asc\n0\n1\nsplit\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    test::WriteFixture(kControl, "[radiation_correction]\n1\n60\n" + c.lines);
    int error = -1;
    const test::CallOutcome outcome =
        test::RunCapturingConsole([&] { expokorrklasse module(error, settings_); });
    EXPECT_EQ(outcome.code, 17);
    EXPECT_EQ(error, 17);
    EXPECT_TRUE(test::Logged(std::string("FATAL: error in control file, ") + c.label +
                             "; radiation_correctionnot found!"));
  }
}

TEST_F(RadiationCorrectionTest, MissingSlopeGridIsFatal) {
  registry_.ReleaseGrid(registry_.FindGrid("slope_aspect", false));
  test::WriteFixture(kControl, test::RadiationCorrectionSection(1, 60.0, Values(2, 1, 4)));
  int error = -1;
  const test::CallOutcome outcome =
      test::RunCapturingConsole([&] { expokorrklasse module(error, settings_); });
  EXPECT_EQ(outcome.code, 33);
  EXPECT_NE(outcome.console.find("slope_aspect not found in memory"), std::string::npos);
}

} // namespace
} // namespace tavro
