// The values of the control-file section "[routing_model]" after the flow
// control parameter and the time interval, before the routing descriptions:
// the range and number of intervals of the specific discharge tables, the
// sub-intervals of a step, the discharge statistics, the observed discharge
// file with the column of each subbasin, and the offset of the goodness of
// fit.
#pragma once

#include "kernel/one_based_array.h"
#include "routing/routing_description.h"

#include <cstdio>
#include <string>

namespace tavro {

class modelobject;

struct RoutingSection {
  static constexpr int ControlFileExitCode = 17;
  // Bounds of the table intervals N and the sub-intervals K of a step.
  static constexpr double MaxTableIntervals = 10000.0;
  static constexpr int MaxSubIntervals = 1440;
  // Lines of the section before the column descriptors, header not counted.
  static constexpr int LinesBeforeDescriptors = 6;

  double QspecMin = 0.0;       // l/s/km2
  double QspecMax = 0.0;       // l/s/km2
  double TableIntervals = 0.0; // N
  int SubIntervals = 0;        // K
  std::string StatisticsFileName;
  int StatisticsCode = 0;
  std::string ObservedFileName;
  int DescriptorCount = 0;
  // Per subbasin 1..nsub, 0 = none; a column the observed table does not
  // hold becomes 0 once the table is opened.
  OneBasedArray<int> ObservedColumn;
  int FitStartOffset = 0; // steps before the goodness of fit begins
};

// Reads the section on from the module's open control file (positioned after
// the time interval), with the subbasins of the zone table. Every failure is a
// control-file error (17): a line of the tables that is incomplete or out of
// its bounds, a value that cannot be read, a column descriptor that names no
// subbasin or a column below 0.
RoutingSection ReadRoutingSection(modelobject &module, const SubbasinCodes &codes);

// Skips the rest of the current line; false at the end of the file.
bool SkipLine(std::FILE *file);

} // namespace tavro
