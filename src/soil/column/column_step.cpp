// The outputs of a soil column's call and the water of a column.
#include "soil/column/column_step.h"

namespace tavro {

// Zero-filled: realTranspiration has levels 0..landuseLayers, and the two last-step arrays have
// levels 0..layers.
void ColumnStepOutputs::Resize(int layers, int landuseLayers) {
  realTranspiration.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
  lastTranspiration.assign(static_cast<std::size_t>(layers) + 1, 0.0);
  lastInterflow.assign(static_cast<std::size_t>(layers) + 1, 0.0);
}

void ColumnStepOutputs::Clear() {
  // The vectors are moved out, the object is reset to defaults, and the vectors are zeroed and
  // moved back. Their Resize sizes survive and nothing is reallocated per cell.
  std::vector<double> transpiration = std::move(realTranspiration);
  std::vector<double> lastT = std::move(lastTranspiration);
  std::vector<double> lastI = std::move(lastInterflow);
  *this = ColumnStepOutputs();
  std::fill(transpiration.begin(), transpiration.end(), 0.0);
  std::fill(lastT.begin(), lastT.end(), 0.0);
  std::fill(lastI.begin(), lastI.end(), 0.0);
  realTranspiration = std::move(transpiration);
  lastTranspiration = std::move(lastT);
  lastInterflow = std::move(lastI);
}

// Level 0 is skipped. For example, two layers of 0.30 × 0.1 m and 0.25 × 0.2 m give 0.03 + 0.05 =
// 0.08 m.
double ColumnWaterDepth(const ColumnGeometry &geometry, const ColumnState &state) {
  double sum = 0.0;
  for (int k = 1; k <= geometry.layers; ++k)
    sum += state.theta[static_cast<std::size_t>(k)] * geometry.dz[static_cast<std::size_t>(k)];
  return sum;
}

} // namespace tavro
