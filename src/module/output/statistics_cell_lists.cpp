// The statistics cell lists that modules share; see statistics_cell_lists.h.
#include "module/output/statistics_cell_lists.h"

#include <algorithm>

namespace tavro {

// Lets modules share one cell list. StatisticsCellLists::Of first drops entries whose list no
// module still holds, then tests each held list with ListsTheCellsOf and returns the first match.
// With no match, it builds a new list with StatisticsCellsOf and records only a weak reference to
// it. ListStatisticsCells gives an unshared list when no registry is passed.
bool ListsTheCellsOf(std::span<const StatisticsCell> list, const modelobject &object,
                     const CellIteration &cells, const Grid &zoneGrid) {
  std::size_t at = 0;
  bool same = true;
  for (long row = cells.FirstRow(); row <= cells.LastRow() && same; ++row)
    cells.ForEachOwnCellOfRow(row, [&](long r, long column) {
      // The per-row walk cannot be stopped from the callback, so after the first difference the
      // remaining calls do nothing.
      if (!same)
        return;
      same = at < list.size() && list[at].row == r && list[at].column == column &&
             list[at].zone == ZoneIndexOf(object, zoneGrid[r][column]);
      ++at;
    });
  // A list longer than the walk leaves at short of its size and does not match: 3 listed cells
  // against 2 walked cells end with at equal to 2.
  return same && at == list.size();
}

StatisticsCellList StatisticsCellLists::Of(const modelobject &object, const CellIteration &cells,
                                           const Grid &zoneGrid) {
  // Expired entries are removed first, so the scan and lists_ shrink as modules release their
  // lists.
  std::erase_if(lists_, [](const auto &list) { return list.expired(); });
  for (const auto &held : lists_)
    if (auto list = held.lock(); list != nullptr && ListsTheCellsOf(*list, object, cells, zoneGrid))
      return StatisticsCellList(std::move(list));
  auto list = std::make_shared<const std::vector<StatisticsCell>>(
      StatisticsCellsOf(object, cells, zoneGrid));
  lists_.push_back(list);
  return StatisticsCellList(std::move(list));
}

std::size_t StatisticsCellLists::HeldLists() const {
  return static_cast<std::size_t>(std::count_if(lists_.begin(), lists_.end(),
                                                [](const auto &list) { return !list.expired(); }));
}

StatisticsCellList ListStatisticsCells(StatisticsCellLists *lists, const modelobject &object,
                                       const CellIteration &cells, const Grid &zoneGrid) {
  if (lists != nullptr)
    return lists->Of(object, cells, zoneGrid);
  return StatisticsCellList(std::make_shared<const std::vector<StatisticsCell>>(
      StatisticsCellsOf(object, cells, zoneGrid)));
}

} // namespace tavro
