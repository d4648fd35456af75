// Which grid brings the water that a module receives from above in a step:
// the precipitation, the throughfall below the canopy or the outflow of the
// snow cover, depending on the order in which interception and snow run.
// One rule for every module that makes this choice.
#pragma once

#include <string_view>

namespace tavro {
class Grid;
class ModuleContract;
struct GridEntry;
} // namespace tavro

namespace tavro::catalogue {

// The module that receives the water.
enum class WaterReceiver {
  Interception, // the canopy: the snow cover's outflow when snow runs first
  Snow,         // the snow cover: the throughfall when interception runs first
  Ground,       // soil, lakes, silting-up: whatever left the lower of the two
};

// The water reaching `receiver`, read through the receiving module's
// contract. interceptionFirst: interception runs before snow in the step.
// The first of the alternatives present is taken and declared read, no other;
// none present ends the run with the registry's missing-grid entry naming the
// module (exit code 33).
Grid &ReadsWaterInput(ModuleContract &contract, WaterReceiver receiver, bool interceptionFirst);

// The same choice, returning the registry's slot of the alternative taken
// (its identifier, and its grid, which may be missing), for a module that
// names its input; declared and ended as above.
tavro::GridEntry &ReadsWaterInputSlot(ModuleContract &contract, WaterReceiver receiver,
                                      bool interceptionFirst);

} // namespace tavro::catalogue
