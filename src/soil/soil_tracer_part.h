// The soil-water module's tracer part: the grids of every tracer (its
// stack, concentration and runoff grids, the linked concentrations of the
// water it meets) and the step's exact sums of its runoff rows, with what a
// column call hands over: the tracer columns of a cell, the runoff tracers
// taken back, and the sums packed for the reduction to rank 0 and unpacked
// after it. The module registers the grids and computes the start values.
#pragma once

#include "kernel/module_exchange.h"
#include "module/handover/runoff_concentration.h"
#include "soil/soil_tracer_grids.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tavro {

struct ColumnTracers;

class SoilTracerPart {
public:
  // Tracers 1..count, element 0 unused; none after clear.
  void Resize(int count);
  void clear() { tracers_.clear(); }
  std::size_t size() const { return tracers_.size(); }
  int Count() const;
  SoilTracerGrids &operator[](std::size_t t) { return tracers_[t]; }
  const SoilTracerGrids &operator[](std::size_t t) const { return tracers_[t]; }
  auto begin() { return tracers_.begin(); }
  auto end() { return tracers_.end(); }

  // The aquifer's thickness (m) when the groundwater module is coupled.
  void LinkAquiferThickness(const Grid *thickness) { aquiferThickness_ = thickness; }

  // The cell's tracer columns (levels 0..n of each stack), the aquifer's
  // thickness and the concentrations of the water that may enter it;
  // river: the record of the river the cell takes water from, or null.
  void FillColumn(ColumnTracers &tracers, long row, long column, const RiverflowRecord *river,
                  std::size_t levels) const;
  // The call's runoff tracers of the cell into its grids: with coupling the
  // baseflow feeds the aquifer and the river gets the exfiltration's tracer.
  void StoreColumn(const ColumnTracers &tracers, long row, long column, bool coupled);
  // The cell released no runoff.
  void ClearCell(long row, long column);

  // The step's sums of every tracer (direct runoff, interflow, baseflow in
  // that order) appended to the batch of the reduction.
  void AppendStepSums(std::vector<ExactZoneSums> &batch);
  // Takes the reduced sums back in the order they were appended and adds
  // the runoff rows to the tracer rows of the zones; returns how many it took.
  std::size_t TakeStepSums(std::span<const ExactZoneSums> reduced, FlowTimeZones &direct,
                           FlowTimeZones &interflow);

private:
  std::vector<SoilTracerGrids> tracers_;
  const Grid *aquiferThickness_ = nullptr;
};

} // namespace tavro
