// The run's registry of statistics tables: every zonal statistics table enters
// its title, its column codes and areas and its latest row here (on rank 0),
// so that external coupling can find statistics by name. Entries are never
// removed during a run; an entry is free while it has no columns.
//
// The registry also counts the run's whole steps: every table stamps a row
// with the count at the row's completion, so that a run ended by a failure in
// the middle of a step writes the rows of its whole steps only.
//
// It keeps, for the run's check of its file names, the files its tables write,
// the files no output may write, and every other file a module decides at
// set-up to write or to read (state files, point series, element tables,
// station series, ...).
#pragma once

#include "raster/output/output_file_collisions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// The column arrays of a table, indexed from 1 like the row's values (slot 0
// unused). Shared by the table and its registry entry, so the entry shows the
// latest values as long as anyone holds it and never dangles.
struct StatisticsColumns {
  explicit StatisticsColumns(std::size_t slots)
      : values(slots, 0.0), accumulator(slots, 0.0), areas(slots, 0.0), codes(slots, 0) {}
  std::vector<double> values;       // latest row's values
  std::vector<double> accumulator;  // left to external coupling, cleared at registration
  std::vector<double> areas;        // zone rel per column, 1.0 for the areal mean
  std::vector<std::uint64_t> codes; // zone code per column, 0 for the areal mean
};

struct StatisticsRegistryEntry {
  // Date at registration (0); kept as it was then.
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t valueCount = 0; // value columns of a row (the areal mean counted)
  std::shared_ptr<StatisticsColumns> columns;
  std::string title; // "<description>_submodel:<module>", at most MaxTitleLength
  // Whether the last column is the areal mean of all zones (zonal statistics)
  // or every column is a zone of its own (discharge tables and their observed
  // runoff), so that external coupling can write every zone column.
  bool hasArealMean = true;

  bool Free() const { return columns == nullptr; }
};

class StatisticsRegistry {
public:
  static constexpr int DefaultCapacity = 200;
  static constexpr std::size_t MaxTitleLength = 1200;

  // Room for capacity + 1 entries; tables are handed the capacity and use
  // entries 0..capacity-1.
  explicit StatisticsRegistry(int capacity = DefaultCapacity);

  int Capacity() const { return capacity_; }

  // First free entry among 0..capacity-1 (capacity limited to the room), or -1.
  int FirstFree(int capacity) const;

  StatisticsRegistryEntry &operator[](int index);
  const StatisticsRegistryEntry &operator[](int index) const;

  // Index of the first entry with this title, or -1.
  int Find(std::string_view title) const;

  // Number of entries in use.
  int Used() const;

  // Marks the end of a step that every module has completed.
  void CompleteStep() { ++wholeSteps_; }
  std::int64_t WholeSteps() const { return wholeSteps_; }
  // From now on the tables write only the rows of whole steps (a failed run).
  void KeepWholeStepsOnly() { wholeStepsOnly_ = true; }
  bool WholeStepsOnly() const { return wholeStepsOnly_; }

  // The files of the tables (rank 0, as their headers are written), for the
  // run's check that no two outputs share a file.
  struct TableFile {
    std::string path;  // as the table opens it
    std::string title; // the table's title
  };
  void NoteTableFile(std::string path, std::string title) {
    tableFiles_.push_back({std::move(path), std::move(title)});
  }
  const std::vector<TableFile> &TableFiles() const { return tableFiles_; }

  // Files that no table may write (normalised paths, NormalisedPath), each
  // with what it is: the control file and the logs. Set alike on every
  // process before the first table is built.
  struct ProtectedFile {
    std::string path;
    std::string role;
  };
  void ProtectFiles(std::vector<ProtectedFile> files) { protectedFiles_ = std::move(files); }
  const std::vector<ProtectedFile> &ProtectedFiles() const { return protectedFiles_; }

  // Any other file of the run, as its module decides it at set-up (the path
  // as the module opens it, normalised by the check): on the process that
  // writes or reads it.
  void NoteRunFile(FileUseEntry use) { runFiles_.push_back(std::move(use)); }
  const std::vector<FileUseEntry> &RunFiles() const { return runFiles_; }

private:
  int capacity_;
  std::int64_t wholeSteps_ = 0;
  bool wholeStepsOnly_ = false;
  std::vector<StatisticsRegistryEntry> entries_;
  std::vector<TableFile> tableFiles_;
  std::vector<ProtectedFile> protectedFiles_;
  std::vector<FileUseEntry> runFiles_;
};

// Notes a file of the run into the registry, when there is one.
inline void NoteRunFile(StatisticsRegistry *registry, FileUseEntry use) {
  if (registry != nullptr)
    registry->NoteRunFile(std::move(use));
}

} // namespace tavro
