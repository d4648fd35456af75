// One model run from one control file. Construction (init) builds the set-up
// and every module in a fixed order and wires them through their getters and
// setters; run drives the time loop with its Ctrl-C agreement, sub-steps and
// spin-up repetitions; ClearMemory flushes, releases (writing the state file
// sections in their order) and deletes the modules. main creates one
// application per control file.
#pragma once

#include "kernel/memory_handling.h"
#include "kernel/model_date.h"
#include "kernel/module_exchange.h"
#include "kernel/termination_request.h"
#include "module/catchment_cells.h"
#include "module/module_settings.h"
#include "module/output/statistics_cell_lists.h"
#include "module/teilmodellklasse.h"
#include "module_factory.h"
#include "module_table.h"
#include "raster/output/cell_work_grid.h"
#include "resident_memory.h"
#include "run_setup.h"
#include "step_plan.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro {

class GridRegistry;
class StatisticsRegistry;

// What the application needs from its surroundings. The defaults are those
// of the program: the real modules, the console's standard input for the
// Ctrl-C dialogue, and choice 2 of the dialogue ending the process.
struct ApplicationServices {
  ModuleFactory *Factory = nullptr;  // null: the real modules
  std::FILE *ConsoleInput = nullptr; // null: stdin
  // Choice 2 of the Ctrl-C dialogue ("cancel now"): must not return. The
  // default ends the process with the status, without flushing anything.
  std::function<void(int status)> CancelNow;
  // Told of every call of every step (a test's record of the grids each call
  // reaches); null: nothing is.
  StepCallWatch *StepWatch = nullptr;
};

class ModellApplication : public memory_handling {
public:
  static constexpr int kStatisticsCapacity = 200;
  static constexpr std::size_t kMaxControlFilePath = 1200;
  static constexpr int kRegistryFullExitCode = 12;
  static constexpr int kRegistryAllocationExitCode = 1;
  static constexpr int kCancelNowStatus = 98;
  static constexpr int kPreSpinUpExitCode = 1035;
  static constexpr int kSemaphoreExitCode = 1036; // own semaphore file not written
  // A run stopped by SIGTERM after its step, every output written.
  static constexpr int kTerminatedExitCode = kTerminationExitCode;

  // Performs init: throws the exit code of a failed set-up (after its FATAL
  // entry); the modules built so far are deleted once with the object.
  ModellApplication(DiagnosticsLog &log, int argc, char **argv, int controlFileArgument,
                    ApplicationServices services = {});
  // Two-phase form: Init follows; ClearMemory may be called after a failed Init.
  ModellApplication(DiagnosticsLog &log, ApplicationServices services);
  ~ModellApplication() override;

  void Init(int argc, char **argv, int controlFileArgument);
  // The time loop; returns 0, 99 (choice 1), 1 (Ctrl-C in the last pass) or
  // kTerminatedExitCode (SIGTERM: the run stopped as after choice 1).
  virtual int run();
  // Whether SaveAfterFailure has anything to write: the set-up was complete
  // and the modules are not being released yet.
  bool CanSaveAfterFailure() const;
  // After a fatal error that ended the run (the application is not used
  // afterwards): writes what every table holds up to the last whole step.
  // Only the flushes that need no other process run unless collective is
  // true (every process failed and every one can save), since the others may
  // be inside a collective that never completes. A flush that fails does not
  // keep the others from being written; its FATAL entry is logged and
  // nothing is thrown.
  void SaveAfterFailure(bool collective);
  virtual void ClearMemory();
  // Busy wait for the given processor-clock ticks.
  virtual void Wait(long ticks);
  // Returns 1 once the file can be opened; Ctrl-C dialogue while waiting.
  virtual int WaitForFile(const std::string &fileName, long ticks);
  // Writes the content under a temporary name and renames it (no failure).
  void WriteSemaphoreFile(const std::string &target, const std::string &content);
  // Runs the temperature interpolation once through the period for the soil
  // temperatures.
  void PreSpinUp();

  // --- State (read by tests and the handlers) -----------------------------
  const ApplicationModules &Modules() const { return modules_; }
  int EndOfRun() const { return endOfRun_; }
  bool InterceptionFirst() const { return interceptionFirst_; }
  int SubstepCount() const { return substepCount_; }
  const ModelDate &ActualDate() const { return actualDate_; }
  const std::string &ControlFilePath() const { return controlFilePath_; }
  const std::string &ControlFileCopyName() const { return controlFileCopy_; }
  const SpinUpSettings &SpinUp() const { return spinUp_; }
  GridRegistry *Registry() const { return registry_.get(); }
  StatisticsRegistry *Statistics() const { return statistics_.get(); }
  // What the modules declared they read and write (null before Init).
  const DataContract *Contract() const { return contract_.get(); }

private:
  void InitSteps(int argc, char **argv, int controlFileArgument);
  // Each module leaves the grids that nothing of the run wants unheld; the
  // diagnostics file lists them.
  void LeaveUnwantedGridsUnheld();
  void CheckNeighbourReads();
  // The WARNINGs of a set-up that runs but not as meant: a continued run
  // that would not continue its state, a goodness of fit after the run's end.
  void WarnOfSetUp() const;
  // A run that reads the modules' state (the soil water's readgrids 1)
  // continues an earlier run: the set-up's vegetation parameters follow it.
  void ContinueState();
  // Whether the run reads state grids of any kind (readgrids 1, 2 or 3) and
  // starts on the step after the state's last: it goes on with the series of
  // the run that wrote it.
  bool ContinuesEarlierRun() const;
  void BuildSetup();
  void BuildInterpolators();
  // The modules in the order of the construction plan (module_build.h).
  void BuildSubModels(int argc, char **argv);
  // Registered grids that every cell outside the catchment reads alike keep
  // only the catchment's cells (after the set-up and each module is built).
  void HoldCatchmentCells();
  ModuleSettings CommonSettings(const std::string &moduleName) const;

  void Pass();
  // The date of the first variable's current row (-9999 in every part
  // without interpolated variables).
  ModelDate DataDate() const;
  // The last entry of a run: its success, or which stop ended it after which
  // step.
  std::string EndOfRunEntry() const;
  void Agreement();
  void ActOnChoice(int choice);
  void CouplingInput();
  void CouplingOutput();
  void SubSteps();
  void ReadNextRow();
  bool RepeatForSpinUp(int &runNumber);
  void FlushAll();
  // The flushes of FlushAll; after a failure each on its own, and the special
  // output's (collective) only when collective is true.
  void FlushModules(bool afterFailure, bool collective);
  void WriteCellWork();
  void DeliverFloatingPointError();
  // Writes each module's state and releases it; a state failure, or the
  // failure held before (heldFailure, the work per cell's), ends the run
  // once every module is released, agreed by every process.
  void ReleaseModules(int heldFailure);
  void DeleteModules();

  ApplicationServices services_;
  ModuleFactory defaultFactory_;
  ModuleFactory *factory_ = nullptr;
  ResidentMemoryMeter memory_; // what each part of the set-up adds, printed at its end
  // The registries outlive the modules: modules release their entries when
  // they are destroyed.
  std::unique_ptr<GridRegistry> registry_;
  std::unique_ptr<StatisticsRegistry> statistics_;
  // The statistics cell lists the modules share (each list lives while a
  // module holds it).
  std::unique_ptr<StatisticsCellLists> statisticsCells_ = std::make_unique<StatisticsCellLists>();
  // What each module reads and writes; the modules publish through it.
  std::unique_ptr<DataContract> contract_;
  // Set when the run checks its modules' neighbour reads (see CheckNeighbourReads).
  std::unique_ptr<NeighbourReadChecking> neighbourChecking_;
  ApplicationModules modules_;
  SetupHandOver settings_;
  // The work per cell of this run, written beside the control file at its end.
  CellWorkGrid cellWork_;
  // The catchment's columns of every row, worked out once for every
  // conversion of the registered grids (HoldCatchmentCells).
  CatchmentColumns catchmentColumns_;
  SpinUpSettings spinUp_;

  ModelDate lastExchangeDate_{-1, -1, -1, -1};
  char couplingMode_ = 'I';
  std::vector<std::string> meteoNames_;
  OneBasedArray<int> outputList_;
  int outputListCount_ = 0;
  int meteoVariableCount_ = 0;
  int endOfRun_ = 0;
  int interceptionMethod_ = 0;
  bool interceptionFirst_ = false;
  std::string controlFilePath_;
  std::string controlFileCopy_;
  ModelDate actualDate_;
  int substepCount_ = 1;
  int tracerCount_ = 0;
  OneBasedArray<TracerInfo> *tracerInfo_ = nullptr;
  bool fpeDelivered_ = false;
  bool terminated_ = false; // SIGTERM agreed: the run ends after this pass
  // Why the run stops before the end of its data ("SIGTERM", "Ctrl-C, choice
  // 1"), empty while it runs on; the step it stops after; the last step done.
  std::string stopCause_;
  ModelDate stopDate_;
  ModelDate lastStepDate_{-9999, -9999, -9999, -9999};
  // The weather ended before the end date of the model time: the run ends
  // with the data, as a long end date allows, and says so.
  bool dataEndedEarly_ = false;
  bool releasing_ = false; // the modules are being released: no flush after a failure
};

} // namespace tavro
