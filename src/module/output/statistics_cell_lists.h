// The lists of statistics cells that a run's modules share: a module asks
// for the list of its valid cells with their zone indexes and receives the
// one another module already holds when that lists the same cells with the
// same zones, so that a run holds one list of its catchment's cells rather
// than one per module.
#pragma once

#include "module/output/module_statistic.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tavro {

// A list of statistics cells that modules may share: read-only, alive while
// some module holds it.
class StatisticsCellList {
public:
  StatisticsCellList() = default;
  explicit StatisticsCellList(std::shared_ptr<const std::vector<StatisticsCell>> cells)
      : cells_(std::move(cells)) {}

  std::span<const StatisticsCell> Cells() const {
    return cells_ != nullptr ? std::span<const StatisticsCell>(*cells_)
                             : std::span<const StatisticsCell>();
  }
  auto begin() const { return Cells().begin(); }
  auto end() const { return Cells().end(); }
  bool empty() const { return Cells().empty(); }
  std::size_t size() const { return Cells().size(); }
  // Whether two lists are one list in memory.
  bool SharesWith(const StatisticsCellList &other) const {
    return cells_ != nullptr && cells_ == other.cells_;
  }

private:
  std::shared_ptr<const std::vector<StatisticsCell>> cells_;
};

// The lists of a run's modules. The lists belong to the modules that hold
// them: this keeps no list alive. Not thread-safe: modules ask for their
// lists from the main thread (at construction or in their steps).
class StatisticsCellLists {
public:
  // The list StatisticsCellsOf gives for the object's cells over zoneGrid:
  // the held list that equals it, or a new one that later calls may share.
  StatisticsCellList Of(const modelobject &object, const CellIteration &cells,
                        const Grid &zoneGrid);
  // The lists some module still holds.
  std::size_t HeldLists() const;

private:
  std::vector<std::weak_ptr<const std::vector<StatisticsCell>>> lists_;
};

// Whether list holds exactly the cells of StatisticsCellsOf(object, cells,
// zoneGrid), in that order with those zones; a walk over the cells without
// building a second list.
bool ListsTheCellsOf(std::span<const StatisticsCell> list, const modelobject &object,
                     const CellIteration &cells, const Grid &zoneGrid);

// The module's list through the run's lists when it has them (lists may be
// null, as for a module built alone: it then holds a list of its own).
StatisticsCellList ListStatisticsCells(StatisticsCellLists *lists, const modelobject &object,
                                       const CellIteration &cells, const Grid &zoneGrid);

} // namespace tavro
