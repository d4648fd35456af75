// The real set-up object behind the application's set-up interface.
#include "run_setup.h"

namespace tavro {

DefaultiniSetup::DefaultiniSetup(int &error, DiagnosticsLog &log,
                                 const std::string &controlFileName, StatisticsRegistry *statistics,
                                 int capacity, int soilModelVariant, GridRegistry *registry)
    : setup_(error, log, controlFileName, statistics, capacity, soilModelVariant, registry) {}

// The spin-up switches and the response units come back through setup_'s out-parameters.
// MasterRoutes is then pointed at what setup_ returns by reference, so the settings borrow the
// routes rather than own them.
SpinUpSettings DefaultiniSetup::InitSpinUp() {
  SpinUpSettings settings;
  setup_.InitSpinUp(settings.SpinUpSwitch, settings.doTemperaturePreSpinUp, settings.RepeatCount,
                    settings.HydrologicResponseUnits);
  settings.MasterRoutes = &setup_.MasterRoutes();
  return settings;
}

} // namespace tavro
