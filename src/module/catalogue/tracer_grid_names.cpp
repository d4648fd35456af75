// The names of the per-tracer grids that modules share.
#include "module/catalogue/tracer_grid_names.h"

namespace tavro::catalogue {

namespace {

// Concatenates the prefix, the tracer's decimal number and the suffix with no separator of its
// own: Joined("_CONC_QD_", 3, "_") gives "_CONC_QD_3_".
std::string Joined(std::string_view prefix, int tracer, std::string_view suffix) {
  std::string name(prefix);
  name += std::to_string(tracer);
  name += suffix;
  return name;
}

} // namespace

std::string TracerStorageName(int tracer, std::string_view module) {
  // The underscore before the module travels in the suffix, so tracer 2 of kTracersOfSnow becomes
  // "concstor_tracer_2_snow_model".
  return Joined("concstor_tracer_", tracer, std::string("_").append(module));
}

std::string TracerFluxName(int tracer, std::string_view module) {
  return Joined("concflux_tracer_", tracer, std::string("_").append(module));
}

std::string TracerDirectRunoffName(int tracer) { return Joined("_CONC_QD_", tracer, "_"); }

std::string TracerInterflowName(int tracer) { return Joined("_CONC_QI_", tracer, "_"); }

// Tracers count from 1, so zero or a negative count gives an empty list; each pair puts the
// silting-up storage name first and the routing's second.
std::vector<SharedGridFile> TracerGridsSharingAFile(int tracers) {
  std::vector<SharedGridFile> shared;
  for (int t = 1; t <= tracers; ++t)
    shared.push_back({TracerStorageName(t, kTracersOfSiltingUp),
                      TracerStorageName(t, kTracersOfSurfaceRouting)});
  return shared;
}

} // namespace tavro::catalogue
