// The values of the control-file section "[SurfaceRoutingModel]" after the
// flow control parameter and the time interval: the flow path method, the
// statistics tables, the velocity and flux stacks, the settings of the
// velocity iterations and inner steps, the switch that reads the stores from
// their grid files, the storage statistics and the state file.
#pragma once

#include "lateral/overland/flow_velocity.h"
#include "module/output/module_statistic.h"

#include <array>
#include <string>

namespace tavro {

class modelobject;

struct SurfaceRoutingSection {
  static constexpr int MethodExitCode = 10;

  int flowPathMethod = 1;                          // 1..5
  std::array<StatisticsFile, 5> statisticsFiles{}; // QDSR, QISR, QBSR, QGSR, storage
  std::string velocityStackFile;
  int velocityWritecode = 0;
  std::string fluxesStackFile;
  int fluxesWritecode = 0;
  // The inner step limits as the module runs with them: the module makes
  // them integer fractions of its sub-step between the two parts of reading.
  overland::VelocitySettings velocity;
  int readGrid = 0;            // 1: the stores start from their grid files
  std::string storageFileName; // the state file as the section names it
};

// Reads the section on from the module's open control file (positioned after
// the time interval) up to the inner step settings. A method outside 1..5
// ends with its own code; a value that cannot be read, an inner step limit
// not above 0 or fewer than one velocity iteration is the control-file error
// (17).
SurfaceRoutingSection ReadSurfaceRoutingSection(modelobject &module);

// Reads the rest of the section: the grid read switch, the storage
// statistics line (taken as it stands: a line with a file name only leaves
// no table and the next word unread) and the state file name.
void ReadSurfaceRoutingStorage(modelobject &module, SurfaceRoutingSection &section);

} // namespace tavro
