// The soil-water module's tracer part: the step's sums of every tracer
// travel through the reduction's batch and come back into the right tracer
// rows bit for bit, and a cell's tracer columns reach the column call and
// its runoff tracers the grids (the river's by coupling).
#include "soil/soil_tracer_part.h"

#include "kernel/diagnostics_log.h"
#include "soil/column/column_tracers.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tavro {
namespace {

constexpr int kTracers = 2;
constexpr std::array<int, 3> kMaxZones{0, 2, 3}; // subbasins 1 and 2

// A value of its own for each tracer, subbasin, zone and field, exact in
// binary so that a sum of one term is the term.
double ValueOf(int t, int k, int z, int field) {
  return 0.5 * t + 0.25 * k + 0.125 * z + 8.0 * field + 64.0;
}

void FillSums(SoilTracerPart &part, const FlowTimeZones &layout, bool withValues) {
  part.Resize(kTracers);
  for (int t = 1; t <= kTracers; ++t) {
    SoilTracerGrids &s = part[static_cast<std::size_t>(t)];
    s.additionsQD = ZoneAdditions(layout);
    s.additionsQI = ZoneAdditions(layout);
    s.baseflowSums.assign(kMaxZones.size(), ExactZoneSums{});
    if (!withValues)
      continue;
    for (int k = 1; k < static_cast<int>(kMaxZones.size()); ++k) {
      for (int z = 0; z <= kMaxZones[static_cast<std::size_t>(k)]; ++z) {
        s.additionsQD.Add(k, z, ValueOf(t, k, z, 0), ValueOf(t, k, z, 1), ValueOf(t, k, z, 2));
        s.additionsQI.Add(k, z, -ValueOf(t, k, z, 0), ValueOf(t, k, z, 3), ValueOf(t, k, z, 4));
      }
      ExactZoneSums &base = s.baseflowSums[static_cast<std::size_t>(k)];
      base.n.Add(ValueOf(t, k, 0, 5));
      base.sx.Add(ValueOf(t, k, 0, 6));
      base.RelCellSum.Add(ValueOf(t, k, 0, 7));
    }
  }
}

TEST(SoilTracerPart, StepSumsComeBackIntoTheirTracerRows) {
  const FlowTimeZones layout(kTracers + 1, kMaxZones);
  SoilTracerPart sender, receiver;
  FillSums(sender, layout, true);
  FillSums(receiver, layout, false);
  // The water's sums go first in the batch, as in a step.
  std::vector<ExactZoneSums> batch(1);
  batch[0].n.Add(1.0);
  sender.AppendStepSums(batch);

  FlowTimeZones direct(kTracers + 1, kMaxZones), interflow(kTracers + 1, kMaxZones);
  const std::size_t taken =
      receiver.TakeStepSums(std::span<const ExactZoneSums>(batch).subspan(1), direct, interflow);
  EXPECT_EQ(taken, batch.size() - 1);

  for (int k = 1; k < static_cast<int>(kMaxZones.size()); ++k) {
    for (int z = 0; z <= kMaxZones[static_cast<std::size_t>(k)]; ++z) {
      // The water's row is left to the water.
      EXPECT_EQ(direct.At(0, k, z).n, 0.0);
      EXPECT_EQ(interflow.At(0, k, z).sx, 0.0);
      for (int t = 1; t <= kTracers; ++t) {
        const ZoneRecord &qd = direct.At(t, k, z);
        const ZoneRecord &qi = interflow.At(t, k, z);
        EXPECT_EQ(qd.n, ValueOf(t, k, z, 0)) << t << " " << k << " " << z;
        EXPECT_EQ(qd.sx, ValueOf(t, k, z, 1)) << t << " " << k << " " << z;
        EXPECT_EQ(qd.RelCellSum, ValueOf(t, k, z, 2)) << t << " " << k << " " << z;
        EXPECT_EQ(qi.n, -ValueOf(t, k, z, 0)) << t << " " << k << " " << z;
        EXPECT_EQ(qi.sx, ValueOf(t, k, z, 3)) << t << " " << k << " " << z;
        EXPECT_EQ(qi.RelCellSum, ValueOf(t, k, z, 4)) << t << " " << k << " " << z;
      }
    }
    for (int t = 1; t <= kTracers; ++t) {
      const ExactZoneSums &base =
          receiver[static_cast<std::size_t>(t)].baseflowSums[static_cast<std::size_t>(k)];
      EXPECT_EQ(base.n.ToDouble(), ValueOf(t, k, 0, 5)) << t << " " << k;
      EXPECT_EQ(base.sx.ToDouble(), ValueOf(t, k, 0, 6)) << t << " " << k;
      EXPECT_EQ(base.RelCellSum.ToDouble(), ValueOf(t, k, 0, 7)) << t << " " << k;
    }
  }
}

TEST(SoilTracerPart, HandsACellsColumnsOverAndTakesItsRunoffBack) {
  constexpr long kRow = 2, kColumn = 3, kLayers = 3;
  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  for (const bool coupled : {false, true}) {
    SoilTracerPart part;
    part.Resize(1);
    SoilTracerGrids &s = part[1];
    s.kind.evaporating = false;
    s.storage = Stack(1, 3, 4, kLayers, 3, log);
    for (Grid *g : {&s.direct, &s.interflow, &s.baseflow})
      *g = Grid(1, 3, 4, 3, log);
    Grid input(1, 3, 4, 3, log), aquifer(1, 3, 4, 3, log), thickness(1, 3, 4, 3, log);
    thickness[kRow][kColumn] = 12.5;
    part.LinkAquiferThickness(&thickness);
    input[kRow][kColumn] = 0.7;
    aquifer[kRow][kColumn] = 0.3;
    s.input = &input;
    s.groundwater = &aquifer;
    for (long j = 0; j <= kLayers; ++j)
      s.storage[kRow][kColumn][j] = 1.0 + static_cast<double>(j);

    RiverflowRecord river;
    river.flow_mm[1] = 0.9;
    ColumnTracers tracers(1, kLayers);
    part.FillColumn(tracers, kRow, kColumn, &river, kLayers + 1);
    EXPECT_EQ(tracers.aquiferThickness, 12.5);
    EXPECT_EQ(tracers.inputConc[1], 0.7);
    EXPECT_EQ(tracers.riverConc[1], 0.9);
    EXPECT_EQ(tracers.groundwaterConc[1], 0.3);
    EXPECT_EQ(tracers.siltPresent[1], 0);
    ASSERT_EQ(tracers.storage[1].size(), static_cast<std::size_t>(kLayers + 1));
    // The column works on the stack itself: what it moves stays in the cell.
    tracers.storage[1][kLayers] += tracers.storage[1][1];
    tracers.storage[1][1] = 0.0;
    double stored = 0.0;
    for (long j = 0; j <= kLayers; ++j)
      stored += s.storage[kRow][kColumn][j];
    EXPECT_EQ(stored, 1.0 + 2.0 + 3.0 + 4.0);

    tracers.direct[1].Add(false, 0.25, 0.0);
    tracers.interflow[1].Add(false, 0.5, 0.0);
    tracers.baseflow[1].Add(false, 1.5, 0.0);
    tracers.exfiltration[1].Add(false, 2.5, 0.0);
    tracers.groundwaterConc[1] = 0.4;
    part.StoreColumn(tracers, kRow, kColumn, coupled);
    EXPECT_EQ(s.direct[kRow][kColumn], 0.25);
    EXPECT_EQ(s.interflow[kRow][kColumn], 0.5);
    EXPECT_EQ(s.baseflow[kRow][kColumn], coupled ? 2.5 : 1.5) << coupled;
    EXPECT_EQ(aquifer[kRow][kColumn], 0.4);

    part.ClearCell(kRow, kColumn);
    for (const Grid *g : {&s.direct, &s.interflow, &s.baseflow})
      EXPECT_EQ((*g)[kRow][kColumn], 0.0);
  }
}

} // namespace
} // namespace tavro
