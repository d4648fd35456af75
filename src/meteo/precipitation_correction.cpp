// Precipitation correction: set-up, the correction of the station values
// with the refit of the regression, and the correction of the grid.
#include "meteo/precipitation_correction.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "meteo/meteointerpol.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/module_construction.h"
#include "raster/parallel/cell_iteration.h"

#include <algorithm>
#include <utility>

namespace tavro {
namespace {

constexpr const char *kPrecipitation = catalogue::kPrecipitation.Name.data();
constexpr const char *kTemperature = catalogue::kTemperature.Name.data();
constexpr const char *kWind = catalogue::kWindSpeed.Name.data();

// The largest station count among the open station files of an interpolator.
std::size_t LargestStationCount(const meteointerpol *variable) {
  std::size_t count = 0;
  if (variable == nullptr)
    return count;
  for (int k = 0; k < variable->OpenStationFileCount(); ++k)
    count = std::max(count, static_cast<std::size_t>(variable->StationFile(k).Table().Count));
  return count;
}

} // namespace

// The function-try-block catches any exception from the initialisers or the body and hands it to
// StoreConstructionFailure through error, instead of letting the construction throw.
precicorrclass::precicorrclass(int &error, const ModuleSettings &settings,
                               std::vector<meteointerpol *> variables,
                               std::vector<std::string> names, int regionCount) try
    : modelobject(LogOf(error, settings), FixedName, settings.ControlFileName, OptionsOf(settings)),
      RegionCount(regionCount < 1 ? 1 : regionCount), variables_(std::move(variables)),
      names_(std::move(names)) {
  CopyRasterSettings(*this, settings);

  // A control file that does not open is fatal with exit code 28.
  if (!OpenControlFile())
    ThrowFatal(*Log, 28, "error opening " + ControlFileName);
  FindControlKey("[precipitation_correction]", true);
  section_ = ReadPrecipitationCorrectionSection(*this);
  CloseModuleSection(*this);
  // With the correction off, nothing more is set up; CorrectStationData and CorrectGrids check
  // DoIt again and return at once.
  if (section_.DoIt == 0)
    return;

  // Holds RegionCount + 1 entries so that regions can be indexed from 1; RefitRegression uses
  // entry 1.
  RegressionWork.assign(static_cast<std::size_t>(RegionCount) + 1, {});

  const auto named = std::find(names_.begin(), names_.end(), kPrecipitation);
  if (named != names_.end()) {
    // Positions are 1-based because Variable maps position p to variables_[p - 1]; a precipitation
    // named third gives index 3.
    PrecipitationIndex = static_cast<int>(named - names_.begin()) + 1;
    precipitation_.Interpolator = Variable(PrecipitationIndex);
  } else {
    // Without a precipitation name, the index is the name count and GridOnly is set, so only the
    // registry grid is corrected.
    PrecipitationIndex = static_cast<int>(names_.size());
    GridOnly = true;
  }
  if (precipitation_.Interpolator != nullptr)
    precipitation_.Bound = correction::MissingBound::OfInterpolator(
        precipitation_.Interpolator->Section().NodataBound);
  {
    // The correction changes the precipitation grid in place: a rewrite of
    // what its interpolator (or the set-up) produced, not a second producer.
    ModuleContract contract = Declare();
    // The registry index is kept so GridRenewed can tell whether the interpolator writes this same
    // slot.
    const GridEntry &precipitation = contract.RewritesRegistrySlot(catalogue::kPrecipitation);
    precipitationGridIndex_ = contract.RegistryIndexOf(precipitation);
    precipitation_.Data = precipitation.Data;
  }

  temperature_ = FindSource(kTemperature, TemperatureIndex, TemperatureMissing);
  wind_ = FindSource(kWind, WindIndex, WindMissing);
  // Grids read from a list have no station values to correct.
  if (precipitation_.Interpolator != nullptr && precipitation_.Interpolator->Traits().GridList)
    GridOnly = true;
  // GridOnly skips the station arrays and the warnings, and CorrectStationData returns early for
  // the same flag.
  if (GridOnly)
    return;

  TakeStationArrays();
  WarnWithoutPointValue(temperature_, kTemperature);
  WarnWithoutPointValue(wind_, kWind);
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

// The index is written only when the name is found, and missing is written only when neither a
// name nor a registry grid exists. A grid in the registry without a name sets GridOnly, because
// there are then no station values to correct.
precicorrclass::Source precicorrclass::FindSource(const std::string &name, int &index,
                                                  bool &missing) {
  Source source;
  const auto named = std::find(names_.begin(), names_.end(), name);
  if (named != names_.end()) {
    index = static_cast<int>(named - names_.begin()) + 1;
    source.Interpolator = Variable(index);
    if (source.Interpolator != nullptr)
      source.Bound =
          correction::MissingBound::OfInterpolator(source.Interpolator->Section().NodataBound);
  }
  // The registry grid is looked up whether or not an interpolator exists, so CorrectGrids can work
  // from the grid alone.
  source.Data = Declare().ReadsIfPresent(name);
  if (named == names_.end()) {
    if (source.Data != nullptr)
      GridOnly = true;
    else
      missing = true;
  }
  return source;
}

void precicorrclass::TakeStationArrays() {
  if (precipitation_.Interpolator == nullptr)
    return; // nothing interpolated: no station values
  const meteointerpol &variable = *precipitation_.Interpolator;
  PrecipitationMethod = variable.Section().InterpolationMethod;
  // A method whose value is the regression alone has no station values to correct, so the arrays
  // get one element.
  if (interpolation::Traits(PrecipitationMethod).RegressionAlone)
    StationCount = 1;
  else if (variable.OpenStationFileCount() > 0)
    StationCount = variable.StationFile(0).Table().Count;
  StationTemperatures.Resize(static_cast<std::size_t>(StationCount), 0.0);
  StationWindSpeeds.Resize(static_cast<std::size_t>(StationCount), 0.0);
  const std::size_t largest =
      std::max({LargestStationCount(&variable), LargestStationCount(temperature_.Interpolator),
                LargestStationCount(wind_.Interpolator)});
  // A single work buffer serves ValueAtPoint for all three interpolators, so it is sized to the
  // largest station count among them, plus one.
  work_.assign(largest + 1, 0.0);
}

void precicorrclass::WarnWithoutPointValue(const Source &source, const std::string &name) const {
  // The warning is given only when an interpolator exists but cannot give a value at a point; an
  // absent source is not warned about here.
  if (source.Interpolator == nullptr || source.Interpolator->Traits().HasPointValue)
    return;
  Log->Entry(
      Concat("WARNING: precipitation correction: ", name,
             " is read from grids (interpolation method 9) and has no value at a point; ",
             name == kTemperature ? "precipitation counts as rain" : "the wind speed counts as 0",
             " in the correction of the station values", DiagnosticsLog::EndToken));
}

meteointerpol *precicorrclass::Variable(int position) const {
  if (position < 1 || position > static_cast<int>(variables_.size()))
    return nullptr;
  return variables_[static_cast<std::size_t>(position - 1)];
}

correction::CorrectionParameters precicorrclass::Parameters() const { return section_.Factors; }

void precicorrclass::SetMaxElevation(double elevation) { MaxElevation = elevation; }

double precicorrclass::PointValue(const Source &source, double x, double y, double z,
                                  bool &missing) {
  // With no source, or no value at a point, the result is 0.0 and missing is set.
  // TemperatureOrRain and WindOrCalm then choose their fallbacks, rain and calm, as the warning
  // describes.
  missing = source.Interpolator == nullptr || !source.Interpolator->Traits().HasPointValue;
  if (missing)
    return 0.0;
  const double value = source.Interpolator->ValueAtPoint(work_, x, y, z);
  // Even with a point value, the interpolator may return its missing marker, and the source's
  // bound decides this.
  missing = source.Bound.IsMissing(value);
  return value;
}

double precicorrclass::FactorAtElevation(double z) {
  const correction::CorrectionParameters p = Parameters();
  bool missing = false;
  // The regression of the variables without their trend surface.
  const double t = PointValue(temperature_, NoData, NoData, z, missing);
  const double temperature = correction::TemperatureOrRain(p, t, missing);
  // Reusing missing is sound because PointValue overwrites it on every call.
  const double u = PointValue(wind_, NoData, NoData, z, missing);
  return correction::CorrectionFactor(p, temperature, correction::WindOrCalm(u, missing));
}

void precicorrclass::CorrectStationData() {
  // Station values are corrected before the regression is refitted, so the refit runs after the
  // values have changed.
  if (section_.DoIt == 0 || GridOnly || precipitation_.Interpolator == nullptr)
    return;
  const interpolation::MethodTraits &method = interpolation::Traits(PrecipitationMethod);
  if (!method.RegressionAlone)
    CorrectStationValues();
  if (method.UsesRegression)
    RefitRegression();
}

void precicorrclass::CorrectStationValues() {
  meteointerpol &variable = *precipitation_.Interpolator;
  if (variable.OpenStationFileCount() == 0)
    return;
  const correction::CorrectionParameters p = Parameters();
  const StationTable &table = variable.StationFile(0).Table();
  // Station indices run from 1 to StationCount, and table and arrays are read at the same index s.
  for (int i = 1; i <= StationCount; ++i) {
    const auto s = static_cast<std::size_t>(i);
    bool missing = false;
    const double t = PointValue(temperature_, table.X[s], table.Y[s], table.Altitude[s], missing);
    StationTemperatures[s] = correction::TemperatureOrRain(p, t, missing);
    const double u = PointValue(wind_, table.X[s], table.Y[s], table.Altitude[s], missing);
    StationWindSpeeds[s] = correction::WindOrCalm(u, missing);
  }
  const auto correct = [&](int i, double value) {
    // Stations beyond StationCount, which the first file's count sets, pass through unchanged.
    if (i > StationCount)
      return value;
    const auto s = static_cast<std::size_t>(i);
    return correction::CorrectedPrecipitation(p, precipitation_.Bound, value,
                                              StationTemperatures[s], StationWindSpeeds[s]);
  };
  variable.ChangeableStationFile(0).ChangeValues(correct);
  // Gradients times the elevation added to the residuals take the same
  // factors, so that the whole field is corrected.
  if (interpolation::Traits(PrecipitationMethod).AddsGradientTimesElevation &&
      variable.OpenStationFileCount() > 1)
    variable.ChangeableStationFile(1).ChangeValues(correct);
}

void precicorrclass::RefitRegression() {
  meteointerpol &variable = *precipitation_.Interpolator;
  correction::RegressionSegments &r = RegressionWork[1];
  variable.GetRegressionParameters(1, r.LowerHeight, r.UpperHeight, r.Intercept, r.Slope);
  // A missing intercept means no regression this step, so the parameters are written back as they
  // were read.
  if (!precipitation_.Bound.IsMissing(r.Intercept[1]))
    correction::RefitRegression(r, MaxElevation, [this](double z) { return FactorAtElevation(z); });
  // The lower inversion height is not written back.
  variable.SetRegressionParameters(1, r.Intercept, r.Slope, r.UpperHeight);
}

// When the interpolator writes the corrected slot, its renewed flag decides, and that flag is
// false when it kept the previous grid. Otherwise the grid is corrected on every step only if
// gridRenewedEveryStep_ is set, and on the first call only if it is not.
bool precicorrclass::GridRenewed() const {
  const meteointerpol *producer = precipitation_.Interpolator;
  if (producer != nullptr && producer->ResultGridIndex == precipitationGridIndex_)
    return producer->ResultRenewed();
  if (gridRenewedEveryStep_)
    return true;
  // A grid read once is corrected once.
  return !correctedOnce_;
}

void precicorrclass::CorrectGrids() {
  if (section_.DoIt == 0 || precipitation_.Data == nullptr)
    return;
  const bool renewed = GridRenewed();
  // Set before the early return, so a grid that is never renewed is corrected on the first call
  // only and never corrected twice.
  correctedOnce_ = true;
  if (!renewed)
    return;
  // The regions are looked up on the first correcting call and kept from then on.
  if (MPIRegions == nullptr)
    MPIRegions = Declare().ReadsIfPresent(catalogue::kMpiRegions);
  const correction::CorrectionParameters p = Parameters();
  Grid &precipitation = *precipitation_.Data;
  const Grid *temperature = temperature_.Data;
  const Grid *wind = wind_.Data;
  const correction::MissingBound bound = precipitation_.Bound;
  const correction::MissingBound temperatureBound = temperature_.Bound;
  const correction::MissingBound windBound = wind_.Bound;
  // A null zone gives the cells of this process's strip.
  const CellIteration cells(StripCellsOf(*this, nullptr));
  cells.ForEachCell([&](long row, long column) {
    double t = 0.0, u = 0.0;
    // An absent grid counts as missing, so the cell is treated as rain with no wind.
    bool temperatureMissing = true, windMissing = true;
    if (temperature != nullptr) {
      t = (*temperature)[row][column];
      temperatureMissing = temperatureBound.IsMissing(t);
    }
    if (wind != nullptr) {
      u = (*wind)[row][column];
      windMissing = windBound.IsMissing(u);
    }
    // The correction writes into the precipitation grid in place, through the reference.
    double &cell = precipitation[row][column];
    cell = correction::CorrectedPrecipitation(
        p, bound, cell, correction::TemperatureOrRain(p, t, temperatureMissing),
        correction::WindOrCalm(u, windMissing));
  });
}

void precicorrclass::ReleaseMemory() {
  // Runs the release through ReleaseOnce, dropping the work arrays, the sources and the lists of
  // variables and names.
  ReleaseOnce([this] {
    RegressionWork.clear();
    StationTemperatures = {};
    StationWindSpeeds = {};
    work_.clear();
    precipitation_ = temperature_ = wind_ = Source{};
    variables_.clear();
    names_.clear();
  });
}

} // namespace tavro
