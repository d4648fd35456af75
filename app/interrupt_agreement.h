// The Ctrl-C agreement of all processes at the start of a time step: the
// pending states are combined (maximum over all ranks), rank 0 asks the user
// on the console what to do, and every process ends with rank 0's choice.
#pragma once

#include <cstdio>

namespace tavro {

class DiagnosticsLog;

// Agreed results besides a dialogue answer.
inline constexpr int kCancelAfterPass = 99; // choice 1, remembered until the loop ends
inline constexpr int kCancelAfterStep = 1;  // the dialogue's choice 1
// A run's result when Ctrl-C was pressed in its last pass after the pass's
// agreement (the state the press left, which no dialogue answered).
inline constexpr int kInterruptedInLastPass = 1;

struct InterruptAnswer {
  int Choice = 0;
  bool InputEnded = false; // no word could be read: the choice was taken for the user
};

// One answer of the console dialogue: one word of at most 15 characters,
// of which the first character counts as a decimal digit; a word that does
// not begin with a digit counts as 0 (continue). The end of the input (no
// console to answer, as in a batch job) counts as 1: stop after the step,
// writing every grid, table and state file.
InterruptAnswer ReadInterruptAnswer(std::FILE *input);

struct InterruptAgreement {
  int Choice = 0;            // 99, rank 0's answer, or 0
  bool DialogueHeld = false; // some process held 1: the user was asked
  bool InputEnded = false;   // on rank 0: no answer, the input had ended
};

// Steps 1 to 4 of the agreement (collective on the world communicator):
// 99 when any process holds 99; otherwise rank 0's answer when any process
// held 1 (the dialogue is logged and answered on rank 0 only), else 0.
InterruptAgreement AgreeOnInterrupt(int localState, DiagnosticsLog &log, std::FILE *input);

// The agreement at the start of a step on this process's pending state, which
// it then settles (collective on the world communicator): once a Ctrl-C was
// held anywhere, or 99 agreed, the agreed choice replaces the state; when no
// process held one, the state is left alone, so that a Ctrl-C recorded while
// the processes agreed (this one's "none" already sent) stays pending for the
// next step's agreement instead of being overwritten.
InterruptAgreement AgreeOnPendingInterrupt(DiagnosticsLog &log, std::FILE *input);

// Collective on the world communicator: true when any process received
// SIGTERM (the signal may reach the processes at different times).
bool AgreeOnTermination(bool requestedHere);

// The result of a run as every process ends it (collective on the world
// communicator): the largest of the processes' results. A Ctrl-C pressed in
// the last pass after its agreement is the result 1 of the process it
// reached alone; agreed, it is the job's exit code and the code the log
// records. Such a Ctrl-C has had no answer: it stays recorded
// (InterruptRequested) for the outputs the end of the run writes, and the
// Ctrl-C handler, which the press left ignored, is installed again, so that
// a wait for a FIFO's reader there ends on it or on a later Ctrl-C.
int AgreeOnRunResult(int result);

} // namespace tavro
