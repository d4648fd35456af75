// The per-cell work of the modules of uniform cost; see cell_work_costs.h.
#include "cell_work_costs.h"

#include "landsurface/evapotranspiration_model.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing.h"
#include "modell_application.h"

namespace tavro {
namespace {
template <class Module> double IfActive(const std::unique_ptr<Module> &module, double work) {
  return module && module->IsActive() != 0 ? work : 0.0;
}
} // namespace

double CellWorkOfStep(const ApplicationModules &m) {
  double work = cell_work::kSetupStep;
  work += cell_work::kInterpolatedVariable * static_cast<double>(m.Interpolators.size());
  work += IfActive(m.RadiationCorrection, cell_work::kModuleStep);
  work += IfActive(m.Evapotranspiration, cell_work::kModuleStep);
  work += IfActive(m.Snow, cell_work::kModuleStep);
  work += IfActive(m.Interception, cell_work::kModuleStep);
  work += IfActive(m.SiltingUp, cell_work::kModuleStep);
  work += IfActive(m.Irrigation, cell_work::kModuleStep);
  return work;
}

double CellWorkOfSubstep(const ApplicationModules &m) {
  double work = IfActive(m.Groundwater, cell_work::kGroundwaterSubstep);
  if (m.SurfaceRouting && m.SurfaceRouting->IsActive() != 0)
    work += cell_work::kOverlandInnerStep * m.SurfaceRouting->InnerStepsRun();
  return work;
}

} // namespace tavro
