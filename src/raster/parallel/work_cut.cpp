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
  return WorkInWalkOrder(zone, work, shape, {1, shape.nrows});
}

std::vector<double> WorkInWalkOrder(const Grid &zone, const Grid &work, const RasterShape &shape,
                                    StripRows rows) {
  std::vector<double> walk;
  for (long r = std::max(rows.first, 1L); r <= std::min(rows.last, shape.nrows); ++r)
    for (long c = 1; c <= shape.ncols; ++c)
      if (IsValidCell(zone[r][c], shape.nodata))
        walk.push_back(work[r][c]);
  return walk;
}

WorkScan::WorkScan(std::int64_t cells, double total, std::span<const double> weights)
    : counts_(weights.size(), 0), end_(cells) {
  for (std::size_t k = 0; k + 1 < weights.size(); ++k)
    shares_.push_back(total * weights[k]);
}

// Process process_ takes whole cells while they fit its share, then the part
// of the next cell that the rest of the share covers: `reach` cells, read as
// a fractional count and rounded as the cell-count cut rounds.
void WorkScan::Close(double reach) {
  counts_[process_] = std::min(static_cast<std::int64_t>(std::floor(reach + 0.4999)), end_);
  end_ -= counts_[process_];
  ++process_;
  whole_ = 0;
  taken_ = 0.0;
}

void WorkScan::Scan(std::span<const double> work, std::int64_t begin) {
  const auto end = begin + static_cast<std::int64_t>(work.size());
  while (process_ < shares_.size()) {
    const std::int64_t cell = end_ - 1 - whole_;
    if (cell < begin || cell >= end)
      return;
    const double value = work[static_cast<std::size_t>(cell - begin)];
    if (taken_ + value <= shares_[process_]) {
      taken_ += value;
      ++whole_;
      continue;
    }
    // The cell holds more work than the rest of the share, so it is above 0.
    Close(static_cast<double>(whole_) + (shares_[process_] - taken_) / value);
  }
}

CellCountTargets WorkScan::Finish() {
  // The scan has reached the first cell of the walk: the open share ends
  // with the cells it took whole, every later one is empty.
  while (process_ < shares_.size())
    Close(static_cast<double>(whole_));
  CellCountTargets result;
  result.counts = counts_;
  result.counts.back() = end_;
  result.raised = RaiseEmptyShares(result.counts);
  return result;
}

std::vector<std::int64_t> WorkScan::PackedCounts() const {
  std::vector<std::int64_t> packed{static_cast<std::int64_t>(process_), end_, whole_};
  packed.insert(packed.end(), counts_.begin(), counts_.end());
  return packed;
}

void WorkScan::Unpack(std::span<const std::int64_t> counts, double taken) {
  process_ = static_cast<std::size_t>(counts[0]);
  end_ = counts[1];
  whole_ = counts[2];
  std::copy(counts.begin() + 3, counts.end(), counts_.begin());
  taken_ = taken;
}

CellCountTargets WorkCellCounts(std::span<const double> walkWork, std::span<const double> weights) {
  const auto cells = static_cast<std::int64_t>(walkWork.size());
  CellCountTargets result = TargetCellCounts(cells, weights);
  double total = 0.0;
  for (const double work : walkWork)
    total += work;
  if (!result.error.empty() || !(total > 0.0) || !std::isfinite(total))
    return result;
  WorkScan scan(cells, total, weights);
  scan.Scan(walkWork, 0);
  return scan.Finish();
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
