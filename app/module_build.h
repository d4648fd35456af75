// The construction of a run's modules as an ordered plan: each call builds a
// module (through the factory), connects it to the modules built before it
// (getters to setters), or sets up its tracer grids. The order is the plan's
// order, since each module reads the ones it is connected to at once.
#pragma once

#include "kernel/one_based_array.h"
#include "module/module_settings.h"
#include "module_table.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

class CellWorkGrid;
class DiagnosticsLog;
class ModuleFactory;
class ResidentMemoryMeter;
class StatisticsRegistry;
struct ApplicationModules;
struct SetupHandOver;
struct TracerInfo;

// Throws a constructor's error code when it is set.
void ThrowIfFailed(int error);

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

enum class BuildStage { Build, Connect, TracerGrids };

struct BuildCall {
  BuildStage Stage;
  ModuleId Module;
  void (*Run)(ModuleBuild &);
};

// Every call of the construction in its order (after the set-up object and
// the meteorological variables).
std::span<const BuildCall> BuildPlan();

// Walks the plan.
void BuildModules(ModuleBuild &build);

} // namespace tavro
