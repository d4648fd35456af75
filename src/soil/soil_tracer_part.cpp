// The soil-water module's tracer part: the tracer columns of a call and the
// exact sums of a step's runoff rows.
#include "soil/soil_tracer_part.h"

#include "soil/column/column_tracers.h"

#include <algorithm>

namespace tavro {

// Clearing first drops every grid of the previous tracers, so even a resize to the same count
// yields freshly built entries; count + 1 slots keep tracer t at index t, e.g. 3 tracers give 4
// slots with slot 0 unused.
void SoilTracerPart::Resize(int count) {
  tracers_.clear();
  tracers_.resize(static_cast<std::size_t>(count) + 1);
}

// The size minus the unused slot 0; an empty vector, as after clear, counts 0 rather than -1.
int SoilTracerPart::Count() const {
  return tracers_.empty() ? 0 : static_cast<int>(tracers_.size()) - 1;
}

// Each tracer 1..size-1 gets a span over the cell's levels in its stack, so the column works on
// the stack itself, plus the linked concentrations read at the cell, with 0 for any grid that is
// not linked.
void SoilTracerPart::FillColumn(ColumnTracers &tracers, long row, long column,
                                const RiverflowRecord *river, std::size_t levels) const {
  tracers.aquiferThickness = aquiferThickness_ != nullptr ? (*aquiferThickness_)[row][column] : 0.0;
  for (std::size_t i = 1; i < tracers_.size(); ++i) {
    const SoilTracerGrids &s = tracers_[i];
    tracers.kinds[i] = s.kind;
    tracers.storage[i] = std::span<double>(s.storage[row][column], levels);
    tracers.inputConc[i] = s.input != nullptr ? (*s.input)[row][column] : 0.0;
    // A flag beside siltConc, which is 0 both without a silting-up grid and for a linked cell at
    // concentration 0.
    tracers.siltPresent[i] = s.siltingUp != nullptr ? 1 : 0;
    tracers.siltConc[i] = s.siltingUp != nullptr ? (*s.siltingUp)[row][column] : 0.0;
    // River water enters the layers at the concentration the routing left in
    // the record; a cell that cannot take river water never uses it.
    tracers.riverConc[i] = river != nullptr && i < river->flow_mm.size() ? river->flow_mm[i] : 0.0;
    tracers.groundwaterConc[i] = s.groundwater != nullptr ? (*s.groundwater)[row][column] : 0.0;
  }
}

// Value(evaporating) gives an amount or a concentration, per the tracer's kind; with coupling the
// baseflow grid takes the exfiltration's sum instead of the baseflow's.
void SoilTracerPart::StoreColumn(const ColumnTracers &tracers, long row, long column,
                                 bool coupled) {
  for (std::size_t i = 1; i < tracers_.size(); ++i) {
    SoilTracerGrids &s = tracers_[i];
    const bool evaporating = s.kind.evaporating;
    s.direct[row][column] = tracers.direct[i].Value(evaporating);
    s.interflow[row][column] = tracers.interflow[i].Value(evaporating);
    const TracerCallSum &base = coupled ? tracers.exfiltration[i] : tracers.baseflow[i];
    s.baseflow[row][column] = base.Value(evaporating);
    // The aquifer concentration is written back only where a groundwater grid is linked; otherwise
    // the column's value is dropped.
    if (s.groundwater != nullptr)
      (*s.groundwater)[row][column] = tracers.groundwaterConc[i];
  }
}

// Only the three runoff grids are zeroed; the tracer stacks and the aquifer concentration keep
// their values.
void SoilTracerPart::ClearCell(long row, long column) {
  for (std::size_t i = 1; i < tracers_.size(); ++i) {
    tracers_[i].direct[row][column] = 0.0;
    tracers_[i].interflow[row][column] = 0.0;
    tracers_[i].baseflow[row][column] = 0.0;
  }
}

// Per tracer the order is direct runoff, interflow, baseflow; TakeStepSums walks the same order,
// so the two must change together.
void SoilTracerPart::AppendStepSums(std::vector<ExactZoneSums> &batch) {
  for (std::size_t i = 1; i < tracers_.size(); ++i) {
    SoilTracerGrids &s = tracers_[i];
    for (std::span<ExactZoneSums> part :
         {s.additionsQD.All(), s.additionsQI.All(), std::span<ExactZoneSums>(s.baseflowSums)})
      batch.insert(batch.end(), part.begin(), part.end());
  }
}

std::size_t SoilTracerPart::TakeStepSums(std::span<const ExactZoneSums> reduced,
                                         FlowTimeZones &direct, FlowTimeZones &interflow) {
  // next counts the elements taken, e.g. 2 tracers with 5 + 5 + 5 sums each return 30, the offset
  // at which further sums in reduced begin.
  std::size_t next = 0;
  for (std::size_t i = 1; i < tracers_.size(); ++i) {
    SoilTracerGrids &s = tracers_[i];
    for (std::span<ExactZoneSums> part :
         {s.additionsQD.All(), s.additionsQI.All(), std::span<ExactZoneSums>(s.baseflowSums)}) {
      // reduced must hold at least as many elements as AppendStepSums appended; the copy does not
      // check its length.
      std::copy_n(reduced.begin() + static_cast<std::ptrdiff_t>(next), part.size(), part.begin());
      next += part.size();
    }
    // The zones are added to only after all three parts of this tracer hold their reduced values;
    // i selects the tracer's row.
    s.additionsQD.AddTo(direct, static_cast<int>(i));
    s.additionsQI.AddTo(interflow, static_cast<int>(i));
  }
  return next;
}

} // namespace tavro
