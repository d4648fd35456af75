// The set-up object's land-use parameter grids: their registration and start
// values in set-up step 14, their update in every time step with the day's
// close and the dynamic phenology, and the stage stack written at the end.
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/output/grid_output.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "setup/day_close.h"
#include "setup/defaultini.h"

#include <algorithm>
#include <iomanip>
#include <mutex>
#include <span>

namespace tavro {
namespace {

// Exit code handed to ThrowFatal by FindPhenologyInputs when no temperature grid is present.
constexpr int kTemperatureNotFoundExitCode = 33;
// Base name of the per-layer stage stacks; MakeLayerGrids appends the layer number, so layer 2
// gets "MultipleStartTimes2".
constexpr const char *kStartTimesName = "MultipleStartTimes";
constexpr const char *kMovingMeanName = "TemperatureMOVAVG7";
constexpr const char *kDayTemperatureName = "TemperatureAVG";
// Writecode given to a stage stack that MakeLayerGrids registers itself.
constexpr int kStartTimesWritecode = 3;

// What the land-use table asks of the parameter grids.
struct TableUse {
  // Largest fix-point count of any entry; it becomes the last level of each stage stack when
  // Stages is set.
  int MaxFixPoints = 0;
  bool Phenology = false; // some entry follows a dynamic phenology
  bool Stages = false;    // some entry keeps per-cell stage days (DynamicPhenology_3 or _4)
};

// One pass over the table; the flags are OR-ed, so a single entry sets each of them, and an empty
// table leaves 0, false and false.
TableUse ScanTable(const OneBasedArray<landuse_class> &table) {
  TableUse use;
  for (const landuse_class &record : table) {
    use.MaxFixPoints = std::max(use.MaxFixPoints, record.GetFixPointCount());
    const int method = record.GetMethod();
    use.Phenology = use.Phenology || record.IsDynamicPhenology();
    use.Stages =
        use.Stages || method == landuse::DynamicPhenology3 || method == landuse::DynamicPhenology4;
  }
  return use;
}

} // namespace

// The registry answers 0 when no slot is free, and that case goes to FailNoFreeGrid instead of
// returning an index.
int defaultini::FreeRegistryIndex() {
  const int index = Registry->FirstFreeIndex();
  if (index == 0)
    FailNoFreeGrid("no free grid found in memory", ")\n");
  return index;
}

// Cell iteration limited to this process's strip rows; Owners is given only when the raster is
// decomposed and is nullptr otherwise, and the zone is the grid in registry slot 1.
CellIterationSetup defaultini::OwnCellSetup() const {
  CellIterationSetup setup;
  setup.FirstRow = decomposition_.strip.first;
  setup.LastRow = decomposition_.strip.last;
  setup.NCols = NCols;
  setup.RowRanges = &rowRanges_;
  setup.Zone = (*Registry)[1].Data;
  setup.NoData = NoData;
  setup.Owners = decomposed_ ? &decomposition_.regions : nullptr;
  setup.Rank = MPIRank;
  return setup;
}

// A grid already declared under the identifier is returned unchanged, and validValue and writecode
// are then ignored; otherwise a new grid over this process's strip is filled with validValue,
// registered in a free slot and its index is recorded in parameterGrids_.
Grid &defaultini::FindOrCreateParameterGrid(const std::string &identifier, double validValue,
                                            int writecode) {
  if (Grid *found = Declare().ReadsIfPresent(identifier))
    return *found;
  // Every process computes the parameters of its own cells alone: rank 0
  // holds its strip, like the others.
  const StripRows held = StripRowsOnly();
  Grid &grid = NewGrid(held.first, held.last);
  CreateGrid(grid, validValue, true);
  const int index = FreeRegistryIndex();
  AddGrid(index, identifier, &grid, nullptr, 1, identifier, writecode, held.first, held.last);
  parameterGrids_.push_back(index);
  return grid;
}

// Each stack is owned by a unique_ptr in ownedStacks_, so the returned reference stays valid when
// the vector grows, because only the pointers move.
Stack &defaultini::NewStack(long lastLevel) {
  const StripRows held = HeldRows();
  ownedStacks_.push_back(
      std::make_unique<Stack>(held.first, held.last, NCols, lastLevel, NRows, *Log));
  return *ownedStacks_.back();
}

// Day of year of the run start: the DaysPerMonth entries of every month before StartMonth are
// added to StartDay, so StartMonth 3 adds entries 1 and 2. The loop stops at month 12 and the year
// is not used.
int defaultini::StartDayOfYear() const {
  const ModelTime &time = settings_.Time;
  int day = time.StartDay;
  for (int month = 1; month < time.StartMonth && month <= 12; ++month)
    day += DaysPerMonth[static_cast<std::size_t>(month)];
  return day;
}

// Two cases. A registered moving mean is reused, together with its stack if that stack reaches
// kDailyMeanLevels; if it does not, a new stack is still made below. A missing moving mean is
// created, with the writecode of the day temperature grid, or 0 when that grid is absent or holds
// no data.
void defaultini::MakeMovingMeanGrids(LanduseSingleGrids &single) {
  const int found = IndexOfGridData(kMovingMeanName);
  if (found > 0) {
    GridEntry &entry = (*Registry)[found];
    single.MovingMean = entry.Data;
    // A declared grid is written with the other set-up grids in every step.
    const bool setupGrid =
        std::find(setupGrids_.begin(), setupGrids_.end(), found) != setupGrids_.end();
    // Index 0 keeps CloseLanduseDay from writing a set-up grid a second time, because set-up grids
    // are already written in every step.
    movingMeanIndex_ = setupGrid ? 0 : found;
    if (entry.StackData != nullptr &&
        entry.StackData->LastLevel() >= LanduseParameterGrids::kDailyMeanLevels) {
      single.DailyMeans = entry.StackData;
      return;
    }
  } else {
    // The mean is written by the units digit of the day's mean's writecode.
    const GridEntry *dayMean =
        Declare().ReadsRegistrySlot(kDayTemperatureName, DataContract::Need::Optional);
    const int writecode = dayMean != nullptr && dayMean->HasData() ? dayMean->OutputKind : 0;
    single.MovingMean = &FindOrCreateParameterGrid(kMovingMeanName, 0.0, writecode);
    movingMeanIndex_ = parameterGrids_.back();
  }
  // The daily means of a grid without them start from 0, like a new grid.
  Stack &means = NewStack(LanduseParameterGrids::kDailyMeanLevels);
  const Grid &zone = *(*Registry)[1].Data;
  // Rows held by both the stack and the zone are filled; cells inside the zone (value above
  // NoData) start at 0 and the others get NoData.
  for (long r = means.FirstRow(); r <= means.LastRow(); ++r)
    for (long c = 1; means.HasRow(r) && zone.HasRow(r) && c <= NCols; ++c)
      std::fill_n(means[r][c], LanduseParameterGrids::kDailyMeanLevels + 1,
                  zone[r][c] > NoData ? 0.0 : NoData);
  single.DailyMeans = &means;
}

// Gathers the grids of land-use layer k. The layer's land-use grid must exist; the nine parameter
// grids are always found or made; the four phenology grids are made only with phenology; a stage
// stack is made only when stageLevels is at least 1. newStages reports whether that stack is new.
LayerParameterGrids defaultini::MakeLayerGrids(int k, bool phenology, int stageLevels,
                                               bool &newStages) {
  LayerParameterGrids l;
  const std::string landuse = catalogue::NumberedName(catalogue::kLanduse, k);
  l.Landuse = Declare().ReadsIfPresent(landuse);
  if (l.Landuse == nullptr)
    ThrowFatal(*Log, GridRegistry::NotFoundExitCode,
               Concat("the land-use layer grid ", landuse,
                      " is missing for the land-use parameter grids"));
  // Each name is the catalogue name numbered with k; the writecode is left to the default argument
  // of FindOrCreateParameterGrid.
  const auto grid = [&](const catalogue::GridEntry &entry, double start) {
    return &FindOrCreateParameterGrid(catalogue::NumberedName(entry, k), start);
  };
  l.RootDepth = grid(catalogue::kRootDepth, 0.0);
  l.VegetationCover = grid(catalogue::kVegetationCover, 0.0);
  l.LeafAreaIndex = grid(catalogue::kLeafAreaIndex, 0.0);
  l.CanopyResistance = grid(catalogue::kSurfaceCanopyResistance, 0.0);
  l.InterceptionResistance = grid(catalogue::kSurfaceInterceptionResistance, 0.0);
  l.RoughnessLength = grid(catalogue::kRoughnessLength, 0.0);
  l.VegetationStart = grid(catalogue::kVegetationStart, 0.0);
  l.VegetationStop = grid(catalogue::kVegetationStop, 0.0);
  l.VegetationDuration = grid(catalogue::kVegetationDuration, 0.0);
  if (phenology) {
    // -1: not known yet, so that the set-up gives every cell the start
    // values of its land use (a new sum of forcing units starts at 0).
    l.ForcingSum = grid(catalogue::kForcingUnitsSum, 0.0);
    l.PhenoStart = grid(catalogue::kPhenologyStart, -1.0);
    l.ChillingSum = grid(catalogue::kChillingUnitsSum, -1.0);
    l.FStar = grid(catalogue::kForcingThreshold, -1.0);
  }
  newStages = false;
  if (stageLevels < 1)
    return l;
  const std::string name = Concat(kStartTimesName, k);
  ModuleContract contract = Declare();
  const GridEntry *registered = contract.ReadsRegistrySlot(name, DataContract::Need::Optional);
  // The index stays 0 when the slot is unregistered or holds no data, and the else branch then
  // makes a new stack.
  int index =
      registered != nullptr && registered->HasData() ? contract.RegistryIndexOf(*registered) : 0;
  if (index > 0) {
    l.StartTimes = registered->StackData;
    // A registered stack must reach level stageLevels, since the dynamic phenology reads levels 0
    // to stageLevels.
    if (l.StartTimes == nullptr || l.StartTimes->LastLevel() < stageLevels)
      ThrowFatal(*Log, GridRegistry::RegistryExitCode,
                 Concat("the registered grid ", name, " holds no stack of the levels 0 to ",
                        stageLevels, " that the dynamic phenology needs"));
  } else {
    // The stack is registered with no plain grid, and newStages tells the caller to fill its start
    // times before the layer is initialised.
    l.StartTimes = &NewStack(stageLevels);
    index = FreeRegistryIndex();
    const StripRows held = HeldRows();
    AddGrid(index, name, nullptr, l.StartTimes, stageLevels, name, kStartTimesWritecode, held.first,
            held.last);
    parameterGrids_.push_back(index);
    newStages = true;
  }
  // Only layer 1's stack index is kept; WriteStartTimesAtEnd writes only that stack.
  if (k == 1)
    startTimesIndex_ = index;
  return l;
}

// landuseParameters_ stays null when there are no layers, no table has been read or the layer-1
// land-use grid is missing, and the update methods below then do nothing. The order matters: the
// table is scanned and preset, the albedo is required, the shared and per-layer grids are built,
// the records receive their phenology grids, and only then is LanduseParameterGrids constructed
// and each layer initialised.
void defaultini::generateMultiLayerParameterGrids(int layerCount) {
  landuseParameters_.reset();
  if (layerCount < 1 || !landuseTableRead_ ||
      IndexOfGridData(catalogue::NumberedName(catalogue::kLanduse, 1)) == 0)
    return;
  const TableUse use = ScanTable(landuseTable_);
  const ModelTime &time = settings_.Time;
  for (landuse_class &record : landuseTable_)
    record.PresetStartDay(*Log, time.StartDay, time.StartMonth, time.StartYear);

  Grid *albedo = Declare().ReadsIfPresent(catalogue::kAlbedo);
  if (albedo == nullptr)
    ThrowFatal(*Log, GridRegistry::RegistryExitCode,
               "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in "
               "as standard or variable grid (there, it can be created automatically)");
  FreeRegistryIndex(); // a full registry stops here, before any grid is made

  LanduseSingleGrids single;
  single.Albedo = albedo;
  // An albedo read from a file may be the one an earlier run left: a run
  // that continues it takes it as read (ContinueState).
  const GridEntry *albedoEntry = ProbesRegistrySlot(catalogue::kAlbedo.Name);
  // The copy lives until the first time step, where ContinueLanduseDayBefore may put it back over
  // the evaluated albedo; UpdateLanduseParameters then releases it.
  if (albedoEntry != nullptr && albedoEntry->ReadFromFile) {
    readAlbedo_ = Grid(albedo->FirstRow(), albedo->LastRow(), NCols, NRows, *Log);
    CopyCells(*albedo, readAlbedo_, *Log);
  }
  single.SurfaceEvaporationResistance =
      &FindOrCreateParameterGrid(std::string(catalogue::kSurfaceEvaporationResistance.Name), 0.0);
  if (use.Phenology) {
    single.DayTemperature = &FindOrCreateParameterGrid(kDayTemperatureName, 0.0);
    single.LeafFall =
        &FindOrCreateParameterGrid(std::string(catalogue::kStartDayOfLeafFall.Name), 0.0);
    MakeMovingMeanGrids(single);
  }

  // Sized layerCount + 1 so that layers are indexed from 1; slot 0 stays empty.
  std::vector<LayerParameterGrids> layers(static_cast<std::size_t>(layerCount) + 1);
  std::vector<bool> newStages(layers.size(), false);
  std::vector<PhenologyLayerGrids> phenologyGrids(layers.size());
  for (int k = 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    bool created = false;
    // The stage level count is 0 when no entry keeps stage days, so no stage stack is made.
    layers[i] = MakeLayerGrids(k, use.Phenology, use.Stages ? use.MaxFixPoints : 0, created);
    newStages[i] = created;
    phenologyGrids[i] = {layers[i].PhenoStart, layers[i].FStar, layers[i].ForcingSum,
                         layers[i].StartTimes};
  }
  // The records with a dynamic phenology place their fix points per cell.
  for (landuse_class &record : landuseTable_)
    if (record.IsDynamicPhenology())
      record.SetPhenologyGrids(use.MaxFixPoints, phenologyGrids);

  landuseParameters_ = std::make_unique<LanduseParameterGrids>(
      *Log, landuseTable_, OwnCells(), *(*Registry)[2].Data, NoData, layers, single);
  const CalendarDate start{time.StartDay, time.StartMonth, time.StartYear};
  // One flag per table record, indexed from 1, which InitialiseLayer can raise when a cell of that
  // record already has a chilling sum.
  std::vector<int> chillingKnown(landuseTable_.Count() + 1, 0);
  for (int k = 1; k <= layerCount; ++k) {
    // A fatal error inside the block becomes an exit code, and each process passes that code to
    // ThrowIfAnyFailed once per layer.
    const int failure = CaptureExitCode([&] {
      if (newStages[static_cast<std::size_t>(k)])
        landuseParameters_->InitialiseStartTimes(k, StartDayOfYear());
      landuseParameters_->InitialiseLayer(k, start, chillingKnown);
    });
    ThrowIfAnyFailed(*Log, failure);
    for (Grid *grid : landuseParameters_->HaloGrids(k))
      Declare().Publishes(*grid);
  }
  // A chilling sum known in any cell of a record ends its preset start on
  // every process alike.
  AllReduce(std::span<int>(chillingKnown), Reduction::Max);
  for (std::size_t i = 1; i < chillingKnown.size(); ++i)
    if (chillingKnown[i] != 0)
      landuseTable_[i].SetStartDayPreset(false);
}

// Runs its lookups only once. The temperature is required, while the root-zone water may stay null
// and is passed on as such to AdvancePhenology.
void defaultini::FindPhenologyInputs() {
  if (phenologyInputsFound_)
    return;
  Grid *temperature = Declare().ReadsIfPresent(catalogue::kTemperature);
  if (temperature == nullptr)
    ThrowFatal(*Log, kTemperatureNotFoundExitCode,
               "could not find grid with label \"temperature\". \nThis grid must be present "
               "(either by interpolating or by reading or as standard grid) for using dynamic "
               "phenology");
  temperature_ = temperature;
  rootZoneWater_ = Declare().ReadsIfPresent(catalogue::kMeanThetaInRootZone);
  phenologyInputsFound_ = true;
}

// Called once per time step. On the first call, a continued run that starts inside a day restores
// the parameters of the day before, and the read albedo copy is released whichever branch was
// taken. Step temperatures build up until the step that closes the day.
void defaultini::UpdateLanduseParameters(long hour, long day, long month, long year,
                                         int /*timeStep*/) {
  const bool closesDay = StepClosesDay(hour, HoursToIntervalEnd);
  if (!firstLanduseStepDone_) {
    firstLanduseStepDone_ = true;
    if (continuesState_ && StartsInsideDay(hour, HoursToIntervalEnd, continuedStepMinutes_))
      ContinueLanduseDayBefore(day, month, year);
    readAlbedo_ = Grid();
  }
  LanduseParameterGrids *grids = landuseParameters_.get();
  if (grids != nullptr && grids->UsesPhenology()) {
    FindPhenologyInputs();
    // Incremented before the call, so the first step of a day passes 1; CloseLanduseDay resets the
    // count to 0.
    ++stepsOfDay_;
    grids->AddStepTemperature(*temperature_, stepsOfDay_);
  }
  if (closesDay)
    CloseLanduseDay(hour, day, month, year);
  if (grids != nullptr)
    grids->CountVegetationSteps();
}

// A preset start day ends when the day of year reaches the entry's dormancy day; this applies only
// to the DynamicPhenology2 and DynamicPhenology4 methods.
void defaultini::UpdateDynamicPhenology(int dayOfYear) {
  if (landuseParameters_ == nullptr || !landuseParameters_->UsesPhenology())
    return;
  // The preset start of an entry ends with its own dormancy.
  for (landuse_class &record : landuseTable_) {
    const LanduseParameters &p = record.Parameters();
    if ((p.Method == landuse::DynamicPhenology2 && dayOfYear == p.DP2_t0_dorm) ||
        (p.Method == landuse::DynamicPhenology4 && dayOfYear == p.DP4_t0_dorm))
      record.SetStartDayPreset(false);
  }
  landuseParameters_->AdvancePhenology(dayOfYear, rootZoneWater_);
}

// With HourDivisor 1 every close is logged; above 1, only when the hour of the previous close
// (lastDayClose_ is updated after this call) plus HoursToIntervalEnd divides by it; otherwise
// nothing is logged. The entry is written under the log's mutex.
void defaultini::LogDayProgress(long hour, long day, long month, long year) {
  const char *end = nullptr;
  if (HourDivisor == 1)
    end = ". h";
  else if (HourDivisor > 1 &&
           (lastDayClose_.Hour + static_cast<long>(HoursToIntervalEnd)) % HourDivisor == 0)
    end = ". h (time of meteo data)";
  if (end == nullptr)
    return;
  std::lock_guard lock(Log->Mutex());
  *Log << "INFO: " << std::setw(20) << "actual parameters"
       << " " << day << "." << month << "." << year << " " << hour << end << "[end-entry]";
}

// The header entry 0 supplies the day of year and the two balance days; on a match, every occupied
// registry slot gets its flag.
void defaultini::RaiseVegetationPeriodFlags(int day, int month, int year) {
  if (landuseTable_.Count() == 0)
    return;
  const landuse_class &header = landuseTable_[0];
  const int dayOfYear = header.DayOfYear(*Log, day, month, year);
  const bool begins = dayOfYear == header.GetJDVegetationResetForBalance();
  const bool ends = dayOfYear == header.GetJDVegetationWriteForBalance();
  if (!begins && !ends)
    return;
  // Released grids leave holes: every entry is looked at.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    GridEntry &entry = (*Registry)[index];
    if (entry.IsFree())
      continue;
    if (begins)
      entry.VegetationPeriodBegins = 1;
    if (ends)
      entry.VegetationPeriodEnded = 1;
  }
}

// The progress line is logged even without parameter grids. The day of year is counted as in
// StartDayOfYear. The number of averaged days grows by one per close and is capped at
// kDailyMeanLevels.
void defaultini::CloseLanduseDay(long hour, long day, long month, long year) {
  LogDayProgress(hour, day, month, year);
  LanduseParameterGrids *grids = landuseParameters_.get();
  if (grids == nullptr)
    return;
  SetActualStep(hour, day, month, year);
  lastDayClose_ = {hour, day, month, year};
  const bool phenology = grids->UsesPhenology();
  if (phenology)
    movingAverageDays_ = std::min(movingAverageDays_ + 1, LanduseParameterGrids::kDailyMeanLevels);
  int dayOfYear = static_cast<int>(day);
  for (long m = 1; m < month && m <= 12; ++m)
    dayOfYear += DaysPerMonth[static_cast<std::size_t>(m)];
  const CalendarDate date{static_cast<int>(day), static_cast<int>(month), static_cast<int>(year)};
  // The moving mean is updated before the phenology that reads it, and the day temperature is
  // cleared only after the parameters have been evaluated, ready for the next day's steps.
  const int failure = CaptureExitCode([&] {
    if (phenology) {
      grids->UpdateMovingMean(movingAverageDays_);
      UpdateDynamicPhenology(dayOfYear);
    }
    grids->EvaluateParameters(date);
    if (phenology)
      grids->ClearDayTemperature();
    RaiseVegetationPeriodFlags(date.Day, date.Month, date.Year);
  });
  ThrowIfAnyFailed(*Log, failure);
  stepsOfDay_ = 0;
  // Written only when the moving mean was created here or is declared but is not a set-up grid.
  if (phenology && movingMeanIndex_ > 0)
    WriteGridOutput(movingMeanIndex_);
  PublishLanduseParameters();
}

// Dereferences landuseParameters_ without a check, so callers must first make sure it is not null.
void defaultini::PublishLanduseParameters() {
  // Halo rows follow their owners every day, as after the set-up, where a
  // module reads them.
  ModuleContract contract = Declare();
  for (int k = 1; k <= landuseParameters_->LayerCount(); ++k)
    for (Grid *grid : landuseParameters_->HaloGrids(k))
      contract.Publishes(*grid);
}

// Goes back 24 hours from hour 0 of the given day, so day 1 of a month yields the last day of the
// month before. Only the parameters are evaluated, with no phenology step, and a read albedo then
// overrides the evaluated one on this process's cells.
void defaultini::ContinueLanduseDayBefore(long day, long month, long year) {
  LanduseParameterGrids *grids = landuseParameters_.get();
  if (grids == nullptr)
    return;
  // The last day a run going on closed before this step: the parameters
  // change only at the day's last step.
  const ModelDate before = HoursLater({0, day, month, year}, -kHoursPerDay);
  const CalendarDate date{static_cast<int>(before.Day), static_cast<int>(before.Month),
                          static_cast<int>(before.Year)};
  const int failure = CaptureExitCode([&] { grids->EvaluateParametersOnly(date); });
  ThrowIfAnyFailed(*Log, failure);
  if (readAlbedo_.Allocated()) {
    Grid &albedo = *grids->Single().Albedo;
    OwnCells().ForEachCell(
        [&](long row, long column) { albedo[row][column] = readAlbedo_[row][column]; });
  }
  PublishLanduseParameters();
}

// Nothing is written without a layer-1 stage stack; otherwise that stack goes out under its file
// name with "_End" appended.
void defaultini::WriteStartTimesAtEnd() {
  if (startTimesIndex_ == 0 || Registry == nullptr)
    return;
  GridEntry &entry = (*Registry)[startTimesIndex_];
  if (entry.StackData == nullptr)
    return;
  WriteOutputStack(*this, Concat(entry.FileName, "_End"), *entry.StackData, entry.Levels);
}

} // namespace tavro
