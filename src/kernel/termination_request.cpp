// The process's record of a SIGTERM and of an unanswered Ctrl-C, and their
// forwarding to the other processes of the node; see termination_request.h.
#include "kernel/termination_request.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <csignal>

namespace tavro {
namespace {
// Signal dispositions belong to the process: so does what a handler records.
volatile std::sig_atomic_t terminationHere = 0;
volatile std::sig_atomic_t terminationElsewhere = 0;
volatile std::sig_atomic_t interruptRequested = 0;

// The processes a request is forwarded to: filled before the count is set,
// so that a handler reads only ids that are there.
constexpr std::size_t kMostForwarded = 1024;
std::array<pid_t, kMostForwarded> forwardedTo{};
volatile std::sig_atomic_t forwardedCount = 0;

// The signal that carries a request from another process of the job: a
// real-time signal, which no terminal and no batch system sends, queued with
// the request's own signal number as its value.
int ForwardingSignal() { return SIGRTMIN + 7; }

// Async-signal-safe (sigqueue is).
void Forward(int request) noexcept {
  const int count = forwardedCount;
  const int signalNumber = ForwardingSignal();
  for (int i = 0; i < count; ++i) {
    sigval value{};
    value.sival_int = request;
    sigqueue(forwardedTo[static_cast<std::size_t>(i)], signalNumber, value);
  }
}

extern "C" void OnForwardedRequest(int, siginfo_t *info, void *) {
  if (info == nullptr || info->si_code != SI_QUEUE)
    return;
  if (info->si_value.sival_int == SIGTERM)
    terminationElsewhere = 1;
  else if (info->si_value.sival_int == SIGINT)
    interruptRequested = 1;
}
} // namespace

void RecordTerminationRequest() noexcept {
  if (terminationHere != 0)
    return;
  terminationHere = 1;
  Forward(SIGTERM);
}

bool TerminationRequested() noexcept { return terminationHere != 0 || terminationElsewhere != 0; }

bool TerminationReceivedHere() noexcept { return terminationHere != 0; }

void RecordInterruptRequest() noexcept {
  interruptRequested = 1;
  Forward(SIGINT);
}

void ForgetInterruptRequest() noexcept { interruptRequested = 0; }

bool InterruptRequested() noexcept { return interruptRequested != 0; }

void InstallForwardedRequestHandler() noexcept {
  struct sigaction action {};
  action.sa_sigaction = OnForwardedRequest;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(ForwardingSignal(), &action, nullptr);
}

void ForwardRequestsTo(std::span<const int> processIds) noexcept {
  forwardedCount = 0;
  const std::size_t count = std::min(processIds.size(), kMostForwarded);
  std::copy_n(processIds.begin(), count, forwardedTo.begin());
  forwardedCount = static_cast<std::sig_atomic_t>(count);
}

} // namespace tavro
