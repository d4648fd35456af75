// Radiation correction: section, grids, the step with its sub-steps and
// shadows, and the release.
#include "landsurface/radiation_correction.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "landsurface/radiation/exposure_geometry.h"
#include "landsurface/radiation/shadow_casting.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/module_construction.h"
#include "module/state_file.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/mpi_decomposition.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tavro {
namespace {

constexpr const char *kSourceName = "expokorr";
// The night temperature is never written: its file name only marks it as internal.
constexpr const char *kNightTemperatureFile = "$$temperature_night$$";
// Steps longer than this many minutes are split into a night and a day part
// by the modules that follow, which read the night's temperature.
constexpr double kLongStepMinutes = 720.0;
// Sunshine assumed for the temperature correction without a sunshine grid.
constexpr double kDefaultSunshine = 0.5;

// The count of a "[radiation_correction]" line: a whole number from 1 on (a
// computing step counts 1, and a run keeps it in an int), then nothing or
// blanks and a label; none for any other line.
std::optional<int> ParseStepCount(const std::string &line) {
  char *end = nullptr;
  const double steps = std::strtod(line.c_str(), &end);
  const bool labelFollows =
      end != line.c_str() && (*end == '\0' || std::isspace(static_cast<unsigned char>(*end)) != 0);
  if (!labelFollows || !(steps >= 1.0 && steps <= 1e9) || steps != std::floor(steps))
    return std::nullopt;
  return static_cast<int>(steps);
}

} // namespace

expokorrklasse::expokorrklasse(int &error, const ModuleSettings &settings) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName)) {
  if (ZoneIndex == nullptr || Registry == nullptr)
    return; // never configured: nothing to read or register
  ModuleContract contract = Declare();
  if (Grid *regions = contract.ReadsIfPresent(catalogue::kMpiRegions))
    MPIRegions = regions;
  if (Grid *helper = contract.ReadsIfPresent(catalogue::kMpiHelper))
    MPIHelper = helper;
  zone_ = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  if (zone_ == nullptr && FlowControl != 0)
    ThrowFatal(
        *Log, GridRegistry::NotFoundExitCode,
        Concat("the zone grid (registry entry 1) is not in memory, but ", ModuleName, " needs it"));
  if (FlowControl != 0) {
    Log->Entry(Concat("file ", kSourceName, ", compiled at ", __DATE__, ", ", __TIME__,
                      DiagnosticsLog::EndToken));
    ReadSectionValues();
    if (!CloseControlFile())
      ThrowFatal(*Log, CloseExitCode, "error closing control file " + ControlFileName);
    LinkInputGrids(contract);
  }
  // The temperature of the step, the one at 14:00 where there is no other.
  temperature_ = contract.ReadsIfPresent(catalogue::kTemperature);
  if (temperature_ == nullptr)
    temperature_ = contract.ReadsIfPresent(catalogue::kTemperatureAt14);
  if (FlowControl != 0)
    RegisterOutputGrids(contract);
  if (TimeStep > kLongStepMinutes && temperature_ != nullptr && zone_ != nullptr) {
    nightTemperatureIndex_ = contract.Registers(
        catalogue::kNightTemperature,
        ZeroGrid(nightTemperature_, FirstRow, LastRow, kNightTemperatureFile, 0));
  }
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

expokorrklasse::~expokorrklasse() = default;

void expokorrklasse::ReadSectionValues() { section_ = ReadRadiationCorrectionSection(*this); }

void expokorrklasse::LinkInputGrids(ModuleContract &contract) {
  elevation_ = &contract.Reads(catalogue::kElevationModel);
  aspect_ = &contract.Reads(catalogue::kSlopeAspect);
  slope_ = &contract.Reads(catalogue::kSlopeAngle);
  // The cell loop takes the units from the registry; missing ones are fatal here.
  if (SpinUpSwitch != 0) {
    contract.Reads(catalogue::kHydrologicResponseUnits);
    contract.Reads(catalogue::kMasterHydrologicResponseUnits);
  }
  sunshine_ = contract.ReadsIfPresent(catalogue::kSunshineDuration);
}

GridRegistration expokorrklasse::ZeroGrid(Grid &grid, long firstRow, long lastRow,
                                          const std::string &fileName, int writecode) const {
  grid = Grid(firstRow, lastRow, NCols, NRows, *Log);
  for (long r = firstRow; r <= lastRow; ++r)
    for (long c = 1; c <= NCols; ++c)
      grid[r][c] = IsValidCell((*zone_)[r][c], NoData) ? 0.0 : NoData;
  return OwnGrid(grid, fileName, writecode);
}

void expokorrklasse::RegisterOutputGrids(ModuleContract &contract) {
  // Rank 0 casts the shadows over the whole raster.
  shadowsOfWholeRaster_ = MPIRank == 0 && CastsShadows();
  shadowFirstRow_ = shadowsOfWholeRaster_ ? 1 : FirstRow;
  shadowLastRow_ = shadowsOfWholeRaster_ ? NRows : LastRow;
  correctionIndex_ =
      contract.Registers(catalogue::kRadiationCorrection,
                         ZeroGrid(correction_, FirstRow, LastRow, section_.correctionFile,
                                  section_.correctionWritecode));
  shadowIndex_ = contract.Registers(catalogue::kShadow,
                                    ZeroGrid(shadow_, shadowFirstRow_, shadowLastRow_,
                                             section_.shadowFile, section_.shadowWritecode));
  inclinedBeamIndex_ = contract.Registers(catalogue::kInclinedBeam,
                                          ZeroGrid(inclinedBeam_, FirstRow, LastRow, "", 0));
  // The first call computes.
  stepCounter_ = section_.stepsPerComputation;
  if (section_.CorrectsTemperature() && temperature_ != nullptr) {
    correctedTemperatureIndex_ =
        contract.Registers(catalogue::kCorrectedTemperature,
                           ZeroGrid(correctedTemperature_, FirstRow, LastRow,
                                    section_.temperatureFile, section_.temperatureWritecode));
  }
}

Grid *expokorrklasse::GetRadiationCorrectionGrid() {
  return FlowControl == 1 && correction_.Allocated() ? &correction_ : nullptr;
}

void expokorrklasse::ComputeTimeStep(long hour, long day, long month, long year) {
  CopyNightTemperature();
  if (FlowControl == 0 || !correction_.Allocated())
    return;
  SetActualStep(hour, day, month, year);
  const bool computes = stepCounter_ >= section_.stepsPerComputation;
  if (computes) {
    stepCounter_ = 1;
    teilmodellklasse::ComputeTimeStep(hour, day, month, year); // progress line
    ComputeCorrection();
  } else {
    ++stepCounter_;
  }
  CorrectTemperature();
  WriteOutput(computes);
}

void expokorrklasse::CopyNightTemperature() {
  if (!nightTemperature_.Allocated())
    return;
  CopyCells(*temperature_, nightTemperature_, *Log, FirstRow, LastRow);
}

void expokorrklasse::ComputeCorrection() {
  const CellIteration cells(CellLoopSetup());
  cells.ForEachCell([&](long r, long c) { inclinedBeam_[r][c] = 0.0; });

  const double end = static_cast<double>(ActualHour) + HoursToIntervalEnd + TimeShift;
  const radiation::SubStepFrame frame =
      radiation::MakeSubStepFrame(end, TimeStep, section_.splittings);
  const solar::Observer observer{Latitude, Longitude, ReferenceMeridian};
  double horizontalSum = 0.0;
  for (int i = 0; i < frame.count; ++i) {
    const double centre = radiation::SubStepCentre(frame, i);
    const solar::Daylight light =
        radiation::SubStepDaylight(centre, frame.length, ActualDay, ActualMonth, observer);
    const bool night = light.isNight != 0;
    radiation::DirectBeam beam = radiation::NightBeam();
    double azimuth = 0.0;
    double elevation = 0.0;
    if (!night) {
      const double hour = radiation::SunlitMiddle(centre, frame.length, light);
      SunAzimuth(ActualDay, ActualMonth, azimuth, elevation, Latitude, Longitude, hour);
      beam = radiation::DirectBeamOfSubStep(frame.length, light.dayFraction, elevation);
    }
    horizontalSum += beam.energy * beam.cosZenith;

    ResetShadows();
    if (!night && CastsShadows() && SpinUpSwitch == 0)
      ShadowsOfSubStep(azimuth, elevation);
    if (MPIProcessCount > 1)
      Barrier();

    if (!night && beam.energy > 0.0)
      cells.ForEachCell([&](long r, long c) {
        if (shadow_[r][c] >= 0.5)
          return;
        const bool overcast =
            sunshine_ != nullptr && (*sunshine_)[r][c] < radiation::kOvercastSunshine;
        inclinedBeam_[r][c] +=
            radiation::CappedIncidence((*aspect_)[r][c], (*slope_)[r][c], azimuth, beam, overcast) *
            beam.energy;
      });
    // Every sub-step joins the shadow's aggregates; the last one writes them.
    WriteGridOutput(shadowIndex_, i + 1 < frame.count);
  }
  FinishCorrection(horizontalSum);
}

void expokorrklasse::ResetShadows() {
  // With spin-up units no shadows are cast: the grid keeps the zeros it was
  // created with.
  if (SpinUpSwitch != 0)
    return;
  CellIterationSetup rows = CellLoopSetup();
  rows.FirstRow = shadowFirstRow_;
  rows.LastRow = shadowLastRow_;
  rows.UnitGrid = rows.MasterGrid = nullptr;
  rows.Units = nullptr;
  // Rank 0 resets every cell it casts shadows on.
  if (shadowsOfWholeRaster_)
    rows.Owners = nullptr;
  CellIteration(rows).ForEachCell([&](long r, long c) { shadow_[r][c] = 0.0; });
}

void expokorrklasse::ShadowsOfSubStep(double azimuth, double elevation) {
  if (MPIRank == 0)
    radiation::CastShadows(*elevation_, *zone_, {NRows, NCols, CellSize, NoData},
                           {azimuth, elevation}, shadow_);
  if (MPIProcessCount > 1)
    MPIScatterGrid(shadowIndex_, &shadow_);
}

void expokorrklasse::FinishCorrection(double horizontalSum) {
  sunSeen_ = horizontalSum > 0.0;
  const CellIteration cells(CellLoopSetup());
  cells.ForEachCell([&](long r, long c) {
    correction_[r][c] = sunSeen_ ? inclinedBeam_[r][c] / horizontalSum : 0.0;
  });
  std::array<Grid *const, 2> results{&correction_, &inclinedBeam_};
  cells.CopyMasterResults(results);
}

void expokorrklasse::CorrectTemperature() {
  if (!correctedTemperature_.Allocated())
    return;
  const CellIteration cells(CellLoopSetup());
  cells.ForEachCell([&](long r, long c) {
    const double sunshine = sunshine_ != nullptr ? (*sunshine_)[r][c] : kDefaultSunshine;
    correctedTemperature_[r][c] = radiation::CorrectedTemperature(
        (*temperature_)[r][c], correction_[r][c], section_.temperatureScaling, sunshine, sunSeen_);
  });
  std::array<Grid *const, 1> results{&correctedTemperature_};
  cells.CopyMasterResults(results);
}

void expokorrklasse::WriteOutput(bool computed) {
  // The shadows are sampled in the sub-steps of a computation alone: a kept
  // shadow of the last sub-step is no shadow of the steps between. Those
  // steps still write what falls due with them (the grid by its output kind,
  // and the sums, means and extremes of the samples taken), so that a run
  // that ends between two computations writes them too.
  if (!computed)
    WriteDueGridOutput(shadowIndex_);
  WriteGridOutput(correctionIndex_);
  if (correctedTemperatureIndex_ > 0)
    WriteGridOutput(correctedTemperatureIndex_);
}

bool expokorrklasse::KeepsStepCount() const {
  return FlowControl != 0 && correction_.Allocated() && section_.stepsPerComputation > 1;
}

void expokorrklasse::ReadState(const StateSource &state) {
  // The count serves the warning of a run that continues: with readgrids 2
  // and 3 too, whose date the application checks later.
  ContinueFrom(state.FileName, state.MayContinue);
}

void expokorrklasse::ContinueFrom(const std::string &stateFileName, bool continues) {
  if (FlowControl == 0 || stateFileName.empty())
    return;
  stateFileName_ = stateFileName;
  if (!KeepsStepCount())
    return;
  NoteStateFile(*this, Statistics, stateFileName, false);
  if (!continues)
    return;
  // Every process reads the count of process 0: all count alike. A file that
  // is missing or no regular file (a pipe would wait for a writer) is not
  // looked into: the soil water names a file it cannot read.
  const std::string name = StateFileToRead(stateFileName, MPIRank);
  if (!IsRegularStateFile(*this, name))
    return;
  StateFileReader file(*this, name, nullptr);
  if (!file.IsOpen())
    return;
  stored_.Looked = true;
  stored_.File = file.Path();
  if (!file.FindSection(StateSection))
    return;
  std::string line = file.RestOfLine();
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0)
    line.pop_back();
  stored_.Steps = ParseStepCount(line);
  if (!stored_.Steps)
    stored_.UnusableLine = line;
}

void expokorrklasse::WriteState(StateFileProgress & /*file*/) {
  // Appended after the sections before it (opening for appending creates a
  // file no earlier section started).
  WriteStateOnce([this] {
    if (!KeepsStepCount() || stateFileName_.empty() || Initialized != 1)
      return;
    StateFileWriter file(*this, stateFileName_, true);
    file.Header(StateSection);
    file.Integer(stepCounter_);
    file.Text(Concat(" (steps since the correction was last computed; it is computed every ",
                     section_.stepsPerComputation, " steps)\n\n"));
    file.Close();
  });
}

void expokorrklasse::ReleaseMemory() {
  ReleaseOnce([this] {
    RegisteredEntries.ReleaseAll();
    correction_ = Grid();
    shadow_ = Grid();
    inclinedBeam_ = Grid();
    correctedTemperature_ = Grid();
    nightTemperature_ = Grid();
  });
}

} // namespace tavro
