// The processes of a run that share one node (its memory): a communicator of
// them, freed with the object, and the cores their affinity masks give them
// together. The default threads and the check of a crowded node need both.
#pragma once

#include "raster/parallel/communicator.h"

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
  // on (the union of their affinity masks); 0 when a mask cannot be read.
  int Cores() const;

private:
  Communicator node_;
  int processes_ = 1;
};

} // namespace tavro
