// The per-cell work of the modules of uniform cost; see cell_work_costs.h.
// Each module's share is an entry of its row in the module table.
#include "cell_work_costs.h"

#include "module_table.h"

namespace tavro {

double CellWorkOfStep(const ApplicationModules &m) {
  double work = 0.0;
  for (const ModuleEntry &row : ModuleTable())
    if (row.StepWork != nullptr)
      work += row.StepWork(m);
  return work;
}

double CellWorkOfSubstep(const ApplicationModules &m) {
  double work = 0.0;
  for (const ModuleEntry &row : ModuleTable())
    if (row.SubstepWork != nullptr)
      work += row.SubstepWork(m);
  return work;
}

} // namespace tavro
