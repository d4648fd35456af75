// Which grid brings the water that a module receives from above in a step.
#include "module/catalogue/water_input.h"

#include "kernel/grid_registry.h" // the slot returned
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/module_contract.h"

#include <array>
#include <span>
#include <string>

namespace tavro::catalogue {
namespace {

// The alternatives in the order they are taken.
struct Alternatives {
  std::array<std::string_view, 3> Names;
  std::size_t Count = 0;
  std::span<const std::string_view> Listed() const { return {Names.data(), Count}; }
};

// `throughfall` names what reaches the ground below the canopy: layer 0 of
// the throughfall.
Alternatives AlternativesFor(WaterReceiver receiver, bool interceptionFirst,
                             std::string_view throughfall) {
  switch (receiver) {
  case WaterReceiver::Interception:
    return interceptionFirst ? Alternatives{{kPrecipitation.Name}, 1}
                             : Alternatives{{kSnowOutflow.Name, kPrecipitation.Name}, 2};
  case WaterReceiver::Snow:
    return interceptionFirst ? Alternatives{{throughfall, kPrecipitation.Name}, 2}
                             : Alternatives{{kPrecipitation.Name}, 1};
  case WaterReceiver::Ground:
    break;
  }
  return interceptionFirst ? Alternatives{{kSnowOutflow.Name, throughfall, kPrecipitation.Name}, 3}
                           : Alternatives{{throughfall, kSnowOutflow.Name, kPrecipitation.Name}, 3};
}

} // namespace

tavro::GridEntry &ReadsWaterInputSlot(ModuleContract &contract, WaterReceiver receiver,
                                      bool interceptionFirst) {
  const std::string throughfall = NumberedName(kThroughfall, 0);
  return contract.ReadsFirstRegistrySlotOf(
      AlternativesFor(receiver, interceptionFirst, throughfall).Listed());
}

Grid &ReadsWaterInput(ModuleContract &contract, WaterReceiver receiver, bool interceptionFirst) {
  tavro::GridEntry &entry = ReadsWaterInputSlot(contract, receiver, interceptionFirst);
  if (entry.Data == nullptr)
    return contract.Reads(entry.Identifier); // ends the run, naming the grid without data
  return *entry.Data;
}

} // namespace tavro::catalogue
