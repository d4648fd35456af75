// Ctrl-C agreement: two agreements on the largest state of all processes.
#include "interrupt_agreement.h"

#include "interrupt_state.h"
#include "kernel/diagnostics_log.h"
#include "raster/parallel/collectives.h"

namespace tavro {
namespace {
// Rank 0 logs this text and then reads one word; the option numbers are the choices that
// ReadInterruptAnswer returns.
constexpr const char *kDialogue =
    "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
    "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush "
    "buffers and go on\n\nchoose one of the above options: ";

// Collective: every rank must make the same sequence of these calls, or the ranks block in
// mismatched reductions.
int MaximumOverAllRanks(int value) { return AllReduce(value, Reduction::Max); }
} // namespace

InterruptAnswer ReadInterruptAnswer(std::FILE *input) {
  char word[16] = {};
  // No one can answer (a batch job, input from /dev/null): the interrupt
  // still has to stop the run, with every output written.
  if (input == nullptr || std::fscanf(input, "%15s", word) != 1)
    return {kCancelAfterStep, true};
  // Only the first character counts: "2x" gives 2 and "abc" gives 0 (continue).
  return {(word[0] >= '0' && word[0] <= '9') ? word[0] - '0' : 0, false};
}

InterruptAgreement AgreeOnInterrupt(int localState, DiagnosticsLog &log, std::FILE *input) {
  const int rank = Communicator::World().Rank();
  const int combined = MaximumOverAllRanks(localState);
  // Every rank sees the same maximum, so all return here together and skip the second reduction.
  if (combined == kCancelAfterPass)
    return {kCancelAfterPass, false};
  InterruptAnswer answer;
  // The other ranks keep choice 0, so the maximum below equals rank 0's answer.
  if (combined == 1 && rank == 0) {
    log << kDialogue << "[end-entry]";
    log.FlushConsole();
    answer = ReadInterruptAnswer(input);
  }
  // Runs on every rank even when the combined state was 0, which keeps the ranks' collective calls
  // paired.
  return {MaximumOverAllRanks(answer.Choice), combined == 1, answer.InputEnded};
}

InterruptAgreement AgreeOnPendingInterrupt(DiagnosticsLog &log, std::FILE *input) {
  const int sent = InterruptState();
  const InterruptAgreement agreed = AgreeOnInterrupt(sent, log, input);
  // When nothing was sent, held or chosen, the state is left unwritten, so a Ctrl-C caught during
  // the reductions stays pending.
  if (sent != 0 || agreed.Choice != 0 || agreed.DialogueHeld)
    SetInterruptState(agreed.Choice);
  return agreed;
}

bool AgreeOnTermination(bool requestedHere) {
  return MaximumOverAllRanks(requestedHere ? 1 : 0) != 0;
}

int AgreeOnRunResult(int result) {
  const int agreed = MaximumOverAllRanks(result);
  if (agreed == kInterruptedInLastPass)
    RecordInterruptRequest();
  InstallInterruptHandler();
  return agreed;
}

} // namespace tavro
