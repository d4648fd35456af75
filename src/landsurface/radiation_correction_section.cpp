// Reading of "[radiation_correction]" past its first two values.
#include "landsurface/radiation_correction_section.h"

#include "kernel/fatal_error.h"
#include "module/modelobject.h"

namespace tavro {

RadiationCorrectionSection ReadRadiationCorrectionSection(modelobject &m) {
  RadiationCorrectionSection s;
  m.ReadControlValue(s.method, "methode of correction for ");
  if (s.method < 1 || s.method > 4)
    s.method = 2;
  m.ReadControlValue(s.temperatureFile, "name of the TKORR-Grid for");
  m.ReadControlCode(s.temperatureWritecode, "Writegrid EXKORR for ");
  m.ReadControlValue(s.temperatureScaling, "scaling factor for Tkorr for ");
  m.ReadControlValue(s.correctionFile, "name of the EXKORR-Grids for");
  m.ReadControlCode(s.correctionWritecode, "Writegrid EXKORR for ");
  m.ReadControlValue(s.shadowFile, "name of the SHAPE-Grid for");
  m.ReadControlCode(s.shadowWritecode, "Writegrid SHAPE for ");
  m.ReadControlValue(s.stepsPerComputation, "number if timesteps for ");
  m.ReadControlValue(s.splittings, "number of splittings for ");
  // A step needs at least one sub-step to be corrected at all.
  if (s.splittings < 1)
    ThrowFatal(*m.Log, RadiationCorrectionSection::ControlFileExitCode,
               Concat("error in control file, number of splittings for ", m.ModuleName, " is ",
                      s.splittings, "; it must be at least 1"));
  return s;
}

} // namespace tavro
