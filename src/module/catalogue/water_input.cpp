// Which grid brings the water that a module receives from above in a step.
#include "module/catalogue/water_input.h"

#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"

#include <string>

namespace tavro::catalogue {

int WaterInputIndex(const GridRegistry &registry, WaterReceiver receiver, bool interceptionFirst,
                    DiagnosticsLog &log, std::string_view caller) {
  // What reaches the ground below the canopy: layer 0 of the throughfall.
  const std::string throughfall = std::string(kThroughfall.Name) + "0";
  switch (receiver) {
  case WaterReceiver::Interception:
    return interceptionFirst ? registry.GetGridIndex(kPrecipitation.Name, log, caller)
                             : registry.GetGridIndexOf3(kSnowOutflow.Name, kPrecipitation.Name,
                                                        kNoGrid, log, caller);
  case WaterReceiver::Snow:
    return interceptionFirst
               ? registry.GetGridIndexOf3(throughfall, kPrecipitation.Name, kNoGrid, log, caller)
               : registry.GetGridIndex(kPrecipitation.Name, log, caller);
  case WaterReceiver::Ground:
    break;
  }
  return interceptionFirst ? registry.GetGridIndexOf3(kSnowOutflow.Name, throughfall,
                                                      kPrecipitation.Name, log, caller)
                           : registry.GetGridIndexOf3(throughfall, kSnowOutflow.Name,
                                                      kPrecipitation.Name, log, caller);
}

} // namespace tavro::catalogue
