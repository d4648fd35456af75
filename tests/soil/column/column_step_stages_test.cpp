// The stages of a soil column's internal step, each run alone on a column
// prepared by the stages before it: the water at the surface, the root
// water uptake with soil evaporation, and the baseflow each close their own
// balance (what the column, the pond and the surface gain equals what the
// stage books as leaving or arriving).
#include "soil/column/column_step_stages.h"
#include "soil/column/gardner_soil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tavro {
namespace {

using test::GardnerSoil;
using test::UniformColumn;

constexpr int kLayers = 10;
constexpr double kThickness = 0.1; // m

// A column of ten layers of one soil in equilibrium with a table, under one
// hourly call, with two land-use layers of which the second is off unless a
// case switches it on.
struct StageColumn {
  StageColumn()
      : soil(2.0, 0.40, 0.05), column(kLayers, kThickness, 0.40, 0.05, 1e-5, soil.Theta(1, 3.45)),
        work(kLayers, 2), landuse(3), theta(kLayers + 1), geodetic(kLayers + 1), heads(kLayers + 1),
        qDown(kLayers + 1) {
    for (std::size_t k = 1; k <= kLayers; ++k)
      geodetic[k] = geodetic[k - 1] - kThickness;
    landuse[1] = LanduseLayerValues{true, 0.4, 0.8, 0.5, 1.0, 3.45, 0.95, 0.5};
    inputs.landuse = landuse;
    inputs.potentialEvaporation = 0.3;
    settings.intervalMinutes = 60.0;
    Equilibrium(0.8);
  }

  // Water contents in equilibrium with a table at depth (m) on a layer bottom.
  void Equilibrium(double depth) {
    const int g = test::EquilibriumProfile(soil, column, geodetic, depth, theta, heads);
    cell.groundwaterLevel = g;
    cell.groundwaterDistance = -depth;
    cell.thetaInGwLevel = theta[static_cast<std::size_t>(g)];
  }

  // Loads the column and begins its first internal step, as the step does.
  void Begin() {
    work.outputs.Clear();
    const ColumnStacks stacks{theta, geodetic, heads, qDown};
    LoadColumn(column.geometry, settings, inputs, cell, stacks, work.state);
    plan = PlanColumnCall(soil, column.geometry, settings, inputs, work.state, nullptr);
    BeginInternalStep(column.geometry, settings, plan, inputs, cell, work, nullptr, step);
  }

  // Water of the column's layers (mm).
  double ColumnWater() const { return ColumnWaterDepth(column.geometry, work.state) * 1000.0; }

  // Real evapotranspiration booked to the land-use layers so far (mm).
  double Booked() const { return work.real[1] + work.real[2]; }

  double LowestWaterContent() const {
    return *std::min_element(work.state.theta.begin() + 1, work.state.theta.begin() + kLayers + 1);
  }

  GardnerSoil soil;
  UniformColumn column;
  ColumnWorkspace work;
  std::vector<LanduseLayerValues> landuse;
  std::vector<double> theta, geodetic, heads, qDown;
  ColumnStepSettings settings;
  ColumnCellInputs inputs;
  ColumnCellState cell;
  ColumnCallPlan plan;
  InternalStepValues step;
};

// A depth (mm) that two ways of booking the same water must agree on.
void ExpectSameWater(double expected, double actual, const std::string &what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

// ---- The water at the surface --------------------------------------------

struct SurfaceCase {
  const char *name;
  void (*configure)(StageColumn &column);
};

class SurfaceWaterStage : public testing::TestWithParam<SurfaceCase> {};

// The input, the silting-up water and the pond either reach the surface,
// leave as the snow share or evaporate against the land-use layers'
// potential; nothing else happens to them.
TEST_P(SurfaceWaterStage, KeepsTheWaterItIsGiven) {
  StageColumn c;
  GetParam().configure(c);
  c.Begin();
  const bool pond = c.plan.ponding;
  const double given = c.step.input + c.step.silting + (pond ? c.cell.ponding : 0.0);
  const double potential = c.work.etp[1] + c.work.etp[2];
  const double bookedBefore = c.Booked();
  StoreSurfaceWater(c.settings, c.plan, c.inputs, c.cell, c.work, nullptr, c.step);
  const double evaporated = c.Booked() - bookedBefore;

  ExpectSameWater(given, c.step.input + c.step.snow + c.step.silting + evaporated, GetParam().name);
  EXPECT_GE(evaporated, 0.0);
  EXPECT_LE(evaporated, potential + 1e-15);
  // The potential left is what did not evaporate.
  ExpectSameWater(potential - evaporated, c.work.etp[1] + c.work.etp[2], "potential left");
  if (pond) {
    ExpectSameWater(evaporated, c.work.outputs.pondEvaporation, "pond evaporation");
    EXPECT_EQ(c.cell.ponding, c.step.input); // the pond is the surface's water
  }
  ExpectSameWater(c.step.input, c.step.inputRate * c.plan.t_ms, "input rate");
  ExpectSameWater(c.step.snow, c.step.snowRate * c.plan.t_ms, "snow rate");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceWaterStage,
    testing::Values(SurfaceCase{"rain_only", [](StageColumn &c) { c.inputs.waterInput = 3.0; }},
                    // Solid snow lies: a share of the input passes the soil.
                    SurfaceCase{"snow_share",
                                [](StageColumn &c) {
                                  c.inputs.waterInput = 3.0;
                                  c.inputs.snowStorage = 40.0;
                                  c.inputs.snowRunoffFraction = 0.3;
                                }},
                    SurfaceCase{"pond_takes_silting_and_snow",
                                [](StageColumn &c) {
                                  c.inputs.waterInput = 3.0;
                                  c.inputs.snowStorage = 40.0;
                                  c.inputs.snowRunoffFraction = 0.3;
                                  c.inputs.siltingUp = 2.0;
                                  c.inputs.maxPonding = 50.0;
                                  c.cell.ponding = 7.0;
                                }},
                    // The pond dries out: evaporation is bounded by the water.
                    SurfaceCase{"pond_evaporates_away",
                                [](StageColumn &c) {
                                  c.inputs.maxPonding = 50.0;
                                  c.cell.ponding = 0.1;
                                  c.landuse[1].potentialTranspiration = 5.0;
                                }},
                    SurfaceCase{"silting_up_as_storage",
                                [](StageColumn &c) {
                                  c.inputs.waterInput = 1.0;
                                  c.inputs.siltingUp = 2.0;
                                  c.settings.siltingUpIsStorage = true;
                                  c.landuse[2] = c.landuse[1];
                                }},
                    SurfaceCase{"silting_up_running_off",
                                [](StageColumn &c) {
                                  c.inputs.waterInput = 1.0;
                                  c.inputs.siltingUp = 2.0;
                                }}),
    [](const testing::TestParamInfo<SurfaceCase> &info) { return std::string(info.param.name); });

// ---- Root water uptake and soil evaporation ------------------------------

struct UptakeCase {
  const char *name;
  void (*configure)(StageColumn &column);
  bool takesWater;
};

class RootWaterStage : public testing::TestWithParam<UptakeCase> {};

// What the column's layers lose is what the stage books as transpiration
// of the land-use layers and as soil evaporation, and no layer falls below
// empty.
TEST_P(RootWaterStage, TheColumnLosesWhatItBooks) {
  StageColumn c;
  GetParam().configure(c);
  c.Begin();
  const double before = c.ColumnWater();
  const double bookedBefore = c.Booked();
  TakeRootWaterAndEvaporation(c.soil, c.column.geometry, c.inputs, c.plan, c.work, c.step);
  const double booked = c.Booked() - bookedBefore + c.step.soilEvaporation;

  ExpectSameWater(before - c.ColumnWater(), booked, GetParam().name);
  EXPECT_EQ(booked > 0.0, GetParam().takesWater) << GetParam().name;
  EXPECT_GE(c.LowestWaterContent(), 0.0);
  EXPECT_GE(c.step.startLayer, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootWaterStage,
    testing::Values(UptakeCase{"one_land_use_layer", [](StageColumn &) {}, true},
                    // The second layer is the last present one: it takes the soil
                    // evaporation, the first only transpires.
                    UptakeCase{"two_land_use_layers",
                               [](StageColumn &c) {
                                 c.landuse[2] = c.landuse[1];
                                 c.landuse[2].rootDepth = 0.2;
                                 c.landuse[2].coverage = 0.3;
                               },
                               true},
                    UptakeCase{"roots_below_the_table",
                               [](StageColumn &c) {
                                 c.Equilibrium(0.3);
                                 c.landuse[1].rootDepth = 0.9;
                                 c.landuse[1].potentialTranspiration = 2.0;
                               },
                               true},
                    // A dry top under a strong demand: the layers give what they hold.
                    UptakeCase{"dry_top_under_strong_demand",
                               [](StageColumn &c) {
                                 c.Equilibrium(1.0);
                                 c.inputs.potentialEvaporation = 40.0;
                                 c.landuse[1].potentialTranspiration = 40.0;
                                 c.landuse[1].coverage = 0.5;
                                 c.landuse[1].rootDepth = 0.1;
                               },
                               true},
                    UptakeCase{"no_land_use", [](StageColumn &c) { c.landuse[1].valid = false; },
                               false}),
    [](const testing::TestParamInfo<UptakeCase> &info) { return std::string(info.param.name); });

// ---- Baseflow ------------------------------------------------------------

struct BaseflowCase {
  const char *name;
  void (*configure)(StageColumn &column);
};

class BaseflowStage : public testing::TestWithParam<BaseflowCase> {};

// The column loses the baseflow the stage delivers, or gains a supply from
// below less what it cannot hold and leaves at the surface.
TEST_P(BaseflowStage, TheColumnChangesByTheDeliveredRate) {
  StageColumn c;
  GetParam().configure(c);
  c.Begin();
  const double before = c.ColumnWater();
  TakeBaseflow(c.column.geometry, c.settings, c.inputs, c.plan, c.cell, c.work.state, c.step);
  const double t_ms = c.plan.t_ms;
  const double leftAtSurface = c.work.state.supply[0] * t_ms;

  ExpectSameWater(c.step.baseflowRate * t_ms, before - c.ColumnWater() - leftAtSurface,
                  GetParam().name);
  EXPECT_GE(leftAtSurface, 0.0);
  EXPECT_EQ(c.cell.groundwaterLevel, c.work.state.groundwater_layer);
  EXPECT_GE(c.LowestWaterContent(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseflowStage,
    testing::Values(
        // The subbasin's recession of the table.
        BaseflowCase{"recession",
                     [](StageColumn &c) {
                       c.inputs.maxBaseflow = 2.0;
                       c.inputs.invKelsqlat = 2.0;
                     }},
        // More than the layers hold above field capacity: the rest is not delivered.
        BaseflowCase{"recession_beyond_the_drainable_water",
                     [](StageColumn &c) {
                       c.inputs.maxBaseflow = 5000.0;
                       c.inputs.invKelsqlat = 0.0;
                     }},
        BaseflowCase{"coupled_withdrawal",
                     [](StageColumn &c) {
                       c.settings.groundwaterCoupled = true;
                       c.inputs.baseflowRate = 2e-7;
                     }},
        BaseflowCase{"supply_from_below",
                     [](StageColumn &c) {
                       c.settings.externalTable = true;
                       c.inputs.baseflowRate = -5e-7;
                     }},
        // More than the room of the whole column: the rest leaves at the surface.
        BaseflowCase{"supply_beyond_the_pore_space",
                     [](StageColumn &c) {
                       c.inputs.maxBaseflow = -5000.0;
                       c.inputs.invKelsqlat = 0.0;
                     }}),
    [](const testing::TestParamInfo<BaseflowCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavro
