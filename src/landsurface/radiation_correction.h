// The radiation correction module (section "[radiation_correction]"): for
// every cell the factor by which its slope, its aspect and the shadows of the
// surrounding terrain change the clear-sky direct radiation of a step against
// a horizontal unshaded surface ("radiation_correction", handed to
// evapotranspiration and snow), the sum of the capped inclined beam
// ("Ieff_max"), the shadows of the last sub-step ("Shadow") and, by methods 2
// and 4, the temperature corrected by the factor ("corr_temperature"). Steps
// longer than 720 minutes also get "temperature_night", the temperature at the
// start of the step, whether the module is on or off.
//
// Methods: 1 shadows, 2 shadows and temperature, 3 exposure only, 4 exposure
// and temperature; any other number counts as 2. The correction is computed
// every "number if timesteps" calls in "number of splittings" sub-steps; the
// shadows of a sub-step are cast by rank 0 over the whole raster and sent to
// the owners of the cells. The corrected temperature follows the current
// temperature in every call, with the factor of the last computation.
//
// The geometry is in radiation/exposure_geometry.h, the shadows in
// radiation/shadow_casting.h; this class owns the grids and the loops.
#pragma once

#include "kernel/grid.h"
#include "kernel/registry_entries.h"
#include "landsurface/radiation_correction_section.h"
#include "module/module_settings.h"
#include "module/teilmodellklasse.h"

#include <optional>
#include <string>

namespace tavro {

// What a run that continues an earlier one's state read of that run's count
// of steps since its last computation of the correction.
struct StoredStepCount {
  // Whether the run looked for it: it continues, computes every n > 1 steps
  // and opened the state file (File).
  bool Looked = false;
  std::string File;
  // The count: a whole number from 1 on (1 on a computing step).
  std::optional<int> Steps;
  // The section's line when it holds no such count; with neither this nor
  // Steps the file holds no section.
  std::optional<std::string> UnusableLine;
};

class expokorrklasse : public teilmodellklasse {
public:
  static constexpr const char *FixedName = "radiation_correction";
  static constexpr int CloseExitCode = 11;
  static constexpr int ControlFileExitCode = RadiationCorrectionSection::ControlFileExitCode;

  // error: 0, or the exit code (also thrown) of a failed construction.
  // Reads positions 3 to 12 of the section when the module is on: a number of
  // splittings below 1 is a control-file error (17). Needs the elevation
  // model (registry entry 2), "slope_aspect" and "slope_angle" (33 when
  // missing), with spin-up the response-unit grids.
  expokorrklasse(int &error, const ModuleSettings &settings);
  ~expokorrklasse() override;

  // The correction grid when the flow control parameter is exactly 1, none
  // otherwise (the module may compute without handing it over).
  virtual Grid *GetRadiationCorrectionGrid();
  // One step (collective): the night temperature, then, when the module is on,
  // the correction on every n-th call and the corrected temperature in every
  // call, and the grid output.
  void ComputeTimeStep(long hour, long day, long month, long year) override;
  // Frees the grids and their registry entries, then the base release.
  void ReleaseMemory() override;

  // The run's state file (the soil water's, stateFileName, as its process
  // writes it) and whether the run continues from it (continues): then, when
  // this run computes every n > 1 steps, the count of steps since the earlier
  // run's last computation is looked for in its section. The count is not
  // taken over: the first step of a run computes (see StoredCount).
  void ContinueFrom(const std::string &stateFileName, bool continues);
  // At the end of a run that computes the correction every n > 1 steps: its
  // section of the state file, "[radiation_correction]" with the steps since
  // the last computation, so that a run continuing it can tell whether one
  // long run would compute on its first step. Nothing for every step (n of 1
  // or less): each step computes, in any split.
  void WriteState(StateFileProgress &file) override;
  // ContinueFrom the state's file, when the run continues.
  void ReadState(const StateSource &state) override;
  // The steps since the last computation at the end of the earlier run, as
  // its state holds them; none without a usable count in a section (an
  // earlier run that computed every step or kept no count) or without a state
  // read.
  std::optional<int> StoredStepsSinceComputation() const { return stored_.Steps; }
  // What the run read of that count, for its WARNINGs.
  const StoredStepCount &StoredCount() const { return stored_; }
  static constexpr const char *StateSection = "[radiation_correction]";

  int Method() const { return section_.method; }
  int StepsPerComputation() const { return section_.stepsPerComputation; }
  int Splittings() const { return section_.splittings; }
  double TemperatureScaling() const { return section_.temperatureScaling; }
  const RadiationCorrectionSection &Section() const { return section_; }

private:
  void ReadSectionValues();
  // The grids of the set-up and the interpolation it reads, and the grids it
  // registers for others, each declared in the module's contract.
  void LinkInputGrids(ModuleContract &contract);
  void RegisterOutputGrids(ModuleContract &contract);
  // A zero grid (nodata outside the zones) over the rows, with what the
  // contract registers of it.
  GridRegistration ZeroGrid(Grid &grid, long firstRow, long lastRow, const std::string &fileName,
                            int writecode) const;
  bool CastsShadows() const { return section_.CastsShadows(); }
  // Whether the module is on and computes the correction every n > 1 steps:
  // its count of steps since the last computation then matters to a run
  // that continues this one.
  bool KeepsStepCount() const;

  // "temperature_night" from the temperature at the start of the step.
  void CopyNightTemperature();
  // The sub-steps of a computing step: daylight, beam, shadows and the
  // inclined beam of every cell; then the factors.
  void ComputeCorrection();
  // Every shadow cell this process works on back to sunlit.
  void ResetShadows();
  // Rank 0 casts the shadows of the sun over the whole raster; every process
  // receives those of its cells (collective).
  void ShadowsOfSubStep(double azimuth, double elevation);
  void FinishCorrection(double horizontalSum);
  // The corrected temperature from the current temperature and the kept factor.
  void CorrectTemperature();
  // The step's output; computed: this step computed the correction, and its
  // sub-steps have passed the shadows to the output already.
  void WriteOutput(bool computed);

  RadiationCorrectionSection section_;
  int stepCounter_ = 0;
  std::string stateFileName_; // the state file its section joins; empty: none
  StoredStepCount stored_;    // the earlier run's count, when looked for
  // Whether the last computation saw any sun (its horizontal sum above 0).
  bool sunSeen_ = false;

  const Grid *zone_ = nullptr;
  const Grid *elevation_ = nullptr;
  const Grid *aspect_ = nullptr;
  const Grid *slope_ = nullptr;
  const Grid *sunshine_ = nullptr;
  const Grid *temperature_ = nullptr;

  Grid correction_;
  Grid shadow_;
  Grid inclinedBeam_; // "Ieff_max"
  Grid correctedTemperature_;
  Grid nightTemperature_;
  bool shadowsOfWholeRaster_ = false; // rank 0 with shadows: rows 1..NRows
  long shadowFirstRow_ = 0;
  long shadowLastRow_ = -1;
  int correctionIndex_ = 0;
  int shadowIndex_ = 0;
  int inclinedBeamIndex_ = 0;
  int correctedTemperatureIndex_ = 0;
  int nightTemperatureIndex_ = 0;
  // Declared last: its entries are released before the grids go.
};

} // namespace tavro
