// Zonal statistics table: sums, interval rows, buffer, header and registry.
#include "raster/output/zonal_statistic.h"

#include "kernel/diagnostics_log.h"
#include "kernel/exact_sum.h"
#include "kernel/fatal_error.h"
#include "kernel/grid.h"
#include "kernel/output_file_opening.h"
#include "kernel/system_reason.h"
#include "raster/output/file_identity.h"
#include "raster/output/output_file_collisions.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/communicator.h"
#include "raster/parallel/interrupts_deferred.h"
#include "raster/parallel/zone_reduction.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace tavro {
namespace {

// Rows of about BufferBytes: a row costs its values plus 32 bytes of date.
std::size_t BufferRows(std::size_t valueColumns) {
  // Each row costs its values at 8 bytes each plus 32 bytes for the date. For example, three value
  // columns cost 3*8+32 = 56 bytes a row, so the buffer holds BufferBytes/56 rows. A row wider
  // than the whole buffer still gets one row, so a table can always hold at least a row.
  const std::size_t rows = zonalstatistic::BufferBytes / (valueColumns * 8 + 32);
  return std::max<std::size_t>(rows, 1);
}

// Only a leading '/' or '~' counts as a directory prefix, and such names are used as given. An
// empty name is false here, so it does get the output directory joined in front.
bool HasDirectoryPrefix(const std::string &name) {
  return !name.empty() && (name[0] == '/' || name[0] == '~');
}

} // namespace

// The thousands of the statistics code give the mode and the last three digits give the interval
// in steps. For example, 2024 gives mode 2 (one column per zone) with a row every 24 steps. The
// capacity argument is not used. zoneCount_ is one less than the number of records because zone
// records are indexed from 1.
zonalstatistic::zonalstatistic(int &error, DiagnosticsLog &log, StatisticsRegistry *registry,
                               int /*capacity*/, const Grid *weights, long rows, long columns,
                               std::span<ZoneRecord> zones, int statisticsCode, int precision,
                               std::string fileName, const std::string &outputDirectory,
                               std::span<const int> outputList, double noData)
    : log_(log), registry_(registry), zones_(zones),
      zoneCount_(zones.empty() ? 0 : static_cast<int>(zones.size()) - 1), weights_(weights),
      weightRows_(rows), weightColumns_(columns), noData_(noData), precision_(precision),
      fileName_(std::move(fileName)) {
  // error is 0 even for a table that is switched off; only a missing zone list, an unknown listed
  // code or a failed allocation sets it to 1.
  error = 0;
  // Every code up to and including 1000, negative ones as well, switches the table off. mode_ is
  // -1 before the warning, so that branch cannot report a mode beyond the last one.
  if (statisticsCode <= 1000) {
    mode_ = -1;
    WarnOfUnusualCode(statisticsCode);
    return;
  }
  mode_ = statisticsCode / 1000;
  interval_ = statisticsCode % 1000;
  // The warning runs after mode_ and interval_ are set, because two of its checks read them.
  WarnOfUnusualCode(statisticsCode);
  // The composed name stays with the table; the caller's name is not changed.
  if (!outputDirectory.empty() && !HasDirectoryPrefix(fileName_))
    fileName_ = outputDirectory + fileName_;
  // This runs after the directory is joined, so the check compares the path the table will
  // actually open. It also runs outside the try, so only allocation failures below are turned into
  // an error code.
  RefuseProtectedFile(registry);

  try {
    if (zones_.empty()) {
      log_.Entry("FATAL: zonal statistics " + fileName_ + " without zone records[end-entry]");
      error = 1;
      return;
    }
    if (!MapOutputList(outputList)) {
      error = 1;
      return;
    }
    Construct();
  } catch (const std::bad_alloc &) {
    log_.Entry("FATAL: no free memory in zonalstatistik::zonalstatistik [end-entry]");
    error = 1;
    return;
  }
  // constructed_ is set only after full success; ReleaseMemory flushes rows only for such a table.
  constructed_ = true;
}

// The three checks exclude each other and codes from -1000 to 1000 get none. For example, -2001 is
// told to use 2001, and 3000 (interval 0) is told that 3001 writes a row every step.
void zonalstatistic::WarnOfUnusualCode(int statisticsCode) const {
  // Codes that the table takes without complaint but that are most likely
  // not what their writer wanted: a table that writes no file or no row, or
  // one of another shape than the thousands seem to ask for.
  if (statisticsCode < -1000)
    log_.Entry(Concat("WARNING: statistics code ", statisticsCode, " of ", fileName_,
                      ": a code up to 1000 switches the table off, so no file is written; give ",
                      -static_cast<long long>(statisticsCode),
                      " for the table a code without its sign names", DiagnosticsLog::EndToken));
  else if (statisticsCode > 1000 && interval_ == 0)
    log_.Entry(Concat("WARNING: statistics code ", statisticsCode, " of ", fileName_,
                      ": its last three digits give an interval of 0 steps, which never ends, "
                      "so the table holds its header and no row; give the steps of a row (",
                      statisticsCode + 1, " writes one every step)", DiagnosticsLog::EndToken));
  else if (mode_ > kLastMode)
    log_.Entry(Concat("WARNING: statistics code ", statisticsCode, " of ", fileName_,
                      ": its thousands give the mode ", mode_, " beyond the modes 1 to ", kLastMode,
                      "; the table is written as with the code ", 3000 + interval_,
                      " (mode 3: no column of a zone, the values summed over the steps of a row)",
                      DiagnosticsLog::EndToken));
}

// Files are compared by FileIdentity of the normalised path rather than by spelling, so two names
// for one file still match. Nothing is checked without a registry or a protected list.
void zonalstatistic::RefuseProtectedFile(const StatisticsRegistry *registry) const {
  if (registry == nullptr || registry->ProtectedFiles().empty())
    return;
  // The header is written as the table is built, before the run checks its
  // output names: a table over the control file or a log is refused here, on
  // every process alike, before it is opened.
  const std::string path = NormalisedPath(fileName_);
  const std::string identity = FileIdentity(path);
  for (const StatisticsRegistry::ProtectedFile &file : registry->ProtectedFiles())
    if (FileIdentity(file.path) == identity)
      ThrowFatal(log_, ControlFileExitCode,
                 RefusalText({path, "statistics table " + fileName_, FileUse::Output, ""},
                             {file.path, file.role, FileUse::Protected, ""}));
}

// Records the composed name and the title, which is why WriteHeader composes the title first.
void zonalstatistic::NoteFile(StatisticsRegistry *registry) const {
  if (registry != nullptr)
    registry->NoteTableFile(fileName_, title_);
}

int zonalstatistic::WorldRank() { return Communicator::World().Rank(); }

// This only closes a file left open, as when a write between OpenFile and CloseFile threw; any
// error from this close is not reported.
zonalstatistic::~zonalstatistic() {
  if (file_ != nullptr)
    std::fclose(file_);
}

// Only the first zoneCount_ codes are used and any further ones are ignored. Slot 0 of both arrays
// is unused. For example, a list {30,10} over zones with codes 10,20,30 gives listZones_ =
// {0,3,1}: zone 1 is not code 30, so the search finds zone 3.
bool zonalstatistic::MapOutputList(std::span<const int> outputList) {
  const std::size_t listed = std::min<std::size_t>(outputList.size(), zoneCount_);
  listCodes_.assign(listed + 1, 0);
  listZones_.assign(listed + 1, 0);
  for (std::size_t j = 1; j <= listed; ++j) {
    const int code = outputList[j - 1];
    listCodes_[j] = code;
    // Zone j first (the usual ascending list), then every other zone, so a
    // list in any order finds its zones.
    const auto matches = [&](std::size_t k) { return zones_[k].zonenwert == code; };
    std::size_t zone = 0;
    if (matches(j)) {
      zone = j;
    } else {
      for (std::size_t k = 1; k <= static_cast<std::size_t>(zoneCount_); ++k)
        if (matches(k)) {
          zone = k;
          break;
        }
    }
    // A code with no zone has its message logged, and the constructor then reports error 1.
    if (zone == 0) {
      log_ << "\n\n ------ error ------\n\n there is a code in the output list which no zone "
              "exists for ("
           << code << ")"
           << "[end-entry]";
      return false;
    }
    listZones_[j] = static_cast<int>(zone);
  }
  return true;
}

// Modes 1 and 3 hold only the areal mean (slot 0 unused plus one value), and modes 2 and 4 add
// every zone. The remaining modes size their rows by the output list, but only modes 5 and 6 fill
// zone columns. For example, mode 2 with 4 zones gives 6 slots and 5 values, with BufferRows(5)
// rows.
void zonalstatistic::Construct() {
  const std::size_t n = static_cast<std::size_t>(zoneCount_);
  const std::size_t listed = listCodes_.size() - 1;
  std::size_t zoneColumns = 0;
  if (mode_ == 1 || mode_ == 3) {
    rowCapacity_ = 43690;
    slotCount_ = 2;
  } else if (mode_ == 2 || mode_ == 4) {
    rowCapacity_ = BufferRows(n + 1);
    slotCount_ = n + 2;
    zoneColumns = n;
  } else {
    rowCapacity_ = BufferRows(listed + 1);
    slotCount_ = listed + 2;
    if (mode_ == 5 || mode_ == 6)
      zoneColumns = listed;
  }
  valueCount_ = static_cast<std::int64_t>(zoneColumns) + 1;

  // Only rank 0 ever holds rows, and only as many as the run has produced
  // since the last flush (BeginRow): most runs end long before a buffer of
  // rowCapacity_ rows is full.
  columns_ = std::make_shared<StatisticsColumns>(slotCount_);

  for (ZoneRecord &zone : zones_) {
    zone.n = 0.0;
    zone.sx = 0.0;
    zone.RelCellSum = 0.0;
  }
  // There is one exact sum per zone record, slot 0 included, so AddInto can accept any index from
  // 0 to zoneCount_.
  sums_.assign(zones_.size(), ExactZoneSums());
  // With an interval of 1, every step ends its row, so nothing needs to be carried between steps.
  if (interval_ >= 2) {
    accN_.assign(n + 1, 0.0);
    accSx_.assign(n + 1, 0.0);
    accRel_.assign(n + 1, 0.0);
  }
}

// Gives the zone indexes of the zone columns in header and row order. The list is empty in modes
// without zone columns.
std::vector<int> zonalstatistic::ColumnZones() const {
  std::vector<int> zones;
  if (mode_ == 2 || mode_ == 4) {
    for (int k = 1; k <= zoneCount_; ++k)
      zones.push_back(k);
  } else if (mode_ == 5 || mode_ == 6) {
    zones.assign(listZones_.begin() + 1, listZones_.end());
  }
  return zones;
}

// writeFailed_ is reset here so that CloseFile reports only the failures of this open.
void zonalstatistic::OpenFile(const char *mode) {
  file_ = OpenOutputFile(log_, fileName_, mode);
  writeFailed_ = false;
  if (file_ == nullptr)
    // The name on the line of the words: after a line break a console reader
    // sees "error opening " alone and takes the name for the next message.
    ThrowFatal(log_, OpenErrorExitCode, WithSystemReason("error opening " + fileName_, errno));
}

// A failed write or a failed close is fatal. errno is read before fclose because the close may
// overwrite it.
void zonalstatistic::CloseFile() {
  if (file_ == nullptr)
    return;
  const bool failed = std::ferror(file_) != 0 || writeFailed_;
  // A failed write left its reason in errno; a failing close sets its own.
  int reason = failed ? errno : 0;
  const int closed = std::fclose(file_);
  if (closed != 0)
    reason = errno;
  file_ = nullptr;
  if (failed || closed != 0)
    ThrowFatal(log_, CloseErrorExitCode, WithSystemReason("cannot close " + fileName_, reason));
}

void zonalstatistic::AddValue(long row, long column, int zoneIndex, double value, double weight) {
  AddInto(sums_, refusedZoneIndexes_, row, column, zoneIndex, value, weight);
}

// The partial's sums are sized like sums_, so AddValueTo accepts the same indexes. AddValueTo is
// const, so partials are filled without touching the table until Merge.
zonalstatistic::Partial zonalstatistic::NewPartial() const {
  Partial partial;
  partial.sums.assign(sums_.size(), ExactZoneSums{});
  return partial;
}

void zonalstatistic::AddValueTo(Partial &partial, long row, long column, int zoneIndex,
                                double value, double weight) const {
  AddInto(partial.sums, partial.refused, row, column, zoneIndex, value, weight);
}

// Clearing the partial after adding it lets the caller reuse it without counting its values twice.
void zonalstatistic::Merge(Partial &partial) {
  AddExactZones(sums_, partial.sums);
  for (ExactZoneSums &sum : partial.sums)
    sum.Clear();
  refusedZoneIndexes_ += partial.refused;
  partial.refused = 0;
}

void zonalstatistic::AddInto(std::span<ExactZoneSums> sums, long long &refused, long row,
                             long column, int zoneIndex, double value, double weight) const {
  // A switched-off table adds nothing and does not count refusals either.
  if (mode_ < 1)
    return;
  // (A table whose construction failed has no sums and refuses every index.)
  if (zoneIndex < 0 || zoneIndex > zoneCount_ ||
      static_cast<std::size_t>(zoneIndex) >= sums.size()) {
    ++refused;
    return;
  }
  // A hole in the grid would pull the zone's mean towards the no-data value.
  if (IsHole(value))
    return;
  ExactZoneSums &zone = sums[static_cast<std::size_t>(zoneIndex)];
  zone.n += weight;
  if (weights_ != nullptr && row >= 1 && row <= weightRows_ && column >= 1 &&
      column <= weightColumns_ && weights_->HasRow(row) && column <= weights_->LastColumn()) {
    const double cellWeight = (*weights_)[row][column];
    // A cell weight at or below WeightNoData falls back to the unweighted sums below.
    if (cellWeight > WeightNoData) {
      zone.RelCellSum += cellWeight * weight;
      zone.sx += value * cellWeight * weight;
      return;
    }
  }
  zone.RelCellSum += weight;
  zone.sx += value * weight;
}

// EndOfStep ends a row when stepCounter_ reaches the interval, so each step needs one ResetStep
// before its values and its EndOfStep. The accumulators are left alone, so a row that spans
// several steps keeps its earlier steps.
void zonalstatistic::ResetStep() {
  if (mode_ < 1)
    return;
  ++stepCounter_;
  for (ZoneRecord &zone : zones_) {
    zone.n = 0.0;
    zone.sx = 0.0;
    zone.RelCellSum = 0.0;
  }
  for (ExactZoneSums &zone : sums_)
    zone.Clear();
}

// Converts the exact sums to the doubles of the zone records. It counts the zones whose sums are
// not valid and keeps the code of the first one for the message.
zonalstatistic::UnusableSums zonalstatistic::PublishExactSums() {
  const std::size_t count = std::min(sums_.size(), zones_.size());
  UnusableSums unusable;
  for (std::size_t k = 0; k < count; ++k) {
    const ExactZoneSums &sum = sums_[k];
    ZoneRecord &zone = zones_[k];
    zone.n = sum.n.ToDouble();
    zone.sx = sum.sx.ToDouble();
    zone.RelCellSum = sum.RelCellSum.ToDouble();
    if (!sum.n.Valid() || !sum.sx.Valid() || !sum.RelCellSum.Valid()) {
      if (unusable.zones == 0)
        unusable.firstCode = zone.zonenwert;
      ++unusable.zones;
    }
  }
  return unusable;
}

void zonalstatistic::StopIfUnusable(const UnusableSums &unusable, std::int64_t year,
                                    std::int64_t month, std::int64_t day, std::int64_t hour,
                                    int reduce) const {
  // Reduced sums lie on rank 0 alone, yet every process calls this step: they
  // agree on the stop. Sums a process keeps for itself are only written by
  // rank 0, which then stops alone.
  const int failed = unusable.zones > 0 ? 1 : 0;
  // With a reduction, the maximum over all processes makes them all agree to stop. Without one,
  // each process decides by its own sums.
  const bool stop = reduce > 0 ? AllReduce(failed, Reduction::Max) != 0 : failed != 0;
  if (!stop)
    return;
  // Other ranks leave with the exit code and no log entry; only rank 0 writes the message.
  if (WorldRank() != 0 && reduce > 0)
    throw NonFiniteSumExitCode;
  ThrowFatal(log_, NonFiniteSumExitCode,
             Concat("zonal statistics ", fileName_, ": the sums of ", unusable.zones,
                    " zones (the first with code ", unusable.firstCode, ") on ", day, ".", month,
                    ".", year, " ", hour, "h are not finite or of ", ExactSum::LimitText,
                    " or more in magnitude; a table holds only finite numbers"));
}

// sx always carries over from the earlier steps of the row, but n and RelCellSum carry over only
// when averaging (modes 1, 2 and 5). For example, with interval 2, one zone of weight 1 and sx 2
// then 4 gives mode 3 a value of 6/1 = 6, the summed means, and mode 1 a value of 6/2 = 3.
void zonalstatistic::AddAccumulators(bool allSums) {
  if (interval_ < 2)
    return;
  for (std::size_t k = 0; k < zones_.size(); ++k) {
    zones_[k].sx += accSx_[k];
    if (allSums) {
      zones_[k].n += accN_[k];
      zones_[k].RelCellSum += accRel_[k];
    }
  }
}

// Stores the totals after AddAccumulators has added to them, so the next step continues the
// running sums of the row.
void zonalstatistic::StoreAccumulators() {
  if (interval_ < 2)
    return;
  for (std::size_t k = 0; k < zones_.size(); ++k) {
    accN_[k] = zones_[k].n;
    accSx_[k] = zones_[k].sx;
    accRel_[k] = zones_[k].RelCellSum;
  }
}

// Called at the end of each row, so the next row starts from zero.
void zonalstatistic::ClearAccumulators() {
  std::fill(accN_.begin(), accN_.end(), 0.0);
  std::fill(accSx_.begin(), accSx_.end(), 0.0);
  std::fill(accRel_.begin(), accRel_.end(), 0.0);
}

// Rows are stamped with the whole-step count at the time, which DropRowsOfUnfinishedStep compares
// later. The date is also kept in year_..hour_ as the date of a later registry entry.
void zonalstatistic::BeginRow(std::int64_t year, std::int64_t month, std::int64_t day,
                              std::int64_t hour) {
  rowWidth_ = 0;
  ++rowCount_;
  HoldRows(rowCount_);
  rowSteps_[rowCount_ - 1] = registry_ != nullptr ? registry_->WholeSteps() : 0;
  std::int64_t *date = &rowDates_[(rowCount_ - 1) * 4];
  date[0] = year;
  date[1] = month;
  date[2] = day;
  date[3] = hour;
  year_ = year;
  month_ = month;
  day_ = day;
  hour_ = hour;
}

// The buffer grows to the largest of the rows asked for, 8, and twice its current size, capped at
// rowCapacity_. For example, with a capacity of 100 it grows to 8, 16, 32, 64 and then 100.
// FlushIfFull keeps rowCount_ from passing the cap.
void zonalstatistic::HoldRows(std::size_t rows) {
  if (rows <= rowSteps_.size())
    return;
  // Doubling keeps the copies few; the buffer never grows beyond the rows
  // that fill it.
  constexpr std::size_t kFirstRows = 8;
  const std::size_t held =
      std::min(rowCapacity_, std::max({rows, kFirstRows, 2 * rowSteps_.size()}));
  rowDates_.resize(held * 4, 0);
  rowSteps_.resize(held, 0);
  rowValues_.resize(held * slotCount_, 0.0);
}

// Values go to slots 1, 2, ... of the buffered row, and to the shared columns so that a registry
// entry sees the latest row.
void zonalstatistic::AppendRowValue(double value) {
  ++rowWidth_;
  const auto slot = static_cast<std::size_t>(rowWidth_);
  rowValues_[(rowCount_ - 1) * slotCount_ + slot] = value;
  columns_->values[slot] = value;
}

void zonalstatistic::FlushIfFull() {
  if (rowCount_ >= rowCapacity_)
    FlushBuffer();
}

// The exact sums are reduced and checked on every process, but only rank 0 goes on to build rows.
// The zone columns come first in header order and the areal mean is always last. With interval 0,
// no row ever completes.
void zonalstatistic::EndOfStep(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour, int reduce) {
  if (mode_ < 1)
    return;
  // Integer sums: the same result for any process count and reduction order.
  if (reduce > 0)
    MPIReduceExactZones(sums_);
  StopIfUnusable(PublishExactSums(), year, month, day, hour, reduce);
  if (WorldRank() != 0)
    return;
  // Refused indexes are reported once per step on rank 0 and then counted afresh.
  if (refusedZoneIndexes_ > 0) {
    log_ << "WARNING: zonal statistics " << fileName_ << ": " << refusedZoneIndexes_
         << " values with a zone index outside 0.." << zoneCount_ << " were not added"
         << "[end-entry]";
    refusedZoneIndexes_ = 0;
  }

  const bool averaged = mode_ == 1 || mode_ == 2 || mode_ == 5;
  AddAccumulators(averaged);

  const bool complete = interval_ > 0 && stepCounter_ == interval_;
  if (complete)
    BeginRow(year, month, day, hour);

  const bool everyZone = mode_ == 2 || mode_ == 4;
  double totalSx = 0.0;
  double totalWeight = 0.0;
  for (int k = 1; k <= zoneCount_; ++k) {
    const ZoneRecord &zone = zones_[static_cast<std::size_t>(k)];
    // A zone with weights summing to 0 has no mean; it shows 0, never inf/NaN.
    lastZoneMean_ = (zone.n > 0.0 && zone.RelCellSum != 0.0) ? zone.sx / zone.RelCellSum : 0.0;
    totalSx += zone.sx;
    totalWeight += zone.RelCellSum;
    if (complete && everyZone)
      AppendRowValue(lastZoneMean_);
  }
  if (complete && (mode_ == 5 || mode_ == 6)) {
    // Listed zones in list order, as the header names them.
    for (std::size_t j = 1; j < listZones_.size(); ++j) {
      const ZoneRecord &zone = zones_[static_cast<std::size_t>(listZones_[j])];
      AppendRowValue((zone.n > 0.0 && zone.RelCellSum != 0.0) ? zone.sx / zone.RelCellSum : 0.0);
    }
  }
  // The areal mean is the weighted mean over zones 1..n, not the mean of the zone means. For
  // example, zone sx/weight of 10/2 and 6/3 give zone means 5 and 2 but an areal mean of 16/5 =
  // 3.2.
  lastArealMean_ = totalWeight > 0.0 ? totalSx / totalWeight : 0.0;

  // This runs on every step, so an unfinished row carries its totals over; a completed row clears
  // them right after.
  StoreAccumulators();

  if (complete) {
    AppendRowValue(lastArealMean_);
    ClearAccumulators();
    stepCounter_ = 0;
    FlushIfFull();
  }
}

// All buffered rows are written with the current rowWidth_, since every row of a table has the
// same width. A precision below SignificantDigits gives fixed decimals, otherwise %.6g is used.
// Any failure only sets writeFailed_, which CloseFile turns into a fatal error.
void zonalstatistic::WriteRows() {
  for (std::size_t r = 0; r < rowCount_; ++r) {
    const std::int64_t *date = &rowDates_[r * 4];
    int written = std::fprintf(file_, "%2ld\t%2ld\t%2ld\t%2ld", static_cast<long>(date[0]),
                               static_cast<long>(date[1]), static_cast<long>(date[2]),
                               static_cast<long>(date[3]));
    if (written < 0)
      writeFailed_ = true;
    const double *values = &rowValues_[r * slotCount_];
    for (int i = 1; i <= rowWidth_; ++i) {
      written = precision_ < SignificantDigits
                    ? std::fprintf(file_, "\t%.*f", precision_, values[i])
                    : std::fprintf(file_, "\t%.6g", values[i]);
      if (written < 0)
        writeFailed_ = true;
    }
    if (std::fputc('\n', file_) == EOF)
      writeFailed_ = true;
  }
}

// A row stamped with the current whole-step count belongs to a step that never completed. For
// example, with WholeSteps at 5, a row written during step 6 carries stamp 5 and is dropped. Once
// CompleteStep raises the count to 6, the same row is kept.
void zonalstatistic::DropRowsOfUnfinishedStep() {
  if (registry_ == nullptr || !registry_->WholeStepsOnly())
    return;
  while (rowCount_ > 0 && rowSteps_[rowCount_ - 1] >= registry_->WholeSteps())
    --rowCount_;
}

// The drop happens before the empty check, so a buffer holding only unfinished rows writes
// nothing. Rows are appended because WriteHeader created the file with "wt", so the header must be
// written before the first flush.
void zonalstatistic::FlushBuffer() {
  DropRowsOfUnfinishedStep();
  if (mode_ < 1 || rowCount_ == 0)
    return;
  const InterruptsDeferred deferred;
  log_ << "write " << fileName_;
  OpenFile("a");
  WriteRows();
  CloseFile();
  // The same per-row cost as BufferRows, taken before the counters are reset.
  const long long bytes =
      (static_cast<long long>(rowWidth_) * 8 + 32) * static_cast<long long>(rowCount_);
  log_ << "(" << bytes << " of " << static_cast<long long>(BufferBytes) << " buffer-bytes)"
       << "[end-entry]";
  rowCount_ = 0;
  rowWidth_ = 0;
}

// For example, the description "snow" and the module "SNOW" give the title "snow_submodel:SNOW". A
// title longer than MaxTitleLength is fatal.
std::string zonalstatistic::ComposeTitle(std::string_view description,
                                         std::string_view moduleName) const {
  std::string title(description);
  title += "_submodel:";
  title += moduleName;
  if (title.size() > StatisticsRegistry::MaxTitleLength)
    ThrowFatal(log_, 1,
               Concat("title of the statistics table ", fileName_, " is longer than ",
                      StatisticsRegistry::MaxTitleLength, " characters"));
  return title;
}

// The accumulator is cleared and the columns are shared rather than copied, so the entry follows
// every later row the table writes.
void zonalstatistic::FillRegistryEntry(StatisticsRegistryEntry &target, const OutputDate &date,
                                       const std::shared_ptr<StatisticsColumns> &columns,
                                       const std::string &title, bool hasArealMean) const {
  std::fill(columns->accumulator.begin(), columns->accumulator.end(), 0.0);
  target.year = date.year;
  target.month = date.month;
  target.day = date.day;
  target.hour = date.hour;
  target.valueCount = valueCount_;
  target.columns = columns;
  target.title = title;
  target.hasArealMean = hasArealMean;
}

// Returns -1 when there is no registry, no columns (the table is switched off or its construction
// failed) or no free entry among the first capacity entries.
int zonalstatistic::RegisterTable(StatisticsRegistry *registry, int capacity, bool hasArealMean) {
  if (registry == nullptr || columns_ == nullptr)
    return -1;
  const int entry = registry->FirstFree(capacity);
  if (entry >= 0)
    FillRegistryEntry((*registry)[entry], {year_, month_, day_, hour_}, columns_, title_,
                      hasArealMean);
  return entry;
}

// Writes three lines. The first holds YY MM DD HH, the quoted zone codes and tot_average. The
// second is the title. The third holds four "--" and then each column's area, with 1.0000 for the
// mean. The shared columns get codes and areas in the same slots the rows fill, and the mean gets
// code 0 and area 1.0. A missing area is written as 0.
void zonalstatistic::WriteHeaderLines(std::span<const double> columnAreas, bool arealMean) {
  const std::vector<int> zoneColumns = ColumnZones();
  if (std::fputs("YY\tMM\tDD\tHH", file_) == EOF)
    writeFailed_ = true;
  std::size_t slot = 0;
  for (const int k : zoneColumns) {
    const ZoneRecord &zone = zones_[static_cast<std::size_t>(k)];
    if (std::fprintf(file_, "\t\"%.0lf\"", zone.zonenwert) < 0)
      writeFailed_ = true;
    ++slot;
    columns_->values[slot] = 0.0;
    columns_->accumulator[slot] = 0.0;
    columns_->codes[slot] = static_cast<std::uint64_t>(zone.zonenwert);
  }
  if (std::fprintf(file_, "%s\n%s\n--\t--\t--\t--", arealMean ? "\ttot_average" : "",
                   title_.c_str()) < 0)
    writeFailed_ = true;
  slot = 0;
  for (std::size_t i = 0; i < zoneColumns.size(); ++i) {
    const double area = i < columnAreas.size() ? columnAreas[i] : 0.0;
    if (std::fprintf(file_, "\t%.7lf", area) < 0)
      writeFailed_ = true;
    columns_->areas[++slot] = area;
  }
  if (arealMean) {
    ++slot;
    columns_->values[slot] = 0.0;
    columns_->accumulator[slot] = 0.0;
    columns_->codes[slot] = 0;
    columns_->areas[slot] = 1.0;
  }
  if (std::fputs(arealMean ? "\t1.0000\n" : "\n", file_) == EOF)
    writeFailed_ = true;
}

// Only rank 0 writes the header, and a switched-off table returns -1. The file is noted before it
// is opened. The entry is registered before the header lines fill in codes and areas; since the
// columns are shared, the entry still sees them.
int zonalstatistic::WriteHeader(std::string_view description, std::string_view moduleName,
                                StatisticsRegistry *registry, int capacity) {
  if (WorldRank() != 0 || mode_ < 1)
    return -1;
  title_ = ComposeTitle(description, moduleName);
  NoteFile(registry);

  const InterruptsDeferred deferred;
  OpenFile("wt");
  const int entry = RegisterTable(registry, capacity, true);
  std::vector<double> areas;
  for (const int k : ColumnZones())
    areas.push_back(zones_[static_cast<std::size_t>(k)].rel);
  WriteHeaderLines(areas, true);
  CloseFile();
  return entry;
}

// Remaining rows are flushed only for a fully constructed table. Setting mode_ to -1 afterwards
// turns later calls to AddValue, EndOfStep and FlushBuffer into no-ops.
void zonalstatistic::ReleaseMemory() {
  if (mode_ < 1)
    return;
  if (rowCount_ > 0 && constructed_)
    FlushBuffer();
  rowDates_ = {};
  rowSteps_ = {};
  rowValues_ = {};
  sums_ = {};
  accN_ = {};
  accSx_ = {};
  accRel_ = {};
  listCodes_ = {};
  listZones_ = {};
  // A registry entry keeps its own reference to the columns.
  columns_.reset();
  mode_ = -1;
}

} // namespace tavro
