// Soil-water module: its second set-up phase after every module is built
// (flow-time zones, tracer records, the grids and tables of the coupled
// groundwater module, the subbasin runoff arrays, the initial baseflow and
// total runoff, the state section) and the release of that part.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/output/module_statistic.h"
#include "module/state_file.h"
#include "raster/parallel/collective_failure.h"

namespace tavro {

void unsatzonmodellklasse::InitTracerGrids(int &error, int tracerCount,
                                           OneBasedArray<TracerInfo> *info,
                                           StatisticsRegistry *registry, int capacity) {
  error = 0;
  if (FlowControl == 0)
    return;
  try {
    TracerCount = tracerCount;
    InitFlowTimeZones();
    // The tracer records, stacks and grids of the module.
    CreateSoilTracers(info, registry, capacity);
    if (GroundwaterCoupling != 0)
      LinkGroundwaterCoupling();
    CreateRunoffArrays();
    ComputeInitialRunoff();
    ComputeInitialTracerRunoff();
    CheckGlacierRunoffSource();
  } catch (int code) {
    error = code;
  } catch (...) {
    error = OtherFailureExitCode;
  }
}

void unsatzonmodellklasse::ReadState(const StateSource & /*state*/) {
  if (FlowControl == 0)
    return;
  if (Config.readgrids == 1)
    ThrowIfAnyFailed(*Log, CaptureExitCode([&] { ReadStorage(); }));
  else if (Config.readgrids == 2 || Config.readgrids == 3)
    storedStateDate_ = ReadDateOfStateFile(*this, StateFileToRead(StorageFileName, MPIRank));
}

void unsatzonmodellklasse::LinkGroundwaterCoupling() {
  ModuleContract contract = Declare();
  if (Config.surface_interaction != 0) {
    river_.Link({.depth = &contract.Reads(catalogue::kRiverDepth),
                 .width = &contract.Reads(catalogue::kRiverWidth),
                 .links = &contract.Reads(catalogue::kRiverLinks),
                 .kolmation = &contract.Reads(catalogue::kRiverBedLeakance)});
  }
  auto table = [&](SoilStatistic which, const char *title) {
    StatisticsTables[static_cast<std::size_t>(which)] = std::make_unique<ModuleStatistic>(
        *this, Statistics, StatisticsCapacity, Config.Statistic(which), 6, title, ModuleName);
  };
  table(SoilStatistic::GWIN, "re-infiltration from rivers [mm per Zone]");
  table(SoilStatistic::GWEX,
        "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]");
  // Each grid takes a free entry of its own, never one that another module holds.
  RegisterZeroGrid(catalogue::kRiverInfiltration.Name, Grids.RiverInfiltration,
                   Config.Grid(SoilGridFile::RiverInfiltration));
  RegisterZeroGrid(catalogue::kRiverExfiltration.Name, Grids.RiverExfiltration,
                   Config.Grid(SoilGridFile::RiverExfiltration));
  SoilTracers.LinkAquiferThickness(&contract.Reads(catalogue::kAquiferThickness, 1));
  river_.CreateTable(static_cast<std::size_t>(ZoneCount));
  Links.GwStorageCoefficient = &contract.Reads(catalogue::kStorageCoefficient, 1);
}

void unsatzonmodellklasse::FinishTracerGrids() {
  if (FlowControl == 0)
    return;
  teilmodellklasse::FinishTracerGrids();
  ReleaseSoilTracers();
  for (SubbasinRunoffArrays *arrays : {&qg_, &qd_, &qi_, &qbb_, &QDd, &QIi})
    arrays->Resize(0);
  exchangeArraysCreated_ = false;
  river_.ReleaseTable();
  ZonesQD = {};
  ZonesQI = {};
  AdditionsQD = {};
  AdditionsQI = {};
  MaxZone.clear();
  BaseflowSums.clear();
}

} // namespace tavro
