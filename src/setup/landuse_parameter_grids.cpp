// Start values, daily evaluation and phenology of the land-use parameter grids.
#include "setup/landuse_parameter_grids.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "tables/phenology/dynamic_phenology.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

namespace tavro {
namespace {

// The bits of the land-use record's switch text.
constexpr int kAlbedoBit = 1;
constexpr int kSoilEvaporationBit = 2;
constexpr int kCanopyResistanceBit = 4;
constexpr int kInterceptionResistanceBit = 8;
constexpr int kLeafAreaIndexBit = 16;
constexpr int kVegetationCoverBit = 32;
constexpr int kRootDepthBit = 64;
constexpr int kRoughnessBit = 128;

constexpr double kLeastRootDepth = 0.01;     // m
constexpr double kLeastRoughness = 0.01;     // m
constexpr double kReferenceAltitude = 400.0; // m, where fix points do not move

// The three methods with a dynamic vegetation start. PrepareStartState gives only these methods
// phenology start values. InitialiseStartTimes leaves their TStartIndex fix point and the one
// after it unshifted. DynamicPhenology3 is not among them, although it uses forcing thresholds.
bool HasDynamicStart(int method) {
  return method == landuse::DynamicPhenology1 || method == landuse::DynamicPhenology2 ||
         method == landuse::DynamicPhenology4;
}

// A column a cell grid does not hold reads its outside cell, which the
// caller has set to what every such column gets.
void SetIf(Grid *grid, long row, long column, double value) {
  // A null grid is skipped, so callers can pass grids that are optional, such as the phenology
  // grids of a layer without dynamic phenology.
  if (grid == nullptr)
    return;
  // Only columns inside the row's held range are written. Every other column reads the outside
  // value that SetOutside gave the grid beforehand.
  const HeldColumns held = grid->Held(row);
  if (column >= held.first && column <= held.last)
    (*grid)[row][column] = value;
}

// Every cell of the rows that all the given grids hold (null ones aside),
// valid or not, rows spread over the threads: a parameter grid declared as
// a standard grid may hold more rows on rank 0 than the ones made here.
CellIteration EveryCommonHeldCell(std::initializer_list<const Grid *> grids) {
  // The rows are the intersection of the non-null grids' row ranges. For example, grids holding
  // rows 1..50 and 0..60 give rows 1..50. The column count comes from the last non-null grid, so
  // all the grids must share one width.
  CellIterationSetup setup;
  setup.FirstRow = 0;
  setup.LastRow = std::numeric_limits<long>::max();
  for (const Grid *grid : grids) {
    if (grid == nullptr)
      continue;
    setup.FirstRow = std::max(setup.FirstRow, grid->FirstRow());
    setup.LastRow = std::min(setup.LastRow, grid->LastRow());
    setup.NCols = grid->LastColumn();
  }
  return CellIteration(setup);
}

} // namespace

// The log, the table and the elevation grid are kept by reference and must outlive this object.
// The cell iteration is kept as a member copy, and the layer vector is moved in.
LanduseParameterGrids::LanduseParameterGrids(DiagnosticsLog &log,
                                             const OneBasedArray<landuse_class> &table,
                                             const CellIteration &cells, const Grid &elevation,
                                             double noData, std::vector<LayerParameterGrids> layers,
                                             LanduseSingleGrids single)
    : log_(log), table_(table), cells_(cells), elevation_(elevation), noData_(noData),
      layers_(std::move(layers)), single_(single) {}

// The phenology grids and the stage stack are not in the list. Layer 1 adds the two single grids
// after its six parameter grids.
std::vector<Grid *> LanduseParameterGrids::HaloGrids(int k) const {
  const LayerParameterGrids &l = Layer(k);
  std::vector<Grid *> grids = {l.RootDepth,        l.VegetationCover,        l.LeafAreaIndex,
                               l.CanopyResistance, l.InterceptionResistance, l.RoughnessLength};
  if (k == 1) {
    grids.push_back(single_.SurfaceEvaporationResistance);
    grids.push_back(single_.Albedo);
  }
  return grids;
}

// The nodata test comes first, and the `!(code >= 1.0)` form also rejects NaN. An accepted code is
// truncated, so 2.7 selects record 2. With 5 records, 5.0 yields the last one and 6.0 yields none.
const landuse_class *LanduseParameterGrids::RecordOf(double code) const {
  if (code == noData_ || !(code >= 1.0) || code > static_cast<double>(table_.Count()))
    return nullptr;
  return &table_[static_cast<std::size_t>(code)];
}

// The days are computed once per call, not once per cell. Each record converts the date through
// its own DayOfYear, and entry i belongs to record i. Entry 0 stays 0.
std::vector<int> LanduseParameterGrids::RecordDaysOf(const CalendarDate &date) const {
  std::vector<int> days(table_.Count() + 1, 0);
  for (std::size_t i = 1; i <= table_.Count(); ++i)
    days[i] = table_[i].DayOfYear(log_, date.Day, date.Month, date.Year);
  return days;
}

// InitialiseLayer passes withAlbedo false for cells that are not valid or not owned, which leaves
// their albedo as it was. It passes true for own cells without a land-use record.
void LanduseParameterGrids::SetNoData(int k, long row, long column, bool withAlbedo) const {
  const LayerParameterGrids &l = Layer(k);
  for (Grid *grid :
       {l.RootDepth, l.VegetationCover, l.LeafAreaIndex, l.CanopyResistance,
        l.InterceptionResistance, l.RoughnessLength, l.VegetationStart, l.VegetationStop,
        l.VegetationDuration, l.ForcingSum, l.PhenoStart, l.ChillingSum, l.FStar})
    SetIf(grid, row, column, noData_);
  if (k == 1) {
    SetIf(single_.SurfaceEvaporationResistance, row, column, noData_);
    if (withAlbedo)
      SetIf(single_.Albedo, row, column, noData_);
  }
}

void LanduseParameterGrids::EvaluateCell(const landuse_class &r, int k, long row, long column,
                                         int julianDay, const CalendarDate &date,
                                         Evaluation stage) const {
  const LayerParameterGrids &l = Layer(k);
  const LanduseParameters &p = r.Parameters();
  const double altitude = elevation_[row][column];
  const int i = static_cast<int>(row);
  const int j = static_cast<int>(column);
  // The lists whose bit is set and the cells that receive their values; one
  // search of the cell's fix points serves them all.
  constexpr std::size_t kMostLists = 8;
  // One slot for each take call below: layer 1 in the non-monthly format can set all eight, so
  // count never exceeds kMostLists.
  std::array<const std::vector<double> *, kMostLists> lists{};
  std::array<double *, kMostLists> targets{};
  std::size_t count = 0;
  // The grid is dereferenced without a null test, so a set bit requires its grid to exist. The
  // target is the address of the cell, filled after the single lookup.
  const auto take = [&](int bit, const std::vector<double> &list, Grid *grid) {
    if (r.UsesInternalParameter(bit) != 0) {
      lists[count] = &list;
      targets[count] = &(*grid)[row][column];
      ++count;
    }
  };
  // The resistances of an old one-line entry follow its monthly values.
  const bool monthly = p.Method == landuse::OldFormat;
  if (k == 1) {
    take(kAlbedoBit, p.Albedo, single_.Albedo);
    if (!monthly)
      take(kSoilEvaporationBit, p.rs_evaporation, single_.SurfaceEvaporationResistance);
  }
  take(kRootDepthBit, p.RootDepth, l.RootDepth);
  take(kLeafAreaIndexBit, p.LAI, l.LeafAreaIndex);
  take(kVegetationCoverBit, p.VCF, l.VegetationCover);
  if (!monthly) {
    take(kCanopyResistanceBit, p.rsc, l.CanopyResistance);
    take(kInterceptionResistanceBit, p.rs_interception, l.InterceptionResistance);
  }
  take(kRoughnessBit, p.Z0, l.RoughnessLength);
  if (count > 0) {
    std::array<double, kMostLists> values{};
    // The lists and the values have the same order, so value n goes to the cell that take recorded
    // as target n.
    r.GetValuesAtJulianDay(log_, julianDay, k, i, j, altitude, {lists.data(), count},
                           {values.data(), count});
    for (std::size_t n = 0; n < count; ++n)
      *targets[n] = values[n];
  }
  if (monthly) {
    const int d = date.Day;
    const int m = date.Month;
    const int y = date.Year;
    if (k == 1 && r.UsesInternalParameter(kSoilEvaporationBit) != 0)
      (*single_.SurfaceEvaporationResistance)[row][column] =
          r.GetRsEvaporation(log_, d, m, y, k, i, j, altitude);
    if (r.UsesInternalParameter(kCanopyResistanceBit) != 0)
      (*l.CanopyResistance)[row][column] = r.GetRsc(log_, d, m, y, k, i, j, altitude);
    if (r.UsesInternalParameter(kInterceptionResistanceBit) != 0)
      (*l.InterceptionResistance)[row][column] =
          r.GetRsInterception(log_, d, m, y, k, i, j, altitude);
  }
  // Bounds are applied to every parameter grid of the cell, including those whose bit is unset.
  // Those cells keep their earlier value, clamped.
  ApplyBounds(k, row, column, stage);
}

void LanduseParameterGrids::ApplyBounds(int k, long row, long column, Evaluation stage) const {
  const LayerParameterGrids &l = Layer(k);
  // Bounds applied below: root depth at least 0.01 m; cover clamped to 0..1 (1.3 becomes 1.0); the
  // leaf area index and both resistances at least 0.
  double &rootDepth = (*l.RootDepth)[row][column];
  rootDepth = std::max(rootDepth, kLeastRootDepth);
  double &cover = (*l.VegetationCover)[row][column];
  cover = std::clamp(cover, 0.0, 1.0);
  for (Grid *grid : {l.LeafAreaIndex, l.CanopyResistance, l.InterceptionResistance}) {
    double &value = (*grid)[row][column];
    value = std::max(value, 0.0);
  }
  // A roughness length enters the resistances as ln(z / z0): the table may
  // hold 0 or less (open water, bare soil), which stands for the least one.
  // The start grid is raised to the least one; the daily update raises only
  // a length of 0 or less and keeps a small positive one as the table has it.
  double &roughness = (*l.RoughnessLength)[row][column];
  // For example, a table length of 0.005 becomes 0.01 in the start grids but stays 0.005 in the
  // daily update. A length of -1 becomes 0.01 in both.
  if (stage == Evaluation::Start)
    roughness = std::max(roughness, kLeastRoughness);
  else if (roughness <= 0.0)
    roughness = kLeastRoughness;
  if (k == 1) {
    double &resistance = (*single_.SurfaceEvaporationResistance)[row][column];
    resistance = std::max(resistance, 0.0);
  }
}

void LanduseParameterGrids::UpdateBalancePeriod(const landuse_class &r, int k, long row,
                                                long column, int julianDay,
                                                bool writtenToday) const {
  const LayerParameterGrids &l = Layer(k);
  double &start = (*l.VegetationStart)[row][column];
  double &stop = (*l.VegetationStop)[row][column];
  const double altitude = elevation_[row][column];
  const int i = static_cast<int>(row);
  const int j = static_cast<int>(column);
  // The reset comes before the start test of the same day. The duration
  // restarts with it, so that it counts the day's closing step, unless the
  // period is written with that step: the mean written divides by the ended
  // period's steps, this one among them, and the count restarts after it.
  if (julianDay == r.GetJDVegetationResetForBalance()) {
    // -1 marks a period that has not begun or not ended. The tests below then ask the record again
    // on the same day.
    start = -1.0;
    stop = -1.0;
    // On the write day the duration is kept. Its restart is done later by CountVegetationSteps
    // through deferredRestart_.
    if (!writtenToday)
      (*l.VegetationDuration)[row][column] = 0.0;
  }
  // A start of 0 or less is asked for again every day until the record returns a positive day. A
  // stop is asked for again only while it is negative.
  if (start <= 0.0)
    start = r.GetBalanceStartDayAtJulianDay(log_, julianDay, k, i, j, altitude);
  if (stop < 0.0)
    stop = r.GetBalanceStopDayAtJulianDay(log_, julianDay, k, i, j, altitude);
}

void LanduseParameterGrids::PrepareStartState(const landuse_class &r, int k, long row, long column,
                                              std::vector<int> &chillingKnown,
                                              std::size_t recordIndex) const {
  const LayerParameterGrids &l = Layer(k);
  // Negative states count as unknown and take the record's start values. Non-negative ones, such
  // as those from a continued run, are kept.
  if (!HasDynamicStart(r.GetMethod()) || l.PhenoStart == nullptr)
    return;
  double &forcing = (*l.ForcingSum)[row][column];
  if (forcing < 0.0)
    forcing = 0.0;
  double &start = (*l.PhenoStart)[row][column];
  if (start < 0.0)
    start = r.GetDynamicStartDay();
  double &chilling = (*l.ChillingSum)[row][column];
  if (chilling < 0.0) {
    chilling = 0.0;
  } else {
#pragma omp atomic write
    // Many cells of one record may set the same flag from different threads. The write is atomic
    // and always stores 1. chillingKnown must have an entry for every record number.
    chillingKnown[recordIndex] = 1;
  }
  double &fStar = (*l.FStar)[row][column];
  if (fStar < 0.0)
    fStar = r.GetFStar();
}

// Level 0 of each own cell holds a forcing threshold and levels 1..LastLevel hold stage days.
// Cells that are not own, or have no record, get nodata on levels 1 and up. Their level 0 is not
// touched.
void LanduseParameterGrids::InitialiseStartTimes(int k, int startDayOfYear) {
  const LayerParameterGrids &l = Layer(k);
  Stack &stack = *l.StartTimes;
  const long levels = stack.LastLevel();
#pragma omp parallel for schedule(runtime)
  for (long row = stack.FirstRow(); row <= stack.LastRow(); ++row) {
    if (!stack.HasRow(row))
      continue;
    for (long column = 1; column <= stack.LastColumn(); ++column) {
      double *S = stack[row][column];
      const bool own =
          cells_.IsValid(row, column) && cells_.IsOwned(row, column) && l.Landuse->HasRow(row);
      const landuse_class *r = own ? RecordOf((*l.Landuse)[row][column]) : nullptr;
      if (r == nullptr) {
        std::fill(S + 1, S + levels + 1, noData_);
        continue;
      }
      const LanduseParameters &p = r->Parameters();
      const bool thresholds = p.Method == landuse::DynamicPhenology3;
      const bool dynamicStart = HasDynamicStart(p.Method);
      S[0] = 0.0;
      for (long t = 1; t <= levels; ++t) {
        const auto i = static_cast<std::size_t>(t);
        if (t > p.FixPointCount) {
          // Another land use has more fix points: this one has no value there.
          S[t] = noData_;
          continue;
        }
        // Example: fix point 2 has day 90 and threshold 50, fix point 3 has day 150 and threshold
        // 80, and the start day is 100. Level 3 becomes -1, level 2 becomes its shifted day, and
        // level 0 becomes 50.
        if (thresholds && p.ForcingThreshold[i] >= 0.0 && p.JulDays[i] > startDayOfYear) {
          S[t] = -1.0;
        } else if (dynamicStart && (t == p.TStartIndex || t == p.TStartIndex + 1)) {
          // The vegetation start and the offset after it are no days of the year.
          S[t] = p.JulDays[i];
        } else {
          // The shift is truncated toward zero. At 900 m with AltDep 0.01, trunc(500 * 0.01) = 5
          // days later. At 400 m there is no shift.
          const double shift =
              std::trunc((elevation_[row][column] - kReferenceAltitude) * p.AltDep[i]);
          S[t] = shift + p.JulDays[i];
        }
        // Level 0 takes the threshold of the last fix point on or before the start day that has a
        // positive threshold. It stays 0 if there is none.
        if (thresholds && p.ForcingThreshold[i] > 0.0 && p.JulDays[i] <= startDayOfYear)
          S[0] = p.ForcingThreshold[i];
      }
    }
  }
}

void LanduseParameterGrids::InitialiseLayer(int k, const CalendarDate &start,
                                            std::vector<int> &chillingKnown) {
  // The albedo is not given an outside value below, but it does limit the rows iterated for layer
  // 1.
  const std::vector<int> startDays = RecordDaysOf(start);
  const LayerParameterGrids &l = Layer(k);
  // The cells of no catchment cell are no cell of a process: no-data.
  for (Grid *grid :
       {l.RootDepth, l.VegetationCover, l.LeafAreaIndex, l.CanopyResistance,
        l.InterceptionResistance, l.RoughnessLength, l.VegetationStart, l.VegetationStop,
        l.VegetationDuration, l.ForcingSum, l.PhenoStart, l.ChillingSum, l.FStar,
        k == 1 ? single_.SurfaceEvaporationResistance : nullptr})
    if (grid != nullptr)
      SetOutside(*grid, noData_);
  EveryCommonHeldCell(
      {l.RootDepth, l.VegetationCover, l.LeafAreaIndex, l.CanopyResistance,
       l.InterceptionResistance, l.RoughnessLength, l.VegetationStart, l.VegetationStop,
       l.VegetationDuration, l.ForcingSum, l.PhenoStart, l.ChillingSum, l.FStar,
       k == 1 ? single_.SurfaceEvaporationResistance : nullptr, k == 1 ? single_.Albedo : nullptr})
      .ForEachCell([&](long row, long column) {
        if (!(cells_.IsValid(row, column) && cells_.IsOwned(row, column))) {
          SetNoData(k, row, column, false);
          return;
        }
        // A land-use row the layer does not hold counts as nodata, so every grid of that cell,
        // albedo included, becomes nodata.
        const double code = l.Landuse->HasRow(row) ? (*l.Landuse)[row][column] : noData_;
        const landuse_class *r = RecordOf(code);
        if (r == nullptr) {
          SetNoData(k, row, column, true);
          return;
        }
        // The same truncation as in RecordOf, so index matches the record found. It indexes both
        // startDays and chillingKnown.
        const auto index = static_cast<std::size_t>(code);
        const int julianDay = startDays[index];
        // Phenology start states are prepared before the evaluation. The balance start is kept if
        // it is already positive and otherwise taken from the record. The duration and stop always
        // restart.
        PrepareStartState(*r, k, row, column, chillingKnown, index);
        EvaluateCell(*r, k, row, column, julianDay, start, Evaluation::Start);
        double &vegetationStart = (*l.VegetationStart)[row][column];
        if (vegetationStart <= 0.0)
          vegetationStart =
              r->GetBalanceStartDayAtJulianDay(log_, julianDay, k, static_cast<int>(row),
                                               static_cast<int>(column), elevation_[row][column]);
        (*l.VegetationDuration)[row][column] = 0.0;
        (*l.VegetationStop)[row][column] = -1.0;
      });
}

void LanduseParameterGrids::AddStepTemperature(const Grid &temperature, int stepOfDay) {
  Grid &mean = *single_.DayTemperature;
  // stepOfDay must be 1 or more. Step 1 replaces whatever the grid held. Example: 10 °C at step 1
  // gives 10. Then 14 °C at step 2 gives 10 + (14 - 10) / 2 = 12, the mean of both.
  const double steps = stepOfDay;
  // A running mean: the day's value never depends on the step length.
  cells_.ForEachCell([&](long row, long column) {
    double &value = mean[row][column];
    value += (temperature[row][column] - value) / steps;
  });
}

int LanduseParameterGrids::BalanceWriteDay() const {
  // A single write day for the whole table, read from the record at index 0. Returning 0 turns off
  // the write-day deferral in EvaluateDay.
  return table_.Empty() ? 0 : table_[0].GetJDVegetationWriteForBalance();
}

void LanduseParameterGrids::RestartDurations(long row, long column, int resetDay) const {
  for (int k = 1; k <= LayerCount(); ++k) {
    const LayerParameterGrids &l = Layer(k);
    // Cells without a record keep their duration. A layer is restarted only when its record resets
    // on exactly resetDay.
    const landuse_class *r = RecordOf((*l.Landuse)[row][column]);
    if (r != nullptr && r->GetJDVegetationResetForBalance() == resetDay)
      (*l.VegetationDuration)[row][column] = 0.0;
  }
}

void LanduseParameterGrids::CountVegetationSteps() {
  // The count of the write day's closing step went to the period written;
  // the restart put off from that day comes before the next step's count.
  DeferredRestart &deferred = deferredRestart_;
  // Trace: EvaluateDay sets deferredRestart_ to {W, false} on write day W. The first count
  // afterwards only marks ClosingStepCounted and counts as usual. The second count clears the
  // deferral, zeroes the durations of records that reset on W, and then counts.
  const int restartDay = deferred.ClosingStepCounted ? deferred.Day : 0;
  if (restartDay != 0)
    deferred = {};
  else if (deferred.Day != 0)
    deferred.ClosingStepCounted = true;
  const int layers = LayerCount();
  cells_.ForEachCell([&](long row, long column) {
    if (restartDay != 0)
      RestartDurations(row, column, restartDay);
    for (int k = 1; k <= layers; ++k) {
      const LayerParameterGrids &l = Layer(k);
      // A step counts while the start is 0 or more and the stop is 0 or less. A start of -1 after
      // a reset is not counted.
      if ((*l.VegetationStart)[row][column] >= 0.0 && (*l.VegetationStop)[row][column] <= 0.0)
        (*l.VegetationDuration)[row][column] += 1.0;
    }
  });
}

void LanduseParameterGrids::UpdateMovingMean(int days) {
  const Grid &dayMean = *single_.DayTemperature;
  Grid &movingMean = *single_.MovingMean;
  const Stack &means = *single_.DailyMeans;
  const double count = days;
  cells_.ForEachCell([&](long row, long column) {
    double *level = means[row][column];
    // Levels 1..6 move to 2..7, and the oldest mean drops out. Level 0, the cold-day count, is not
    // moved.
    std::copy_backward(level + 1, level + kDailyMeanLevels, level + kDailyMeanLevels + 1);
    level[1] = dayMean[row][column];
    double sum = 0.0;
    // The sum covers all seven levels and is divided by days. With days = 7 and daily means 1 to
    // 7, the moving mean is 4.
    for (int i = 1; i <= kDailyMeanLevels; ++i)
      sum += level[i];
    movingMean[row][column] = sum / count;
  });
}

void LanduseParameterGrids::AdvancePhenology(int dayOfYear, const Grid *rootZone) {
  const int layers = LayerCount();
  cells_.ForEachCell([&](long row, long column) {
    phenology::Day day;
    day.JulianDay = dayOfYear;
    day.Temperature = (*single_.DayTemperature)[row][column];
    day.MovingMean = (*single_.MovingMean)[row][column];
    // A null rootZone passes no root-zone water to the phenology.
    day.RootZoneWater = rootZone != nullptr ? &(*rootZone)[row][column] : nullptr;
    double &leafFall = (*single_.LeafFall)[row][column];
    // The leaf-fall and cold-day cells are shared by all layers. Each dynamic layer updates them
    // in turn, and the next layer sees the result.
    double &coldDays = (*single_.DailyMeans)[row][column][0];
    for (int k = 1; k <= layers; ++k) {
      const LayerParameterGrids &l = Layer(k);
      const landuse_class *r = RecordOf((*l.Landuse)[row][column]);
      if (r == nullptr || !r->IsDynamicPhenology())
        continue;
      const LanduseParameters &p = r->Parameters();
      phenology::CellState cell{(*l.ForcingSum)[row][column],
                                (*l.PhenoStart)[row][column],
                                (*l.ChillingSum)[row][column],
                                (*l.FStar)[row][column],
                                leafFall,
                                coldDays,
                                {}};
      const bool staged =
          p.Method == landuse::DynamicPhenology3 || p.Method == landuse::DynamicPhenology4;
      // The stage span starts at level 0, the threshold level, and covers FixPointCount + 1
      // levels.
      if (staged && l.StartTimes != nullptr)
        cell.Stages = {(*l.StartTimes)[row][column], static_cast<std::size_t>(p.FixPointCount) + 1};
      // After the day is advanced, the states are written back from cell into the layer grids and
      // the shared cells.
      phenology::AdvanceOneDay(p, r->GetStartDayPreset(), day, cell);
      (*l.ForcingSum)[row][column] = cell.ForcingSum;
      (*l.PhenoStart)[row][column] = cell.StartDay;
      (*l.ChillingSum)[row][column] = cell.ChillingSum;
      (*l.FStar)[row][column] = cell.FStar;
      leafFall = cell.LeafFallDay;
      coldDays = cell.ColdDays;
    }
  });
}

void LanduseParameterGrids::EvaluateParameters(const CalendarDate &date) {
  // Also keeps the balance period and may defer a duration restart.
  EvaluateDay(date, true);
}

void LanduseParameterGrids::EvaluateParametersOnly(const CalendarDate &date) {
  // writeDay is 0 here, so no restart is deferred and the balance grids stay as they are.
  EvaluateDay(date, false);
}

void LanduseParameterGrids::EvaluateDay(const CalendarDate &date, bool balancePeriod) {
  const std::vector<int> days = RecordDaysOf(date);
  const int writeDay = balancePeriod ? BalanceWriteDay() : 0;
  // The date is converted by the record at index 0, the same record that supplies writeDay.
  const bool writtenToday =
      writeDay != 0 && table_[0].DayOfYear(log_, date.Day, date.Month, date.Year) == writeDay;
  // This replaces any restart still pending.
  if (writtenToday)
    deferredRestart_ = {writeDay, false};
  const int layers = LayerCount();
  cells_.ForEachCell([&](long row, long column) {
    for (int k = 1; k <= layers; ++k) {
      const double code = (*Layer(k).Landuse)[row][column];
      const landuse_class *r = RecordOf(code);
      if (r == nullptr) {
        const LayerParameterGrids &l = Layer(k);
        // Cells without a record lose their eight parameter and period grids. Their duration and
        // phenology grids are kept.
        for (Grid *grid :
             {l.RootDepth, l.LeafAreaIndex, l.VegetationCover, l.InterceptionResistance,
              l.CanopyResistance, l.RoughnessLength, l.VegetationStart, l.VegetationStop})
          (*grid)[row][column] = noData_;
        if (k == 1) {
          (*single_.Albedo)[row][column] = noData_;
          (*single_.SurfaceEvaporationResistance)[row][column] = noData_;
        }
        continue;
      }
      // The index truncates the code as RecordOf does.
      const int julianDay = days[static_cast<std::size_t>(code)];
      EvaluateCell(*r, k, row, column, julianDay, date, Evaluation::DailyUpdate);
      if (balancePeriod)
        UpdateBalancePeriod(*r, k, row, column, julianDay, writtenToday);
    }
  });
}

void LanduseParameterGrids::ClearDayTemperature() {
  Grid &mean = *single_.DayTemperature;
  // Only own cells are zeroed. AddStepTemperature overwrites the value at step 1 anyway.
  cells_.ForEachCell([&](long row, long column) { mean[row][column] = 0.0; });
}

void LanduseParameterGrids::CloseDay(int dayOfYear, const CalendarDate &date, int movingAverageDays,
                                     const Grid *rootZone) {
  // The moving mean takes the finished day's mean before the phenology reads it. The evaluation
  // runs after the phenology, so it sees the new states. The day's mean is cleared last, and only
  // when phenology grids exist.
  if (UsesPhenology()) {
    UpdateMovingMean(movingAverageDays);
    AdvancePhenology(dayOfYear, rootZone);
  }
  EvaluateParameters(date);
  if (UsesPhenology())
    ClearDayTemperature();
}

} // namespace tavro
