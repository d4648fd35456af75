// Idle OpenMP threads that sleep instead of spinning, unless the user says
// otherwise. GCC's OpenMP reads OMP_WAIT_POLICY (and GOMP_SPINCOUNT) once,
// as the program is loaded and before main runs, and by default lets an idle
// thread spin for about a millisecond after every parallel loop: on a
// machine that other work keeps busy, those spins take the time slices the
// working threads need, and a run takes many times as long. So a process
// started without either variable sets OMP_WAIT_POLICY=passive and starts
// its own program once more, before MPI starts.
#pragma once

#include <string>

namespace tavro {

// The first call of main on a run (before MPI_Init): returns at once when
// OMP_WAIT_POLICY or GOMP_SPINCOUNT is set; otherwise sets
// OMP_WAIT_POLICY=passive and replaces the process by a new start of the
// program with the same arguments, and returns only when that fails (the
// threads then wait as the OpenMP runtime does by default).
void StartAgainWaitingPassivelyUnlessChosen(char **argv);

// How the threads of this process wait, for the log: "passive, by default",
// or the setting of OMP_WAIT_POLICY or GOMP_SPINCOUNT. Called once, after
// the start above.
std::string ThreadWaitingDescription();

} // namespace tavro
