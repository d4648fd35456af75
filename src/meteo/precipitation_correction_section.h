// The six values of the control-file section "[precipitation_correction]":
// the switch, the threshold temperature between rain and snow, and the
// constant and wind slope of the factor for rain and for snow. All six are
// read whatever the switch says.
#pragma once

#include "meteo/correction/precipitation_factor.h"

namespace tavro {

class modelobject;

struct PrecipitationCorrectionSection {
  int DoIt = 0; // 0: the correction is off
  correction::CorrectionParameters Factors;
};

// Reads the section on from the module's open control file (positioned after
// the section's key). A value that cannot be read is the control-file error
// (17).
PrecipitationCorrectionSection ReadPrecipitationCorrectionSection(modelobject &module);

} // namespace tavro
