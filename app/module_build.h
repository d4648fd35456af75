// The construction of a run's modules: each module of the table in its order
// is built (its row's Build: through the factory from the shared settings,
// or an operation of its own), and once it is built the calls of the
// construction plan that wait for it are made: each connects a module to
// modules built before it (getters to setters) or sets up tracer grids. The
// order is the plan's, since each module reads the ones it is connected to at
// once.
#pragma once

#include "kernel/one_based_array.h"
#include "module/module_settings.h"
#include "module_factory.h"
#include "module_table.h"
#include "resident_memory.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace tavro {

class CellWorkGrid;
class DiagnosticsLog;
class StatisticsRegistry;
struct SetupHandOver;
struct TracerInfo;

// Throws a constructor's error code when it is set.
void ThrowIfFailed(int error);
// The FATAL entry of a factory that made another class than the module's.
void ReportWrongModuleClass(DiagnosticsLog &log, const char *module);

// The run's switches for the soil water's state dump (command line).
struct DumpOptions {
  bool DumpMode = false;
  bool CloseAfterDump = false;
  bool RepairAfterDump = false;
};

// What the construction reads and what it learns on the way. The references
// are the application's own, so that the settings handed to each module
// carry what the modules built before it decided (the sub-step count).
struct ModuleBuild {
  ModuleFactory &Factory;
  ApplicationModules &Modules;
  DiagnosticsLog &Log;
  ResidentMemoryMeter &Memory;
  const SetupHandOver &SetUp;
  // The settings every module shares, under the module's name.
  std::function<ModuleSettings(const std::string &)> Settings;
  const std::string &ControlFileCopy;
  const std::vector<std::string> &MeteoNames;
  StatisticsRegistry *Statistics;
  int StatisticsCapacity;
  CellWorkGrid &CellWork;
  DumpOptions Dump;
  int &SubstepCount;
  int &InterceptionMethod;
  bool &InterceptionFirst;
  int &TracerCount;
  OneBasedArray<TracerInfo> *&TracerTable;
  // Called once a module is built: its registered grids keep only the
  // catchment's cells from then on.
  std::function<void()> HoldCatchmentCells;
};

// Build: the module's row's Build; Connect: getters of modules built before
// it to its setters; TracerGrids: its tracer grids set up; ReadState: its
// state read back (its row's ReadState).
enum class BuildStage { Build, Connect, TracerGrids, ReadState };

struct BuildCall {
  BuildStage Stage;
  ModuleId Module;
  void (*Run)(ModuleBuild &);
};

// Every call of the construction in its order (after the set-up object and
// the meteorological variables): each row's Build, each followed by the
// plan's calls that wait for that module; last, the state read back of each
// module with a state that the plan does not place itself, each module then
// marked initialised (so that its WriteState writes at the end of the run).
std::vector<BuildCall> BuildPlan();

// Walks the plan.
void BuildModules(ModuleBuild &build);

// The module factory's product as the module's own class: a factory that
// hands another class for the id is a fault of the program (103).
template <class Module>
std::unique_ptr<Module> OwnedAs(std::unique_ptr<teilmodellklasse> made, DiagnosticsLog &log);

// The build of a module made from the shared settings alone, under its own
// name: the row's Build unless its row names an operation of its own.
template <auto Member, ModuleId Id> void BuildFromSettings(ModuleBuild &b) {
  using Module = typename std::remove_cvref_t<decltype(b.Modules.*Member)>::element_type;
  int error = 0;
  std::unique_ptr<teilmodellklasse> made =
      b.Factory.MakeModule(Id, error, b.Settings(Module::FixedName));
  ThrowIfFailed(error);
  b.Modules.*Member = OwnedAs<Module>(std::move(made), b.Log);
  b.Memory.Mark(Module::FixedName);
}

// The builds of their own: the constructor takes more than the settings, or
// the build tells the application what it learnt (module_build.cpp).
void BuildTracers(ModuleBuild &b);
void BuildSuperposition(ModuleBuild &b);
void BuildPrecipitationCorrection(ModuleBuild &b);
void BuildSoilWater(ModuleBuild &b);
void BuildSurfaceRouting(ModuleBuild &b);
void BuildIrrigation(ModuleBuild &b);
void BuildGroundwater(ModuleBuild &b);
void BuildRouting(ModuleBuild &b);
void BuildSpecialOutput(ModuleBuild &b);

template <class Module>
std::unique_ptr<Module> OwnedAs(std::unique_ptr<teilmodellklasse> made, DiagnosticsLog &log) {
  if (!made)
    return nullptr;
  if (dynamic_cast<Module *>(made.get()) == nullptr) {
    ReportWrongModuleClass(log, Module::FixedName);
    throw teilmodellklasse::OtherFailureExitCode;
  }
  return std::unique_ptr<Module>(static_cast<Module *>(made.release()));
}

} // namespace tavro
