// The surface routing module on small planes divided over the processes:
// construction and its refusals, conservation of the overland flow, the
// kinematic wave on a plane against Wooding's solution, the flow-time zones
// and linear storages, the state section, and the cells' flows kept only when read.
#include "surface_routing_fixture.h"

#include "module/catalogue/grid_catalogue.h"
#include "module/grid_demand.h"
#include "module/non_finite_water.h"
#include "support/another_module_reads.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace tavro::test {
namespace {

TEST_F(SurfaceRoutingTest, ConstructionTable) {
  Raster(SurfacePlane{});
  SurfaceSectionText text;
  text.method = 6;
  EXPECT_EQ(Failure(text.Text()), 10);
  text.method = 1;
  text.maxIterVelocity = 0;
  EXPECT_EQ(Failure(text.Text()), 17);
  text.maxIterVelocity = 200;
  {
    // The longest inner step becomes an integer fraction of the sub-step.
    text.maxStep = 700.0;
    auto module = Build(text.Text());
    EXPECT_DOUBLE_EQ(module->Section().velocity.MaxSubTimeStep, 720.0);
    EXPECT_DOUBLE_EQ(module->Section().velocity.MinSubTimeStep, 10.0);
    EXPECT_EQ(module->Section().flowPathMethod, 1);
    if (Rank() == 0) {
      EXPECT_TRUE(Logged("INFO: longest allowed subtimestep changed from 700 to 720. Must "
                         "be integer fraction of time step in seconds."));
    }
    EXPECT_EQ(module->StorageFileName, "state.txt_" + std::to_string(Rank()));
    // Without a grid of it the critical shear stress is one value, held by no grid.
    EXPECT_EQ(module->CriticalShear, nullptr);
    EXPECT_EQ(registry_.FindGrid("CriticalShearStress", true), 0);
    test::EndRun(*module);
    text.maxStep = 600.0;
  }
  {
    // A storage statistics line with a file name only: code 0, no table,
    // and the next word is the state file.
    text.storageLine = "sstor.sta";
    text.storageFile = "next.txt";
    auto module = Build(text.Text());
    EXPECT_EQ(module->Section().statisticsFiles[4].code, 0);
    EXPECT_TRUE(module->Section().statisticsFiles[4].name.empty());
    EXPECT_EQ(module->StorageFileName, "next.txt_" + std::to_string(Rank()));
    test::EndRun(*module);
    text = SurfaceSectionText{};
  }
  {
    settings_.SpinUpSwitch = 1;
    auto module = Build(text.Text());
    EXPECT_EQ(module->IsActive(), 0);
    EXPECT_EQ(module->GetQg(), nullptr);
    settings_.SpinUpSwitch = 0;
  }
  AddGrid("GlacierCodes", [](long, long) { return 0.0; });
  EXPECT_EQ(Failure(text.Text()), 2);
}

// The inner step limits divide the sub-step and the cell lengths: a limit
// that is not above 0 is refused while the section is read, naming the key.
TEST_F(SurfaceRoutingTest, InnerStepLengthsNotAbove0AreRefused) {
  Raster(SurfacePlane{});
  struct Case {
    const char *key;
    double SurfaceSectionText::*limit;
  };
  const Case cases[] = {{"MinSubTimeStep", &SurfaceSectionText::minStep},
                        {"MaxSubTimeStep", &SurfaceSectionText::maxStep}};
  for (const Case &c : cases) {
    for (const double bad : {0.0, -1.0, -600.0}) {
      SCOPED_TRACE(Concat(c.key, " ", bad));
      SurfaceSectionText text;
      text.*c.limit = bad;
      EXPECT_EQ(Failure(text.Text()), 17);
      if (Rank() == 0) {
        EXPECT_TRUE(Logged(Concat("FATAL: error in control file, ", c.key,
                                  " (must be above 0, found ", bad, "); SurfaceRoutingModel")));
      }
    }
  }
}

// Every value of the section lands in its own field: no two are alike, so a
// value read into the wrong field or out of its order shows.
TEST_F(SurfaceRoutingTest, SectionValuesInTheirOrder) {
  Raster(SurfacePlane{});
  const std::string text =
      "[SurfaceRoutingModel]\n1 flow control\n60 time interval\n2 method\nqd.sta 1\n"
      "qi.sta 2\nqb.sta 3\nqg.sta 4\nvel.stk\n6\nflux.stk\n7\n0.002\n31\n1e-09\n201\n"
      "15\n900\n0.006\n1.5\n0 readgrids\nstore.sta 5\nmine.txt\n";
  auto module = Build(text);
  const SurfaceRoutingSection &s = module->Section();
  EXPECT_EQ(s.flowPathMethod, 2);
  std::vector<std::string> names;
  std::vector<int> codes;
  for (const StatisticsFile &file : s.statisticsFiles) {
    names.push_back(file.name);
    codes.push_back(file.code);
  }
  EXPECT_EQ(names, std::vector<std::string>({"qd.sta", "qi.sta", "qb.sta", "qg.sta", "store.sta"}));
  EXPECT_EQ(codes, std::vector<int>({1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<std::string>({s.velocityStackFile, s.fluxesStackFile}),
            std::vector<std::string>({"vel.stk", "flux.stk"}));
  EXPECT_EQ(std::vector<int>({s.velocityWritecode, s.fluxesWritecode}), std::vector<int>({6, 7}));
  const overland::VelocitySettings &v = s.velocity;
  EXPECT_EQ(std::vector<int>({v.Method, v.Resistance.MaxIterANL, v.MaxIterVelocity}),
            std::vector<int>({2, 31, 201}));
  EXPECT_EQ(std::vector<double>({v.Resistance.MaxErrorANL, v.MaxErrorVelocity, v.MinSubTimeStep,
                                 v.MaxSubTimeStep, v.Resistance.MinCropRoughnessDepth,
                                 v.ConcentrationFactor}),
            std::vector<double>({0.002, 1e-09, 15.0, 900.0, 0.006, 1.5}));
  EXPECT_EQ(s.readGrid, 0);
  EXPECT_EQ(s.storageFileName, "mine.txt");
  EXPECT_EQ(module->StorageFileName, "mine.txt_" + std::to_string(Rank()));
  test::EndRun(*module);
}

// A value that cannot be read ends the construction with the control-file
// error, naming the row's label. The inner step limits are adjusted before
// the storage part of the section is read: the adjustment is logged although
// a value after it cannot be read.
TEST_F(SurfaceRoutingTest, AValueThatCannotBeReadEndsWith17) {
  Raster(SurfacePlane{});
  struct Case {
    const char *label; // the row whose value is no number
    std::string text;
  };
  const std::string head = "[SurfaceRoutingModel]\n1 flow control\n60 time interval\n";
  const std::string files = head + "1\nqd.sta 0\nqi.sta 0\nqb.sta 0\nqg.sta 0\nv.stk\n0\n";
  const std::string velocity = files + "f.stk\n0\n0.0001\n30\n1e-10\n200\n10\n700\n0.005\n";
  const std::vector<Case> cases = {
      {"method for flowpath-calculation ", head + "x method\n"},
      {"name of the statistics for interflow from surface routing (QISR) ",
       head + "1\nqd.sta 0\nqi.sta x\n"},
      {"Writegrid for surface-routing-velocity-stack, ", files.substr(0, files.size() - 2) + "x\n"},
      {"maximum iteration steps for A_NL in ", files + "f.stk\n0\n0.0001\nmany\n"},
      {"Concentration factor [1/1] in ", velocity + "c\n"},
      {"read control parameter for storage grids for ", velocity + "1\nr\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Failure(c.text), 17);
    if (Rank() == 0) {
      EXPECT_TRUE(Logged(std::string("FATAL: error in control file, ") + c.label +
                         "; SurfaceRoutingModelnot found!"));
    }
  }
  if (Rank() == 0) {
    EXPECT_TRUE(Logged("INFO: longest allowed subtimestep changed from 700 to 720. Must "
                       "be integer fraction of time step in seconds."));
  }
}

TEST_F(SurfaceRoutingTest, CellsWithoutLandUseAndMissingSoilArraysAreRefused) {
  SurfacePlane plane;
  Raster(plane);
  // No-data, and values that name no record of the table (one record here),
  // are no land use: a cell without any is refused, never looked up.
  for (const double missing : {kSrNoData, 0.0, 2.0, -1.0}) {
    for (long r = held_.first; r <= held_.last; ++r)
      (*registry_[registry_.FindGrid("landuse1", false)].Data)[r][3] = missing;
    EXPECT_EQ(Failure(SurfaceSectionText{}.Text()), 17) << missing;
  }
  for (long r = held_.first; r <= held_.last; ++r)
    (*registry_[registry_.FindGrid("landuse1", false)].Data)[r][3] = 1.0;
  auto module = Ready(SurfaceSectionText{}.Text());
  module->SetQBb(nullptr); // the soil-water module is off
  EXPECT_EQ(ExitCodeOf([&] { module->BeginTimeStep(0, 1, 6, 2012); }), 17);
  test::EndRun(*module);
}

// Runs sub-steps with the console captured.
void Substeps(surfaceroutingclass &module, int count) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < count; ++i)
    module.ComputeTimeStep(0, 1, 6, 2012);
  testing::internal::GetCapturedStdout();
}

TEST_F(SurfaceRoutingTest, KernelPassReportsAPendingFloatingPointErrorWithItsCell) {
  SurfacePlane plane;
  plane.rows = 4;
  plane.columns = 5;
  Raster(plane);
  auto module = Ready(SurfaceSectionText{}.Text(), 1);
  const auto feed = [&] { ForOwn([&](long r, long c) { (*direct_)[r][c] = 1.0 + r + c; }); };
  feed();
  Substeps(*module, 1);
  if (Rank() == 0) {
    EXPECT_FALSE(Logged("INFO: fpe in i1: ")) << "nothing pending, nothing reported";
  }
  EXPECT_EQ(module->FpeFlag.load(), 0);
  // A pending error is reported once, with a cell's row and column, and the
  // later cells re-arm the flag.
  module->FpeFlag.store(1);
  feed();
  Substeps(*module, 1);
  if (Rank() == 0) {
    EXPECT_TRUE(Logged("INFO: fpe in i1: "));
    const std::string log = ReadWholeFile("Tavro_Diag_0.xml");
    const std::size_t at = log.find("fpe in i1: ");
    ASSERT_NE(at, std::string::npos);
    long row = 0, column = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "fpe in i1: %ld, i2: %ld", &row, &column), 2);
    EXPECT_TRUE(Own(row, column)) << row << ", " << column;
    EXPECT_EQ(log.find("fpe in i1: ", at + 1), std::string::npos) << "reported once";
  }
  EXPECT_EQ(module->FpeFlag.load(), 0);
  test::EndRun(*module);
}

struct ConservationCase {
  const char *name;
  int method;
  bool rivers;
  int substeps;
};

class OverlandConservation : public SurfaceRoutingTest,
                             public testing::WithParamInterface<ConservationCase> {};

TEST_P(OverlandConservation, SurfaceAndRiverWaterEqualTheInput) {
  const ConservationCase &k = GetParam();
  Raster(SteepPlane(k.rivers));
  SurfaceSectionText text;
  text.method = k.method;
  text.maxStep = 300.0;
  text.minStep = 1.0;
  auto module = Ready(text.Text(), k.substeps);
  testing::internal::CaptureStdout();
  module->BeginTimeStep(0, 1, 6, 2012);
  testing::internal::GetCapturedStdout();
  for (int s = 0; s < k.substeps; ++s) {
    // The soil hands over uneven runoff plus what stayed on the surface.
    ForOwn([&](long r, long c) {
      (*direct_)[r][c] = 2.0 + ((r * 7 + c * 3) % 5) + (*storage_)[r][c];
    });
    const double before = Total([&](long r, long c) { return (*direct_)[r][c]; });
    Substeps(*module, 1);
    const double surface = Total([&](long r, long c) { return (*storage_)[r][c]; });
    const double rivers =
        Total([&](long r, long c) { return plane_.river(r, c) ? (*direct_)[r][c] : 0.0; });
    EXPECT_NEAR(surface + rivers, before, 1e-12 * before) << "sub-step " << s;
    EXPECT_GT(module->InnerStepsRun(), 1);
    ForOwn([&](long r, long c) {
      EXPECT_GE((*storage_)[r][c], 0.0);
      if (!plane_.river(r, c)) {
        EXPECT_EQ((*direct_)[r][c], 0.0);
      }
    });
    // The module's own balance, over all processes (water crosses strips).
    const OverlandBalance &own = module->LastBalance();
    double local[3] = {own.Input, own.Surface, own.Rivers}, all[3];
    MPI_Allreduce(local, all, 3, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    const OverlandBalance b{all[0], all[1], all[2]};
    EXPECT_NEAR(b.Input, before, 1e-12 * before);
    EXPECT_NEAR(b.Residual(), 0.0, 1e-12 * b.Input);
    if (k.rivers) {
      EXPECT_GT(rivers, 0.0);
    }
  }
  test::EndRun(*module);
}

INSTANTIATE_TEST_SUITE_P(Catchments, OverlandConservation,
                         testing::Values(ConservationCase{"closed", 1, false, 1},
                                         ConservationCase{"river", 1, true, 1},
                                         ConservationCase{"draining", 4, true, 6},
                                         ConservationCase{"fixed", 5, true, 4}),
                         [](const testing::TestParamInfo<ConservationCase> &info) {
                           return info.param.name;
                         });

TEST_F(SurfaceRoutingTest, KinematicWaveOnAPlaneFollowsWooding) {
  // Three identical rows of 20 plane cells draining east into a river cell.
  constexpr double kDx = 10.0, kSlope = 0.01, kStrickler = 20.0;
  constexpr double kRain = 50.0 / 3600.0 / 1000.0; // m/s
  constexpr int kSubsteps = 120;                   // of 30 s in an hour
  SurfacePlane plane;
  plane.rows = 3;
  plane.columns = 21;
  plane.cellSize = kDx;
  plane.slopeEast = kSlope;
  plane.slopeSouth = 0.0;
  plane.river = [](long, long c) { return c == 21; };
  Raster(plane);
  SurfaceSectionText text;
  text.method = 2;
  text.maxStep = 30.0;
  text.minStep = 1.0;
  text.maxErrorVelocity = 1e-12;
  auto module = Ready(text.Text(), kSubsteps);
  const double substep = module->SubstepLength;
  ASSERT_DOUBLE_EQ(substep, 30.0);
  const double alpha = kStrickler * std::sqrt(kSlope);
  const double length = 20.0 * kDx;
  const double equilibrium = kRain * length; // m2/s
  const double te = std::pow(length / (alpha * std::pow(kRain, 2.0 / 3.0)), 0.6);
  int compared = 0;
  for (int n = 1; n * substep <= 2.5 * te; ++n) {
    ForOwn([&](long r, long c) {
      (*direct_)[r][c] = plane_.river(r, c) ? 0.0 : kRain * 1000.0 * substep + (*storage_)[r][c];
    });
    Substeps(*module, 1);
    const double t = n * substep;
    const double delivered =
        Total([&](long r, long c) { return plane_.river(r, c) ? (*direct_)[r][c] : 0.0; }) / 3.0;
    const double q = delivered / 1000.0 * kDx / substep; // m2/s per width
    const double expected = t < te ? alpha * std::pow(kRain * t, 5.0 / 3.0) : equilibrium;
    if (t <= 0.8 * te || t >= 1.5 * te) {
      EXPECT_NEAR(q, expected, 0.02 * equilibrium) << "t = " << t << " s, te = " << te;
      ++compared;
    }
  }
  EXPECT_GT(compared, 70);
  // Equilibrium depths (i x / alpha)^(3/5) with x at the cell's lower edge,
  // as the sub-step starts (what the soil hands over).
  ForOwn([&](long r, long c) {
    if (c < 6 || plane_.river(r, c))
      return;
    const double fed = (*storage_)[r][c] / 1000.0 + kRain * substep;
    const double depth = std::pow(kRain * c * kDx / alpha, 0.6);
    EXPECT_NEAR(fed, depth, 0.05 * depth) << r << "/" << c;
  });
  test::EndRun(*module);
}

// River cells only: what the soil hands over reaches the zones whole.
SurfacePlane RiverPlane() {
  SurfacePlane plane;
  plane.rows = 3;
  plane.columns = 4;
  plane.river = [](long, long) { return true; };
  return plane;
}

// The same with subbasin 2 in the last row: every subbasin has cells, as
// flow-time zones require.
SurfacePlane ZonedRiverPlane() {
  SurfacePlane plane = RiverPlane();
  plane.zoneOf = [](long r, long) { return r <= 2 ? 1.0 : 2.0; };
  return plane;
}

void Step(surfaceroutingclass &module, int substeps) {
  testing::internal::CaptureStdout();
  module.BeginTimeStep(0, 1, 6, 2012);
  for (int i = 0; i < substeps; ++i)
    module.ComputeTimeStep(0, 1, 6, 2012);
  module.ConcentrateRunoff(0, 1, 6, 2012);
  testing::internal::GetCapturedStdout();
}

TEST_F(SurfaceRoutingTest, LinearStorageReleasesAPulse) {
  Raster(RiverPlane());
  kelsqd_.Values[1] = 60.0; // k = the time step
  kelsqi_.Values[1] = 60.0;
  auto module = Ready(SurfaceSectionText{}.Text(), 2);
  // A pulse of 3 mm direct runoff and 1 mm interflow per sub-step, every
  // cell of subbasin 1.
  ForOwn([&](long r, long c) {
    (*direct_)[r][c] = 3.0;
    (*inter_)[r][c] = 1.0;
  });
  testing::internal::CaptureStdout();
  module->BeginTimeStep(0, 1, 6, 2012);
  module->ComputeTimeStep(0, 1, 6, 2012);
  ForOwn([&](long r, long c) { (*direct_)[r][c] = 3.0; });
  module->ComputeTimeStep(0, 1, 6, 2012);
  module->ConcentrateRunoff(0, 1, 6, 2012);
  testing::internal::GetCapturedStdout();
  const double a = std::exp(-1.0);
  if (Rank() == 0) {
    // Both components reach the storages whole: two sub-steps of 3 and of 1.
    EXPECT_NEAR(module->QDInflow.Components[0][1], 6.0, 1e-12);
    EXPECT_NEAR(module->QIInflow.Components[0][1], 2.0, 1e-12);
    EXPECT_NEAR(module->QDd.Components[0][1], 6.0 * (1.0 - a), 1e-12);
    EXPECT_NEAR(module->GetQg()->Components[0][1], 8.0 * (1.0 - a), 1e-12);
    EXPECT_NEAR(1.0 - a, 0.6321, 1e-4);
  }
  ForOwn([&](long r, long c) {
    (*direct_)[r][c] = 0.0;
    (*inter_)[r][c] = 0.0;
  });
  Step(*module, 2);
  if (Rank() == 0) {
    EXPECT_NEAR(module->QDd.Components[0][1], 6.0 * (1.0 - a) * a, 1e-12);
    // Subbasin 2 has no cells: nothing, and no NaN.
    EXPECT_EQ(module->QDInflow.Components[0][2], 0.0);
    EXPECT_EQ(module->GetQg()->Components[0][2], 0.0);
  }
  test::EndRun(*module);
}

TEST_F(SurfaceRoutingTest, FlowTimeZonesDelayAndTheirRefusals) {
  SurfacePlane plane = ZonedRiverPlane();
  Raster(plane);
  Grid &flow = AddGrid("flow_times", [](long, long c) { return c <= 2 ? 1.0 : 2.0; });
  auto module = Ready(SurfaceSectionText{}.Text(), 1);
  ForOwn([&](long r, long c) { (*direct_)[r][c] = c <= 2 ? 0.0 : 4.0; });
  Step(*module, 1);
  if (Rank() == 0) {
    EXPECT_EQ(module->QDInflow.Components[0][1], 0.0);
  }
  ForOwn([&](long r, long c) { (*direct_)[r][c] = 0.0; });
  Step(*module, 1);
  if (Rank() == 0) {
    EXPECT_NEAR(module->QDInflow.Components[0][1], 4.0 * 4.0 / 8.0, 1e-12);
  }
  test::EndRun(*module);

  // A first zone without cells, a subbasin without any zone.
  for (long r = held_.first; r <= held_.last; ++r)
    for (long c = 1; c <= plane.columns; ++c)
      flow[r][c] = 2.0;
  EXPECT_EQ(SetUpFailure(SurfaceSectionText{}.Text()), 61);
  for (long r = held_.first; r <= held_.last; ++r)
    for (long c = 1; c <= plane.columns; ++c)
      flow[r][c] = kSrNoData;
  EXPECT_EQ(SetUpFailure(SurfaceSectionText{}.Text()), 6);
}

// A run continued from its state equals the long run, whatever the state
// files of the processes other than 0 hold: those of the first leg, none (a
// first leg under one process, continued under more), or stale ones of
// another run; every process reads the section of process 0, and every
// process ends with the long run's state file.
TEST_F(SurfaceRoutingTest, SplitRunEqualsLongRun) {
  Raster(ZonedRiverPlane());
  kelsqd_.Values[1] = 90.0;
  kelsqi_.Values[1] = 200.0;
  AddGrid("flow_times", [](long, long c) { return c <= 2 ? 1.0 : 3.0; });
  const auto feed = [&](int step) {
    ForOwn([&](long r, long c) {
      (*direct_)[r][c] = 1.0 + step + 0.1 * c;
      (*inter_)[r][c] = 0.5 * step + 0.01 * r;
    });
  };
  SurfaceSectionText text;
  text.storageFile = "split.txt";
  const std::string own = "split.txt_" + std::to_string(Rank());
  // Steps from..to - 1 of a module that ends by writing its state.
  const auto leg = [&](int from, int to, std::vector<double> &values) {
    auto module = Ready(text.Text(), 2);
    for (int step = from; step < to; ++step) {
      feed(step);
      Step(*module, 2);
      values.push_back(module->GetQg()->Components[0][1]);
    }
    test::EndRun(*module);
  };
  std::vector<double> longRun;
  leg(0, 5, longRun);
  const std::string longState = ReadWholeFile(own);
  enum class Others { AsWritten, None, OfAnotherRun };
  for (const Others others : {Others::AsWritten, Others::None, Others::OfAnotherRun}) {
    SCOPED_TRACE(static_cast<int>(others));
    text.readGrids = 0;
    std::vector<double> splitRun;
    leg(0, 2, splitRun);
    MPI_Barrier(MPI_COMM_WORLD);
    if (Rank() != 0 && others == Others::None)
      std::remove(own.c_str());
    if (Rank() != 0 && others == Others::OfAnotherRun) {
      std::FILE *stale = std::fopen(own.c_str(), "w");
      ASSERT_NE(stale, nullptr);
      std::fputs("[SurfaceRoutingModel]\n4 (number of subasins)\n", stale);
      std::fclose(stale);
    }
    text.readGrids = 1;
    leg(2, 5, splitRun);
    if (Rank() == 0) {
      EXPECT_GT(longRun.back(), 0.0);
      EXPECT_EQ(splitRun, longRun);
    }
    EXPECT_EQ(ReadWholeFile(own), longState);
  }
}

TEST_F(SurfaceRoutingTest, StateMismatchesAndAMissingSection) {
  Raster(ZonedRiverPlane());
  SurfaceSectionText text;
  text.storageFile = "zones.txt";
  {
    // Written without "flow_times": one zone per subbasin.
    auto module = Ready(text.Text(), 1);
    test::EndRun(*module);
  }
  text.readGrids = 1;
  // A storage outflow written with a decimal comma would read as the number
  // before it: it is refused, named as written (the storage outflows' other
  // values: tests/soil/soil_state_section_test.cpp, the same reader).
  MPI_Barrier(MPI_COMM_WORLD); // the file of process 0 is whole
  std::string comma = ReadWholeFile("zones.txt_0");
  const std::size_t label = comma.find(" (QIi[0][1])");
  ASSERT_NE(label, std::string::npos);
  const std::size_t start = comma.rfind('\n', label) + 1;
  comma.replace(start, label - start, "1,5");
  WriteFixture("zones.txt_0", comma);
  EXPECT_EQ(SetUpFailure(text.Text()), 71);
  if (Rank() == 0) {
    EXPECT_TRUE(
        Logged("FATAL: error in storage file content reading QIi[0][1] (outflow of the "
               "interflow storage, never below 0 nor 2^67 (about 1.4757e20) or more):;value "
               "in actual control is:   0;but value in storage file is: \"1,5\", which is "
               "not one finite number (a state file writes its numbers with a decimal "
               "point, each followed by a blank or a label);Tavro throws..."));
  }
  AddGrid("flow_times", [](long, long c) { return c <= 2 ? 1.0 : 2.0; });
  EXPECT_EQ(SetUpFailure(text.Text()), 71);
  if (Rank() == 0) {
    EXPECT_TRUE(Logged("FATAL: error in storage file content reading maxzeit of actual "
                       "subbasin:"));
  }
  // A file without the section: a warning, and the run goes on.
  WriteFixture("other.txt_" + std::to_string(Rank()), "[unsatzon_model]\n1\n");
  text.storageFile = "other.txt";
  auto module = Ready(text.Text(), 1);
  if (Rank() == 0) {
    EXPECT_TRUE(Logged("WARNING: error locking for the section [SurfaceRoutingModel] in"));
  }
  test::EndRun(*module);
}

// A plane of 7 x 9 cells of 5 m sloping east into a river along its last
// row, and the section of its runs.
class SlopedPlaneTest : public SurfaceRoutingTest {
protected:
  void SetUp() override {
    SurfaceRoutingTest::SetUp();
    SurfacePlane plane;
    plane.rows = 7;
    plane.columns = 9;
    plane.cellSize = 5.0;
    plane.slopeEast = 0.08;
    plane.river = [](long r, long c) { return r == 7 && c >= 5; };
    Raster(plane);
    text_.minStep = 1.0;
    text_.maxStep = 300.0;
  }
  // Uneven runoff from the soil on a dry surface; the module built over it.
  std::unique_ptr<surfaceroutingclass> Wetted() {
    ForOwn([&](long r, long c) {
      (*direct_)[r][c] = 2.0 + ((r * 7 + c * 3) % 5);
      (*storage_)[r][c] = 0.0;
    });
    return Ready(text_.Text(), 2);
  }

  SurfaceSectionText text_;
};

TEST_F(SlopedPlaneTest, ResultsDoNotDependOnTheThreads) {
  const auto run = [&](int threads) {
    omp_set_num_threads(threads);
    auto module = Wetted();
    // The flow stacks hold the catchment's cells alone.
    EXPECT_TRUE(module->FluxStack.HoldsCellsOnly());
    EXPECT_TRUE(module->VelocityStack.HoldsCellsOnly());
    Step(*module, 2);
    std::vector<double> values = OwnFlowValues(*module);
    if (Rank() == 0)
      values.push_back(module->GetQg()->Components[0][1]);
    test::EndRun(*module);
    return values;
  };
  const int before = omp_get_max_threads();
  const std::vector<double> one = run(1);
  EXPECT_EQ(run(2), one);
  omp_set_num_threads(before);
}

// Each cell's inflow and outflow of the last inner step are kept only when
// something asks for them: read by nothing, they hold no cell on any process,
// and the flow equals, bit for bit, that of a run where another module reads
// them and they are computed.
TEST_F(SlopedPlaneTest, CellFlowsThatNobodyReadsAreNotKept) {
  const std::string names[] = {std::string(catalogue::kSurfaceRoutingInflow.Name),
                               std::string(catalogue::kSurfaceRoutingOutflow.Name)};
  std::vector<std::vector<double>> runs;
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "read by another module" : "read by nothing");
    auto module = Wetted();
    const DataContract readers =
        ReadByAnotherModule(registry_, log_,
                            read ? std::vector<std::string>(std::begin(names), std::end(names))
                                 : std::vector<std::string>{});
    module->LeaveUnwantedGridsUnheld(GridDemand(registry_, &readers));
    for (const Grid *grid : {module->QIn, module->QOut})
      EXPECT_EQ(HoldsNoCell(*grid), !read);
    // Computed, every own cell's flows are written over a mark.
    constexpr double kMark = 12345.0;
    if (read)
      ForOwn([&](long r, long c) { (*module->QIn)[r][c] = (*module->QOut)[r][c] = kMark; });
    Step(*module, 2);
    runs.push_back(OwnFlowValues(*module));
    if (read)
      ForOwn([&](long r, long c) {
        EXPECT_NE((*module->QIn)[r][c], kMark) << r << "/" << c;
        EXPECT_NE((*module->QOut)[r][c], kMark) << r << "/" << c;
      });
    test::EndRun(*module);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// The critical shear stress without a grid is 0.9 N/m2 in every cell: the
// flow equals that of a registered grid of 0.9 bit for bit, while a grid
// that is registered is the one read (with a concentration factor, a
// shear stress of 0 concentrates the flow of every cell).
TEST_F(SurfaceRoutingTest, AUniformCriticalShearStressFlowsAsItsGrid) {
  Raster(SteepPlane(true));
  SurfaceSectionText text;
  text.minStep = 1.0;
  text.maxStep = 300.0;
  text.concentration = 3.0;
  const auto run = [&](const char *what, std::optional<double> shear) {
    SCOPED_TRACE(what);
    Grid grid;
    int index = 0;
    if (shear) {
      grid = Grid(held_.first, held_.last, plane_.columns, plane_.rows, log_);
      ForOwn([&](long r, long c) { grid[r][c] = *shear; });
      index = registry_.FirstFreeIndex();
      registry_.AddGrid(index, "shear.asc", &grid, nullptr, 1, "CriticalShearStress", 0,
                        held_.first, held_.last, plane_.columns, plane_.rows, log_);
    }
    ForOwn([&](long r, long c) {
      (*direct_)[r][c] = 2.0 + ((r * 7 + c * 3) % 5);
      (*storage_)[r][c] = 0.0;
    });
    auto module = Ready(text.Text(), 2);
    EXPECT_EQ(module->CriticalShear, shear ? &grid : nullptr);
    Step(*module, 2);
    const std::vector<double> values = OwnFlowValues(*module);
    test::EndRun(*module);
    if (index != 0)
      registry_.ReleaseGrid(index);
    return values;
  };
  const std::vector<double> uniform = run("no grid", std::nullopt);
  EXPECT_EQ(run("a grid of 0.9", 0.9), uniform);
  int differs = run("a grid of 0", 0.0) != uniform ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &differs, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(differs, 1);
}

TEST_F(SurfaceRoutingTest, SubstepBookDoesNotDependOnTheThreads) {
  // The balance and the flow-time zone sums of a sub-step are summed per
  // thread and merged; inputs from 1e-6 to 1e3 mm, whose plain double sums
  // depend on the order, give the same bits on 1, 2 and 3 threads.
  SurfacePlane plane;
  plane.rows = 12;
  plane.columns = 9;
  plane.cellSize = 5.0;
  plane.slopeEast = 0.08;
  plane.river = [](long r, long c) { return c == 9 || (r == 12 && c >= 5); };
  Raster(plane);
  SurfaceSectionText text;
  text.minStep = 1.0;
  text.maxStep = 300.0;
  const double scales[] = {1e3, 1e-6, 37.5, 2.5e-3, 400.0};
  const std::vector<double> one = ExpectSameBitsOnThreads([&] {
    auto module = Ready(text.Text(), 2);
    std::vector<double> values;
    for (int s = 0; s < 2; ++s) {
      ForOwn([&](long r, long c) {
        (*direct_)[r][c] = scales[(r * 3 + c + s) % 5] * (1.0 + 0.1 * static_cast<double>(r));
      });
      Substeps(*module, 1);
      const OverlandBalance &b = module->LastBalance();
      values.insert(values.end(), {b.Input, b.Surface, b.Rivers});
    }
    EXPECT_FALSE(module->AdditionsQD.empty());
    for (const std::vector<ZoneAdditions> *list : {&module->AdditionsQD, &module->AdditionsQI})
      for (ZoneAdditions additions : *list)
        for (const ExactZoneSums &sum : additions.All())
          values.insert(values.end(),
                        {sum.n.ToDouble(), sum.sx.ToDouble(), sum.RelCellSum.ToDouble()});
    test::EndRun(*module);
    return values;
  });
  EXPECT_GT(std::count_if(one.begin(), one.end(), [](double v) { return v != 0.0; }), 6);
}

// Water handed over to the surface that is no usable number stops the
// sub-step on every process with the exit code, and rank 0's FATAL entry
// names the module, the grid and the cell.
struct BadWaterCase {
  const char *name;
  double value;
  const char *named; // the grid and value the entry names
};

class SurfaceBadWater : public SurfaceRoutingTest,
                        public testing::WithParamInterface<BadWaterCase> {};

TEST_P(SurfaceBadWater, StopsTheRun) {
  const BadWaterCase &k = GetParam();
  SurfacePlane plane;
  plane.rows = 4;
  plane.columns = 5;
  Raster(plane);
  auto module = Ready(SurfaceSectionText{}.Text(), 1);
  ForOwn([&](long r, long c) { (*direct_)[r][c] = 1.0 + r + c; });
  if (Own(4, 5))
    (*direct_)[4][5] = k.value;
  const CallOutcome outcome = RunCapturingConsole([&] { module->ComputeTimeStep(0, 1, 6, 2012); });
  EXPECT_EQ(outcome.code, NonFiniteWaterExitCode);
  if (Rank() == 0) {
    EXPECT_TRUE(
        Logged(std::string("FATAL: SurfaceRoutingModel: water out of range on 1.6.2012 0h: ") +
               k.named + " at row 4, col 5"))
        << ReadWholeFile("Tavro_Diag_0.xml");
  }
  test::EndRun(*module);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, SurfaceBadWater,
    testing::Values(BadWaterCase{"NaNInput", std::nan(""), "SurfStorSiltingUp holds nan"},
                    BadWaterCase{"InfiniteInput", std::numeric_limits<double>::infinity(),
                                 "SurfStorSiltingUp holds inf"}),
    [](const testing::TestParamInfo<BadWaterCase> &info) { return info.param.name; });

} // namespace
} // namespace tavro::test
