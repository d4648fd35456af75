// The values a soil column's call takes and gives: the settings shared by
// every cell, the cell's inputs, state grids and stack columns, the outputs
// and the balance of the call, the heat model's context, the thread's
// workspace, and the interfaces that hear of slow iterations and look at
// every internal step. Plain data; the step and its stages are in
// column_step.h and column_step_stages.h.
#pragma once

#include "soil/column/column_boundaries.h"
#include "soil/column/column_heat.h"
#include "soil/column/column_state.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tavro {

// The values of the module that are the same for every cell of a call.
struct ColumnStepSettings {
  int methode = 2;                // 2 fixed, 3 dynamic number of internal steps
  double dParameterMinStep = 0.0; // s, shortest internal step of methode 3
  int substeps = 1;               // D, calls per model time step
  double intervalMinutes = 60.0;  // the model time step
  double maxError = 1e-5;
  int maxIterations = 100;
  double ksatClay = 0.0;     // m/s
  double reducedKsat = 1e-9; // m/s, frozen soil over permafrost
  double cellSize = 0.0;     // m
  double noData = -9999.0;
  bool siltingUpIsStorage = false; // the silting-up water is surface storage
  int lakeFlowControl = 0;
  bool groundwaterCoupled = false;
  bool externalTable = false;
  int surfaceInteraction = 0;
};

// One land-use layer of the cell.
struct LanduseLayerValues {
  bool valid = false;                  // its land-use code is not no-data
  double potentialTranspiration = 0.0; // mm per model step
  double coverage = 0.0;
  double rootDepth = 0.0; // m
  double rootDist = 0.0;
  double hReduDry = 0.0;
  double tReduWet = 1.0;
  double limitReduWet = 0.0;
};

// The cell's inputs of the call.
struct ColumnCellInputs {
  std::span<const LanduseLayerValues> landuse; // elements 1..L
  double waterInput = 0.0;                     // mm per model step
  double potentialEvaporation = 0.0;           // mm per model step
  double siltingUp = 0.0;                      // mm, the silting-up grid's value (0 without)
  double snowStorage = -1.0;                   // mm of solid snow; negative without the grid
  double snowRunoffFraction = 0.0;
  double maxPonding = 0.0; // mm; 0 without ponding
  bool lakeCell = false;   // a cell of a lake
  double clayDepth = 0.0;  // m; 0 without clay
  int drainageLevel = 0;
  double drainageDistance = 0.0; // m
  double tanBeta = 0.0;
  double drainageDensity = 0.0;
  double maxBaseflow = 0.0;   // mm per model step
  double invKelsqlat = 0.0;   // 1/m
  double thawDepth = -9999.0; // m, negative below the surface; no-data without
  double baseflowRate = 0.0;  // m/s, the baseflow grid's value when coupled
  // With the groundwater module coupled: the cell at its river (its table
  // and pond are the step's own); none without.
  const RiverCell *river = nullptr;
  // The river the cell may take water from, which books each internal
  // step's share of the step's mean exchange; none: the cell takes nothing.
  RiverExchangeBook *riverBook = nullptr;
};

// The cell's state grids, read and written.
struct ColumnCellState {
  double ponding = 0.0;             // mm
  double groundwaterDistance = 0.0; // m, negative below the surface
  double groundwaterLevel = 1.0;    // layer
  double thetaInGwLevel = 0.0;
  // m/s: a rate an inspector clamped the groundwater module's (or the
  // external table's) baseflow to; it stands for the grid's value for the
  // rest of the call, as a repaired grid value would.
  std::optional<double> heldBaseflow;
};

// The balance of the call (mm): input - evapotranspiration - direct runoff -
// interflow - baseflow equals the change of storage (soil water and pond).
struct ColumnBalance {
  double input = 0.0; // water input and silting-up water
  double evapotranspiration = 0.0;
  double directRunoff = 0.0;
  double interflow = 0.0;
  double baseflow = 0.0; // negative: a supply from below
  double riverInfiltration = 0.0;
  double riverExfiltration = 0.0;
  double storageBefore = 0.0;
  double storageAfter = 0.0;
  double Residual() const {
    return input + riverInfiltration - evapotranspiration - directRunoff - interflow - baseflow -
           riverExfiltration - (storageAfter - storageBefore);
  }
};

// What the call gives the module (mm summed over the internal steps unless
// noted).
struct ColumnStepOutputs {
  double drainage = 0.0;
  double directflow = 0.0;
  double interflow = 0.0;
  double macropore = 0.0;
  double recharge = 0.0;
  double percolation = 0.0;
  double capillaryRise = 0.0;
  double soilEvaporation = 0.0;
  double infiltrationExcess = 0.0;
  double totalInfiltration = 0.0;
  double riverInfiltration = 0.0;
  double riverExfiltration = 0.0;
  std::vector<double> realTranspiration; // 0..L, element 0 the cell's total
  double baseflow = 0.0;                 // delivered withdrawal, a supply negative
  int internalSteps = 1;
  long iterations = 0;             // summed over the internal steps
  double sb1 = 0.0;                // mean water content of the root zone
  double meanSuction = 0.0;        // "MeanThetaInRootZone"
  double sb2 = 0.0;                // water of the column, mm
  double root = 0.0;               // root depth, mm
  double storageCoefficient = 0.0; // of the groundwater layer, at least 0.01
  // The last internal step: soil evaporation in [0] and transpiration per
  // layer, and the interflow per layer (mm), for the control point.
  std::vector<double> lastTranspiration;
  std::vector<double> lastInterflow;
  double lastInfiltration = 0.0; // mm
  // The pond of a cell with ponding: what evaporated from it, what it
  // exchanged with the column and the surface around it (silting-up water
  // in; infiltration and macropores out, negative; a supply from below in)
  // and what spilled over its largest depth as direct runoff. The pond's
  // change is the water input plus the exchange less the other two, which
  // is what a lake on the cell books.
  double pondEvaporation = 0.0;
  double pondExchange = 0.0;
  double pondOverflow = 0.0;
  ColumnBalance balance;

  void Resize(int layers, int landuseLayers);
  void Clear();
};

// The heat model of a cell in a call: its inputs and temperature column,
// the thread's scratch and, after the call, the thaw outputs and the number
// of heat steps.
struct ColumnHeatContext {
  ColumnHeatCell cell;
  const ColumnHeatSettings *settings = nullptr;
  ColumnHeatWork *work = nullptr;
  ThawOutputs thaw;
  int heatSteps = 0;
};

// Receives the internal steps that needed more than 100 iterations.
class IterationReporter {
public:
  virtual ~IterationReporter() = default;
  virtual void Report(int iterations, double change) = 0;
};

// What one internal step shows an inspector: its number and length, the
// column before the iteration (BeforeIteration) or after the iteration and
// the heat steps (AfterIteration). An inspector may clamp the water
// contents, the baseflow rate and the temperatures it is shown.
struct InternalStepView {
  int step = 1;  // k, from 1
  int steps = 1; // n of the call
  double dt = 0.0;
  const ColumnGeometry *geometry = nullptr;
  ColumnState *state = nullptr;
  int rootedLayers = 0;           // of the step's last root water uptake
  double inputRate = 0.0;         // surface input after the macropores, m/s
  double *baseflowRate = nullptr; // qb, m/s
  // Evapotranspiration of the call so far (mm): [0] the cell's total,
  // [l] land-use layer l.
  std::span<const double> transpiration;
  ColumnHeatContext *heat = nullptr; // none without the heat model
  double heatSeconds = 0.0;          // one heat step
  int heatSteps = 1;                 // H of the call
  int heatPerInternal = 1;           // h
};

// Looks at every internal step of a cell (dump mode only; without an
// inspector the step copies nothing).
class StepInspector {
public:
  virtual ~StepInspector() = default;
  virtual void BeforeIteration(const InternalStepView &view) = 0;
  virtual void AfterIteration(const InternalStepView &view) = 0;
};

// The scratch of one thread: the column state and the outputs, on cache
// lines of its own.
struct alignas(64) ColumnWorkspace {
  ColumnWorkspace(int maxLayers, int landuseLayers) : state(maxLayers) {
    outputs.Resize(maxLayers, landuseLayers);
    etp.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
    real.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
    valid.assign(static_cast<std::size_t>(landuseLayers) + 1, 0);
    landuse.resize(static_cast<std::size_t>(landuseLayers) + 1);
    transpirationSoFar.assign(static_cast<std::size_t>(landuseLayers) + 1, 0.0);
  }
  ColumnState state;
  ColumnStepOutputs outputs;
  std::vector<double> etp;  // potential transpiration left per land-use layer, mm
  std::vector<double> real; // evapotranspiration per land-use layer, mm
  std::vector<char> valid;  // the land-use layer is present
  long iterations = 0;      // of the cells this thread solved in a call
  // The cell's land-use layers, filled by the caller (elements 1..L).
  std::vector<LanduseLayerValues> landuse;
  std::vector<double> transpirationSoFar; // for an inspector, mm (0..L)
};

// The cell's stack columns, levels 0..n.
struct ColumnStacks {
  std::span<double> theta;          // level 0: theta_s of layer 1
  std::span<const double> geodetic; // level 0: the surface
  std::span<double> hydraulicHeads;
  std::span<double> qDown;
};

} // namespace tavro
