// One partial result per OpenMP thread of a parallel loop, combined after the
// loop in thread order: for reductions that would otherwise run on the calling
// thread alone. The partials must be exact (ExactSum, counts, minima and
// maxima), so that the combined result does not depend on which thread took
// which cells, nor on the number of threads.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavro {

template <class Partial> class ThreadPartials {
public:
  // One copy of empty per thread a parallel region started from here can
  // have; built before the loop, so that the loop allocates nothing.
  explicit ThreadPartials(const Partial &empty)
      : slots_(static_cast<std::size_t>(std::max(1, omp_get_max_threads())), Slot{empty}) {}

  // The partial of the calling thread (inside the loop).
  Partial &Mine() { return slots_[static_cast<std::size_t>(omp_get_thread_num())].part; }

  std::size_t Count() const { return slots_.size(); }

  // Calls merge(partial) for every partial in thread order (after the loop).
  template <class Merge> void ForEach(Merge &&merge) {
    for (Slot &slot : slots_)
      merge(slot.part);
  }

private:
  // Each partial on cache lines of its own: threads adding to neighbouring
  // partials would otherwise take the lines from each other at every add.
  struct alignas(128) Slot {
    Partial part;
  };
  std::vector<Slot> slots_;
};

} // namespace tavro
