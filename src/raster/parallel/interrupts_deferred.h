// Ctrl-C (SIGINT) held back while a file is read or written, so that a
// keystroke cannot leave half a grid or half a row behind, but not lost:
// a SIGINT that arrives meanwhile is delivered again once the last of these
// objects ends, to the action in force then (during a run, the program's
// Ctrl-C handler, which leads to the dialogue at the next step).
//
// While any object lives, SIGINT goes to a handler that only marks it
// pending (and records it for a wait that only a reader could end, which a
// Ctrl-C ends: kernel/termination_request.h); the action in force before
// comes back when the last one ends.
// The objects may nest and may live on several threads at once: only the
// outermost installs and restores the action. Interrupted system calls are
// restarted, so a blocking open or write does not fail because of the signal.
#pragma once

namespace tavro {

class InterruptsDeferred {
public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred &) = delete;
  InterruptsDeferred &operator=(const InterruptsDeferred &) = delete;
};

} // namespace tavro
