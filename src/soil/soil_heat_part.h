// The soil-water module's heat part: its own copy of the soil table with the
// missing heat properties filled and the freezing curves built, the
// constants of the heat model and the saturated conductivities of every
// soil type (built once, before the first step, never lazily from threads),
// and whether the start profile of the soil temperatures is set. Plain
// values; the module links the grids the heat model reads.
#pragma once

#include "kernel/one_based_array.h"
#include "soil/column/column_heat.h"
#include "soil/column/soil_heat.h"
#include "soil/soil_configuration.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace tavro {

class soil_class;

class SoilHeatPart {
public:
  // The part's copy of table, every negative heat property replaced by the
  // section's default and the freezing curves built with its factor; the
  // module reads this copy from then on.
  const OneBasedArray<soil_class> &CompleteSoilTable(const HeatTransferConfiguration &heat,
                                                     const OneBasedArray<soil_class> &table);
  // The constants of the section and the saturated conductivities of
  // table's soil types (records 1..n, element 0 and soil types without
  // layers empty).
  void Prepare(const HeatTransferConfiguration &heat, bool fluxLowerBoundary,
               const OneBasedArray<soil_class> &table);
  bool Prepared() const { return !conductivity_.empty(); }
  const ColumnHeatSettings &Settings() const { return settings_; }
  const SaturatedHeatConductivity &Conductivity(std::size_t soilRecord) const {
    return conductivity_[soilRecord];
  }
  // The start profile is set once: computed, read from the state, or left
  // by the temperature pre-spin-up.
  bool StartProfileSet() const { return startProfileSet_; }
  void MarkStartProfileSet() { startProfileSet_ = true; }

private:
  std::unique_ptr<OneBasedArray<soil_class>> soilTable_;
  std::vector<SaturatedHeatConductivity> conductivity_; // per soil record
  ColumnHeatSettings settings_;
  bool startProfileSet_ = false;
};

} // namespace tavro
