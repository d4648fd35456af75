// Program entry: starts MPI, creates the log, runs one application per control
// file in command-line order and ends the whole job on a fatal exit code.
#include <mpi.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "command_line.h"
#include "default_threads.h"
#include "fatal_end.h"
#include "interrupt_agreement.h"
#include "interrupt_state.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fifo_stream.h"
#include "kernel/written_file.h"
#include "large_block_mapping.h"
#include "modell_application.h"
#include "passive_wait.h"
#include "process_end.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/job_end.h"
#include "raster/parallel/node_group.h"

namespace {

using tavro::DiagnosticsLog;

const char *const kVersionText = "Brenk 0.1.0 $Date: 2026-12-10 $ compiled " __DATE__ " " __TIME__;

std::string WithoutDollars(std::string text) {
  std::erase(text, '$');
  return text;
}

void WriteBanner(DiagnosticsLog &log) {
  const std::string dashes76(76, '-');
  const std::string dashes75(75, '-');
  log << dashes76.c_str() << "[end-entry]";
  log << "Tavro-Brenk (MPI) "
      << "[end-entry]";
  log << "64-bit Version on Linux "
      << "[end-entry]";
  log << "Version: " << WithoutDollars(kVersionText).c_str() << "[end-entry]";
  const std::string block = "Tavro: gridded runoff and water balance model\n"
                            "(c) the Tavro developers, all rights reserved\n"
                            "This program is provided as it is, without any warranty.\n"
                            "Use it at your own risk and check your results.\n"
                            "Best wishes for your application!\n"
                            "\n"
                            "Questions and reports: through the project's issue tracker\n" +
                            dashes75;
  log << block.c_str() << "[end-entry]";
  log.FlushConsole();
}

void ReportOpenMPThreads(int rank) {
#pragma omp parallel
  {
    std::printf("This is OpenMP thread %d\n", omp_get_thread_num());
#pragma omp barrier
    if (omp_get_thread_num() == 0) {
      std::printf("*** There are %d OpenMP threads total for MPI process %d\n",
                  omp_get_num_threads(), rank);
    }
  }
}

void ReportInstance(DiagnosticsLog &log, int rank, int size) {
  if (rank == 0) {
    log << "\n this is the MPI-Version of Tavro, here is instance " << 1 << " of " << size
        << "[end-entry]";
  } else {
    std::printf("\n this is the MPI-Version of Tavro, here is instance %d of %d\n", rank + 1, size);
  }
  ReportOpenMPThreads(rank);
  std::fflush(nullptr);
  log.FlushConsole();
}

void LogUsage(DiagnosticsLog &log) {
  log << "FATAL: " << std::string(tavro::UsageLine()) << "[end-entry]";
  log << "INFO: " << std::string(tavro::OptionsText()) << "[end-entry]";
}

// --help and --version: the text on standard output, no file, status 0. They
// need neither MPI nor a log, so they are answered before either starts.
int AnswerRequest(tavro::CommandRequest request) {
  if (request == tavro::CommandRequest::Help) {
    std::printf("%.*s\n\n%.*s\n", static_cast<int>(tavro::UsageLine().size()),
                tavro::UsageLine().data(), static_cast<int>(tavro::OptionsText().size()),
                tavro::OptionsText().data());
  } else {
    std::printf("tavro (Tavro-Brenk, MPI) version %s\n", WithoutDollars(kVersionText).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Runs every control file; returns the exit code of the last run. A run
// stopped by SIGTERM ends the job: the later control files are not run.
// application holds the running application, which outlives a fatal error
// so that the end of the job can still write its tables.
int RunControlFiles(std::unique_ptr<DiagnosticsLog> &log, int argc, char **argv,
                    const tavro::CommandLine &line,
                    std::unique_ptr<tavro::ModellApplication> &application) {
  tavro::ApplicationServices services;
  // Choice 2 of the Ctrl-C dialogue: close the diagnostics file and end the
  // process at once, without flushing buffers or finalising MPI.
  services.CancelNow = tavro::CancelClosingLog(log);
  for (const int argument : line.ControlFileArguments) {
    application = std::make_unique<tavro::ModellApplication>(*log, services);
    // A Ctrl-C or SIGTERM during the set-up is only recorded: the processes
    // agree on it at the first step, once every one of them is set up.
    application->Init(argc, argv, argument);
    tavro::SetCurrentApplication(application.get());
    tavro::ExitCode = 0;
    tavro::InstallSignalHandlers(); // again: a Ctrl-C of the last run left SIGINT ignored
    tavro::ExitCode = tavro::AgreeOnRunResult(application->run());
    application->ClearMemory();
    // The run has ended with its Ctrl-C; a later one counts for the next run.
    tavro::SetInterruptState(0);
    tavro::SetCurrentApplication(nullptr);
    application.reset();
    if (tavro::ExitCode == tavro::ModellApplication::kTerminatedExitCode)
      break;
  }
  return tavro::ExitCode;
}

// A diagnostics file or a report log that could not be written whole (a full
// disk) ends the job with the write error's code once every output of the run
// is written: the diagnostics file's FATAL entry, which the file cannot take,
// goes to the console; the report log's is handed to rank 0's file from
// whichever process met it. Every process takes part, so that all of them end
// alike.
void EndIfALogFailed(DiagnosticsLog &log) {
  // Each process lets go of its FIFOs once their readers have taken every
  // row (the others wait in the agreement meanwhile): rows left in a FIFO
  // whose reader went away are lost as surely as rows a full disk refused.
  // A Ctrl-C during the last run's end left SIGINT ignored: this wait, as
  // every other, ends on the next one.
  tavro::InstallInterruptHandler();
  const std::optional<tavro::FifoWriteEnd> end = tavro::CloseHeldFifos();
  if (end)
    log << "FATAL: " << end->text << "[end-entry]";
  if (const int code = tavro::AllReduce(end ? end->exitCode : 0, tavro::Reduction::Max); code != 0)
    throw code;
  const int fault = tavro::AllReduce(log.FileWriteFault(), tavro::Reduction::Max);
  if (fault != 0)
    log << "FATAL: " << tavro::WriteErrorText(log.FileName(), fault) << "[end-entry]";
  tavro::ThrowIfAnyFailed(log, tavro::CaptureExitCode([&] { tavro::ThrowIfReportLogFailed(log); }));
  if (fault != 0)
    throw tavro::kWrittenFileExitCode;
}

// The log itself could not be created (320), or SIGTERM or a Ctrl-C ended
// the wait for a reader of a diagnostics file that is a FIFO (143, 130):
// there is no log to agree with; the job ends with the code at once.
int AbortWithoutLog(int rank, int code) {
  tavro::PrintExitCode(rank, code, true);
  tavro::AbortJob(code);
  return code;
}

// The loader calls the functions of the program's pre-initialisation array
// before any library's own start-up: the OpenMP runtime's reading of its wait
// policy among them, and every moment in which a Ctrl-C or SIGTERM would end
// the process without its handlers. Only an executable has such an array.
void StartUp(int, char **argv, char **envp) { tavro::StartUp(argv, envp); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const startUpEntry)(int, char **,
                                                                         char **) = StartUp;

} // namespace

int main(int argc, char **argv) {
  // Before anything allocates: the grids' blocks each in a mapping of their own.
  tavro::MapLargeBlocksAlone();
  if (const auto request = tavro::ParseCommandLine(argc, argv).Request;
      request != tavro::CommandRequest::Run)
    return AnswerRequest(request);
  const std::string threadWaiting = tavro::ThreadWaitingDescription();
  // Installed by the start-up already (a Ctrl-C or SIGTERM from there on is
  // recorded and ends the run in order at its first step); again after the
  // libraries' own start-up, so that none of them has taken the signals over.
  tavro::InstallSignalHandlers();
  MPI_Init(&argc, &argv);
  const int rank = tavro::Communicator::World().Rank();
  const int size = tavro::Communicator::World().Size();
  // A SIGTERM or Ctrl-C that reaches one process reaches the record of every
  // process of the node, so that none waits for a FIFO's reader unaware.
  tavro::ForwardRequestsTo(tavro::OtherProcessIdsOfNode());
  tavro::Barrier();
  const tavro::NodeThreads nodeThreads = tavro::ApplyDefaultThreads(std::getenv("OMP_NUM_THREADS"));
  tavro::EndAgreement endAgreement;

  // Read again: MPI_Init may take arguments of its own out of argv.
  const tavro::CommandLine line = tavro::ParseCommandLine(argc, argv);
  std::unique_ptr<DiagnosticsLog> log;
  try {
    log = std::make_unique<DiagnosticsLog>(line.DiagnosticsFile, line.DiagnosticsLevel,
                                           tavro::ProcessPlace{rank, size});
  } catch (int code) {
    return AbortWithoutLog(rank, code);
  }
  tavro::SetCurrentApplication(nullptr);
  // Declared after the log, so that it is gone before the log closes.
  std::unique_ptr<tavro::ModellApplication> application;
  // The end of a failed job writes the failed run's tables, then lets go of
  // the run before the log closes. The collective writes need every process
  // to take part.
  const auto saveFailedRun = [&application, &endAgreement](bool everyProcessFailed) {
    const bool ready = application && application->CanSaveAfterFailure();
    const bool together = everyProcessFailed && endAgreement.EveryProcessHolds(ready);
    if (ready)
      application->SaveAfterFailure(together);
    application.reset();
  };

  try {
    WriteBanner(*log);
    // Every process holds the same finding, so all of them end here alike,
    // before the first parallel region would start the threads.
    if (nodeThreads.fault && nodeThreads.fault->tooMany) {
      *log << "FATAL: " << tavro::ThreadSettingFaultText(*nodeThreads.fault) << "[end-entry]";
      throw 2;
    }
    *log << tavro::DescribeNodeThreads(nodeThreads) << "; " << threadWaiting << "[end-entry]";
    if (nodeThreads.fault)
      *log << "WARNING: " << tavro::ThreadSettingFaultText(*nodeThreads.fault) << "[end-entry]";
    if (nodeThreads.crowded)
      *log << "WARNING: " << tavro::CrowdedNodeText(*nodeThreads.crowded) << "[end-entry]";
    ReportInstance(*log, rank, size);
    if (!line.HasArguments) {
      LogUsage(*log);
      throw 2;
    }
    if (line.UnknownLevel) {
      *log << "FATAL: " << tavro::UnknownLevelMessage(*line.UnknownLevel) << "[end-entry]";
      throw 2;
    }
    const int exitCode = RunControlFiles(log, argc, argv, line, application);
    EndIfALogFailed(*log);
    tavro::RecordExitCode(*log, exitCode);
    *log << "o.k.\n\nthe end."
         << "[end-entry]";
    // The other processes end now: their ids may soon name other programs.
    tavro::ForwardRequestsTo({});
    MPI_Finalize();
    log.reset();
    if (exitCode != 0 && rank == 0)
      tavro::PrintExitCode(rank, exitCode, false);
    return exitCode;
  } catch (int code) {
    return tavro::EndAfterFatalError(log, code, endAgreement, saveFailedRun);
  } catch (const std::exception &error) {
    // Not an exit code: still end every rank, so none waits in a collective.
    // The run's state is not known: nothing more of it is written.
    application.reset();
    *log << "FATAL: unexpected exception caught at top level: " << error.what() << "[end-entry]";
    *log << "FATAL: Program aborted with exit code " << 103 << "[end-entry]";
    return tavro::EndJob(log, 103, endAgreement);
  } catch (...) {
    application.reset();
    *log << "FATAL: unknown exception caught at top level!"
         << "[end-entry]";
    *log << "FATAL: Program aborted with exit code " << 103 << "[end-entry]";
    return tavro::EndJob(log, 103, endAgreement);
  }
}
