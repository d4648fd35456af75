// The small catchment a module's test builds its module on: the raster
// divided over the processes of the test job as a run divides it, the log,
// the registry set up as a run's set-up leaves it (the zone grid in entry 1,
// entry 2 kept for the elevation model) with the grids the test adds over
// the rows this process holds (its strip and halo, the whole raster on rank
// 0), the zone tables, the statistics, a data contract, the settings of a
// module on it, and the construction of the module from a control file the
// test writes. A module's fixture derives from it and adds only its own grids
// and section.
#pragma once

#include "kernel/diagnostics_log.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "kernel/one_based_array.h"
#include "kernel/zone_record.h"
#include "module/catalogue/data_contract.h"
#include "module/catalogue/setup_grids.h"
#include "module/module_settings.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/mpi_decomposition.h"
#include "support/decomposed_raster.h"
#include "support/registered_grids.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <mpi.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavro::test {

inline constexpr double kCatchmentNoData = -9999.0;

// What differs between the catchments of the tests.
struct CatchmentRaster {
  long rows = 0;
  long columns = 0;
  std::function<double(long, long)> zoneOf; // code 1..zones of a cell, kCatchmentNoData outside
  int zones = 1;
  double cellSize = 1000.0; // m
  std::string controlFile = "control.txt_0.$$$";
};

class SmallCatchmentTest : public testing::Test {
protected:
  // The set-up's entries of the registry, as a run's set-up fills them.
  static constexpr int kZoneGridEntry = 1;
  static constexpr int kElevationModelEntry = 2;

  // Divides the raster over the processes (collective) and fills the settings
  // of a module on it; the zone tables hold the codes 1..zones in their order,
  // each with an equal share of the catchment. The registry holds the zone
  // grid (the codes of zoneOf) in entry 1, which a module's base takes as its
  // zone grid whatever the test adds, and keeps entry 2 for the elevation
  // model: a module that needs it before the test adds it ends with 33.
  void BuildCatchment(const CatchmentRaster &raster) {
    raster_ = raster;
    Grid whole;
    decomposition_ =
        DecomposeZones(whole, raster.columns, raster.rows, kCatchmentNoData, raster.zoneOf, log_);
    held_ = decomposition_.HeldRows();
    grids_ = std::make_unique<RegisteredGrids>(log_, registry_, raster.rows, raster.columns);
    grids_->Add(std::string(catalogue::kZoneGrid.Name), held_.first, held_.last, raster.zoneOf,
                kZoneGridEntry);
    registry_[kElevationModelEntry].Identifier = catalogue::kElevationModel.Name;
    const auto zones = static_cast<std::size_t>(raster.zones);
    zoneIndex_ = OneBasedArray<int>(zones, 0);
    zoneTable_ = OneBasedArray<ZoneRecord>(zones);
    for (std::size_t k = 1; k <= zones; ++k) {
      zoneIndex_[k] = static_cast<int>(k);
      zoneTable_[k].zonenwert = static_cast<double>(k);
      zoneTable_[k].rel = 1.0 / static_cast<double>(zones);
    }
    FillSettings();
  }

  // A grid over the rows this process holds, registered at the first free
  // entry; the elevation model at its entry, 2.
  Grid &AddGrid(const std::string &identifier, const std::function<double(long, long)> &value) {
    const bool elevation = identifier == catalogue::kElevationModel.Name;
    return grids_->Add(identifier, held_.first, held_.last, value,
                       elevation ? kElevationModelEntry : 0);
  }

  // The grids the test registered, for the helpers that add a group of them.
  RegisteredGrids &Grids() { return *grids_; }

  // Writes the control file once every process is done with the last one
  // (collective).
  void WriteControl(const std::string &control) {
    MPI_Barrier(MPI_COMM_WORLD);
    WriteFixture(raster_.controlFile, control);
  }

  // The module built as Module(error, settings_, arguments...) from the
  // control file control, its report to the console dropped (collective).
  template <class Module, class... Arguments>
  std::unique_ptr<Module> Construct(const std::string &control, Arguments &&...arguments) {
    WriteControl(control);
    int error = 0;
    testing::internal::CaptureStdout();
    try {
      auto module =
          std::make_unique<Module>(error, settings_, std::forward<Arguments>(arguments)...);
      testing::internal::GetCapturedStdout();
      return module;
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
  }

  // A valid cell that this process computes.
  bool Own(long r, long c) const {
    return decomposition_.regions.HasRow(r) && decomposition_.regions[r][c] == Rank() &&
           raster_.zoneOf(r, c) != kCatchmentNoData;
  }

  // Calls body(r, c) for every cell this process computes.
  template <class Body> void ForOwn(Body &&body) const {
    for (long r = decomposition_.strip.first; r <= decomposition_.strip.last; ++r)
      for (long c = 1; c <= raster_.columns; ++c)
        if (Own(r, c))
          body(r, c);
  }

  // The sum of value(r, c) over the valid cells of every process (collective).
  double Total(const std::function<double(long, long)> &value) const {
    double local = 0.0;
    ForOwn([&](long r, long c) { local += value(r, c); });
    double total = 0.0;
    MPI_Allreduce(&local, &total, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return total;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  MpiDecomposition decomposition_;
  StripRows held_;
  GridRegistry registry_;
  StatisticsRegistry statistics_;
  OneBasedArray<int> zoneIndex_;
  OneBasedArray<ZoneRecord> zoneTable_;
  DataContract contract_; // for the fixtures whose modules declare what they read
  ModuleSettings settings_;

private:
  void FillSettings() {
    settings_.Log = &log_;
    settings_.Statistics = &statistics_;
    settings_.ControlFileName = raster_.controlFile;
    settings_.Registry = &registry_;
    settings_.ZoneIndex = &zoneIndex_;
    settings_.ZoneTable = &zoneTable_;
    settings_.ZoneCount = raster_.zones;
    settings_.MaxZoneCode = raster_.zones;
    settings_.NCols = static_cast<int>(raster_.columns);
    settings_.NRows = static_cast<int>(raster_.rows);
    settings_.FirstRow = static_cast<int>(decomposition_.strip.first);
    settings_.LastRow = static_cast<int>(decomposition_.strip.last);
    settings_.RowRanges = &decomposition_.rowRanges;
    settings_.Halo.Decomposition = &decomposition_;
    settings_.CellCounts = &decomposition_.cellCounts;
    settings_.XllCorner = 0.0;
    settings_.YllCorner = 0.0;
    settings_.CellSize = raster_.cellSize;
    settings_.NoData = kCatchmentNoData;
    settings_.HourDivisor = 1;
    settings_.EndDate = ModelDate{0, 28, 1, 2012};
  }

  CatchmentRaster raster_;
  std::unique_ptr<RegisteredGrids> grids_;
};

} // namespace tavro::test
