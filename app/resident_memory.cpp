// Resident memory from /proc/self/statm (the second number: resident pages).
#include "resident_memory.h"

#include <unistd.h>

#include <cstdio>

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "raster/parallel/gather_counts.h"

namespace tavro {

long ResidentKiB() {
  std::FILE *file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr)
    return 0;
  long size = 0;
  long resident = 0;
  // statm's first two fields are the program's total size and its resident set, both counted in
  // pages; only the second is used.
  const int read = std::fscanf(file, "%ld %ld", &size, &resident);
  std::fclose(file);
  const long page = sysconf(_SC_PAGESIZE);
  // Pages become KiB through KiB per page: with 4096-byte pages, 1000 resident pages give 1000 * 4
  // = 4000 KiB. A short read or an unknown page size gives 0.
  return read == 2 && page > 0 ? resident * (page / 1024) : 0;
}

void ResidentMemoryMeter::Mark(const std::string &part) {
  const long now = ResidentKiB();
  // Each share is the difference from the previous reading, so it is negative when memory was
  // given back between two marks.
  shares_.push_back({part, now - last_});
  last_ = now;
}

void ResidentMemoryMeter::Report(DiagnosticsLog &log) const {
  std::vector<long> own;
  long total = 0;
  for (const ResidentShare &share : shares_) {
    own.push_back(share.KiB);
    total += share.KiB;
  }
  // The total goes last, so each process sends shares_.size() + 1 values.
  own.push_back(total);
  const std::vector<long> all = GatherCountsOnRoot(own);
  constexpr int kDebugLevel = 4;
  // The gathered vector is read as own.size() values per process in rank order, which needs every
  // process to hold the same parts. Thus k / own.size() is the rank and k % own.size() the part,
  // and the last slot, the total, is named "the set-up".
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::size_t part = k % own.size();
    const std::string name = part < shares_.size() ? shares_[part].Part : "the set-up";
    log.FileOnlyEntry(kDebugLevel, Concat("resident memory of ", name, " on process ",
                                          k / own.size(), ": ", all[k], " KiB"));
  }
}

} // namespace tavro
