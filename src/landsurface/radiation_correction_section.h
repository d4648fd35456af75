// The values of the control-file section "[radiation_correction]" after the
// flow control parameter and the time interval: the method, the file names
// and writecodes of the corrected temperature, the correction factors and the
// shadows, the scaling of the temperature correction, how often the factors
// are computed and in how many sub-steps.
#pragma once

#include <string>

namespace tavro {

class modelobject;

struct RadiationCorrectionSection {
  static constexpr int ControlFileExitCode = 17;

  int method = 2; // 1..4; any other number acts as 2
  std::string temperatureFile;
  int temperatureWritecode = 0;
  double temperatureScaling = 0.0;
  std::string correctionFile;
  int correctionWritecode = 0;
  std::string shadowFile;
  int shadowWritecode = 0;
  int stepsPerComputation = 1; // steps from one computation of the factors to the next
  int splittings = 1;          // sub-steps of a computing step, at least 1

  // Methods 1 and 2 cast shadows; 2 and 4 correct the temperature too.
  bool CastsShadows() const { return method == 1 || method == 2; }
  bool CorrectsTemperature() const { return method == 2 || method == 4; }
};

// Reads the section on from the module's open control file (positioned after
// the time interval). A value that cannot be read, and splittings below 1,
// are control-file errors (17).
RadiationCorrectionSection ReadRadiationCorrectionSection(modelobject &module);

} // namespace tavro
