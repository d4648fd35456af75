// The values of the control-file section "[irrigation]" after the flow
// control parameter and the time interval: the statistics tables of the water
// taken from groundwater and from surface water.
#pragma once

#include "module/output/module_statistic.h"

namespace tavro {

class modelobject;

struct IrrigationSection {
  StatisticsFile groundwaterTable; // mm taken from groundwater
  StatisticsFile surfaceTable;     // mm taken from surface water
};

// Reads the section on from the module's open control file (positioned after
// the time interval). A value that cannot be read is the control-file error
// (17).
IrrigationSection ReadIrrigationSection(modelobject &module);

} // namespace tavro
