// The cut of the strips by measured work; see work_cut.h.
#include "raster/parallel/work_cut.h"

#include <algorithm>
#include <cmath>

#include "kernel/fatal_error.h"
#include "kernel/grid.h"

namespace tavro {

std::string CellWorkProblem(const Grid &zone, const Grid &work, const RasterShape &shape) {
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto zoneRow = zone[r];
    const auto workRow = work[r];
    for (long c = 1; c <= shape.ncols; ++c) {
      if (!IsValidCell(zoneRow[c], shape.nodata))
        continue;
      const double value = workRow[c];
      const char *what = nullptr;
      if (value == shape.nodata)
        what = "nodata";
      else if (!std::isfinite(value))
        what = "not a finite number";
      else if (value < 0.0)
        what = "negative";
      if (what != nullptr)
        return Concat("the work of the valid cell in row ", r, ", column ", c, " is ", what);
    }
  }
  return {};
}

std::vector<double> WorkInWalkOrder(const Grid &zone, const Grid &work, const RasterShape &shape) {
  std::vector<double> walk;
  for (long r = 1; r <= shape.nrows; ++r) {
    const auto zoneRow = zone[r];
    const auto workRow = work[r];
    for (long c = 1; c <= shape.ncols; ++c)
      if (IsValidCell(zoneRow[c], shape.nodata))
        walk.push_back(workRow[c]);
  }
  return walk;
}

namespace {

// Cells, counted upwards from the cell before `end`, whose work reaches
// `share`: whole cells while they fit, then the part of the next cell that
// the rest of the share covers, rounded as the cell-count cut rounds.
std::int64_t CellsForShare(std::span<const double> walkWork, std::int64_t end, double share) {
  double taken = 0.0;
  std::int64_t whole = 0;
  while (whole < end && taken + walkWork[static_cast<std::size_t>(end - 1 - whole)] <= share) {
    taken += walkWork[static_cast<std::size_t>(end - 1 - whole)];
    ++whole;
  }
  double reach = static_cast<double>(whole);
  // The next cell holds more work than the rest of the share, so it is above 0.
  if (whole < end)
    reach += (share - taken) / walkWork[static_cast<std::size_t>(end - 1 - whole)];
  return std::min(static_cast<std::int64_t>(std::floor(reach + 0.4999)), end);
}

} // namespace

CellCountTargets WorkCellCounts(std::span<const double> walkWork, std::span<const double> weights) {
  const auto cells = static_cast<std::int64_t>(walkWork.size());
  CellCountTargets result = TargetCellCounts(cells, weights);
  double total = 0.0;
  for (const double work : walkWork)
    total += work;
  if (!result.error.empty() || !(total > 0.0) || !std::isfinite(total))
    return result;
  std::int64_t end = cells; // cells [0, end) of the walk are not taken yet
  for (std::size_t k = 0; k + 1 < weights.size(); ++k) {
    result.counts[k] = CellsForShare(walkWork, end, total * weights[k]);
    end -= result.counts[k];
  }
  result.counts.back() = end;
  result.raised = RaiseEmptyShares(result.counts);
  return result;
}

std::vector<double> WorkOfProcesses(std::span<const double> walkWork, const MpiCellCounts &counts) {
  std::vector<double> work(counts.size(), 0.0);
  std::size_t next = 0;
  for (std::size_t k = counts.size(); k-- > 0;) {
    for (std::int64_t i = 0; i < counts[k] && next < walkWork.size(); ++i)
      work[k] += walkWork[next++];
  }
  return work;
}

} // namespace tavro
