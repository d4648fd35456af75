// The time loop of a run: the Ctrl-C agreement, the steps of a pass in their
// order, sub-steps and spin-up repetitions; and the coupling waits and the
// temperature pre-spin-up around it.
#include "modell_application.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>

#include "cell_work_costs.h"
#include "date_text.h"
#include "interrupt_agreement.h"
#include "interrupt_state.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "module/catalogue/grid_catalogue.h"
#include "module_table.h"
#include "raster/parallel/interrupts_deferred.h"
#include "step_plan.h"

namespace tavro {
namespace {
constexpr long kNoDate = -9999;

// Appended to every stop entry (choice 1 and SIGTERM) to say that the stopping pass still writes
// all its output.
constexpr const char *kWritingEveryOutput = ", writing every grid, table and state file";

// "the step of d.m.yyyy h. h", as the step lines write a date; a run without
// interpolated variables has no date.
std::string StepText(const ModelDate &date) {
  if (date.Year == kNoDate)
    return "the current step";
  return "the step of " + DateText(date);
}

// What the agreed answer of the dialogue does, for the user who cannot see
// the answer on the console (one piped in, or none at all); choice 2 logs
// its own entry as it ends the process.
std::string ChoiceEntry(const InterruptAgreement &agreed, const ModelDate &stepDate) {
  // When the input has ended, the text speaks of choice 1, but the switch below still picks its
  // line by agreed.Choice.
  const std::string choice = agreed.InputEnded
                                 ? std::string("no answer (the input has ended), taken as choice 1")
                                 : Concat("choice ", agreed.Choice);
  switch (agreed.Choice) {
  case 0:
    return Concat("INFO: Ctrl-C, ", choice, ": the run goes on");
  case 1:
    return Concat("WARNING: Ctrl-C, ", choice, ": the run stops after ", StepText(stepDate),
                  kWritingEveryOutput);
  case 2:
    // Empty, so Agreement writes no entry; ActOnChoice logs choice 2's own warning before it ends
    // the process.
    return {};
  case 3:
    return Concat("INFO: Ctrl-C, ", choice, ": every buffer is flushed and the run goes on");
  // An out-of-range answer is only logged; ActOnChoice then treats any choice above 3 as going on,
  // with the state cleared.
  default:
    return Concat("INFO: Ctrl-C, ", choice, " is none of those offered: the run goes on");
  }
}

// Whether the coupling interval changed between the two dates.
bool IntervalChanged(char mode, const ModelDate &now, const ModelDate &last) {
  // 'I' exchanges at every step; H, D, M and Y exchange when that field differs from the last
  // exchange; any other mode never does. For mode 'D', day 3 then day 4 gives true.
  switch (mode) {
  case 'I':
    return true;
  case 'H':
    return now.Hour != last.Hour;
  case 'D':
    return now.Day != last.Day;
  case 'M':
    return now.Month != last.Month;
  case 'Y':
    return now.Year != last.Year;
  default:
    return false;
  }
}

} // namespace

// With spin-up on, the temperature pre-spin-up (if asked for) runs first; a RepeatCount below 1
// means that no pass is made at all.
int ModellApplication::run() {
  try {
    if (spinUp_.SpinUpSwitch > 0) {
      if (spinUp_.doTemperaturePreSpinUp >= 1)
        PreSpinUp();
      if (spinUp_.RepeatCount < 1) {
        endOfRun_ = 1;
        // A SIGTERM during the pre-spin-up returns its own code instead of the interrupt state.
        return terminated_ ? kTerminatedExitCode : InterruptState();
      }
    }
    // A run already marked as ended makes no pass.
    if (endOfRun_ != 0)
      return InterruptState();
    int runNumber = 1;
    for (;;) {
      // The order of the exits matters. A SIGTERM wins first, then a choice-1 stop. After that a
      // spin-up repetition may clear endOfRun_ and go on; otherwise the data's end stops the loop.
      Pass();
      if (terminated_)
        return kTerminatedExitCode;
      if (InterruptState() == kCancelAfterPass)
        break;
      // Only switch 1 repeats. RepeatForSpinUp clears endOfRun_ and rewinds the data, so the check
      // below lets the loop continue. With RepeatCount 3 there are passes over the data for
      // runNumber 1, 2 and 3.
      if (spinUp_.SpinUpSwitch == 1 && endOfRun_ == 1 && !RepeatForSpinUp(runNumber))
        break;
      if (endOfRun_ != 0)
        break;
    }
    // An int thrown inside the loop is logged by the handler below and rethrown unchanged.
    return InterruptState();
  } catch (int) {
    *Log << "FATAL: Exception in Modellapplication::run() caught!"
         << "[end-entry]";
    throw;
  }
}

ModelDate ModellApplication::DataDate() const {
  // Without interpolated variables every field is kNoDate; otherwise the first variable's current
  // date stands for the step.
  if (meteoVariableCount_ < 1)
    return {kNoDate, kNoDate, kNoDate, kNoDate};
  long hour = 0, day = 0, month = 0, year = 0;
  modules_.Interpolators[0]->GetActualDate(hour, day, month, year);
  return {hour, day, month, year};
}

std::string ModellApplication::EndOfRunEntry() const {
  // The order picks the entry. Data that ended early with no stop cause gives the early-end
  // warning. No cause gives success. Any cause (SIGTERM, Ctrl-C choice 1) gives the stop warning,
  // which outranks an early end of the data.
  if (stopCause_.empty() && dataEndedEarly_)
    return Concat("WARNING: the run ended with the data after ", StepText(lastStepDate_),
                  ", before its end date ", DateText(settings_.End));
  if (stopCause_.empty())
    return "reached end of simulation sucessfully";
  return Concat("WARNING: the run was stopped (", stopCause_, ") after ", StepText(lastStepDate_));
}

void ModellApplication::Pass() {
  ApplicationModules &m = modules_;
  // Interrupts and SIGTERM are settled by all processes before the step takes its date.
  Agreement();

  // The date is taken after Agreement, because choice 1 may have reset the variables' dates from
  // their data.
  actualDate_ = DataDate();

  // The coupling wait and read come before the refit and the step calls, so the external grids are
  // in place for every module of this pass.
  CouplingInput();

  // Only variables whose traits ask for it refit their elevation regression, once per pass and
  // before any step call.
  for (auto &variable : m.Interpolators)
    if (variable->Traits().RefitsEachStep)
      variable->CalcElevationRegression(0);

  // One context serves both the begin and the end stage; SubSteps builds its own, because it
  // changes Substep.
  const StepContext step{
      m, actualDate_, interceptionFirst_, 0, neighbourChecking_.get(), services_.StepWatch};
  WalkStep(StepStage::BeginStep, step);
  SubSteps();
  WalkStep(StepStage::EndStep, step);

  // The step's cell-work cost is added after the end stage; each sub-step's cost is added inside
  // SubSteps.
  cellWork_.AddToEveryCell(CellWorkOfStep(m));
  // Every table has the step's row: a failure from here on leaves it whole.
  statistics_->CompleteStep();
  // Recorded before the next row is read, so stop and end entries name the step just computed, not
  // the one read next.
  lastStepDate_ = actualDate_;
  ReadNextRow();
  CouplingOutput();
}

void ModellApplication::SubSteps() {
  ApplicationModules &m = modules_;
  StepContext step{
      m, actualDate_, interceptionFirst_, 0, neighbourChecking_.get(), services_.StepWatch};
  // The count comes from the soil-water module; a count of 0 skips the stage. Substep runs
  // 1..count, as SampleSubstep passes it on.
  const int count = m.SoilWater->GetSubstepCount();
  for (int j = 1; j <= count; ++j) {
    step.Substep = j;
    WalkStep(StepStage::SubStep, step);
    cellWork_.AddToEveryCell(CellWorkOfSubstep(m));
  }
}

void ModellApplication::ReadNextRow() {
  // Without variables there is no data to advance, so one pass is the whole run.
  if (meteoVariableCount_ == 0) {
    endOfRun_ = 1;
    return;
  }
  for (auto &variable : modules_.Interpolators)
    variable->ReadNextData();
  // The run goes on while any variable has data left.
  endOfRun_ = 1;
  // The run ends only when every variable has ended its data.
  for (auto &variable : modules_.Interpolators)
    if (!variable->EndOfData())
      endOfRun_ = 0;
  // A run whose variables carry no dates (no step has been dated) cannot
  // tell an early end.
  if (endOfRun_ == 1 && !dataEndedEarly_ && lastStepDate_.Year != kNoDate &&
      !modules_.Interpolators.empty() && DateCode(lastStepDate_) < DateCode(settings_.End)) {
    // The flag makes the warning appear once and gives EndOfRunEntry its early-end wording.
    dataEndedEarly_ = true;
    *Log << "WARNING: the input data end after " << StepText(lastStepDate_)
         << ", before the end date " << DateText(settings_.End) << " of [model_time] (last row of "
         << modules_.Interpolators[0]->DataFileName()
         << "): the run ends after that step; extend the data files or set the end date to "
            "the end of the data"
         << "[end-entry]";
  }
}

bool ModellApplication::RepeatForSpinUp(int &runNumber) {
  // runNumber counts the passes over the data made so far. With RepeatCount 3, runNumber 1 and 2
  // return true and 3 returns false.
  if (spinUp_.RepeatCount <= runNumber)
    return false;
  *Log << "INFO: SpinUp reached end of defined time range for run #" << runNumber
       << ", resetting inputs and starting again now (repetition " << runNumber + 1 << " of "
       << spinUp_.RepeatCount << ")"
       << "[end-entry]";
  endOfRun_ = 0;
  // The modules keep their state: the next pass starts from the end of this one.
  for (auto &variable : modules_.Interpolators) {
    // Rewind followed by ReadNextData loads the first row again, as PreSpinUp does after its own
    // pass.
    variable->Rewind();
    variable->ReadNextData();
  }
  ++runNumber;
  return true;
}

void ModellApplication::CouplingInput() {
  RunSetup &setup = *modules_.Setup;
  // Without active coupling no exchange takes place; the mode is read again on every pass.
  if (!setup.IsCouplingActive())
    return;
  couplingMode_ = setup.GetCouplingMode();
  if (!IntervalChanged(couplingMode_, actualDate_, lastExchangeDate_))
    return;
  // Blocks until the partner's semaphore file exists; the exchange date is recorded only after the
  // file is found.
  WaitForFile(setup.GetSemaphoreFile(), setup.GetWaitInterval());
  lastExchangeDate_ = actualDate_;
  setup.ReadExternalGrids(actualDate_.Year, actualDate_.Month, actualDate_.Day, actualDate_.Hour);
  if (setup.HasExternalGWTable())
    modules_.SoilWater->AdjustToGroundwaterTable();
}

void ModellApplication::CouplingOutput() {
  RunSetup &setup = *modules_.Setup;
  if (!setup.IsCouplingActive())
    return;
  // The date is taken again after ReadNextRow, so it is the next step's date that is compared with
  // the last exchange: mode 'D' exchanges once the next row falls on a new day.
  if (meteoVariableCount_ >= 1)
    actualDate_ = DataDate();
  couplingMode_ = setup.GetCouplingMode();
  const bool modeDue =
      couplingMode_ == 'H' || couplingMode_ == 'D' || couplingMode_ == 'M' || couplingMode_ == 'Y';
  // The end of the run always forces an exchange, so the partner receives the last accumulated
  // output; between exchanges the output is only accumulated.
  const bool due = couplingMode_ == 'I' || endOfRun_ == 1 ||
                   (modeDue && IntervalChanged(couplingMode_, actualDate_, lastExchangeDate_));
  if (!due) {
    setup.AccumulateExternalOutput();
    return;
  }
  // A field that changed since the last exchange marks its period as ended (1); otherwise the flag
  // is endOfRun_, so at the run's end every period counts as ended.
  auto ended = [&](long now, long last) { return now != last ? 1 : endOfRun_; };
  // The output is written under the date of the last exchange, not under the new date.
  setup.WriteExternalOutput(lastExchangeDate_.Day, lastExchangeDate_.Month, lastExchangeDate_.Year,
                            ended(actualDate_.Day, lastExchangeDate_.Day),
                            ended(actualDate_.Month, lastExchangeDate_.Month),
                            ended(actualDate_.Year, lastExchangeDate_.Year));
  // The own semaphore file is written only after the output, so the partner never finds it before
  // the data.
  WriteSemaphoreFile(setup.GetOwnSemaphoreFile(), setup.GetOwnSemaphoreContent());
}

// --- Ctrl-C ------------------------------------------------------------------

void ModellApplication::DeliverFloatingPointError() {
  // Runs at each Agreement. A pending SIGFPE is handed to the modules once. It is cleared only
  // when a later call finds the soil water's FpeFlag back at zero, so until then no further SIGFPE
  // is delivered.
  if (!FloatingPointErrorPending())
    return;
  ApplicationModules &m = modules_;
  // Before the soil water exists there is no module to tell, so the error is dropped.
  if (!m.SoilWater) {
    ClearFloatingPointError();
    return;
  }
  if (!fpeDelivered_) {
    // The soil-water module's flag tells whether the last error is reported.
    if (m.SoilWater->FpeFlag.load() == 0) {
      // Flags are raised only while the soil water's flag is clear, so an error still being
      // reported is not raised twice.
      for (const ModuleEntry &row : ModuleTable())
        if (row.RaiseFloatingPointFlag != nullptr)
          row.RaiseFloatingPointFlag(m);
    }
    fpeDelivered_ = true;
  } else if (m.SoilWater->FpeFlag.load() == 0) {
    ClearFloatingPointError(); // reported and re-armed: the next SIGFPE counts again
    fpeDelivered_ = false;
  }
}

void ModellApplication::Agreement() {
  DeliverFloatingPointError();
  // SIGTERM is agreed across processes before any Ctrl-C is; once terminated_ is set it is not
  // asked again.
  if (!terminated_ && AgreeOnTermination(TerminationRequested())) {
    // SIGTERM on any process: the run ends after this pass as after choice 1,
    // with every grid, table and state file written, and its own code.
    terminated_ = true;
    // A choice-1 stop already in force keeps its stop date; otherwise choice 1 is taken now.
    if (InterruptState() != kCancelAfterPass)
      ActOnChoice(1);
    stopCause_ = "SIGTERM";
    *Log << "WARNING: SIGTERM received: the run stops after " << StepText(stopDate_)
         << kWritingEveryOutput << "[end-entry]";
    return;
  }
  // A kCancelAfterPass choice with no dialogue held means that the agreed stop stands, and nothing
  // is logged or changed again.
  const InterruptAgreement agreed = AgreeOnPendingInterrupt(*Log, services_.ConsoleInput);
  if (agreed.Choice == kCancelAfterPass && !agreed.DialogueHeld)
    return;
  if (agreed.DialogueHeld) {
    if (agreed.Choice == 1)
      stopCause_ = "Ctrl-C, choice 1";
    // The entry uses the data's current date, the date that choice 1 in ActOnChoice also takes as
    // its stop date.
    if (const std::string entry = ChoiceEntry(agreed, DataDate()); !entry.empty())
      *Log << entry << "[end-entry]";
  }
  ActOnChoice(agreed.Choice);
  // For choices of 0 or less ActOnChoice returns at once, so the handler is reinstalled here after
  // a dialogue.
  if (agreed.Choice <= 0 && agreed.DialogueHeld)
    InstallInterruptHandler();
}

void ModellApplication::ActOnChoice(int choice) {
  ApplicationModules &m = modules_;
  if (choice <= 0)
    return;
  // Choice 1 sets every variable, and every module of the Date stage, to the data's date, so that
  // the coming pass is the last one and stopDate_ names it.
  if (choice == 1) {
    for (auto &variable : m.Interpolators)
      variable->SetActualDateFromData();
    if (meteoVariableCount_ >= 1)
      actualDate_ = DataDate();
    stopDate_ = DataDate();
    for (const ModuleEntry *row : InStageOrder(Stage::Date))
      row->SetDate(m, actualDate_);
    SetInterruptState(kCancelAfterPass);
    InstallInterruptHandler();
    return;
  }
  if (choice == 2) {
    *Log << "WARNING: program manually killed by pressing Ctrl-C and selecting 2!"
         << "[end-entry]";
    services_.CancelNow(kCancelNowStatus);
    return; // only a test's CancelNow returns
  }
  // Choice 3 flushes every module in flush-stage order; choice 3 and any other positive choice
  // above it then clear the interrupt state and reinstall the handler.
  if (choice == 3)
    for (const ModuleEntry *row : InStageOrder(Stage::Flush))
      row->Flush(m, false);
  SetInterruptState(0);
  InstallInterruptHandler();
}

// --- Coupling waits and the temperature pre-spin-up ------------------------------

void ModellApplication::Wait(long ticks) {
  // std::clock counts the processor time of the process, so the loop keeps a core busy for ticks
  // clock ticks (CLOCKS_PER_SEC per second of processor time).
  const std::clock_t start = std::clock();
  while (std::clock() < start + static_cast<std::clock_t>(ticks)) {
  }
}

int ModellApplication::WaitForFile(const std::string &fileName, long ticks) {
  try {
    *Log << "waiting for external synchronisation file " << fileName << "...";
    for (;;) {
      // The file's existence is tested by opening it for reading; it is closed at once and its
      // content is not read.
      if (std::FILE *file = std::fopen(fileName.c_str(), "rb")) {
        std::fclose(file);
        *Log << "found it! "
             << "[end-entry]";
        return 1;
      }
      // A Ctrl-C here has its own shorter dialogue, read straight from the console input. An
      // unreadable answer, or one outside 0..3, becomes 0, and 2 throws kCancelNowStatus at once.
      if (InterruptState() != 0) {
        SetInterruptState(0);
        *Log << "SKIP: \n\nCtrl-C pressed while waiting for " << fileName
             << "\nCancel the model? \n0 = no (continue)\n2 = cancel now without saving "
                "buffers!\n\nchoose one of the above options: "
             << "[end-entry]";
        // %15s keeps the read within word's 16 bytes, the terminator included.
        char word[16] = {};
        int answer = 0;
        if (std::fscanf(services_.ConsoleInput, "%15s", word) == 1)
          answer = static_cast<int>(std::strtol(word, nullptr, 10));
        SetInterruptState(answer < 0 || answer > 3 ? 0 : answer);
        if (answer == 2)
          throw kCancelNowStatus;
        InstallInterruptHandler();
      }
      // The partner may never come: SIGTERM must still end the job, with
      // the tables of the steps done.
      if (TerminationRequested()) {
        *Log << "[end-entry]";
        ThrowFatal(*Log, kTerminatedExitCode,
                   "SIGTERM received while waiting for external synchronisation file " + fileName);
      }
      // Each poll waits ticks of processor time and then reinstalls the interrupt handler before
      // the next try.
      Wait(ticks);
      InstallInterruptHandler();
    }
  } catch (int) {
    *Log << "FATAL: Exception in Modellapplication::WaitForFile() caught!"
         << "[end-entry]";
    throw;
  }
}

void ModellApplication::WriteSemaphoreFile(const std::string &target, const std::string &content) {
  // The content goes to a fixed temporary name in the working directory and is renamed onto the
  // target, so the target never appears partly written.
  constexpr const char *kTemporary = "Tavro_Brenk_temporary_semaphore.file";
  bool renamed = false;
  {
    // A Ctrl-C must not leave the partner a half-written file.
    const InterruptsDeferred deferred;
    std::FILE *file = std::fopen(kTemporary, "w");
    bool written = file != nullptr;
    if (file != nullptr) {
      // Empty content writes an empty file: fputs is skipped, and only fclose's result counts.
      if (!content.empty() && std::fputs(content.c_str(), file) < 0)
        written = false;
      if (std::fclose(file) != 0)
        written = false;
    }
    // A failed open, write, close or rename leaves renamed false.
    renamed = written && std::rename(kTemporary, target.c_str()) == 0;
  }
  // The partner model waits for this file without limit: a failure must be
  // loud, not a silent hang of both programs.
  if (!renamed)
    ThrowFatal(*Log, kSemaphoreExitCode, "error writing the semaphore file " + target);
}

void ModellApplication::PreSpinUp() {
  ApplicationModules &m = modules_;
  // The pre-spin-up needs temperature as the first interpolated variable; without it the fatal
  // entry is logged and kPreSpinUpExitCode thrown.
  if (meteoVariableCount_ < 1 || m.Interpolators[0]->ModuleName != catalogue::kTemperature.Name) {
    *Log << "FATAL: temperature interpolation not found. This is required for pre-SpinUp! (no "
            "regions should be used for pre-SpinUp)"
         << "[end-entry]";
    throw kPreSpinUpExitCode;
  }
  meteointerpol &temperature = *m.Interpolators[0];
  // MinToIntEnd in hours: a step is logged when its hour plus this offset is exactly 24, as hour
  // 23 with 60 minutes gives 23 + 1.0 = 24.
  const double hoursToEnd = settings_.MinToIntEnd / 60.0;
  // Only the temperature advances here. Each step feeds the soil water's pre-spin-up accumulation
  // and completes a statistics row, and Agreement still lets Ctrl-C and SIGTERM be settled.
  while (endOfRun_ == 0) {
    Agreement();
    long hour = 0, day = 0, month = 0, year = 0;
    temperature.GetActualDate(hour, day, month, year);
    actualDate_ = {hour, day, month, year};
    if (temperature.Traits().RefitsEachStep)
      temperature.CalcElevationRegression(0);
    if (static_cast<double>(hour) + hoursToEnd == 24.0)
      *Log << std::setw(20) << "temperature pre-SpinUp " << day << "." << month << "." << year
           << " " << hour << ". h "
           << "[end-entry]";
    temperature.Interpolate(hour, day, month, year);
    temperature.WriteResultGrid();
    m.SoilWater->PreSpinUpAccumulate(hour, day, month, year);
    statistics_->CompleteStep();
    temperature.ReadNextData();
    if (temperature.EndOfData())
      endOfRun_ = 1;
  }
  *Log << "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to "
          "be set now."
       << "[end-entry]";
  m.SoilWater->PreSpinUpFinish();
  // endOfRun_ is cleared and the temperature rewound, so the real passes start again from the
  // first row; the other variables were never advanced.
  endOfRun_ = 0;
  temperature.Rewind();
  temperature.ReadNextData();
}

} // namespace tavro
