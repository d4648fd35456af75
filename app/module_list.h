// Every module of a run, registered in one row each. The row is the module's
// whole entry in the application: its id, its member of ApplicationModules,
// its row of the module table with the operations of every stage, its build
// (through the factory, from the shared settings, unless its row says
// otherwise) and its step operation are derived from it. The rows stand in
// the order in which the modules are built; a module is inserted where what
// it reads at construction is built. A row's id is its place: the ids of the
// rows after an inserted one move up by one, and no file holds an id.
//
//   ROW(Id, Holder, Parts, Own)
//     Id      the module's id (ModuleId::Id) and its member of ApplicationModules
//     Holder  how the application holds it: One<Class>, or Variables
//     Parts   what it takes part in beyond being built, stepped, released and
//             deleted (Part below; Part::None for nothing more)
//     Own     the operations of its own, a function of module_table.cpp that
//             completes its row (Plain: none)
//
// Where the module runs in a step is the one explicit list of the step
// (kStepPlan in step_plan.cpp); a module that takes what another produces
// through a getter is connected in the construction plan (module_build.cpp).
#pragma once

#include "landsurface/evapotranspiration_model.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing.h"
#include "meteo/meteointerpol.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "module/output/special_output.h"
#include "routing/routing_model.h"
#include "run_setup.h"
#include "setup/tracer_ini_class.h"
#include "soil/unsatzon_model.h"

#include <memory>
#include <vector>

namespace tavro {

template <class Module> using One = std::unique_ptr<Module>;
// The interpolated variables: variable i at [i - 1].
using Variables = std::vector<std::unique_ptr<meteointerpol>>;

// What a module takes part in beyond being built, stepped, released and
// deleted; each part gives its row the stage's common operation.
enum class Part : unsigned {
  None = 0,
  Tables = 1U << 0,            // flushes its statistics tables (end of run, failure, Ctrl-C)
  Tracers = 1U << 1,           // finishes its tracer grids before the first state section
  FloatingPointFlag = 1U << 2, // reports a pending floating-point error
  ModuleStepWork = 1U << 3,    // adds a module's work per cell to each step while active
  UnwantedGrids = 1U << 4,     // leaves the grids nothing reads unheld
  State = 1U << 5,             // writes its state (WriteState: a section, a file of its own)
                               // just before its release and reads it back (ReadState) once
                               // built and connected; state grids need no part
  NoDate = 1U << 6,            // keeps its date when Ctrl-C choice 1 moves the others'
  BuiltByApplication = 1U << 7 // built before the rows: the set-up and the variables
};
constexpr Part operator|(Part a, Part b) {
  return static_cast<Part>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool Has(Part parts, Part part) {
  return (static_cast<unsigned>(parts) & static_cast<unsigned>(part)) != 0;
}

// clang-format off
#define TAVRO_MODULES(ROW)                                                                          \
  ROW(Setup, One<RunSetup>, Part::BuiltByApplication | Part::Tables, SetupOperations)               \
  ROW(Interpolators, Variables, Part::BuiltByApplication | Part::NoDate, VariablesOperations)       \
  ROW(Tracers, One<tracer_ini_class>, Part::NoDate, TracersOperations)                              \
  ROW(Superposition, One<RegionalSuperposition>, Part::Tables | Part::Tracers,                      \
      SuperpositionOperations)                                                                      \
  ROW(PrecipitationCorrection, One<precicorrclass>, Part::NoDate, PrecipitationCorrectionOperations)\
  ROW(RadiationCorrection, One<expokorrklasse>, Part::FloatingPointFlag | Part::ModuleStepWork |   \
      Part::State, Plain)                                                                           \
  ROW(Evapotranspiration, One<verdunstungsmodellklasse>, Part::Tables | Part::FloatingPointFlag |   \
      Part::ModuleStepWork | Part::UnwantedGrids, Plain)                                            \
  ROW(Snow, One<schneemodellklasse>, Part::Tables | Part::Tracers | Part::FloatingPointFlag |       \
      Part::ModuleStepWork | Part::UnwantedGrids | Part::State, Plain)                              \
  ROW(Interception, One<interzeptionsmodellklasse>, Part::Tables | Part::Tracers |                  \
      Part::FloatingPointFlag | Part::ModuleStepWork | Part::UnwantedGrids, Plain)                  \
  ROW(SiltingUp, One<siltingupclass>, Part::Tables | Part::Tracers | Part::ModuleStepWork |         \
      Part::UnwantedGrids, Plain)                                                                   \
  ROW(SoilWater, One<unsatzonmodellklasse>, Part::Tables | Part::FloatingPointFlag |                \
      Part::UnwantedGrids | Part::State, SoilWaterOperations)                                       \
  ROW(SurfaceRouting, One<surfaceroutingclass>, Part::Tables | Part::UnwantedGrids | Part::State,   \
      SurfaceRoutingOperations)                                                                     \
  ROW(Irrigation, One<irrigationclass>, Part::Tables | Part::Tracers | Part::FloatingPointFlag |     \
      Part::ModuleStepWork | Part::UnwantedGrids | Part::State, IrrigationOperations)                \
  ROW(Groundwater, One<gwflowclass>, Part::Tables | Part::Tracers | Part::FloatingPointFlag |       \
      Part::UnwantedGrids, GroundwaterOperations)                                                   \
  ROW(Routing, One<abflussmodellklasse>, Part::Tables | Part::FloatingPointFlag |                   \
      Part::UnwantedGrids | Part::State, RoutingOperations)                                         \
  ROW(SpecialOutput, One<SpecialOutputClass>, Part::None, SpecialOutputOperations)
// clang-format on

} // namespace tavro
