// A module written from the new-module checklist alone (docs/modules.md): its
// section, one catalogue entry that names the module as its producer, the
// entry registered through the module's contract and a step that writes it.
// It passes the contract's check and another module reads what it computed,
// with no other table told of it; a module that writes an entry naming
// another producer is refused with 33. Built on the shared fixture, its base
// takes the catchment's zone grid whatever the test registers first.
#include "module/catalogue/grid_entry.h"
#include "module/catalogue/meteo_grids.h"
#include "module/catalogue/module_contract.h"
#include "module/catalogue/setup_grids.h"
#include "module/output/module_statistic.h"
#include "module/teilmodellklasse.h"
#include "raster/parallel/cell_iteration.h"
#include "support/small_catchment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace tavro::test {
namespace {

constexpr std::string_view kSketchName = "sketch_model";
constexpr catalogue::GridEntry kSketchRunoff{"sketch_runoff", "mm", catalogue::Location::Cell,
                                             kSketchName};
constexpr catalogue::GridEntry kOthersRunoff{"others_runoff", "mm", catalogue::Location::Cell,
                                             "another_model"};

// Runoff as a fixed share of the precipitation, the share read from its section.
class SketchModel : public teilmodellklasse {
public:
  SketchModel(int &error, const ModuleSettings &settings, const catalogue::GridEntry &produced)
      : teilmodellklasse(settings), runoff_(FirstRow, LastRow, NCols, NRows, *Log) {
    error = 0;
    ReadControlValue(share_, "runoff share ");
    ModuleContract contract = Declare();
    precipitation_ = &contract.Reads(catalogue::kPrecipitation);
    runoff_.Fill(NoData);
    contract.Registers(produced, OwnGrid(runoff_));
  }

  void ComputeTimeStep(long hour, long day, long month, long year) override {
    teilmodellklasse::ComputeTimeStep(hour, day, month, year);
    const Grid &precipitation = *precipitation_;
    CellIteration(CellLoopSetup()).ForEachCell([&](long r, long c) {
      runoff_[r][c] = share_ * precipitation[r][c];
    });
  }

private:
  double share_ = 0.0;
  const Grid *precipitation_ = nullptr;
  Grid runoff_;
};

class NewModule : public SmallCatchmentTest {
protected:
  void SetUp() override {
    BuildCatchment(
        {.rows = 5,
         .columns = 4,
         .zoneOf = [](long r, long c) { return r == 1 && c == 1 ? kCatchmentNoData : 1.0; },
         .zones = 1});
    AddGrid(std::string(catalogue::kPrecipitation.Name),
            [](long r, long c) { return static_cast<double>(10 * r + c); });
    settings_.ModuleName = std::string(kSketchName);
    settings_.Contract = &contract_;
  }

  std::unique_ptr<SketchModel> Sketch(const catalogue::GridEntry &produced) {
    return Construct<SketchModel>("[sketch_model]\n1 flow control\n60 time interval\n"
                                  "0.25 runoff share\n",
                                  produced);
  }
};

TEST_F(NewModule, RegistersItsEntryPassesTheCheckAndAnotherModuleReadsIt) {
  std::unique_ptr<SketchModel> sketch = Sketch(kSketchRunoff);
  ModuleContract reader(&contract_, "reader_model", &registry_, &log_);
  const Grid &runoff = reader.Reads(kSketchRunoff);
  EXPECT_EQ(ExitCodeOf([&] { contract_.Check(registry_, log_); }), -1); // returned

  testing::internal::CaptureStdout();
  sketch->ComputeTimeStep(0, 1, 1, 2012);
  testing::internal::GetCapturedStdout();
  ForOwn([&](long r, long c) {
    EXPECT_DOUBLE_EQ(runoff[r][c], 0.25 * static_cast<double>(10 * r + c)) << r << "," << c;
  });
  // Every one of the 19 cells of 5 x 4 (one outside) computed by some process.
  EXPECT_DOUBLE_EQ(Total([](long, long) { return 1.0; }), 19.0);
  EXPECT_DOUBLE_EQ(Total([&](long r, long c) { return runoff[r][c]; }),
                   Total([](long r, long c) { return 0.25 * static_cast<double>(10 * r + c); }));
}

TEST_F(NewModule, WritingAnEntryThatNamesAnotherProducerIsRefused) {
  std::unique_ptr<SketchModel> sketch = Sketch(kOthersRunoff);
  const CallOutcome result = RunCapturingConsole([&] { contract_.Check(registry_, log_); });
  EXPECT_EQ(result.code, GridRegistry::NotFoundExitCode);
  if (Rank() == 0) { // the run's errors reach the console from process 0
    EXPECT_NE(result.console.find("others_runoff is written by sketch_model, but the catalogue "
                                  "names another_model as its producer"),
              std::string::npos)
        << result.console;
  }
}

// A catchment and what a newcomer's test registers before it builds the
// module: the precipitation always, the elevation model before it, after it
// or not at all.
enum class Elevation { None, First, Last };
struct ZoneCase {
  const char *name;
  int zones;
  double (*zoneOf)(long, long);
  Elevation elevation;
};

double OneZone(long r, long c) { return r == 1 && c == 1 ? kCatchmentNoData : 1.0; }
double ThreeBands(long r, long c) {
  return c == 4 && r >= 4 ? kCatchmentNoData : static_cast<double>((r + 1) / 2);
}
double TwoHalves(long r, long c) {
  return r == 5 && c == 1 ? kCatchmentNoData : (c <= 2 ? 1.0 : 2.0);
}
double ElevationOf(long r, long c) { return 500.0 - 10.0 * static_cast<double>(r) - c; }

const ZoneCase kZoneCases[] = {
    {"one zone, the precipitation alone", 1, OneZone, Elevation::None},
    {"three zones, the precipitation alone", 3, ThreeBands, Elevation::None},
    {"two zones, the elevation first", 2, TwoHalves, Elevation::First},
    {"two zones, the elevation last", 2, TwoHalves, Elevation::Last},
};

class NewModuleZones : public SmallCatchmentTest, public testing::WithParamInterface<ZoneCase> {};

// The base's zone grid is the catchment's (every held cell, the rows of the
// halo too), so its tables add each cell to its own zone; the elevation model
// is found where a test put it, and a module that needs it where none was
// put ends with the set-up's fault (33) instead of reading another grid.
TEST_P(NewModuleZones, ItsBaseTakesTheCatchmentsZoneGrid) {
  const ZoneCase &c = GetParam();
  BuildCatchment({.rows = 5, .columns = 4, .zoneOf = c.zoneOf, .zones = c.zones});
  if (c.elevation == Elevation::First)
    AddGrid(std::string(catalogue::kElevationModel.Name), ElevationOf);
  AddGrid(std::string(catalogue::kPrecipitation.Name),
          [](long r, long col) { return static_cast<double>(10 * r + col); });
  if (c.elevation == Elevation::Last)
    AddGrid(std::string(catalogue::kElevationModel.Name), ElevationOf);
  settings_.ModuleName = std::string(kSketchName);
  settings_.Contract = &contract_;
  const std::unique_ptr<SketchModel> sketch = Construct<SketchModel>(
      "[sketch_model]\n1 flow control\n60 time interval\n0.25 runoff share\n", kSketchRunoff);

  ASSERT_NE(sketch->BaseZoneGrid, nullptr);
  const Grid &zone = *sketch->BaseZoneGrid;
  for (long r = held_.first; r <= held_.last; ++r)
    for (long col = 1; col <= 4; ++col)
      EXPECT_EQ(zone[r][col], c.zoneOf(r, col)) << r << "," << col;
  ForOwn([&](long r, long col) {
    EXPECT_EQ(ZoneIndexOf(*sketch, zone[r][col]), static_cast<int>(c.zoneOf(r, col)))
        << r << "," << col;
  });

  ModuleContract reader(&contract_, "reader_model", &registry_, &log_);
  if (c.elevation == Elevation::None) {
    EXPECT_EQ(reader.ReadsIfPresent(catalogue::kElevationModel), nullptr);
    EXPECT_EQ(ExitCodeOf([&] { reader.Reads(catalogue::kElevationModel); }),
              GridRegistry::NotFoundExitCode);
  } else {
    const Grid &elevation = reader.Reads(catalogue::kElevationModel);
    ForOwn([&](long r, long col) { EXPECT_EQ(elevation[r][col], ElevationOf(r, col)); });
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NewModuleZones, testing::ValuesIn(kZoneCases),
                         [](const testing::TestParamInfo<ZoneCase> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != '\0'; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)) != 0)
                               name += *p;
                           return name;
                         });

} // namespace
} // namespace tavro::test
