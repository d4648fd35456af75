// Ctrl-C over all processes: the SIGINT handler, the answer of the console
// dialogue, the agreement (maximum over the ranks, rank 0's answer for all),
// and the application's reaction to the choices 0, 1, 2, 3 and others.
#include "interrupt_agreement.h"
#include "interrupt_state.h"
#include "modell_application.h"

#include "kernel/diagnostics_log.h"
#include "kernel/output_file_opening.h"
#include "module_table.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/interrupts_deferred.h"
#include "recording_modules.h"
#include "support/diagnostics_entries.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tavro {
namespace {

using test::RecordingConfig;
using test::RecordingFactory;

// A stream holding text, as standard input would.
struct Input {
  explicit Input(const std::string &text) : file(std::tmpfile()) {
    std::fputs(text.c_str(), file);
    std::rewind(file);
  }
  ~Input() { std::fclose(file); }
  std::FILE *file;
};

int LastRank() { return test::ProcessCount() - 1; }

// The end of the input (no console, as in a batch job) stops after the step.
TEST(InterruptAnswer, FirstCharacterOfOneWordAsADigit) {
  const std::pair<const char *, int> cases[] = {{"0\n", 0},  {"1\n", 1}, {"3\n", 3}, {"x\n", 0},
                                                {"12\n", 1}, {"7\n", 7}, {"", 1},    {"  2", 2},
                                                {"abc1", 0}, {"-1", 0},  {" \n", 1}};
  for (const auto &[text, answer] : cases) {
    Input input(text);
    const InterruptAnswer read = ReadInterruptAnswer(input.file);
    EXPECT_EQ(read.Choice, answer) << '"' << text << '"';
    // Only an input without a word has ended: the choice was not the user's.
    EXPECT_EQ(read.InputEnded, std::string(text).find_first_not_of(" \n") == std::string::npos)
        << '"' << text << '"';
  }
  // One word per dialogue: the next answer is the next word.
  Input two("3 1\n");
  EXPECT_EQ(ReadInterruptAnswer(two.file).Choice, 3);
  EXPECT_EQ(ReadInterruptAnswer(two.file).Choice, 1);
  EXPECT_TRUE(ReadInterruptAnswer(two.file).InputEnded);
}

TEST(InterruptAgreement, RankZeroAnswersForEveryProcess) {
  DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
  struct Case {
    int stateOnLastRank;
    const char *answer;
    int choice;
    bool asked;
  };
  testing::internal::CaptureStdout();
  for (const Case c : {Case{0, "2", 0, false}, Case{1, "2", 2, true}, Case{1, "x", 0, true},
                       Case{1, "", 1, true}, Case{99, "2", 99, false}, Case{3, "1", 0, false}}) {
    Input input(c.answer);
    const int local = test::Rank() == LastRank() ? c.stateOnLastRank : 0;
    const InterruptAgreement agreed = AgreeOnInterrupt(local, log, input.file);
    EXPECT_EQ(agreed.Choice, c.choice) << c.stateOnLastRank << " " << c.answer;
    EXPECT_EQ(agreed.DialogueHeld, c.asked) << c.stateOnLastRank << " " << c.answer;
  }
  const std::string console = testing::internal::GetCapturedStdout();
  // The dialogue is a console entry (not in the diagnostics file), on rank 0.
  if (test::Rank() == 0) {
    EXPECT_NE(
        console.find("Ctrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next "
                     "interval (writing all grids and buffers)\n2 = cancel now without "
                     "saving buffers!\n3 = flush buffers and go on\n\nchoose one of the above "
                     "options: "),
        std::string::npos);
  } else {
    EXPECT_EQ(console.find("Ctrl-C"), std::string::npos);
  }
}

// A Ctrl-C pressed on the last process while it waits in the agreement for
// rank 0 (its own "none" already sent) is not lost: it stays pending, and the
// next step's agreement holds the dialogue. Before, the agreement's "none"
// overwrote it while the handler went on ignoring Ctrl-C until an answer:
// the run could no longer be stopped by Ctrl-C. Rank 0 comes to the agreement
// only once the press has landed; should a slow machine delay the last
// process so that the press lands before it sends its state, this
// agreement holds the dialogue instead, and the next one too (choice 1 left
// pending): either way the second agreement must hold it.
TEST(InterruptAgreement, CtrlCPressedWhileTheProcessesAgreeStaysPending) {
  if (test::ProcessCount() < 2)
    GTEST_SKIP() << "needs a process that waits for another";
  DiagnosticsLog log("Tavro_Diag.xml", 4, test::ThisProcess());
  const std::filesystem::path pressed = "ctrl_c_landed_in_agreement";
  if (test::Rank() == 0)
    std::filesystem::remove(pressed);
  AllReduce(0, Reduction::Max);
  InstallSignalHandlers();
  SetInterruptState(0);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  std::atomic<bool> agreeing{false};
  std::thread presser;
  if (test::Rank() == LastRank())
    presser = std::thread([&] {
      while (!agreeing.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(getpid(), SIGINT);
      std::ofstream(pressed) << "pressed\n";
    });
  if (test::Rank() == 0)
    for (int waited = 0; !std::filesystem::exists(pressed) && waited < 120000; waited += 5)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  agreeing = true;
  const InterruptAgreement first = AgreeOnPendingInterrupt(log, nullptr);
  if (presser.joinable())
    presser.join();
  const InterruptAgreement second = AgreeOnPendingInterrupt(log, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(second.DialogueHeld) << "the first agreement held it: " << first.DialogueHeld;
  EXPECT_EQ(second.Choice, kCancelAfterStep);
  SetInterruptState(0);
  RestoreDefaultInterruptHandler();
  AllReduce(0, Reduction::Max);
  if (test::Rank() == 0)
    std::filesystem::remove(pressed);
}

// The set-up runs before any application exists: its Ctrl-C counts too.
TEST(InterruptHandler, RecordsOneCtrlCAlsoBeforeAnApplicationExists) {
  InstallSignalHandlers();
  SetInterruptState(0);
  SetCurrentApplication(nullptr);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  std::raise(SIGINT);
  std::raise(SIGINT); // ignored until the handler is installed again
  InstallInterruptHandler();
  std::raise(SIGINT); // state already pending: nothing more
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(InterruptState(), 1);
  EXPECT_EQ(printed, "\nCntr-C pressed! please wait...\n\n");

  // A floating-point error signalled once while an application runs is
  // pending once.
  int placeholder = 0; // any non-null application marks a run in progress
  SetCurrentApplication(reinterpret_cast<ModellApplication *>(&placeholder));
  std::raise(SIGFPE);
  std::raise(SIGFPE);
  EXPECT_TRUE(FloatingPointErrorPending());
  ClearFloatingPointError();
  SetCurrentApplication(nullptr);
  SetInterruptState(0);
  RestoreDefaultInterruptHandler();
}

// A Ctrl-C while a grid or table is written is not lost: it is recorded
// once the file is complete, and leads to the dialogue at the next step.
TEST(InterruptHandler, RecordsACtrlCPressedWhileAFileIsWrittenAfterTheWrite) {
  InstallSignalHandlers();
  SetInterruptState(0);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  {
    const InterruptsDeferred writing;
    std::raise(SIGINT);
    EXPECT_EQ(InterruptState(), 0);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(InterruptState(), 1);
  EXPECT_EQ(printed, "\nCntr-C pressed! please wait...\n\n");
  SetInterruptState(0);
  RestoreDefaultInterruptHandler();
}

struct CancelledNow {
  int status;
};

class CtrlCInRunTest : public testing::Test {
protected:
  // Three daily rows; Ctrl-C pending on the last rank before the first pass.
  std::unique_ptr<ModellApplication> Build(std::FILE *input) {
    test::WriteRecordingFixture(factory.config);
    ApplicationServices services;
    services.Factory = &factory;
    services.ConsoleInput = input;
    services.CancelNow = [](int status) { throw CancelledNow{status}; };
    char program[] = "tavro", control[] = "run.ctl";
    char *argv[] = {program, control, nullptr};
    auto application = std::make_unique<ModellApplication>(log, 2, argv, 1, services);
    factory.calls.calls.clear();
    SetInterruptState(test::Rank() == LastRank() ? 1 : 0);
    return application;
  }
  ~CtrlCInRunTest() override { SetInterruptState(0); }

  // A run of one daily row with no console, nothing pressed yet, and the
  // handlers of a run installed: the tests press Ctrl-C inside its pass.
  std::unique_ptr<ModellApplication> BuildOnePassRun() {
    factory.config.DataRows = {{"temperature", 1}, {"precipitation", 1}};
    auto application = Build(noConsole.file);
    SetInterruptState(0);
    SetCurrentApplication(application.get());
    InstallSignalHandlers();
    return application;
  }

  DiagnosticsLog log{"Tavro_Diag.xml", 4, test::ThisProcess()};
  Input noConsole{""};
  RecordingFactory factory{RecordingConfig{}};
};

// The end of the input (no console to answer) is choice 1 too. The log says
// which choice was taken and after which step the run stops, and the run's
// last entry says it was stopped there, not that it reached its end.
TEST_F(CtrlCInRunTest, ChoiceOneEndsAfterThePassWithAllDatesMoved) {
  const std::pair<const char *, const char *> answers[] = {
      {"1\n", "WARNING: Ctrl-C, choice 1: the run stops after the step of 1.1.2001 0. h, writing "
              "every grid, table and state file"},
      {"", "WARNING: Ctrl-C, no answer (the input has ended), taken as choice 1: the run stops "
           "after the step of 1.1.2001 0. h, writing every grid, table and state file"}};
  for (const auto &[answer, entry] : answers) {
    factory = RecordingFactory(RecordingConfig{});
    Input input(answer);
    auto application = Build(input.file);
    EXPECT_EQ(application->run(), 99);
    EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 1);
    std::vector<std::string> moved;
    for (const auto &call : factory.calls.calls)
      if (call.ends_with(".SetActualDate") || call.ends_with(".SetActualDateFromData"))
        moved.push_back(call);
    EXPECT_EQ(moved, (std::vector<std::string>{"temperature.SetActualDateFromData",
                                               "precipitation.SetActualDateFromData",
                                               "defaults.SetActualDate"}));
    // The sub-models' end dates moved to the current data row.
    EXPECT_EQ(application->Modules().Snow->EndDay, 1);
    EXPECT_EQ(application->Modules().Routing->EndYear, 2001);
    EXPECT_EQ(application->Modules().SpecialOutput->EndMonth, 1);
    SetInterruptState(0);
    application->ClearMemory();
    if (test::Rank() == 0) {
      EXPECT_TRUE(test::LoggedWhole(entry)) << entry;
      EXPECT_TRUE(test::LoggedWhole(
          "WARNING: the run was stopped (Ctrl-C, choice 1) after the step of 1.1.2001 0. h"));
      EXPECT_FALSE(test::Logged("reached end of simulation"));
    }
  }
}

TEST_F(CtrlCInRunTest, ChoiceThreeFlushesAndGoesOn) {
  Input input("3\n");
  auto application = Build(input.file);
  EXPECT_EQ(application->run(), 0);
  if (test::Rank() == 0) {
    EXPECT_TRUE(
        test::LoggedWhole("INFO: Ctrl-C, choice 3: every buffer is flushed and the run goes on"));
  }
  EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 3);
  std::vector<std::string> flushes;
  for (const auto &call : factory.calls.calls)
    if (call.ends_with(".FlushStatistics") || call.ends_with(".FlushFiles"))
      flushes.push_back(call);
  // Every table once, in the flush's order, the special output's too.
  std::vector<std::string> expected;
  for (const ModuleEntry *row : InStageOrder(Stage::Flush))
    for (const std::string &name : test::RecordedNames(*row, factory.config))
      expected.push_back(name + (row->CollectiveFlush ? ".FlushFiles" : ".FlushStatistics"));
  EXPECT_EQ(flushes, expected);
  // All of them before the step goes on.
  EXPECT_EQ(flushes.size(),
            static_cast<std::size_t>(factory.calls.Find("temperature.Interpolate")));
}

// The log names the choice that lets the run go on, once per dialogue; a run
// that went on to the end of its data says it reached the end.
TEST_F(CtrlCInRunTest, OtherAnswersContinue) {
  const std::string goesOn = "INFO: Ctrl-C, choice 0: the run goes on";
  const std::string noneOffered =
      "INFO: Ctrl-C, choice 7 is none of those offered: the run goes on";
  struct Case {
    const char *answer;
    int goesOnEntries; // so far in this test's diagnostics file
    int noneOfferedEntries;
  };
  const auto entries = [](const std::string &text) {
    const std::string xml = test::ReadWholeFile("Tavro_Diag_0.xml");
    const std::string whole = test::EntryStart(text) + "\"/>";
    int count = 0;
    for (auto at = xml.find(whole); at != std::string::npos; at = xml.find(whole, at + 1))
      ++count;
    return count;
  };
  for (const Case c : {Case{"0\n", 1, 0}, Case{"x\n", 2, 0}, Case{"7\n", 2, 1}}) {
    factory = RecordingFactory(RecordingConfig{});
    Input input(c.answer);
    auto application = Build(input.file);
    EXPECT_EQ(application->run(), 0) << c.answer;
    EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 3) << c.answer;
    EXPECT_EQ(InterruptState(), 0);
    application->ClearMemory();
    if (test::Rank() == 0) {
      EXPECT_EQ(entries(goesOn), c.goesOnEntries) << c.answer;
      EXPECT_EQ(entries(noneOffered), c.noneOfferedEntries) << c.answer;
      // The fixture's station data end before its end date: the run goes on
      // to the end of the data and says so, as a run that was not stopped.
      EXPECT_TRUE(test::Logged("WARNING: the run ended with the data after the step of 3.1.2001 "
                               "0. h, before its end date 31.12.2001 0. h"))
          << c.answer;
      EXPECT_FALSE(test::Logged("WARNING: the run was stopped")) << c.answer;
    }
  }
}

TEST_F(CtrlCInRunTest, ChoiceTwoCancelsAtOnceWithStatus98) {
  Input input("2\n");
  auto application = Build(input.file);
  int status = 0;
  try {
    application->run();
  } catch (const CancelledNow &cancelled) {
    status = cancelled.status;
  }
  EXPECT_EQ(status, 98);
  EXPECT_EQ(factory.calls.Count("temperature.Interpolate"), 0);
  EXPECT_EQ(factory.calls.Count("routing_model.FlushStatistics"), 0);
  if (test::Rank() == 0) {
    EXPECT_NE(test::ReadWholeFile("Tavro_Diag_0.xml")
                  .find("program manually killed by pressing Ctrl-C and selecting 2!"),
              std::string::npos);
  }
}

TEST_F(CtrlCInRunTest, CtrlCInTheLastPassIsOnlyInTheResult) {
  auto application = BuildOnePassRun();
  // Pressed after the pass's agreement, on the last rank only.
  factory.config.OnInterpolate = [] {
    if (test::Rank() == LastRank())
      std::raise(SIGINT);
  };
  std::fflush(stdout);
  const int result = application->run();
  SetCurrentApplication(nullptr);
  RestoreDefaultInterruptHandler();
  EXPECT_EQ(result, test::Rank() == LastRank() ? 1 : 0);
  EXPECT_EQ(factory.calls.Count("routing_model.ComputeTimeStep"), 1);
}

// The end of a run as the program ends it. A Ctrl-C pressed in the last pass
// after its agreement, which no dialogue answered, is every process's result
// (the log's code and the job's status alike), and it stays unanswered with
// Ctrl-C heard again: the wait for a reader of a FIFO at the run's end (the
// state file) ends on it, and a later press is recorded, not ignored.
TEST_F(CtrlCInRunTest, CtrlCInTheLastPassEndsTheRunAndAWaitForAReader) {
  struct Case {
    const char *name;
    int pressedOn; // the rank whose last pass sees the press; -1: none
    int result;
  };
  const Case cases[] = {{"pressed on the last rank", LastRank(), 1},
                        {"pressed on rank 0", 0, 1},
                        {"not pressed", -1, 0}};
  const std::string fifo = "state_" + std::to_string(test::Rank()) + ".txt";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    factory = RecordingFactory(RecordingConfig{});
    auto application = BuildOnePassRun();
    factory.config.OnInterpolate = [&c] {
      if (test::Rank() == c.pressedOn)
        std::raise(SIGINT);
    };
    std::fflush(stdout);
    EXPECT_EQ(AgreeOnRunResult(application->run()), c.result);
    EXPECT_EQ(InterruptRequested(), c.result == kInterruptedInLastPass);
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    EXPECT_EQ(action.sa_handler, &OnInterrupt);
    if (c.result == kInterruptedInLastPass) {
      std::filesystem::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      EXPECT_EQ(test::ExitCodeOf([&] { OpenOutputFile(log, fifo, "w"); }), kInterruptExitCode);
    }
    // The end of the run answers it; a later press is heard again.
    SetInterruptState(0);
    std::raise(SIGINT);
    EXPECT_TRUE(InterruptRequested());
    SetInterruptState(0);
    SetCurrentApplication(nullptr);
    RestoreDefaultInterruptHandler();
    AllReduce(0, Reduction::Max);
  }
}

} // namespace
} // namespace tavro
