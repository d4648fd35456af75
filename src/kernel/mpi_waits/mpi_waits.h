// How a process waits for MPI messages and collectives. MPICH polls without
// pause while it waits, which is right when every process has a core of its
// own. When a node runs more processes than it has cores, a polling process
// holds a core that the process it waits for needs, and every message costs a
// scheduler slice: a job then runs tens of times slower. In that case the
// blocking calls the model uses wait by testing with short sleeps instead.
// TAVRO_MPI_WAIT=sleep (or poll) in the environment decides instead of the
// count of cores, for a machine that other jobs share.
#pragma once

#include <optional>
#include <string_view>

namespace tavro::mpiwaits {

enum class WaitMode { Poll, Sleep };

// Sleep when the node's processes outnumber the cores they may run on.
WaitMode ChooseWaitMode(int processesOnNode, int coresOfNode);

// The mode TAVRO_MPI_WAIT names ("sleep", "poll"); none for another value.
std::optional<WaitMode> WaitModeFromSetting(std::string_view setting);

// The mode chosen when MPI started (Poll before that).
WaitMode CurrentWaitMode();

// For tests: waits of this process from now on use the given mode.
void SetWaitMode(WaitMode mode);

} // namespace tavro::mpiwaits
