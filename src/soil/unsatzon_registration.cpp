// Soil-water module: its own grids and stacks, registered in the documented
// order at the free registry entries from the first free one on (a run that
// continues an earlier one reads their values first: unsatzon_state.cpp).
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/files/grid_file_context.h"
#include "raster/parallel/collective_failure.h"
#include "soil/column/initial_soil_state.h"
#include "tables/soil_class.h"

#include <string>
#include <string_view>

namespace tavro {
namespace {

// A FileAndCode whose name is the identifier itself and whose writecode is 0.
FileAndCode Unnamed(std::string_view identifier) { return {std::string(identifier), 0}; }

} // namespace

// Through the contract, which takes the free entry and declares the write; the
// identifiers are kept in the order registered.
void unsatzonmodellklasse::Register(const std::string &identifier, Grid *grid, Stack *stack,
                                    const FileAndCode &file, long firstRow, long lastRow,
                                    int &index) {
  // A stack, and q_downext, which shares q_down's plane, get MaxSoilLayers levels; every other
  // grid gets 1.
  const int levels =
      stack != nullptr || identifier == catalogue::kDownwardFluxExtended.Name ? MaxSoilLayers : 1;
  // The index is written through the reference, so the caller's Index field holds the registry
  // entry.
  index = Declare().Registers(identifier, GridRegistration{.FileName = file.name,
                                                           .Data = grid,
                                                           .StackData = stack,
                                                           .Levels = levels,
                                                           .Writecode = file.code,
                                                           .FirstRow = firstRow,
                                                           .LastRow = lastRow});
  RegisteredIdentifiers.push_back(identifier);
}

// The grid spans this strip's rows and is zeroed before it is registered.
void unsatzonmodellklasse::RegisterZeroGrid(std::string_view identifier, SoilGrid &s,
                                            const FileAndCode &file) {
  s.Values = NewGrid(FirstRow, LastRow);
  ResetOwnGrid(s.Values, 0.0);
  Register(std::string(identifier), &s.Values, nullptr, file, FirstRow, LastRow, s.Index);
}

// Two paths: a run that reads state reads the grids first and then registers them; otherwise the
// grids are created here. Both call ComputeLowerBoundaryTemperature after the three water stacks
// and before the temperature stack, and both end with ComputeInitialState.
void unsatzonmodellklasse::RegisterStateGrids() {
  SoilWaterGrids &g = Grids;
  const bool heat = Config.Heat.HeatTransferActive > 0;
  const bool ponding = Links.MaxPonding != nullptr;
  auto file = [&](SoilGridFile which) { return Config.Grid(which); };
  // The plane is passed only when it was allocated above, so a stack without aggregates is
  // registered with null grid data.
  auto stack = [&](std::string_view identifier, SoilStack &s, const FileAndCode &name) {
    Register(std::string(identifier), s.Plane.Allocated() ? &s.Plane : nullptr, &s.Levels, name,
             FirstRow, LastRow, s.Index);
  };
  // Uses the grid's own row range, which is the extended range for groundwater distance and
  // ponding on the path that creates them here.
  auto grid = [&](std::string_view identifier, SoilGrid &s, const FileAndCode &name) {
    Register(std::string(identifier), &s.Values, nullptr, name, s.Values.FirstRow(),
             s.Values.LastRow(), s.Index);
  };
  // The planes of the stacks, beside which the grid output keeps aggregates:
  // only for a writecode that asks for some (the soil temperature's only
  // when it is registered, with heat transfer). A stack without aggregates
  // is registered without a plane, which would be a whole grid of a
  // process's strip that nothing reads.
  const std::pair<SoilStack *, int> planes[] = {
      {&g.Theta, file(SoilGridFile::Theta).code},
      {&g.GeodeticHeads, file(SoilGridFile::GeodeticHeads).code},
      {&g.HydraulicHeads, file(SoilGridFile::HydraulicHeads).code},
      {&g.SoilTemperature, Config.Heat.TemperatureStack.code}};
  for (const auto &[s, writecode] : planes) {
    // The soil temperature plane is skipped without heat, and any plane is skipped when its
    // decoded writecode asks for no stack-level grid.
    if ((s == &g.SoilTemperature && !heat) || !UsesStackLevelGrid(DecodeWritecode(writecode)))
      continue;
    s->Plane = NewGrid(FirstRow, LastRow);
    ResetOwnGrid(s->Plane, 0.0);
  }

  if (Config.ReadsState()) {
    ReadStateGrids();
    stack(catalogue::kSoilMoisture.Name, g.Theta, file(SoilGridFile::Theta));
    stack(catalogue::kGeodeticHeads.Name, g.GeodeticHeads, file(SoilGridFile::GeodeticHeads));
    stack(catalogue::kHydraulicHeads.Name, g.HydraulicHeads, file(SoilGridFile::HydraulicHeads));
    ComputeLowerBoundaryTemperature();
    if (heat)
      stack(catalogue::kSoilTemperature.Name, g.SoilTemperature, Config.Heat.TemperatureStack);
    grid(catalogue::kGroundwaterDistance.Name, g.GroundwaterDistance,
         file(SoilGridFile::GwDistance));
    grid(catalogue::kGroundwaterLevel.Name, g.GroundwaterLevel, file(SoilGridFile::GwLevel));
    grid(catalogue::kThetaInGroundwaterLevel.Name, g.ThetaInGwLevel,
         file(SoilGridFile::ThetaInGwLevel));
    grid(catalogue::kBaseflow.Name, g.Baseflow, file(SoilGridFile::Baseflow));
    if (ponding)
      grid(catalogue::kPondingStorage.Name, g.Ponding, file(SoilGridFile::Ponding));
    // The return keeps the allocations below from replacing the values just read.
    ComputeInitialState();
    return;
  }

  // With readgrids 2 the distance grid comes from its file; otherwise it spans the extended rows
  // and starts at 0.
  if (Config.readgrids == 2) {
    ReadStateGrid(file(SoilGridFile::GwDistance).name, g.GroundwaterDistance.Values, 0, true, true,
                  0.0, false, false, false);
  } else {
    g.GroundwaterDistance.Values = NewGrid(ExtendedFirstRow, ExtendedLastRow);
    ResetOwnGrid(g.GroundwaterDistance.Values, 0.0);
  }
  grid(catalogue::kGroundwaterDistance.Name, g.GroundwaterDistance, file(SoilGridFile::GwDistance));
  if (ponding) {
    if (Config.readgrids == 2) {
      ReadStateGrid(file(SoilGridFile::Ponding).name, g.Ponding.Values, 0, true, true, 0.0, false,
                    false, true);
    } else {
      g.Ponding.Values = NewGrid(ExtendedFirstRow, ExtendedLastRow);
      ResetOwnGrid(g.Ponding.Values, 0.0);
    }
    grid(catalogue::kPondingStorage.Name, g.Ponding, file(SoilGridFile::Ponding));
  }
  // The three water stacks are allocated over the strip before registering; this function does not
  // reset their values.
  for (SoilStack *s : {&g.GeodeticHeads, &g.Theta, &g.HydraulicHeads})
    s->Levels = NewStack(FirstRow, LastRow);
  stack(catalogue::kGeodeticHeads.Name, g.GeodeticHeads, file(SoilGridFile::GeodeticHeads));
  stack(catalogue::kSoilMoisture.Name, g.Theta, file(SoilGridFile::Theta));
  stack(catalogue::kHydraulicHeads.Name, g.HydraulicHeads, file(SoilGridFile::HydraulicHeads));
  ComputeLowerBoundaryTemperature();
  if (heat) {
    g.SoilTemperature.Levels = NewStack(FirstRow, LastRow);
    stack(catalogue::kSoilTemperature.Name, g.SoilTemperature, Config.Heat.TemperatureStack);
  }
  // Baseflow starts at 0, while the groundwater level and theta grids are only allocated before
  // ComputeInitialState runs.
  g.Baseflow.Values = NewGrid(FirstRow, LastRow);
  ResetOwnGrid(g.Baseflow.Values, 0.0);
  grid(catalogue::kBaseflow.Name, g.Baseflow, file(SoilGridFile::Baseflow));
  g.GroundwaterLevel.Values = NewGrid(FirstRow, LastRow);
  g.ThetaInGwLevel.Values = NewGrid(FirstRow, LastRow);
  grid(catalogue::kGroundwaterLevel.Name, g.GroundwaterLevel, file(SoilGridFile::GwLevel));
  grid(catalogue::kThetaInGroundwaterLevel.Name, g.ThetaInGwLevel,
       file(SoilGridFile::ThetaInGwLevel));
  ComputeInitialState();
}

void unsatzonmodellklasse::RegisterRemainingGrids() {
  SoilWaterGrids &g = Grids;
  const bool irrigation = IrrigationTable != nullptr;
  const bool heat = Config.Heat.HeatTransferActive > 0;
  auto file = [&](SoilGridFile which) { return Config.Grid(which); };

  // ResetOwnStack zeroes the levels and the plane together, so q_down and q_downext start at 0.
  g.QDown.Levels = NewStack(FirstRow, LastRow);
  g.QDown.Plane = NewGrid(FirstRow, LastRow);
  ResetOwnStack(g.QDown, 0.0);
  Register(std::string(catalogue::kDownwardFlux.Name), &g.QDown.Plane, &g.QDown.Levels,
           file(SoilGridFile::QDown), FirstRow, LastRow, g.QDown.Index);
  // "q_downext", the surface flux for the external coupling, is the plane of
  // q_down under a second name: a grid of its own (whole on rank 0) held a
  // copy of it, and no rows beyond the strip that the plane lacks.
  Register(std::string(catalogue::kDownwardFluxExtended.Name), &g.QDown.Plane, nullptr,
           Unnamed(catalogue::kDownwardFluxExtended.Name), FirstRow, LastRow, g.QDownExtIndex);
  RegisterZeroGrid(catalogue::kSoilWaterSB1.Name, g.SB1, file(SoilGridFile::SB_1));
  RegisterZeroGrid(MeanThetaGridName, g.MeanThetaInRootZone, Unnamed(MeanThetaGridName));
  if (irrigation) {
    RegisterZeroGrid(catalogue::kIrrigationAmounts.Name, g.IrrigationAmounts,
                     file(SoilGridFile::Irrigation));
    RegisterZeroGrid(catalogue::kMaxPumping.Name, g.MaxPumping,
                     Unnamed(catalogue::kMaxPumping.Name));
    RegisterZeroGrid(catalogue::kSoilWaterLow.Name, g.SBLow,
                     Unnamed(catalogue::kSoilWaterLow.Name));
    RegisterZeroGrid(catalogue::kSoilWaterHigh.Name, g.SBHigh,
                     Unnamed(catalogue::kSoilWaterHigh.Name));
  }
  // Without a linked ratio grid the module makes its own, sets it to 1 everywhere and links it, so
  // readers always find a ratio.
  if (Links.Etr2Etp == nullptr) {
    RegisterZeroGrid(catalogue::kRealToPotentialEvaporation.Name, g.Etr2Etp, FileAndCode{});
    ResetOwnGrid(g.Etr2Etp.Values, 1.0);
    Links.Etr2Etp = &g.Etr2Etp.Values;
  }
  for (auto [identifier, s] : {std::pair<std::string_view, SoilGrid *>{
                                   catalogue::kExternalGroundwaterTable.Name, &g.GwTableExtern},
                               {catalogue::kSoilBalance.Name, &g.Balance}}) {
    s->Values = NewGrid(FirstRow, LastRow); // 0 everywhere
    Register(std::string(identifier), &s->Values, nullptr, Unnamed(identifier), FirstRow, LastRow,
             s->Index);
  }
  // Filled on own cells with SlopeRadians of the slope grid.
  RegisterZeroGrid(catalogue::kSlopeTangent.Name, g.TangensBeta,
                   Unnamed(catalogue::kSlopeTangent.Name));
  ForOwnCells(
      [&](long r, long c) { g.TangensBeta.Values[r][c] = SlopeRadians((*Links.Slope)[r][c]); });
  RegisterZeroGrid(catalogue::kSoilWaterSB2.Name, g.SB2, file(SoilGridFile::SB_2));
  RegisterZeroGrid(catalogue::kMacroporeInfiltration.Name, g.MacroporeInfiltration,
                   file(SoilGridFile::Macropore));
  // The substeps grid exists only for methode 3, matching the substeps table.
  if (Config.methode == 3)
    RegisterZeroGrid(catalogue::kSubstepCount.Name, g.NumberOfSubsteps, Config.SubstepsGrid);
  RegisterZeroGrid(catalogue::kRootZoneWater.Name, g.Root, file(SoilGridFile::ROOT));
  RegisterZeroGrid(catalogue::kGroundwaterRecharge.Name, g.GroundwaterRecharge,
                   file(SoilGridFile::GwRecharge));
  RegisterZeroGrid(catalogue::kCapillaryRise.Name, g.CapillarUprise,
                   file(SoilGridFile::CapillarUprise));
  RegisterZeroGrid(catalogue::kPercolation.Name, g.Percolation, file(SoilGridFile::Percolation));
  RegisterZeroGrid(catalogue::kDirectFlow.Name, g.DirectFlow, file(SoilGridFile::DirectFlow));
  RegisterZeroGrid(catalogue::kInterflow.Name, g.Interflow, file(SoilGridFile::Interflow));
  RegisterZeroGrid(catalogue::kInfiltrationExcess.Name, g.InfiltrationExcess,
                   file(SoilGridFile::InfiltrationExcess));
  RegisterZeroGrid(catalogue::kTotalInfiltration.Name, g.TotalInfiltration,
                   Unnamed(catalogue::kTotalInfiltration.Name));
  RegisterZeroGrid(catalogue::kSaturationExcess.Name, g.InfiltrationSaturation,
                   file(SoilGridFile::Saturation));
  // Grids made by this lambda span the extended rows beyond the strip and are registered with that
  // range.
  auto extended = [&](std::string_view identifier, SoilGrid &s, const FileAndCode &name) {
    s.Values = NewGrid(ExtendedFirstRow, ExtendedLastRow);
    ResetOwnGrid(s.Values, 0.0);
    Register(std::string(identifier), &s.Values, nullptr, name, ExtendedFirstRow, ExtendedLastRow,
             s.Index);
  };
  // Only with heat and both groundwater conductivity grids linked; the value is elevation minus
  // the geodetic head of the deepest level, so 500 and 498.2 give 1.8.
  if (heat && Links.GwKx != nullptr && Links.GwKy != nullptr) {
    extended(catalogue::kFrozenSoilInGroundwater.Name, g.FrozenSoilInGroundwater,
             Unnamed(catalogue::kFrozenSoilInGroundwater.Name));
    ForOwnCells([&](long r, long c) {
      g.FrozenSoilInGroundwater.Values[r][c] =
          (*Links.Elevation)[r][c] - g.GeodeticHeads.Levels[r][c][MaxSoilLayers];
    });
  }
  // Thaw depth takes its file and writecode from the heat configuration.
  if (heat)
    extended(catalogue::kSoilThawDepth.Name, g.ThawDepth, Config.Heat.ThawDepthGrid);
  // Drainage flow and drainage level are registered only when the drainage depth grid is linked.
  if (Links.DrainageDepth != nullptr) {
    RegisterZeroGrid(catalogue::kDrainageFlow.Name, g.DrainageFlow,
                     file(SoilGridFile::DrainageFlow));
    RegisterZeroGrid(catalogue::kDrainageLevel.Name, g.DrainageLevel,
                     Unnamed(catalogue::kDrainageLevel.Name));
  }
  // Last, so that the entries of the others stay where they are without ponds.
  if (Links.MaxPonding != nullptr)
    for (auto [identifier, grid] : {std::pair<std::string_view, SoilGrid *>{
                                        catalogue::kPondEvaporation.Name, &g.PondEvaporation},
                                    {catalogue::kPondExchange.Name, &g.PondExchange},
                                    {catalogue::kPondOverflow.Name, &g.PondOverflow}})
      RegisterZeroGrid(identifier, *grid, Unnamed(identifier));
  // These runs follow all registrations, so they can use every grid registered above.
  if (irrigation)
    ComputeIrrigationGrids();
  if (Links.DrainageDepth != nullptr)
    ComputeDrainageLevels();
}

} // namespace tavro
