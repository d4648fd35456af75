// Which grid brings the water that a module receives from above in a step.
#include "module/catalogue/water_input.h"

#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/module_contract.h"

#include <string>

namespace tavro::catalogue {

Grid &ReadsWaterInput(ModuleContract &module, WaterReceiver receiver, bool interceptionFirst) {
  // What reaches the ground below the canopy: layer 0 of the throughfall.
  const std::string throughfall = NumberedName(kThroughfall, 0);
  switch (receiver) {
  case WaterReceiver::Interception:
    return interceptionFirst ? module.ReadsFirstOf({kPrecipitation.Name})
                             : module.ReadsFirstOf({kSnowOutflow.Name, kPrecipitation.Name});
  case WaterReceiver::Snow:
    return interceptionFirst ? module.ReadsFirstOf({throughfall, kPrecipitation.Name})
                             : module.ReadsFirstOf({kPrecipitation.Name});
  case WaterReceiver::Ground:
    break;
  }
  return interceptionFirst
             ? module.ReadsFirstOf({kSnowOutflow.Name, throughfall, kPrecipitation.Name})
             : module.ReadsFirstOf({throughfall, kSnowOutflow.Name, kPrecipitation.Name});
}

int WaterInputIndex(GridRegistry &registry, WaterReceiver receiver, bool interceptionFirst,
                    DiagnosticsLog &log, std::string_view caller) {
  ModuleContract undeclared(nullptr, caller, &registry, &log);
  return undeclared.RegistryIndexOf(ReadsWaterInput(undeclared, receiver, interceptionFirst));
}

} // namespace tavro::catalogue
