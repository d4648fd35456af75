// The soil-water module's river exchange part on a small raster: the cells
// that may take river water, the subbasin record each books in (what the
// cells take is what the records hold, never more than a river carries),
// and the links that name no subbasin.
#include "soil/soil_river_exchange_part.h"

#include "kernel/diagnostics_log.h"
#include "soil/river_record_book.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>

namespace tavro {
namespace {

constexpr long kSize = 3;
constexpr int kMaxZoneCode = 40;

// Zone codes 10 and 20 are subbasins 1 and 2; 30 is a zone without a record.
int IndexOf(double code) {
  if (code == 10.0)
    return 1;
  if (code == 20.0)
    return 2;
  if (code == 30.0)
    return 3;
  return 0;
}

class SoilRiverExchangePartTest : public ::testing::Test {
protected:
  SoilRiverExchangePartTest() {
    for (Grid *g : {&depth_, &width_, &links_, &kolmation_})
      *g = Grid(1, kSize, kSize, kSize, log_);
    for (long r = 1; r <= kSize; ++r)
      for (long c = 1; c <= kSize; ++c) {
        depth_[r][c] = 0.5 * static_cast<double>(r);
        width_[r][c] = 2.0 + static_cast<double>(c);
        kolmation_[r][c] = 1e-5;
      }
    // Row 1 drains to subbasin 1 (its third cell has no bed width), row 2
    // to subbasin 2 and to a zone without a record, row 3 to no river.
    links_[1][1] = links_[1][2] = links_[1][3] = 10.0;
    width_[1][3] = 0.0;
    links_[2][1] = links_[2][2] = 20.7; // the integer part names the subbasin
    links_[2][3] = 30.0;
    part_.Link({.depth = &depth_, .width = &width_, .links = &links_, .kolmation = &kolmation_});
    part_.CreateTable(2);
    part_.Table().Records[1].flowm3s = 5.0;
    part_.Table().Records[2].flowm3s = 1.0;
  }

  DiagnosticsLog log_{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Grid depth_, width_, links_, kolmation_;
  SoilRiverExchangePart part_;
};

TEST_F(SoilRiverExchangePartTest, BooksWhatItsCellsTake) {
  // Every cell asks for 3 m3/s and takes what its river still carries.
  const double asked = 3.0;
  std::map<const RiverflowRecord *, double> taken;
  for (long r = 1; r <= kSize; ++r)
    for (long c = 1; c <= kSize; ++c) {
      if (!part_.MayTakeWater(r, c) || part_.InvalidLinkCode(r, c, kMaxZoneCode, IndexOf) >= 0)
        continue;
      RiverRecordBook book(part_.RecordOf(r, c, IndexOf));
      const double take = std::min(asked, book.Available());
      book.Book(take);
      taken[&book.Record()] += take;
    }
  auto &records = part_.Table().Records;
  ASSERT_EQ(taken.size(), 2U);
  double bookedTotal = 0.0, takenTotal = 0.0;
  for (std::size_t k = 1; k <= records.Count(); ++k) {
    RiverflowRecord &record = records[k];
    ASSERT_TRUE(taken.contains(&record)) << k;
    EXPECT_EQ(record.exchange, taken[&record]) << k;
    EXPECT_LE(record.exchange, record.flowm3s) << k;
    EXPECT_EQ(RiverRecordBook(record).Available(), record.flowm3s - record.exchange) << k;
    bookedTotal += record.exchange;
    takenTotal += taken[&record];
  }
  EXPECT_EQ(bookedTotal, takenTotal);
  // Two cells of subbasin 1 share its 5 m3/s; the one of subbasin 2 with a
  // record empties its river.
  EXPECT_EQ(records[1].exchange, records[1].flowm3s);
  EXPECT_EQ(records[2].exchange, records[2].flowm3s);
}

TEST_F(SoilRiverExchangePartTest, NamesLinksWithoutASubbasin) {
  links_[3][2] = 41.0; // above the largest zone code
  links_[3][3] = 1e12; // beyond any integer code
  struct Case {
    long row, column, expected;
  };
  for (const Case &k : {Case{1, 1, -1}, Case{1, 3, -1}, Case{2, 1, -1}, Case{2, 3, 30},
                        Case{3, 1, -1}, Case{3, 2, 41}, Case{3, 3, INT_MAX}})
    EXPECT_EQ(part_.InvalidLinkCode(k.row, k.column, kMaxZoneCode, IndexOf), k.expected)
        << k.row << " " << k.column;
}

TEST_F(SoilRiverExchangePartTest, TakersNeedCouplingATwoWayInteractionAndATable) {
  EXPECT_TRUE(part_.HasRiverBeds());
  EXPECT_TRUE(part_.CellsTakeWater(true, 2));
  EXPECT_FALSE(part_.CellsTakeWater(false, 2));
  EXPECT_FALSE(part_.CellsTakeWater(true, 1));
  part_.ReleaseTable();
  EXPECT_FALSE(part_.CellsTakeWater(true, 2));
  part_.CreateTable(2);
  part_.Link({.depth = &depth_, .width = &width_, .links = nullptr, .kolmation = &kolmation_});
  EXPECT_TRUE(part_.HasRiverBeds());
  EXPECT_FALSE(part_.CellsTakeWater(true, 2));
  EXPECT_FALSE(SoilRiverExchangePart{}.HasRiverBeds());
}

TEST_F(SoilRiverExchangePartTest, FillsTheRiverBedOfACell) {
  RiverCell base;
  base.surfaceInteraction = 2;
  base.lake = true;
  base.cellsize = 100.0;
  const RiverCell cell = part_.CellOf(2, 3, base);
  EXPECT_EQ(cell.riverDepth, depth_[2][3]);
  EXPECT_EQ(cell.riverWidth, width_[2][3]);
  EXPECT_EQ(cell.kolmation, kolmation_[2][3]);
  EXPECT_EQ(cell.surfaceInteraction, 2);
  EXPECT_TRUE(cell.lake);
  EXPECT_EQ(cell.cellsize, 100.0);
}

} // namespace
} // namespace tavro
