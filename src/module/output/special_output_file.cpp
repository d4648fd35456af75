// Special-output file: entities, sampling into the row buffer, header and flush.
#include "module/output/special_output_file.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/interrupts_deferred.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavro {
namespace {

// A point this process does not own: below every value, so that the owner's
// value wins the reduction whatever it is (also below -9999); written as
// -9999 when no process owns the point.
constexpr double kNotSampled = -std::numeric_limits<double>::infinity();

// kNotSampled acts as an identity here, because combining with it returns the other value. A point
// reduced over any number of non-owners therefore keeps its owner's value, and a point with no
// owner stays kNotSampled.
double CombineSamples(double a, double b) {
  if (a == kNotSampled)
    return b;
  if (b == kNotSampled)
    return a;
  // Two owners cannot occur; the result is still independent of the order.
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// The owner's value of every buffered slot on rank 0; one collective.
void ReduceToRoot(std::vector<double> &values, std::size_t count, const Communicator &comm) {
  // Only the first count slots (the whole buffered rows) are reduced. Slot 0 of every row is 0 on
  // every process, so the maximum keeps it 0.
  ReduceOnRoot<&CombineSamples>(std::span<double>(values.data(), count), comm);
}

} // namespace

SpecialOutputEntity::SpecialOutputEntity(EntityDefinition definition, std::vector<PointCell> cells,
                                         int registryIndex, bool flux)
    : definition_(std::move(definition)), cells_(std::move(cells)), registryIndex_(registryIndex),
      flux_(flux) {}

bool SpecialOutputEntity::Owns(std::size_t i, const SamplingContext &context) const {
  // An entity without a registry grid owns no point on any process, so its values are written as
  // -9999.
  if (registryIndex_ <= 0 || context.owners == nullptr)
    return false;
  const PointCell &cell = cells_[i];
  const Grid &owners = *context.owners;
  // A cell is owned only when this process holds the cell's row and column in the owner grid and
  // the stored rank equals this rank: rank 2 owns row 5, column 7 when owners[5][7] is 2.0.
  return owners.HasRow(cell.row) && cell.column <= owners.LastColumn() &&
         owners[cell.row][cell.column] == static_cast<double>(context.rank);
}

double SpecialOutputEntity::Value(std::size_t i, const SamplingContext &context) const {
  const PointCell &cell = cells_[i];
  if (cell.row < context.firstRow || cell.row > context.lastRow || cell.column < 1 ||
      cell.column > context.ncols || context.registry == nullptr)
    return NoData;
  const GridEntry &entry = (*context.registry)[registryIndex_];
  // The stack is read only when the entity gives levels; an entry without a stack, or an entity
  // without levels, reads the grid in entry.Data.
  if (entry.StackData != nullptr && HasLevels()) {
    const Stack &stack = *entry.StackData;
    const long level = definition_.Level[i];
    // A level is valid only in 0..min(entry.Levels, stack.LastLevel()); any other level gives
    // NoData.
    if (level < 0 || level > entry.Levels || level > stack.LastLevel() || !stack.HasRow(cell.row) ||
        cell.column > stack.LastColumn())
      return NoData;
    return stack[cell.row][cell.column][level];
  }
  const Grid *grid = entry.Data;
  if (grid == nullptr || !grid->HasRow(cell.row) || cell.column > grid->LastColumn())
    return NoData;
  return (*grid)[cell.row][cell.column];
}

SpecialOutputFile::SpecialOutputFile(DiagnosticsLog &log, std::string header, std::string fileName,
                                     std::vector<SpecialOutputEntity> entities,
                                     const Communicator &comm)
    : log_(&log), comm_(comm), header_(std::move(header)), fileName_(std::move(fileName)),
      entities_(std::move(entities)) {
  for (const SpecialOutputEntity &entity : entities_)
    valueCount_ += entity.PointCount();
  // Each row costs (V+1)*8 value bytes plus 32 date bytes. With V = 9 that is 2097152 / 112 =
  // 18724 rows; the minimum of 1 row makes a very wide file flush every step.
  rowCapacity_ = entities_.empty()
                     ? EmptyFileRows
                     : std::max<std::size_t>(BufferBytes / ((valueCount_ + 1) * 8 + 32), 1);
  // Dates and values are allocated once at full capacity; rowCount_ marks how many rows are in
  // use.
  dates_.assign(rowCapacity_ * 4, 0);
  values_.assign(rowCapacity_ * (valueCount_ + 1), 0.0);
}

void SpecialOutputFile::WriteHeader() const {
  const InterruptsDeferred deferred;
  std::FILE *file = OpenOutputFile(*log_, fileName_, "wt");
  if (file == nullptr)
    ThrowFatal(*log_, CreateErrorExitCode,
               "error opening file for special output of file\n" + fileName_ +
                   "\n-> check file name, disk space or user rights");
  // Write errors are only collected in failed, so the file is always closed before the fatal error
  // is raised.
  bool failed = std::fputs("YY\tMM\tDD\tHH", file) == EOF;
  for (const SpecialOutputEntity &entity : entities_)
    for (std::size_t i = 0; i < entity.PointCount(); ++i) {
      // The first line labels each column as Symbol/column/row of its cell, plus /level when
      // levels are given. The second line holds the header word, and the third repeats the labels
      // with map coordinates in place of cells.
      failed |= std::fprintf(file, "\t%s/%d/%d", entity.Definition().Symbol.c_str(),
                             static_cast<int>(entity.Cell(i).column),
                             static_cast<int>(entity.Cell(i).row)) < 0;
      if (entity.HasLevels())
        failed |= std::fprintf(file, "/%d", entity.Definition().Level[i]) < 0;
    }
  failed |= std::fprintf(file, "\n%s\nYY\tMM\tDD\tHH", header_.c_str()) < 0;
  for (const SpecialOutputEntity &entity : entities_)
    for (std::size_t i = 0; i < entity.PointCount(); ++i) {
      failed |= std::fprintf(file, "\t%s/%s/%s", entity.Definition().Symbol.c_str(),
                             FormatCoordinate(entity.Definition().Xcoords[i]).c_str(),
                             FormatCoordinate(entity.Definition().Ycoords[i]).c_str()) < 0;
      if (entity.HasLevels())
        failed |= std::fprintf(file, "/%d", entity.Definition().Level[i]) < 0;
    }
  failed |= std::fputc('\n', file) == EOF;
  failed |= std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed)
    ThrowFatal(*log_, CreateErrorExitCode,
               "error opening file for special output of file\n" + fileName_ +
                   "\n-> check file name, disk space or user rights");
}

void SpecialOutputFile::Sample(const SamplingContext &context, std::int64_t year,
                               std::int64_t month, std::int64_t day, std::int64_t hour,
                               bool substepCall, int substepIndex) {
  // The first call of a step starts a new row, taking its date from that call and zeroing all its
  // values. Later calls of the same step reuse the row, so the written date is the one given to
  // the step's first sampling call.
  if (newRow_) {
    ++rowCount_;
    std::int64_t *date = &dates_[(rowCount_ - 1) * 4];
    date[0] = year;
    date[1] = month;
    date[2] = day;
    date[3] = hour;
    std::fill_n(Row(rowCount_ - 1), valueCount_ + 1, 0.0);
    newRow_ = false;
  }
  double *row = Row(rowCount_ - 1);
  std::size_t j = 1;
  for (const SpecialOutputEntity &entity : entities_) {
    // Sub-step calls only sum the fluxes; everything else is taken at the end.
    if (substepCall && !entity.IsFlux()) {
      j += entity.PointCount();
      continue;
    }
    for (std::size_t i = 0; i < entity.PointCount(); ++i, ++j) {
      if (!entity.Owns(i, context)) {
        // Points not owned are marked on every call, sub-steps included, so that the reduction
        // always keeps the owner's value.
        row[j] = kNotSampled;
        continue;
      }
      if (!entity.IsFlux()) {
        row[j] = entity.Value(i, context);
      } else if (substepCall) {
        const double value = entity.Value(i, context);
        // Sub-step index 1 or below replaces the value and later sub-steps add to it: sub-steps
        // giving 0.5, 0.25 and 1.0 leave 1.75.
        row[j] = substepIndex <= 1 ? value : row[j] + value;
      }
      // The end-of-step call leaves an owned flux column with its sum.
    }
  }
  if (!substepCall) {
    // The buffer is flushed only once it is full, with the row just completed included; with
    // capacity 1 every step flushes.
    if (rowCount_ >= rowCapacity_)
      Flush();
    newRow_ = true;
  }
}

void SpecialOutputFile::WriteRows(std::FILE *file) const {
  for (std::size_t r = 0; r < rowCount_; ++r) {
    const std::int64_t *date = &dates_[r * 4];
    std::fprintf(file, "%ld\t%ld\t%ld\t%ld", static_cast<long>(date[0]), static_cast<long>(date[1]),
                 static_cast<long>(date[2]), static_cast<long>(date[3]));
    const double *row = &values_[r * (valueCount_ + 1)];
    for (std::size_t j = 1; j <= valueCount_; ++j)
      std::fprintf(file, "\t%g", row[j] == kNotSampled ? SpecialOutputEntity::NoData : row[j]);
    std::fputc('\n', file);
  }
}

void SpecialOutputFile::FlushWholeRows() {
  // newRow_ false means the last row was begun but never closed by an end-of-step call, so it is
  // dropped.
  if (!newRow_ && rowCount_ > 0)
    --rowCount_;
  newRow_ = true;
  // A process that failed earlier in the step may hold a row fewer.
  rowCount_ = static_cast<std::size_t>(
      AllReduce(static_cast<std::uint64_t>(rowCount_), Reduction::Min, comm_));
  Flush();
}

void SpecialOutputFile::Flush() {
  // An empty buffer returns before the reduction, so this process takes no part in it.
  if (rowCount_ == 0)
    return;
  const InterruptsDeferred deferred;
  // Every process takes part in the reduction, and only rank 0 receives the owners' values.
  ReduceToRoot(values_, rowCount_ * (valueCount_ + 1), comm_);
  if (comm_.Rank() == 0) {
    *log_ << "write " << fileName_;
    std::FILE *file = OpenOutputFile(*log_, fileName_, "a");
    if (file == nullptr) {
      // errno is saved before the log is written, because logging may change it.
      const int reason = errno;
      *log_ << "[end-entry]";
      ThrowFatal(*log_, AppendErrorExitCode,
                 WithSystemReason("\nerror opening file " + fileName_, reason));
    }
    WriteRows(file);
    const bool failed = std::ferror(file) != 0;
    // A failed write left its reason in errno; a failing close sets its own.
    int reason = failed ? errno : 0;
    const bool closed = std::fclose(file) == 0;
    if (!closed)
      reason = errno;
    if (failed || !closed) {
      *log_ << "[end-entry]";
      ThrowFatal(*log_, AppendErrorExitCode,
                 WithSystemReason("\nerror writing file " + fileName_, reason));
    }
    // The logged size is the buffer's estimate of V*8+32 bytes per row, not the number of bytes
    // written to the file.
    const long long bytes =
        (static_cast<long long>(valueCount_) * 8 + 32) * static_cast<long long>(rowCount_);
    *log_ << "(" << bytes << " of " << static_cast<long long>(BufferBytes) << " buffer-bytes)"
          << "[end-entry]";
  }
  // Every rank, not only rank 0, empties its buffer, so the next rows start at slot 0 everywhere.
  rowCount_ = 0;
}

} // namespace tavro
