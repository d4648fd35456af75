// The soil-water module's river exchange part: the river grids of the cells
// (bed depth, width, leakance and the subbasin each river belongs to) and
// the river exchange table that the groundwater, irrigation and routing
// modules share, with one record per subbasin in which the cells book the
// river water they take.
#pragma once

#include "kernel/grid.h"
#include "kernel/module_exchange.h"
#include "soil/column/column_boundaries.h"

#include <cstddef>

namespace tavro {

class SoilRiverExchangePart {
public:
  // The river grids, linked when the groundwater module is coupled with a
  // surface interaction.
  struct RiverGrids {
    const Grid *depth = nullptr;     // m below the surface
    const Grid *width = nullptr;     // m
    const Grid *links = nullptr;     // subbasin code of the cell's river
    const Grid *kolmation = nullptr; // leakage coefficient of the bed
  };

  void Link(const RiverGrids &grids) { grids_ = grids; }
  // One zeroed record per subbasin 1..count; none after Release.
  void CreateTable(std::size_t subbasins);
  void ReleaseTable() { table_.Records = {}; }
  riverflow_table &Table() { return table_; }
  const riverflow_table &Table() const { return table_; }

  // Bed depth, width and leakance are linked: the columns exchange with
  // their rivers.
  bool HasRiverBeds() const;
  // Cells may take river water: coupled, a two-way surface interaction,
  // every river grid linked and a table to book in.
  bool CellsTakeWater(bool coupled, int surfaceInteraction) const;
  // A river cell (depth, width and leakance above 0) with a link.
  bool MayTakeWater(long row, long column) const;
  // The cell's link names no subbasin with a record: its code (INT_MAX for
  // a link beyond it), else -1. indexOf(code) is the subbasin index of a
  // zone code (0 for none).
  template <class IndexOf>
  long InvalidLinkCode(long row, long column, int maxZoneCode, IndexOf &&indexOf) const;
  // base with the cell's river bed filled in.
  RiverCell CellOf(long row, long column, RiverCell base) const;
  // The record of the subbasin the cell's valid link names.
  template <class IndexOf> RiverflowRecord &RecordOf(long row, long column, IndexOf &&indexOf);

private:
  // The integer part of a positive link, capped at INT_MAX.
  long LinkCode(long row, long column) const;

  RiverGrids grids_;
  riverflow_table table_;
};

template <class IndexOf>
long SoilRiverExchangePart::InvalidLinkCode(long row, long column, int maxZoneCode,
                                            IndexOf &&indexOf) const {
  if (!((*grids_.links)[row][column] > 0.0))
    return -1;
  const long code = LinkCode(row, column);
  const int index = indexOf(static_cast<double>(code));
  if (code < 1 || code > maxZoneCode || index < 1 ||
      static_cast<std::size_t>(index) > table_.Records.Count())
    return code;
  return -1;
}

template <class IndexOf>
RiverflowRecord &SoilRiverExchangePart::RecordOf(long row, long column, IndexOf &&indexOf) {
  const auto code = static_cast<long>((*grids_.links)[row][column]);
  return table_.Records[static_cast<std::size_t>(indexOf(static_cast<double>(code)))];
}

} // namespace tavro
