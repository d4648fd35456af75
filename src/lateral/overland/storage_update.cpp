// Storage update of one cell over an inner step.
#include "lateral/overland/storage_update.h"

namespace tavro::overland {

double OutflowLimit(double storageMm, double cellSize, double step, ConstDirectionLevels fluxes) {
  double total = 0.0;
  for (int d = 1; d <= kDirections; ++d)
    if (fluxes[static_cast<std::size_t>(d)] > 0.0)
      total += fluxes[static_cast<std::size_t>(d)];
  // Only positive fluxes count; with none of them the factor is 1.
  if (total <= 0.0)
    return 1.0;
  // A storage of 0 or below makes the factor 0. For example, S = 10 mm with dx = 10 gives 1 m3;
  // over 60 s at 0.01 m3/s the factor is 1.67, which is capped at 1.
  const double available = storageMm > 0.0 ? storageMm * cellSize * cellSize / 1000.0 : 0.0;
  const double factor = available / (step * total);
  return factor < 1.0 ? factor : 1.0;
}

void ScaleOutflow(DirectionLevels fluxes, double factor) {
  if (factor >= 1.0)
    return;
  // Negative fluxes are left as they are.
  for (double &f : fluxes)
    if (f > 0.0)
      f *= factor;
}

CellBalance UpdateCellStorage(double storageMm, double inflow, double outflow, double cellSize,
                              std::span<const double> startConcentration,
                              std::span<const double> tracerInflow,
                              std::span<double> concentration) {
  const double area = cellSize * cellSize;
  CellBalance b;
  // Cubic metres become mm over the cell as ×1000 / area.
  b.Inflow = inflow * 1000.0 / area;
  b.Outflow = outflow * 1000.0 / area;
  for (std::size_t t = 0; t < concentration.size(); ++t) {
    const double c = startConcentration[t];
    // This holds mass per area for now; it is divided by the new storage below.
    concentration[t] = storageMm * c + tracerInflow[t] / area - c * b.Outflow;
  }
  b.Storage = storageMm + b.Inflow - b.Outflow;
  // A deficit reduces the outflow so that the storage ends at 0, and with no storage left every
  // concentration becomes 0.
  if (b.Storage < 0.0) {
    b.Outflow += b.Storage;
    b.Storage = 0.0;
  }
  for (double &c : concentration)
    c = b.Storage > 0.0 ? c / b.Storage : 0.0;
  return b;
}

} // namespace tavro::overland
