// The surface routing module (section "[SurfaceRoutingModel]"): overland
// flow in sub-steps. It takes the direct runoff that the soil-water module
// leaves in "directflow", routes it over the terrain in inner steps of a
// stable length until it reaches a river cell, and concentrates the water of
// the river cells and the interflow per subbasin through flow-time zones and
// two linear storages into its own Qg, which the routing takes in place of
// the soil-water module's. Per-cell physics lives in lateral/overland/.
#pragma once

#include "kernel/module_exchange.h"
#include "kernel/registry_entries.h"
#include "lateral/overland/flow_velocity.h"
#include "lateral/overland_passes.h"
#include "lateral/surface_routing_section.h"
#include "lateral/surface_tracers.h"
#include "module/handover/runoff_concentration.h"
#include "module/module_settings.h"
#include "module/output/module_statistic.h"
#include "module/teilmodellklasse.h"
#include "raster/parallel/cell_iteration.h"
#include "raster/parallel/strip_exchange.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tavro {

// Water of the overland flow over one sub-step on this process (mm summed
// over the own valid cells): what the soil handed over, what stays on the
// surface, what reached the river cells.
struct OverlandBalance {
  double Input = 0.0;
  double Surface = 0.0;
  double Rivers = 0.0;
  double Residual() const { return Input - Surface - Rivers; }
};

class surfaceroutingclass : public teilmodellklasse {
public:
  static constexpr const char *FixedName = "SurfaceRoutingModel";
  static constexpr const char *StateSection = "[SurfaceRoutingModel]";
  static constexpr int NotInitializedExitCode = 57;
  static constexpr int GlacierExitCode = 2;
  static constexpr int MethodExitCode = SurfaceRoutingSection::MethodExitCode;
  static constexpr int NoDataZonesExitCode = 6;
  static constexpr int FirstZoneEmptyExitCode = 61;
  static constexpr int StackLevels = 10; // levels 0..9
  // N/m2: every cell's critical shear stress without a "CriticalShearStress" grid.
  static constexpr double UniformCriticalShear = 0.9;

  surfaceroutingclass(int &error, const ModuleSettings &settings, int substepCount);
  ~surfaceroutingclass() override;

  virtual void SetQBb(SubbasinRunoffArrays *qbb); // stored when active
  virtual void SetKelsqd(SubbasinValues *constants);
  virtual void SetKelsqi(SubbasinValues *constants);
  // When active: its Qg (fatal 57 when never set up); none when inactive.
  virtual SubbasinRunoffArrays *GetQg();
  void InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                       StatisticsRegistry *registry, int capacity) override;
  void FinishTracerGrids() override;
  void SetSubstepCount(int count) override;
  // The base step (progress line), then the statistics reset and the move
  // of the flow-time zones.
  virtual void BeginTimeStep(long hour, long day, long month, long year);
  // Overland flow of one sub-step; nothing when inactive.
  void ComputeTimeStep(long hour, long day, long month, long year) override;
  // The first zones through the linear storages into Qg; collective.
  virtual void ConcentrateRunoff(long hour, long day, long month, long year);
  void FlushStatistics() override;
  // On, marked initialised and a state file name known: its per-cell state
  // files (collective), then its state section (appended when file.Started);
  // a failure of either is thrown after both.
  void WriteState(StateFileProgress &file) override;
  // On, with its grid read parameter 1: its section (each process its own,
  // all agreed before any goes on), then the per-cell flow (collective).
  void ReadState(const StateSource &state) override;
  virtual void WriteStorage(const std::string &fileName, bool append);
  void ReadStorage();
  // The per-cell overland flow beside the state section: whole-raster binary
  // stacks gathered on rank 0 (collective). Reading takes every process's
  // own cells; a missing file leaves that part of the flow at rest.
  void WriteFlowState();
  void ReadFlowState();
  // The name of a per-cell state file: the state file without "_<rank>",
  // then suffix.
  std::string FlowStateFileName(const std::string &suffix) const;
  // When on, its tracer grids and tables first.
  void ReleaseMemory() override;
  // The last inner step's inflow and outflow of a cell are kept only when
  // something reads them (a module, an output); the module never does.
  void LeaveUnwantedGridsUnheld(const GridDemand &demand) override;

  // --- Parts of the sub-step (public for the tests) -------------------------
  // The smallest stable inner step of the own cells (1e36 when none limits).
  double MinimumTimeStep() const;
  // One inner step: kernel pass, stable step at i = 0, limiter, storage pass.
  void InnerStep(int innerStep, int &recomputeStep);
  const OverlandBalance &LastBalance() const { return balance_; }
  double InnerTimeStep() const { return innerStep_; }
  int InnerStepsRun() const { return innerStepsRun_; }

  SubbasinRunoffArrays *QBb() const { return qbb_; }
  SubbasinValues *Kelsqd() const { return kelsqd_; }
  SubbasinValues *Kelsqi() const { return kelsqi_; }

  // --- Settings ---------------------------------------------------------------
  const SurfaceRoutingSection &Section() const { return section_; }
  std::string StorageFileName; // state file, "_<rank>" appended
  double SubstepLength = 0.0;  // s
  int LanduseLayerCount = 1;

  // --- Grids ------------------------------------------------------------------
  const Grid *Zone = nullptr;      // registry entry 1
  const Grid *Elevation = nullptr; // registry entry 2
  std::vector<const Grid *> Landuse;
  Grid *SurfaceStorage = nullptr; // "SurfStorSiltingUp", mm
  Grid *DirectFlow = nullptr;     // "directflow", mm
  Grid *Interflow = nullptr;      // "interflow", mm
  const Grid *RiverDepth = nullptr;
  const Grid *RiverWidth = nullptr;
  const Grid *FlowTimes = nullptr; // zone numbers; none: one zone
  Stack VelocityStack, FluxStack, WeightStack;
  Grid Depth; // "SurfaceRoutingTotalInput", m
  Grid *PlanCurvature = nullptr, *QIn = nullptr, *QOut = nullptr;
  const Grid *CriticalShear = nullptr; // registered by others; null: UniformCriticalShear
  int VelocityIndex = 0, FluxIndex = 0, WeightIndex = 0, DepthIndex = 0;

  // --- Runoff concentration ---------------------------------------------------
  std::vector<int> MaxZone; // 0..n
  FlowTimeZones ZonesQD, ZonesQI;
  std::vector<ZoneAdditions> AdditionsQD, AdditionsQI; // per row 0..T
  SubbasinRunoffArrays QDInflow, QDd, QIInflow, QIi;

  // --- Tracers ------------------------------------------------------------------
  std::vector<SurfaceTracerGrids> Tracers; // 1..T, element 0 unused
  // Every tracer's storage grid comes from the silting-up module: its
  // incoming direct runoff then keeps its concentration without decay.
  bool AllStorageFromSiltingUp = true;
  // c_t of the surface water, the module's own concentration grid.
  Grid &TracerConcentration(int tracer);

private:
  // A stack of the per-cell state and the levels 0..Levels it carries.
  struct FlowStateStack {
    Stack *Data;
    int Index;
    const char *Suffix;
    int Levels;
    bool LevelZeroCounts; // level 0 a direction or a count of directions
    bool Halo;            // held with the neighbours' rows
  };
  std::vector<FlowStateStack> FlowStateStacks();
  void ReadFlowStack(const FlowStateStack &target);
  void ReadSection();
  void AdjustInnerStepLimits();
  void LinkInputGrids();
  void RegisterGrids();
  // The grid another registered under the identifier, else `own`, made and
  // registered with `start` in the own cells.
  Grid *RegisteredOrOwnGrid(Grid &own, const char *identifier, long first, long last, double start);
  void ComputePlanCurvature();
  void CheckLandUseLayers() const;
  void CreateStatistics();
  void InitFlowTimeZones();
  void ShareZones(const std::string &flowFileName);
  void CheckWiring() const;
  bool IsRiver(long r, long c) const;
  // Whether a land-use layer value names a record of the land-use table.
  bool IsLandUseRecord(double code) const;
  overland::LandUseResistance LandUseOf(long r, long c) const;
  void BuildPasses();
  void StartSubstep();
  struct SubstepBook;
  void BookSubstep();
  // Collective: ends the run when the sub-step's balance is no usable number,
  // naming the first cell that is not.
  void StopIfNotFinite() const;
  // The halo rows of the fluxes, the depths and the tracers; of the depths
  // and the tracers alone, which the storage pass changes.
  void ExchangeFlowHalos();
  void ExchangeStorageHalos();
  // The storage pass of an inner step while the fluxes' halo travels.
  void StoragePassBesideFluxHalo();
  void SetUpTracers();
  void LinkSiltingGrid(int t, const TracerInfo &info);
  void TakeCellTracers(long r, long c, double direct);
  // Books a cell's tracers into additions qd and qi (rows 0..T, as
  // AdditionsQD and AdditionsQI; a thread's own during BookSubstep).
  void BookCellTracers(long r, long c, int k, int z, double w, bool river, double direct,
                       std::vector<ZoneAdditions> &qd, std::vector<ZoneAdditions> &qi);
  // The tracer grid of the state at the end of a step, by its grid code.
  void WriteTracerGrids(int t);
  void ReleaseTracers();
  double ConcentrateComponent(FlowTimeZones &zones, SubbasinRunoffArrays &inflow,
                              SubbasinRunoffArrays &outflow, double storageMinutes, int k);
  ModuleStatistic *Table(int which) const;
  zonalstatistic *TracerTable(int tracer) const; // the base's concentration table
  template <class Body> void ForOwnCells(Body &&body) const;

  SurfaceRoutingSection section_;
  std::array<std::unique_ptr<ModuleStatistic>, 5> tables_;
  Grid curvatureOwn_, qInOwn_, qOutOwn_;
  // Cleared when the module's own inflow or outflow grid is left unheld.
  bool qInComputed_ = true;
  bool qOutComputed_ = true;
  SubbasinRunoffArrays qg_;
  bool qgCreated_ = false;
  SubbasinRunoffArrays *qbb_ = nullptr;
  SubbasinValues *kelsqd_ = nullptr;
  SubbasinValues *kelsqi_ = nullptr;
  double innerStep_ = 0.0;
  int innerStepsRun_ = 0;
  int foreseenSteps_ = 0;
  OverlandBalance balance_;
  OverlandPasses passes_;
  // The strip rows that read no halo cell, and the others.
  FieldRows haloRows_;
  std::vector<ExactZoneSums> reductionBatch_;
  long haloFirst_ = 0, haloLast_ = -1;
  // Declared after the grids they point at.
};

// Every valid own cell of the strip, rows spread over the threads.
template <class Body> void surfaceroutingclass::ForOwnCells(Body &&body) const {
  CellIteration(StripCellsOf(*this, Zone)).ForEachCell(body);
}

} // namespace tavro
