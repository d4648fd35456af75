// A module written from the new-module checklist alone (docs/modules.md): its
// section, one catalogue entry that names the module as its producer, the
// entry registered through the module's contract and a step that writes it.
// It passes the contract's check and another module reads what it computed,
// with no other table told of it; a module that writes an entry naming
// another producer is refused with 33.
#include "module/catalogue/grid_entry.h"
#include "module/catalogue/meteo_grids.h"
#include "module/catalogue/module_contract.h"
#include "module/teilmodellklasse.h"
#include "raster/parallel/cell_iteration.h"
#include "support/small_catchment.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tavro::test
