// Reading of "[precipitation_correction]".
#include "meteo/precipitation_correction_section.h"

#include "module/modelobject.h"

namespace tavro {

// Fills a fresh section record strictly in sequence: the switch first, then the threshold
// temperature and the rain and snow constants and slopes into its Factors, each through the
// module's ReadControlValue with the label given here.
PrecipitationCorrectionSection ReadPrecipitationCorrectionSection(modelobject &m) {
  PrecipitationCorrectionSection s;
  correction::CorrectionParameters &f = s.Factors;
  m.ReadControlValue(s.DoIt, "do_it fuer ");
  m.ReadControlValue(f.Threshold, "Grenztemperatur fuer ");
  m.ReadControlValue(f.RainConstant, "Konstante Regen fuer ");
  m.ReadControlValue(f.RainSlope, "Anstieg Regen fuer ");
  m.ReadControlValue(f.SnowConstant, "Konstante Schnee fuer ");
  m.ReadControlValue(f.SnowSlope, "Anstieg Schnee fuer ");
  return s;
}

} // namespace tavro
