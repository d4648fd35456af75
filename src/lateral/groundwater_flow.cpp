// Groundwater module: construction (settings, input grids, the layer-1
// thickness from the soil profile, the state grids of every layer, initial
// heads, control-point file), wiring setters and release.
#include "lateral/groundwater_flow.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/output_file_opening.h"
#include "kernel/string_helpers.h"
#include "lateral/groundwater/transmissivity.h"
#include "lateral/groundwater_names.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/module_construction.h"
#include "module/state_grid_cells.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/statistics_registry.h"
#include "raster/output/zonal_statistic.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "tables/soil_class.h"

#include <cmath>
#include <cstdio>

namespace tavro {
namespace {

// Used only to name the module's source in the log entry written at construction.
constexpr const char *kSourceName = "gwflow";

} // namespace

// The constructor is a function-try-block. Any exception thrown while the module is built is
// recorded in error by StoreConstructionFailure, and the language then rethrows it at the end of
// the handler.
gwflowclass::gwflowclass(int &error, const ModuleSettings &settings,
                         const OneBasedArray<IrrigationTableEntry> *irrigationTable,
                         int substepCount) try
    : teilmodellklasse(BeginModuleConstruction(error, settings, FixedName, substepCount)),
      IrrigationTable(irrigationTable) {
  // With flow control 0 the module stays inactive: nothing is read or registered, and the setters
  // below ignore their arguments.
  if (FlowControl == 0)
    return;
  // Tracer entries are linked whenever the module is active, including the spin-up case that
  // returns just below.
  tracerEntries_.Link(Registry);
  if (SpinUpSwitch != 0) {
    // Spin-up with response units computes master cells only; lateral flow
    // between the cells of a unit has no meaning there.
    CloseModuleSection(*this);
    FlowControl = 0;
    return;
  }
  // The registered decomposition grids, when there, take the place of the run's.
  if (const Grid *regions = Declare().ReadsIfPresent(catalogue::kMpiRegions))
    MPIRegions = regions;
  if (const Grid *helper = Declare().ReadsIfPresent(catalogue::kMpiHelper))
    MPIHelper = helper;
  // The halo is one row beyond each end of the process's strip, clamped to the grid. For example,
  // rows 51..100 of a 100-row grid give a halo of 50..100, and rows 1..50 give 1..51.
  HaloFirstRow = FirstRow > 1 ? FirstRow - 1 : FirstRow;
  HaloLastRow = LastRow < NRows ? LastRow + 1 : LastRow;
  // __DATE__ and __TIME__ are the standard build date and time macros.
  Log->Entry(Concat("file ", kSourceName, ", compiled at ", __DATE__, ", ", __TIME__,
                    DiagnosticsLog::EndToken));
  // The order of these steps matters. The whole section is read before it is closed. The soil
  // thickness needs the grids linked just before it. The initial heads need the elevation,
  // distance, pond and silting-up grids set by the earlier steps. The control cell test needs the
  // cells that are already known.
  ReadSection();
  CloseModuleSection(*this);
  LinkInputGrids();
  TakeSoilThickness();
  CountUnusableCells();
  RegisterStateGrids();
  CreateControlPointFile();
  DeclareData(settings);
  Initialized = 0;
  ReadLakeParameters(LakeSection);
} catch (...) {
  StoreConstructionFailure(error, settings.Log, FixedName);
}

gwflowclass::~gwflowclass() = default;

void gwflowclass::DeclareData(const ModuleSettings &settings) {
  // The contract is kept from the settings before Declare() is used for the declarations below.
  contract_ = settings.Contract;
  // The grids of the set-up and of the soil are read when the input grids
  // are linked; the pond grid with its switch.
  ModuleContract contract = Declare();
  // The aquifer under a whole glacier conducts nothing, also toward its
  // neighbours; the dynamic glacier grid is taken before the static one.
  for (const catalogue::GridEntry *glacier :
       {&catalogue::kGlacierizedCells, &catalogue::kGlacierFraction})
    contract.Declares(*glacier, DataContract::Neighbours::Yes, DataContract::Need::Optional);
  // The mixing reads the concentration of an upstream neighbour.
  contract.DeclaresWrite(catalogue::kGroundwaterTracerConcentration);
  contract.Declares(catalogue::kGroundwaterTracerConcentration, DataContract::Neighbours::Yes);
}

// The pond grid is read through the contract, if present, when its switch
// (between the two parts of the section) is 1. Every layer registers kGroundwaterGridCount state
// grids: more layers than the registry can hold are refused before anything is sized from the
// count.
void gwflowclass::ReadSection() {
  // Reading goes in file order: the first part of the section, then the pond flag row, then the
  // per-layer file rows. TakeLayerFiles then copies those names into the layers.
  section_ = ReadGroundwaterSection(*this, kGroundwaterGridCount);
  // In InitialiseHeads this switch chooses between reading the heads from files (1) and computing
  // them.
  GridReadParameter = section_.readGrid;
  ReadPondFlag();
  ReadGroundwaterLayerFiles(*this, section_);
  TakeLayerFiles();
}

// The flag is decided by the first character of the row alone. A '1' or '0' consumes the rest of
// the line. Any other character is pushed back with ungetc, so the next reader sees it intact. At
// end of file nothing is pushed back. A row " 1" with a leading blank therefore counts as an
// absent flag.
void gwflowclass::ReadPondFlag() {
  std::FILE *file = ControlFile().Handle();
  const int next = std::fgetc(file);
  auto skipLine = [&] {
    for (int ch = std::fgetc(file); ch != EOF && ch != '\n'; ch = std::fgetc(file)) {
    }
  };
  if (next == '1') {
    skipLine();
    // pondUse becomes 1 even when the pond grid is missing, so LayerOneHead tests both pondUse and
    // the pointer.
    section_.pondUse = 1;
    Ponding = Declare().ReadsIfPresent(catalogue::kPondingStorage);
    Log->Entry(Concat("INFO: in modul ", ModuleName, ": Use-Pond-Flag is ", 1,
                      Ponding != nullptr
                          ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                          : "\n POND-Grid was not found --> no PONDs will be used in GW-Model",
                      DiagnosticsLog::EndToken));
  } else if (next == '0') {
    skipLine();
    Log->Entry(Concat("INFO: in modul ", ModuleName, ": Use-Pond-Flag is ", 0,
                      "; --> no PONDs will be used in GW-Model", DiagnosticsLog::EndToken));
  } else {
    if (next != EOF)
      std::ungetc(next, file);
    Log->Entry(Concat("INFO: in modul ", ModuleName,
                      ": no POND-Grid will be used because Use-Pond-Flag is not present",
                      DiagnosticsLog::EndToken));
  }
}

// There is one set of grids per layer in the section. The "_old" heads file reuses the heads'
// code. The "_oldold" and "_olditer" entries hold only a derived name.
void gwflowclass::TakeLayerFiles() {
  Layers = std::vector<GroundwaterLayerGrids>(section_.layers.size());
  for (std::size_t k = 0; k < Layers.size(); ++k) {
    GroundwaterLayerGrids &layer = Layers[k];
    const GroundwaterLayerFiles &files = section_.layers[k];
    layer.Heads = files.heads;
    layer.HeadsOld = {DerivedHeadsFileName(files.heads.name, "_old"), files.heads.code};
    layer.HeadsOldOld = DerivedHeadsFileName(files.heads.name, "_oldold");
    layer.HeadsOldIter = DerivedHeadsFileName(files.heads.name, "_olditer");
    layer.FlowX = files.flowX;
    layer.FlowY = files.flowY;
    layer.Balance = files.balance;
  }
}

// The transmissivity between two cells reads both cells' thickness,
// conductivities, storage coefficient and glacier fraction: these are read
// with their neighbours.
void gwflowclass::LinkInputGrids() {
  // The cell size grids are read only when the relative cell area grid is present. The glacier
  // grid is the one that PresentGlacierFraction chooses.
  ModuleContract contract = Declare();
  Zone = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
  Elevation = &contract.Reads(catalogue::kElevationModel);
  Recharge = &contract.Reads(catalogue::kGroundwaterRecharge);
  GroundwaterDistance = &contract.Reads(catalogue::kGroundwaterDistance);
  SoilTypes = &contract.Reads(catalogue::kSoilTypes);
  Baseflow = &contract.Rewrites(catalogue::kBaseflow);
  if (contract.ReadsIfPresent(catalogue::kRelativeCellArea) != nullptr) {
    CellSizeX = &contract.Reads(catalogue::kCellSizeX);
    CellSizeY = &contract.Reads(catalogue::kCellSizeY);
  }
  const catalogue::GridEntry *glacier = catalogue::PresentGlacierFraction(Declare());
  Glacier = glacier != nullptr ? contract.ReadsIfPresent(*glacier, DataContract::Neighbours::Yes)
                               : nullptr;
  const int layers = LayerCount();
  constexpr DataContract::Neighbours pairs = DataContract::Neighbours::Yes;
  for (int k = 1; k <= layers; ++k) {
    GroundwaterLayerGrids &layer = Layer(k);
    layer.Thickness = &contract.Reads(catalogue::kAquiferThickness, k, pairs);
    layer.ConductivityX = &contract.Reads(catalogue::kConductivityX, k, pairs);
    layer.ConductivityY = &contract.Reads(catalogue::kConductivityY, k, pairs);
    layer.Storage = &contract.Reads(catalogue::kStorageCoefficient, k, pairs);
    layer.FixedHead = &contract.Reads(catalogue::kFixedHead, k);
    layer.FixedInflow = &contract.Reads(catalogue::kFixedInflow, k);
  }
  // Leakance exists only between one layer and the next. With 3 layers it is read for layers 1 and
  // 2.
  for (int k = 1; k < layers; ++k)
    Layer(k).Leakance = &contract.Reads(catalogue::kLeakance, k);
}

void gwflowclass::TakeSoilThickness() {
  Grid &thickness = *Layer(1).Thickness;
  ForStripCells([&](long r, long c) {
    if (!IsModelCell(r, c))
      return;
    const double soil = (*SoilTypes)[r][c];
    const soil_class *record = nullptr;
    if (thickness[r][c] > NoData && soil > NoData && SoilTable != nullptr) {
      const long code = std::lround(soil);
      if (code >= 1 && static_cast<std::size_t>(code) <= SoilTable->Count())
        record = &(*SoilTable)[static_cast<std::size_t>(code)];
    }
    if (record == nullptr) {
      thickness[r][c] = NoData;
      return;
    }
    double depth = 0.0;
    for (int layer = 1; layer <= record->LayerCount; ++layer)
      depth += record->thickness[static_cast<std::size_t>(layer)];
    thickness[r][c] = depth;
  });
  // The set-up's thickness of the first layer is rewritten in place.
  Declare().Publishes(catalogue::kAquiferThickness, thickness);

  // Thaw depth, frozen soil and silting-up storage.
  // The permafrost's thaw depth when its three grids are there, else the
  // soil's with its frozen soil; like the thickness, read with neighbours.
  ModuleContract contract = Declare();
  constexpr DataContract::Neighbours pairs = DataContract::Neighbours::Yes;
  // The permafrost thaw depth is chosen only when all three of its grids are present; otherwise
  // the soil thaw depth is used. Frozen soil is read only together with the soil thaw depth.
  const bool permafrost = contract.ReadsIfPresent(catalogue::kPermafrostThawDepth) != nullptr &&
                          contract.ReadsIfPresent(catalogue::kSnowFreeDays) != nullptr &&
                          contract.ReadsIfPresent(catalogue::kThawCoefficientPermafrost) != nullptr;
  if (permafrost) {
    ThawDepth = contract.ReadsIfPresent(catalogue::kPermafrostThawDepth, pairs);
  } else {
    ThawDepth = contract.ReadsIfPresent(catalogue::kSoilThawDepth, pairs);
    if (ThawDepth != nullptr)
      FrozenSoil =
          &contract.Reads(catalogue::kFrozenSoilInGroundwater, DataContract::Neighbours::Yes);
  }
  // The silting-up storage is read only when the direct-runoff silting-up grid is absent.
  if (contract.ReadsIfPresent(catalogue::kSiltingUpDirectRunoff) == nullptr)
    SiltingUpStorage = contract.ReadsIfPresent(catalogue::kSiltingUpSurfaceStorage);
}

bool gwflowclass::ConductsAt(const GroundwaterLayerGrids &layer, long r, long c) const {
  return groundwater::ConductsWater((*layer.Thickness)[r][c], (*layer.ConductivityX)[r][c],
                                    (*layer.ConductivityY)[r][c], (*layer.Storage)[r][c]);
}

// Counting runs per layer. The increment is atomic because the strip loop may run in parallel
// threads. The counts of all processes are summed onto rank 0, which alone writes the warning.
void gwflowclass::CountUnusableCells() {
  for (int k = 1; k <= LayerCount(); ++k) {
    const GroundwaterLayerGrids &layer = Layer(k);
    long count = 0;
    ForStripCells([&](long r, long c) {
      if (IsModelCell(r, c) && !ConductsAt(layer, r, c)) {
#pragma omp atomic
        ++count;
      }
    });
    const long total = ReduceOnRoot(count, Reduction::Sum);
    if (MPIRank == 0 && total > 0)
      Log->Entry(Concat("WARNING: in modul ", ModuleName, ": layer ", k, " has ", total,
                        " cells whose thickness, conductivity or storage coefficient is no-data "
                        "or negative; they take no part in the layer's flow and keep their head",
                        DiagnosticsLog::EndToken));
  }
}

// A grid that already holds cells, such as one read from a state file, keeps its own rows.
// Otherwise a new cell grid is made for the rows first..last. The registration carries the file's
// name and writecode.
GridRegistration gwflowclass::StateRegistration(GroundwaterLayerGrids &layer,
                                                GroundwaterGridSlot slot,
                                                const GroundwaterFile &file, long first,
                                                long last) {
  Grid &grid = layer.State[slot];
  // Every state grid is filled with one value and then written at the
  // module's own cells alone: it holds the catchment's cells from the start.
  if (!grid.Allocated())
    grid = NewCellGrid(first, last);
  return OwnGrid(grid, file.name, file.code);
}

void gwflowclass::RefuseStateGridCells(const std::string &name, const Grid &grid,
                                       std::string_view state) {
  // The file path is the name prefixed with InitialStateDirectory.
  RefuseGridCellsWithoutState(*Log, CellLoopSetup(), PrefixedPath(InitialStateDirectory, name),
                              state, grid);
}

// Every layer's heads are set up before any other grid. The second loop must run in ascending
// order, because the upper limit of layer k reads the upper limit of layer k-1.
void gwflowclass::RegisterStateGrids() {
  const int layers = LayerCount();
  for (int k = 1; k <= layers; ++k)
    InitialiseHeads(Layer(k), k);
  for (int k = 1; k <= layers; ++k)
    InitialiseOtherGrids(Layer(k), k);
}

double gwflowclass::LayerOneHead(long r, long c) const {
  const double distance = (*GroundwaterDistance)[r][c];
  double head = (*Elevation)[r][c] + distance;
  if (std::fabs(distance) < 0.001) {
    if (section_.pondUse == 1 && Ponding != nullptr)
      head += (*Ponding)[r][c] / 1000.0;
    else if (SiltingUpStorage != nullptr && (*SiltingUpStorage)[r][c] > 0.0)
      head += (*SiltingUpStorage)[r][c] / 1000.0;
  }
  return head;
}

void gwflowclass::InitialiseHeads(GroundwaterLayerGrids &layer, int k) {
  const std::string head = LayerIdentifier(catalogue::kGroundwaterHead.Name, k);
  const std::string old = LayerIdentifier(catalogue::kGroundwaterHeadOld.Name, k);
  // When the heads are read from files, both grids keep the rows of their files. Any model cell
  // without a value stops the run before the grids are registered.
  if (GridReadParameter == 1) {
    ReadStateGrid(layer.Heads.name, layer[kHead], 0, true, true, 0.0, false, false, true);
    ReadStateGrid(layer.HeadsOld.name, layer[kHeadOld], 0, true, true, 0.0, false, false, true);
    // A model cell without a head (another catchment's state, an edited
    // grid) would drive the flow with the no-data value.
    RefuseStateGridCells(layer.Heads.name, layer[kHead], "groundwater");
    RefuseStateGridCells(layer.HeadsOld.name, layer[kHeadOld], "groundwater");
    layer.Index[kHead] = Declare().Registers(head, StateRegistration(layer, kHead, layer.Heads,
                                                                     layer[kHead].FirstRow(),
                                                                     layer[kHead].LastRow()));
    layer.Index[kHeadOld] = Declare().Registers(
        old, StateRegistration(layer, kHeadOld, layer.HeadsOld, layer[kHeadOld].FirstRow(),
                               layer[kHeadOld].LastRow()));
    return;
  }
  // Computed heads are registered over the halo rows and filled with NoData. Only model cells get
  // a head, from LayerOneHead, and this is done for every layer k.
  layer.Index[kHead] = Declare().Registers(
      head, StateRegistration(layer, kHead, layer.Heads, HaloFirstRow, HaloLastRow));
  Grid &h = layer[kHead];
  h.Fill(NoData);
  ForStripCells([&](long r, long c) {
    if (IsModelCell(r, c))
      h[r][c] = LayerOneHead(r, c);
  });
  // The exchange fills the halo rows with the neighbouring strips' heads. Without it those rows
  // would keep NoData.
  ExchangeSlot(k, kHead);
  layer.Index[kHeadOld] = Declare().Registers(
      old, StateRegistration(layer, kHeadOld, layer.HeadsOld, HaloFirstRow, HaloLastRow));
  // The previous-step heads start equal to the current heads, with their halo exchanged in the
  // same way.
  Grid &hOld = layer[kHeadOld];
  hOld.Fill(NoData);
  ForStripCells([&](long r, long c) {
    if (IsModelCell(r, c))
      hOld[r][c] = h[r][c];
  });
  ExchangeSlot(k, kHeadOld);
}

void gwflowclass::InitialiseOtherGrids(GroundwaterLayerGrids &layer, int k) {
  const std::string oldOld = LayerIdentifier(catalogue::kGroundwaterHeadOlder.Name, k);
  struct Slot {
    GroundwaterGridSlot slot;
    std::string identifier;
    GroundwaterFile file;
    bool halo;
  };
  // Each entry gives the slot, its registered name, its output file (empty where the section names
  // none) and whether the grid spans the halo rows.
  const Slot slots[] = {
      {kHeadPrevStep, oldOld, {}, true},
      {kHeadPrevIter, oldOld, {}, false},
      {kTransmissivityX, LayerIdentifier(catalogue::kTransmissivityX.Name, k), {}, true},
      {kTransmissivityY, LayerIdentifier(catalogue::kTransmissivityY.Name, k), {}, true},
      {kFlowX, LayerIdentifier(catalogue::kGroundwaterFlowX.Name, k), layer.FlowX, true},
      {kFlowY, LayerIdentifier(catalogue::kGroundwaterFlowY.Name, k), layer.FlowY, true},
      {kBalance, LayerIdentifier(catalogue::kGroundwaterBalance.Name, k), layer.Balance, false},
      {kLeakage, LayerIdentifier(catalogue::kGroundwaterLeakage.Name, k), {}, false},
      {kUpperLimit, LayerIdentifier(catalogue::kAquiferUpperLimit.Name, k), {}, true},
  };
  const Grid &h = layer[kHead];
  for (const Slot &s : slots) {
    const long first = s.halo ? HaloFirstRow : FirstRow;
    const long last = s.halo ? HaloLastRow : LastRow;
    layer.Index[s.slot] =
        Declare().Registers(s.identifier, StateRegistration(layer, s.slot, s.file, first, last));
    Grid &grid = layer[s.slot];
    // Transmissivities stay 0 outside the model cells, where a sweep may read them.
    grid.Fill(s.slot == kTransmissivityX || s.slot == kTransmissivityY ? 0.0 : NoData);
    ForStripCells([&](long r, long c) {
      if (!IsModelCell(r, c))
        return;
      // Model cells of the balance, flow and leakage grids start at 0.
      double value = 0.0;
      switch (s.slot) {
      case kHeadPrevStep:
      case kHeadPrevIter:
        value = h[r][c];
        break;
      case kTransmissivityX:
      case kTransmissivityY: {
        const Grid &conductivity =
            s.slot == kTransmissivityX ? *layer.ConductivityX : *layer.ConductivityY;
        // Transmissivity is the sum of the thickness and the groundwater distance, times the
        // conductivity, and 0 where the layer does not conduct. For example, a thickness of 20, a
        // distance of -2 and a conductivity of 0.001 give 0.018.
        value = ConductsAt(layer, r, c)
                    ? ((*layer.Thickness)[r][c] + (*GroundwaterDistance)[r][c]) * conductivity[r][c]
                    : 0.0;
        break;
      }
      case kUpperLimit:
        // Layer 1 starts at the elevation. Each deeper layer starts at the upper limit of the
        // layer above minus that layer's thickness. For example, an elevation of 400 and a layer-1
        // thickness of 20 give 380 for layer 2.
        value = k == 1 ? (*Elevation)[r][c]
                       : Layer(k - 1)[kUpperLimit][r][c] - (*Layer(k - 1).Thickness)[r][c];
        break;
      default:
        break;
      }
      grid[r][c] = value;
    });
    // Halo grids are refreshed from the neighbouring strips once their own cells are set.
    if (s.halo)
      RefreshOwnHalo({&grid});
  }
  layer.Cells = SweepCells(FirstRow, LastRow, NCols);
}

void gwflowclass::CreateControlPointFile() {
  const int row = section_.controlRow, column = section_.controlColumn;
  // The owner is the one process whose strip holds the control row, provided the control cell is a
  // model cell. Short-circuit evaluation means IsModelCell is called only for a row inside the
  // strip.
  OwnsControlCell =
      row >= 1 && column >= 1 && row >= FirstRow && row <= LastRow && IsModelCell(row, column);
  // Only the owner creates the file; one that it cannot create ends every
  // process together, rank 0's log holding the owner's entry.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
    if (OwnsControlCell) {
      NoteRunFile(Statistics, {section_.controlPointFileName,
                               "series of the groundwater control cell", FileUse::Output, ""});
      CreateOwnControlPointFile();
    }
  }));
}

void gwflowclass::CreateOwnControlPointFile() {
  ControlCapacity = ControlRecordCapacity(LayerCount());
  // Each record holds 4 date values and 6 values per layer. With 2 layers and a capacity of C,
  // that is 4C dates and 12C values.
  ControlDates.assign(4 * ControlCapacity, 0);
  ControlValues.assign(6 * static_cast<std::size_t>(LayerCount()) * ControlCapacity, 0.0);
  std::FILE *file = OpenOutputFile(*Log, section_.controlPointFileName, "wt");
  const std::string header =
      ControlPointHeader(section_.controlRow, section_.controlColumn, LayerCount());
  // The header is written, then the file is closed. A failure to open, write or close the file
  // ends the run with ControlFileCreateExitCode.
  const bool written = file != nullptr && std::fputs(header.c_str(), file) >= 0;
  const bool closed = file != nullptr && std::fclose(file) == 0;
  if (!written || !closed)
    ThrowFatal(*Log, ControlFileCreateExitCode,
               "error opening file for gw-fluxes (single point) \n-> check disk space or user "
               "rights\n");
}

void gwflowclass::SetSubstepCount(int count) { SubstepCount = count; }

// Like qg below, the pointer is stored only when the module is active; an inactive module keeps
// null.
void gwflowclass::SetRiverflowTable(riverflow_table *table) {
  if (FlowControl != 0)
    riverflow_ = table;
}

void gwflowclass::SetQg(SubbasinRunoffArrays *qg) {
  if (FlowControl != 0)
    qg_ = qg;
}

void gwflowclass::ReleaseStateGrids() {
  // Registered entries are released before the layer grids they refer to are cleared.
  RegisteredEntries.ReleaseAll();
  Layers.clear();
}

void gwflowclass::ReleaseMemory() {
  // Whatever ReleaseOnce permits runs once. Control-point fluxes are written only when a control
  // row was set and the module has been initialized. The neighbouring pointers are nulled in every
  // case.
  ReleaseOnce([this] {
    if (FlowControl > 0) {
      if (section_.controlRow > 0) {
        if (Initialized != 0)
          WriteControlPointFluxes();
        ControlDates.clear();
        ControlValues.clear();
        ControlCapacity = 0;
      }
      FinishTracerGrids();
      ReleaseStateGrids();
    }
    riverflow_ = nullptr;
    qg_ = nullptr;
  });
}

} // namespace tavro
