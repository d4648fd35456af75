// The real modules of a run.
#include "module_factory.h"

#include "module_table.h"

#include <type_traits>

namespace tavro {
namespace {
// Constructors store their code in error and throw it as well: the object
// does not exist then, and the caller only looks at error.
template <class Module, class... Arguments>
std::unique_ptr<Module> Construct(int &error, int otherCode, Arguments &&...arguments) {
  // The constructor gets error by reference and may store a code in it before throwing, so error
  // is cleared first; a successful construction then always reports 0.
  error = 0;
  try {
    return std::make_unique<Module>(error, std::forward<Arguments>(arguments)...);
  } catch (int code) {
    // A thrown int is the exit code and replaces whatever the constructor stored in error.
    error = code;
  } catch (...) {
    // For any other exception, a code the constructor already stored is kept; only if error is
    // still 0 does it become otherCode (kOther for most calls, so 103).
    if (error == 0)
      error = otherCode;
  }
  // Reached only after a caught exception; the caller learns of the failure through error alone.
  return nullptr;
}
// This is the other-failure code for every operation here except the special output's, which
// passes its class's own code.
constexpr int kOther = 103;

// The module of a row from the settings alone; a row whose class needs more
// is built by an operation of its own and never asks for this.
template <class Holder>
std::unique_ptr<teilmodellklasse> MakeFromSettings(int &error, const ModuleSettings &s) {
  // The Variables holder is a vector with no element_type, so it is excluded before element_type
  // is named and falls through to the failure below.
  if constexpr (!std::is_same_v<Holder, Variables>) {
    using Module = typename Holder::element_type;
    // These are compile-time checks. A row whose class is not a teilmodellklasse, or has no (int
    // &, settings) constructor, compiles to the failure path instead of a build error. This lets
    // the macro below expand a case for every row.
    if constexpr (std::is_base_of_v<teilmodellklasse, Module> &&
                  std::is_constructible_v<Module, int &, const ModuleSettings &>)
      return Construct<Module>(error, kOther, s);
  }
  // A row that cannot be built from the settings alone ends here with error set to kOther and a
  // null result.
  error = kOther;
  return nullptr;
}
} // namespace

std::unique_ptr<RunSetup> ModuleFactory::MakeSetup(int &error, DiagnosticsLog &log,
                                                   const std::string &controlFileName,
                                                   StatisticsRegistry *statistics, int capacity,
                                                   int soilModelVariant, GridRegistry *registry) {
  return Construct<DefaultiniSetup>(error, kOther, log, controlFileName, statistics, capacity,
                                    soilModelVariant, registry);
}

std::unique_ptr<meteointerpol> ModuleFactory::MakeInterpolator(int &error, const ModuleSettings &s,
                                                               const ModelDate &start,
                                                               int registryIndex) {
  return Construct<meteointerpol>(error, kOther, s, start, registryIndex);
}

std::unique_ptr<tracer_ini_class> ModuleFactory::MakeTracerDescription(int &error,
                                                                       const ModuleSettings &s) {
  return Construct<tracer_ini_class>(error, kOther, s);
}

std::unique_ptr<RegionalSuperposition>
ModuleFactory::MakeRegionalSuperposition(const ModuleSettings &s, const RegionTableRef &regions) {
  // Construct is not used here, so there is no error parameter and any exception reaches the
  // caller unchanged.
  return std::make_unique<RegionalSuperposition>(s, regions);
}

std::unique_ptr<precicorrclass>
ModuleFactory::MakePrecipitationCorrection(int &error, const ModuleSettings &s,
                                           std::vector<meteointerpol *> variables,
                                           std::vector<std::string> names, int regionCount) {
  return Construct<precicorrclass>(error, kOther, s, std::move(variables), std::move(names),
                                   regionCount);
}

std::unique_ptr<teilmodellklasse> ModuleFactory::MakeModule(ModuleId id, int &error,
                                                            const ModuleSettings &s) {
  switch (id) {
// Each row of TAVRO_MODULES becomes one case that builds through its Holder; only Holder is used
// from the row.
#define TAVRO_MAKE_MODULE(Id, Holder, Parts, Own)                                                  \
  case ModuleId::Id:                                                                               \
    return MakeFromSettings<Holder>(error, s);
    TAVRO_MODULES(TAVRO_MAKE_MODULE)
#undef TAVRO_MAKE_MODULE
  }
  // This is reached only for an id value that matches no row.
  error = kOther;
  return nullptr;
}

std::unique_ptr<unsatzonmodellklasse>
ModuleFactory::MakeSoilWater(int &error, const ModuleSettings &s, const IrrigationTable *irrigation,
                             int substepCount) {
  return Construct<unsatzonmodellklasse>(error, kOther, s, irrigation, substepCount);
}

std::unique_ptr<surfaceroutingclass>
ModuleFactory::MakeSurfaceRouting(int &error, const ModuleSettings &s, int substepCount) {
  return Construct<surfaceroutingclass>(error, kOther, s, substepCount);
}

std::unique_ptr<irrigationclass> ModuleFactory::MakeIrrigation(int &error, const ModuleSettings &s,
                                                               const IrrigationTable *irrigation) {
  return Construct<irrigationclass>(error, kOther, s, irrigation);
}

std::unique_ptr<gwflowclass> ModuleFactory::MakeGroundwater(int &error, const ModuleSettings &s,
                                                            const IrrigationTable *irrigation,
                                                            int substepCount) {
  return Construct<gwflowclass>(error, kOther, s, irrigation, substepCount);
}

std::unique_ptr<abflussmodellklasse>
ModuleFactory::MakeRouting(int &error, const ModuleSettings &s, int tracerCount,
                           OneBasedArray<TracerInfo> *tracerInfo, int stateReadMode) {
  return Construct<abflussmodellklasse>(error, kOther, s, tracerCount, tracerInfo, stateReadMode);
}

std::unique_ptr<SpecialOutputClass>
ModuleFactory::MakeSpecialOutput(int &error, const ModuleSettings &s, int substepCount) {
  // Passes the class's own OtherFailureExitCode instead of kOther, so an unrecognised exception
  // reports that code.
  return Construct<SpecialOutputClass>(error, SpecialOutputClass::OtherFailureExitCode, s,
                                       substepCount);
}

} // namespace tavro
