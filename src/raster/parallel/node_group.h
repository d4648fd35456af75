// The processes of a run that share one node (its memory): a communicator of
// them, freed with the object, and the cores their affinity masks give them
// together. The default threads and the check of a crowded node need both.
// And the cores of one process, which its first thread's mask alone
// understates once the OpenMP runtime has bound that thread.
#pragma once

#include "raster/parallel/communicator.h"

#include <vector>

namespace tavro {

class NodeGroup {
public:
  // Collective over comm: every process of it takes part.
  explicit NodeGroup(const Communicator &comm = Communicator::World());
  ~NodeGroup();
  NodeGroup(const NodeGroup &) = delete;
  NodeGroup &operator=(const NodeGroup &) = delete;

  // The processes of this node (the calling one included).
  const Communicator &Node() const { return node_; }
  int Processes() const { return processes_; }
  // Collective over the node: the cores that any process of the node may run
  // on (the union of their cores as ProcessCores counts them); 0 when a mask
  // cannot be read.
  int Cores() const;

private:
  Communicator node_;
  int processes_ = 1;
};

// Collective over comm: the process ids of the other processes of the
// calling process's node.
std::vector<int> OtherProcessIdsOfNode(const Communicator &comm = Communicator::World());

// The cores the calling process may run on: its affinity mask together with
// every place the OpenMP runtime may bind its threads to. With OMP_PROC_BIND
// or OMP_PLACES the runtime binds the first thread to its first place as the
// program is loaded, before main, which narrows that thread's mask (and the
// one /proc/self/status shows) to that place; the other threads of a team go
// to the other places. 0 when the mask cannot be read.
int ProcessCores();

} // namespace tavro
