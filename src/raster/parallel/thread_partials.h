// One partial result per OpenMP thread of a parallel loop, combined after the
// loop in thread order: for reductions that would otherwise run on the calling
// thread alone. The partials must be exact (ExactSum, counts, minima and
// maxima), so that the combined result does not depend on which thread took
// which cells, nor on the number of threads.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace tavro {

template <class Partial> class ThreadPartials {
public:
  // One copy of empty per thread a parallel region started from here can
  // have; built before the loop, so that the loop allocates nothing.
  explicit ThreadPartials(const Partial &empty)
      : parts_(static_cast<std::size_t>(std::max(1, omp_get_max_threads())), empty) {}

  // The partial of the calling thread (inside the loop).
  Partial &Mine() { return parts_[static_cast<std::size_t>(omp_get_thread_num())]; }

  // Every partial, in thread order (after the loop).
  std::span<Partial> All() { return parts_; }

  // Calls merge(partial) for every partial in thread order (after the loop).
  template <class Merge> void ForEach(Merge &&merge) {
    for (Partial &part : parts_)
      merge(part);
  }

private:
  std::vector<Partial> parts_;
};

} // namespace tavro
