// The values of the control-file section "[interception_model]" after the
// flow control parameter and the time interval: the method, the file names,
// writecodes and statistics of the three grids of the cell's total (the
// layers derive theirs from them), the water layer thickness per unit of leaf
// area and the switch that reads the stores from their grid files.
#pragma once

#include "module/output/module_statistic.h"

#include <string>

namespace tavro {

class modelobject;

// The file names of one layer's grids and statistics tables.
struct InterceptionLayerNames {
  std::string throughfall, evaporation, storage;
  StatisticsFile throughfallStatistics, evaporationStatistics, storageStatistics;
};

struct InterceptionSection {
  int method = 0;
  InterceptionLayerNames names; // of layer 0, the cell's total
  int throughfallWritecode = 0;
  int evaporationWritecode = 0;
  int storageWritecode = 0;
  double maxThickness = 0.0; // mm per unit of leaf area index
  int readGrid = 0;          // 1: the stores start from their grid files
};

// Reads the section on from the module's open control file (positioned after
// the time interval). A value that cannot be read is the control-file error
// (17).
InterceptionSection ReadInterceptionSection(modelobject &module);

} // namespace tavro
