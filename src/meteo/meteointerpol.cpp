// Interpolator of one meteorological variable: construction (set-up grids,
// section, result and scenario grids, description line, statistics table,
// station files and their geometry), the walk over the data rows, and the
// release of everything it registered.
#include "meteo/meteointerpol.h"
#include "meteo/statistics_zones.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "meteo/interpolation/rotated_frame.h"
#include "meteo/station_file_checks.h"
#include "meteo/station_warnings.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/module_construction.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/strip_exchange.h"

#include <cmath>
#include <cstdio>

namespace tavro {
namespace {

// "%s"-style formatting into a string (the description line's formats).
template <class... Args> std::string Format(const char *format, Args... args) {
  // The first call, with a null buffer, only measures the text; a negative result, meaning a
  // format error, yields an empty string. The buffer has one extra byte for the terminating null,
  // which pop_back removes. "%d" with 42 measures 2, uses a buffer of 3 and returns "42".
  const int length = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.pop_back();
  return text;
}

} // namespace

// The set-up order matters: the settings are stored before LinkSetupGrids reads spinUpSwitch_, and
// the section is read before anything asks Traits(). Any exception reaches the handler, which
// records the failure in error. By the language rule, the exception is then rethrown.
meteointerpol::meteointerpol(int &error, const ModuleSettings &settings, const ModelDate &startDate,
                             int registryIndex) try
    : modelobject(LogOf(error, settings), settings.ModuleName, settings.ControlFileName,
                  OptionsOf(settings)),
      ResultGridIndex(registryIndex), StartDate(startDate) {
  Log->Entry(
      Concat("file meteoint, compiled at ", __DATE__, ", ", __TIME__, DiagnosticsLog::EndToken));
  Log->Entry(Concat("DEBUG: initializing interpolator for ", ModuleName, DiagnosticsLog::EndToken));
  StoreSettings(settings);
  LinkSetupGrids();
  ReadSection();
  PrepareKernels();
  CreateResultGrid();
  // Only the start month's scenario grid is read here.
  if (section_.SzenUse == 1 && section_.ScenarioFromGrids()) {
    // The scenario grids of a grid list's variable may be GIF images, which
    // the list places: its georeference must stand before the first month's.
    if (Traits().GridList)
      ReadGridListHeader();
    ReadScenarioGrid(static_cast<int>(StartDate.Month));
  }

  // The bound is at most MaxNodataBound (the section refuses larger ones): it
  // fits a long.
  const long unset = -static_cast<long>(section_.NodataBound) - 1;
  DataDate = ModelDate{unset, unset, unset, unset};
  // The method is checked only after the section, the kernels and the result grid have been set
  // up. Until then an unknown number has no station files and no parameter line of its own.
  if (!interpolation::IsKnownMethod(section_.InterpolationMethod))
    ThrowFatal(*Log, MethodExitCode,
               Concat("error! interpolation method has to range from 1..12 (here: ",
                      section_.InterpolationMethod, ")\n"));
  // PrepareKernels has already set the scenario kind to None in this case, so this only warns.
  if (section_.SzenUse == 1 && !section_.ScenarioFromGrids() && section_.ScenarioTable.empty())
    Log->Entry(Concat("WARNING: SzenUse 1 for ", ModuleName, " without scenario rows (SzenNum ",
                      section_.SzenNum, "): the values stay unchanged", DiagnosticsLog::EndToken));

  // The description must be in place before CreateStatistics writes it into the table's header.
  WriteDescription();
  CreateStatistics();
  const interpolation::MethodTraits &method = Traits();
  using interpolation::StationArrangement;
  // Steps of the station-based methods, in order: open the files, find the mesh direction, turn
  // the slope from degrees to radians before the rotated coordinates use it, check the anisotropy,
  // then compute the distances. After that come the corner stations or the spline mesh.
  if (method.StationFiles > 0) {
    OpenStationFiles();
    if (method.UsesMeshDirection())
      CalcMeshDirection();
    AnisotropySlope *= interpolation::kRadiansPerDegree;
    CreateRotatedCoordinates();
    CheckAnisotropy();
    CalcStationDistances();
    if (method.Stations == StationArrangement::CornerStations)
      ChooseLookUpStations(section_.StationFileCount);
    if (method.Stations == StationArrangement::SplineMesh)
      StationMeshToGrid(0);
    // The data date starts at the first station file's start row.
    DataDate = stations_[0]->Date();
  }
  // This follows OpenStationFiles, so OpenRegressionFile can tell from stations_ whether the
  // regression file supplies the date.
  if (method.RegressionFile)
    OpenRegressionFile();
  // A grid list whose header was already read for the scenario grids is reused, not built again.
  if (method.GridList)
    OpenGridList();
  // The scaling grid is looked for under kScalingGrid.Name followed by the module name, and stays
  // null when that grid is absent.
  scalingGrid_ = Declare().ReadsIfPresent(Concat(catalogue::kScalingGrid.Name, ModuleName));
} catch (...) {
  StoreConstructionFailure(error, settings.Log, settings.ModuleName);
}

meteointerpol::~meteointerpol() = default;

// limits_ takes the five section values in the member order of ResultLimits. A fixed upper lapse
// rate above -9998 counts as given, while -9999 drops both it and the inversion. SzenMeth 1 and 6
// add; every other value multiplies, including out-of-range ones. The scenario becomes None when
// the scenario is off or when a table scenario has no rows.
void meteointerpol::PrepareKernels() {
  limits_ = {section_.ScalingFactor, section_.LowerLimit, section_.LowerReplacement,
             section_.UpperLimit, section_.UpperReplacement};
  // Method 12 uses the inversion only together with a fixed upper lapse rate.
  const bool inversion = section_.FixedUpperLapseRate > -9998.0;
  lapse_ = {section_.LapseRate, inversion ? section_.UpperInversion : -9999.0,
            inversion ? section_.FixedUpperLapseRate : -9999.0, section_.PType == 1};
  using interpolation::ScenarioKind;
  const bool gridScenario = section_.ScenarioFromGrids();
  if (section_.SzenUse != 1 || (!gridScenario && section_.ScenarioTable.empty()))
    scenarioKind_ = ScenarioKind::None; // nothing to add, nothing to multiply
  else
    scenarioKind_ = (section_.SzenMeth == 1 || section_.SzenMeth == 6)
                        ? ScenarioKind::Additive
                        : ScenarioKind::Multiplicative;
  // Negative precipitation is held at zero only when a scenario is actually applied and the module
  // is the precipitation variable.
  keepsPrecipitationAtZero_ =
      scenarioKind_ != ScenarioKind::None && ModuleName == catalogue::kPrecipitation.Name;
  negativePrecipitation_ = NegativePrecipitationWatch(keepsPrecipitationAtZero_);
}

// The actual date starts at the settings' end date; SetActualDateFromData later replaces it with
// the data date.
void meteointerpol::StoreSettings(const ModuleSettings &settings) {
  OutputListCount = settings.OutputListCount;
  OutputList = settings.OutputList;
  Registry = settings.Registry;
  Contract = settings.Contract;
  statisticsRegistry_ = settings.Statistics;
  statisticsCapacity_ = settings.StatisticsCapacity;
  HourDivisor = settings.HourDivisor;
  MinToIntEnd = settings.MinToIntEnd;
  XllCorner = settings.XllCorner;
  YllCorner = settings.YllCorner;
  CellSize = settings.CellSize;
  NoData = settings.NoData;
  NCols = settings.NCols;
  NRows = settings.NRows;
  FirstRow = settings.FirstRow;
  LastRow = settings.LastRow;
  RowRanges = settings.RowRanges;
  ZoneIndex = settings.ZoneIndex;
  ZoneTable = settings.ZoneTable;
  ZoneCount = settings.ZoneCount;
  MaxZoneCode = settings.MaxZoneCode;
  LanduseTable = settings.LanduseTable;
  SoilTable = settings.SoilTable;
  MultilayerTable = settings.MultilayerTable;
  SetActualDate(settings.EndDate.Year, settings.EndDate.Month, settings.EndDate.Day,
                settings.EndDate.Hour);
  spinUpSwitch_ = settings.SpinUpSwitch;
  units_ = settings.HydrologicResponseUnits;
  masterRoutes_ = settings.MasterRoutes;
}

// The hydrologic response unit grids are linked only when the spin-up switch is set. The cell area
// grid is probed first so that its absence gives its own fatal message before Reads is called.
void meteointerpol::LinkSetupGrids() {
  ModuleContract contract = Declare();
  if (spinUpSwitch_ != 0) {
    unitGrid_ = contract.ReadsIfPresent(catalogue::kHydrologicResponseUnits);
    masterGrid_ = contract.ReadsIfPresent(catalogue::kMasterHydrologicResponseUnits);
  }
  if (contract.ReadsIfPresent(catalogue::kRelativeCellArea) == nullptr)
    ThrowFatal(*Log, NoCellAreaExitCode,
               "\n-----------------------------------------------------------\nTavro-Brenk no "
               "longer works without a RelCellArea-Grid.\nIf this message appears, then "
               "something is wrong with the code,\nso please contact the author.\n"
               "-----------------------------------------------------------\n\n");
  CellWeights = &contract.Reads(catalogue::kRelativeCellArea);
  coordX_ = &contract.Reads(catalogue::kCoordinateX);
  coordY_ = &contract.Reads(catalogue::kCoordinateY);
  // The search coordinates start as the plain coordinates, and ReleaseMemory sets them back to
  // these.
  searchX_ = coordX_;
  searchY_ = coordY_;
  zone_ = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  elevation_ = contract.ReadsIfPresent(catalogue::kElevationModel);
}

// The control file is open only while the section is read; failing to open it gives exit code 28,
// failing to close it 11. The anisotropy slope is copied in degrees and converted in the
// constructor.
void meteointerpol::ReadSection() {
  if (!OpenControlFile())
    ThrowFatal(*Log, 28, "error opening " + ControlFileName);
  FindControlKey("[" + ModuleName + "]", true);
  section_ = ReadInterpolatorSection(*this);
  if (!CloseControlFile())
    ThrowFatal(*Log, 11, "error closing " + ControlFileName);
  // The GIF values are copied only for methods whose parameter line is the GIF mapping.
  if (Traits().Parameters == interpolation::ParameterLine::GifMapping) {
    // The grids of the list are GIF images mapped by the section's values.
    GifF1 = section_.Gif.F1;
    GifX1 = section_.Gif.X1;
    GifThreshold = section_.Gif.Threshold;
    GifF2 = section_.Gif.F2;
    GifX2 = section_.Gif.X2;
  }
  AnisotropySlope = section_.AnisotropySlope;
  AnisotropyRatio = section_.AnisotropyRatio;
}

// MakeStripGrid covers this process's strip of rows. On rank 0, a grid list replaces it with a
// grid covering rows 1 to NRows. Without a raster nothing is registered, and WriteResultGrid then
// writes nothing.
void meteointerpol::CreateResultGrid() {
  result_ = MakeStripGrid(*this);
  if (!result_.Allocated())
    return; // no raster: nothing to register
  // Method 9 reads whole grids on rank 0, which keeps every row of them.
  const bool whole = Traits().GridList && MPIRank == 0;
  const long first = whole ? 1 : FirstRow;
  const long last = whole ? NRows : LastRow;
  if (whole)
    result_ = Grid(first, last, NCols, NRows, *Log);
  // Cells start at -9999 until the first step writes them.
  result_.Fill(-9999.0);
  const std::string fileName =
      section_.ResultGridFileName.empty() ? ModuleName : section_.ResultGridFileName;
  // The modules that read this variable find it here, under the variable's name.
  ResultGridIndex =
      Declare().Registers(ModuleName, OwnGrid(result_, fileName, section_.ResultWritecode));
}

// Month 1 to 12 picks names 0 to 11. An earlier registration is released first, so only one
// scenario grid is registered at a time; an index above 0 marks one as registered.
void meteointerpol::ReadScenarioGrid(int month) {
  const std::string &name = section_.ScenarioGridNames[static_cast<std::size_t>(month - 1)];
  ScenarioGridIdentifier = "scenariogrid_" + ModuleName;
  if (ScenarioGridIndex > 0)
    RegisteredEntries.Release(ScenarioGridIndex);
  scenarioGrid_ = Grid();
  // Holes inside the catchment take the nearest value; a hole too large for
  // the search is fatal (25), never a nodata scenario value. Every process
  // keeps the whole grid: the value at a point may lie in any strip.
  ReadGrid(name, scenarioGrid_, 1, true, false, 0.0, true, true, false, false);
  // With more than one process the whole grid is broadcast, which requires the raster's
  // decomposition.
  if (MPIProcessCount > 1) {
    if (Halo.Decomposition == nullptr)
      ThrowFatal(
          *Log, kStripExchangeExitCode,
          Concat("strip exchange of ", ModuleName, " without a decomposition of the raster"));
    BroadcastWholeGrid(*Halo.Decomposition, scenarioGrid_, *Log);
  }
  ScenarioGridIndex = Declare().Registers(
      ScenarioGridIdentifier,
      GridRegistration{.FileName = name, .Data = &scenarioGrid_, .FirstRow = 1, .LastRow = NRows});
  ScenarioMonth = month;
}

// The station file and column helpers give "" and 0 when the section holds fewer lines than asked
// for. The radius is shown as entered: a stored 25000000 under code 2000 prints as 5000.
void meteointerpol::WriteDescription() {
  const char *name = ModuleName.c_str();
  const std::string zoneFileName = Declare().ReadsRegistrySlot(catalogue::kZoneGrid.Name)->FileName;
  const char *zones = zoneFileName.c_str();
  const char *control = ControlFileName.c_str();
  const auto file = [&](std::size_t k) {
    return k < section_.StationFileNames.size() ? section_.StationFileNames[k].c_str() : "";
  };
  const auto columns = [&](std::size_t k) {
    return k < section_.AdditionalColumns.size() ? section_.AdditionalColumns[k] : 0;
  };
  // The radius as entered: the stored one is squared for the weight code 2000.
  const double radius =
      section_.WeightCode == 2000 ? std::sqrt(section_.MaxDistance) : section_.MaxDistance;
  switch (section_.InterpolationMethod) {
  case 1:
    Description = Format("%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  "
                         "maxentf = %8.0f, control file %s, additional columns: %d",
                         name, file(0), zones, section_.IdwWeight, radius, control, columns(0));
    break;
  case 2:
    // Method 2's text is built in three steps, each passing the previous text back in through %s.
    Description = Format("%s interpolated with regression from ", name);
    Description = Format("%s %s,", Description.c_str(), section_.RegressionFileName.c_str());
    Description = Format("%s zones from %s, control file: %s", Description.c_str(), zones, control);
    break;
  case 3:
    Description = Format("%s interpolated with idw+regression from %s, zones from %s,weighting = "
                         "%4.1f, fraction distance: = %4.1f max distance = %8.0f, control file "
                         "%s, additional columns: %d",
                         name, file(0), zones, section_.IdwWeight, section_.IdwFraction, radius,
                         control, columns(0));
    break;
  case 4:
    Description = Format("%s interpolated with Thiessen from %s, zones from %s, control file %s, "
                         "additional columns: %d",
                         name, file(0), zones, control, columns(0));
    break;
  case 5:
    Description = Format("%s interpolated with bilinear interpolation from %s, zones from %s, "
                         "control file %s, additional columns: %d",
                         name, file(0), zones, control, columns(0));
    break;
  case 6:
  case 8:
    // Methods 6 and 8 name the second file (gradients) before the first (residuals).
    Description = Format(section_.InterpolationMethod == 6
                             ? "%s interpolated with bilinear interpolation of gradients (%s, add. "
                               "col.: %d) and residuals (%s, add. col.: %d), linearly combined, "
                               "zones from %s, control file %s"
                             : "%s interpolated with bicubic spline interpolation of gradients "
                               "(%s, add. col.: %d) and residuals (%s, add. col.: %d), linearly "
                               "combined, zones from %s, control file %s",
                         name, file(1), columns(1), file(0), columns(0), zones, control);
    break;
  case 7:
    Description = Format("%s interpolated with bicubic spline interpolation (%s, add. col.: %d), "
                         "zones from %s, control file %s",
                         name, file(0), columns(0), zones, control);
    break;
  case 9:
    Description = Format("%s read in from grids containing already interpolated data (%s, add. "
                         "col.: %d) zones from %s, control file %s",
                         name, file(0), columns(0), zones, control);
    break;
  case 10:
    Description = Format("%s interpolated with elevation dependent regression for values taken "
                         "from %s, control file %s",
                         name, file(0), control);
    break;
  case 11:
    Description = Format("%s interpolated with elevation dependent regression + idw, all values "
                         "taken from %s, control file %s",
                         name, file(0), control);
    break;
  case 12:
    Description = Format("%s interpolated with Thiessen plus elevation lapserate, all values taken "
                         "from %s, control file %s",
                         name, file(0), control);
    break;
  // A number outside 1 to 12 leaves the description empty.
  default:
    Description.clear();
  }
}

// The output list is read from element 1 onward, skipping element 0. A nonzero error is thrown as
// an int, which the constructor's handler catches. With N = 9999, values below -10001 are left out
// of the sums.
void meteointerpol::CreateStatistics() {
  // The table keeps its own zone records: it sums into them every step.
  statisticsZones_ = StatisticsZoneCopy(ZoneTable, ZoneCount);
  std::span<const int> outputList;
  if (OutputList != nullptr && OutputListCount > 0)
    outputList =
        std::span<const int>(OutputList->Data() + 1, static_cast<std::size_t>(OutputListCount));
  int error = 0;
  // Values below -N are missing: -N - 1 and below never enter a sum.
  statistics_ = std::make_unique<zonalstatistic>(
      error, *Log, statisticsRegistry_, statisticsCapacity_, CellWeights, NRows, NCols,
      std::span<ZoneRecord>(statisticsZones_), section_.StatisticsCode, StatisticsDecimals,
      section_.StatisticsFileName, DefaultOutputDirectory, outputList, -section_.NodataBound - 2.0);
  if (error != 0)
    throw error;
  // The header carries Description, so WriteDescription has to run first.
  statistics_->WriteHeader(Description, "", statisticsRegistry_, statisticsCapacity_);
}

// Each file is noted as a run input, has its description read, and is warned about when its
// stations lie outside the raster. The second file must hold the same stations as the first. Every
// file is positioned at the start date before it is stored.
void meteointerpol::OpenStationFiles() {
  for (int k = 0; k < section_.StationFileCount; ++k) {
    NoteRunFile(statisticsRegistry_, {section_.StationFileNames[k], "station file of " + ModuleName,
                                      FileUse::RunInput, ""});
    auto file =
        std::make_unique<StationDataFile>(*Log, ModuleName, section_.StationFileNames[k],
                                          section_.AdditionalColumns[k], section_.NodataBound);
    file->ReadDescription();
    WarnStationsFarFromRaster(*Log, *file, Extent());
    if (k == 1)
      CheckSameStations(*Log, *stations_[0], *file);
    file->FindStartDate(StartDate);
    stations_.push_back(std::move(file));
  }
  // With two files the second holds gradients, not values of the variable.
  if (section_.StationFileCount == 1) {
    // The single watch sits at index 0, matching stations_[0], and observes the start row at once.
    limitWatches_.emplace_back(limits_, section_.NodataBound);
    limitWatches_.back().Observe(*stations_[0]);
  }
}

// With corner 0, 100 columns and cell size 50, the extent runs from 0 to 5000 along x.
RasterExtent meteointerpol::Extent() const {
  return {XllCorner, YllCorner, XllCorner + static_cast<double>(NCols) * CellSize,
          YllCorner + static_cast<double>(NRows) * CellSize};
}

// The data date comes from the regression file only when there are no station files, that is, for
// method 2.
void meteointerpol::OpenRegressionFile() {
  NoteRunFile(statisticsRegistry_, {section_.RegressionFileName, "regression file of " + ModuleName,
                                    FileUse::RunInput, ""});
  regressionFile_ = std::make_unique<RegressionFile>(*Log, ModuleName, section_.RegressionFileName);
  regressionFile_->FindStartDate(StartDate);
  regression_ = regressionFile_->Record();
  if (stations_.empty())
    DataDate = regressionFile_->Date();
}

// The list is the section's first station file line. Its header georeference places the GIF
// images.
void meteointerpol::ReadGridListHeader() {
  NoteRunFile(statisticsRegistry_,
              {section_.StationFileNames[0], "grid list of " + ModuleName, FileUse::RunInput, ""});
  gridList_ = std::make_unique<GridListFile>(*Log, ModuleName, section_.StationFileNames[0],
                                             section_.AdditionalColumns[0]);
  gridList_->ReadHeader(section_.NodataBound);
  // GIF images of the list are placed by the list's own georeference.
  SetGifGeoreference(zone_, gridList_->LowerLeftX(), gridList_->LowerLeftY(), gridList_->CellSize(),
                     "the grid list " + section_.StationFileNames[0]);
}

// The header may already have been read for the scenario grids; otherwise it is read here.
void meteointerpol::OpenGridList() {
  if (gridList_ == nullptr)
    ReadGridListHeader();
  gridList_->FindStartDate(StartDate);
  DataDate = gridList_->Date();
  CurrentGridName = gridList_->GridName();
}

void meteointerpol::SetWarnings(int warnings) { Warnings = warnings; }

void meteointerpol::SetTimeStep(double hoursToIntervalEnd) {
  HoursToIntervalEnd = hoursToIntervalEnd;
}

// Before any data file supplies a date, every field holds the unset value -N - 1.
void meteointerpol::GetActualDate(long &hour, long &day, long &month, long &year) const {
  hour = DataDate.Hour;
  day = DataDate.Day;
  month = DataDate.Month;
  year = DataDate.Year;
}

// An index outside the open station files leaves regression_ unchanged. The upper lapse rate is
// -9999 when the sixth regression value was not given.
void meteointerpol::CalcElevationRegression(int stationFile) {
  if (stationFile < 0 || static_cast<std::size_t>(stationFile) >= stations_.size())
    return;
  const StationDataFile &file = *stations_[static_cast<std::size_t>(stationFile)];
  const StationTable &table = file.Table();
  interpolation::RegressionFitSettings settings;
  settings.LowerSplit = section_.LowerInversion;
  settings.UpperSplit = section_.UpperInversion;
  settings.Tolerance = section_.Tolerance;
  settings.Overlap = section_.Overlap;
  settings.ClusterRange = section_.ClusterRange;
  settings.UpperLapseRate = section_.LapseRate;
  regression_ = interpolation::FitElevationRegression(
      Span(table.Altitude), Span(table.X), Span(table.Y), Span(file.Values()), settings, Bounds());
}

// Nothing is written when the result grid was never registered.
void meteointerpol::WriteResultGrid() {
  if (RegisteredEntries.Holds(ResultGridIndex))
    WriteGridOutput(ResultGridIndex);
}

// Every station file is advanced even after one of them has ended, so all of them stay on the same
// row. The date is taken from the first file.
void meteointerpol::ReadNextData() {
  for (std::size_t f = 0; f < stations_.size(); ++f) {
    if (!stations_[f]->NextRow(EndDateCode))
      endOfData_ = true;
    else if (f < limitWatches_.size())
      limitWatches_[f].Observe(*stations_[f]);
    if (f == 0)
      DataDate = stations_[0]->Date();
  }
  if (!stations_.empty())
    CheckStationDates(*Log, stations_, DataDate);
  // The regression file is read only while the data continue.
  if (regressionFile_ && !endOfData_) {
    // Method 3: the station file ends the data; method 2: the end date.
    const bool alone = stations_.empty();
    if (!regressionFile_->NextRecord(alone, EndDateCode)) {
      endOfData_ = true;
    } else {
      regression_ = regressionFile_->Record();
      if (alone)
        DataDate = regressionFile_->Date();
      else
        CheckRegressionDate();
    }
  }
  // The date and grid name are taken even when NextEntry returns false, so the last entry is kept.
  if (gridList_ && !endOfData_) {
    if (!gridList_->NextEntry(EndDateCode))
      endOfData_ = true;
    DataDate = gridList_->Date();
    CurrentGridName = gridList_->GridName();
  }
}

// All four date fields must match exactly, otherwise the run stops with StepDateExitCode.
void meteointerpol::CheckRegressionDate() const {
  const ModelDate &s = DataDate;
  const ModelDate &r = regressionFile_->Date();
  if (r == s)
    return;
  const std::string dashes(77, '-');
  ThrowFatal(*Log, StepDateExitCode,
             Concat(dashes, "\nerror in date column of ", ModuleName,
                    " for IDW*Regress \n\nDate from station/regress file ",
                    section_.StationFileNames[0], ":\n", s.Day, ".", s.Month, ".", s.Year, " ",
                    s.Hour, " h\n\nbut date from regres file ", section_.RegressionFileName, ":\n",
                    r.Day, ".", r.Month, ".", r.Year, " ", r.Hour, " h\n\n", dashes, "\n"));
}

bool meteointerpol::EndOfData() const { return endOfData_; }

// Same order as Rewind uses for the date: stations first, then the regression file, then the grid
// list; empty when there is none.
std::string meteointerpol::DataFileName() const {
  if (!stations_.empty())
    return stations_[0]->Path();
  if (regressionFile_)
    return regressionFile_->Path();
  if (gridList_)
    return gridList_->Path();
  return {};
}

void meteointerpol::SetActualDateFromData() {
  SetActualDate(DataDate.Year, DataDate.Month, DataDate.Day, DataDate.Hour);
}

// Every input goes back to its start row. The date comes from the first input present, in the
// order stations, regression file, grid list.
void meteointerpol::Rewind() {
  endOfData_ = false;
  for (auto &file : stations_)
    file->Rewind();
  if (regressionFile_)
    regressionFile_->Rewind();
  if (gridList_)
    gridList_->Rewind();
  if (!stations_.empty())
    DataDate = stations_[0]->Date();
  else if (regressionFile_)
    DataDate = regressionFile_->Date();
  else if (gridList_)
    DataDate = gridList_->Date();
}

void meteointerpol::FlushStatistics() {
  if (statistics_)
    statistics_->FlushBuffer();
}

// Registered entries are released first, and the splines before the grids they use. The limit
// reports and the statistics' final rows come only after a completed set-up, meaning Initialized
// is non-zero. The index reset keeps ReadScenarioGrid from releasing an entry a second time.
void meteointerpol::ReleaseMemory() {
  ReleaseOnce([this] {
    Log->Entry(Concat("DEBUG: deleting interpolator for ", ModuleName, DiagnosticsLog::EndToken));
    RegisteredEntries.ReleaseAll();
    splines_.reset(); // before the grids it refers to
    scenarioGrid_ = Grid();
    result_ = Grid();
    rotatedCoordX_ = Grid();
    rotatedCoordY_ = Grid();
    mesh_ = StationMesh{};
    splineGrid_ = Grid();
    secondSplineGrid_ = Grid();
    ScenarioGridIndex = 0;
    RotatedXIndex = RotatedYIndex = -1;
    searchX_ = coordX_;
    searchY_ = coordY_;
    if (Initialized != 0)
      for (std::size_t f = 0; f < limitWatches_.size(); ++f)
        limitWatches_[f].Report(*Log, ModuleName, stations_[f]->Path());
    limitWatches_.clear();
    if (statistics_) {
      // A run whose set-up failed writes no final rows.
      if (Initialized != 0)
        statistics_->ReleaseMemory();
      statistics_.reset();
    }
    stations_.clear();
    regressionFile_.reset();
    gridList_.reset();
    lookUp_.clear();
    workspace_.clear();
  });
}

} // namespace tavro
