// Snow module set-up of glaciers and permafrost: "[ice_firn]", the checks of
// the glacier grids on rank 0, the reservoirs, the glacier share of the
// subbasins broadcast from rank 0, the glacier statistics, the glacier,
// firn and permafrost grids in their registration order, the firn stack
// and, on rank 0, the glacier list with its initial volumes.
#include "landsurface/snow_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "landsurface/snow/snow_formulas.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"

#include <cmath>
#include <iostream>
#include <span>

namespace tavro {
namespace {

// Exit code 80, shared with the section reader for invalid glacier values.
constexpr int kGlacierValueExitCode = IceFirnSection::ValueExitCode;
// Exit code for a glacier whose cells lie in more than one subbasin.
constexpr int kGlacierSubbasinsExitCode = 84;

} // namespace

// Maps a subbasin-grid value to its record index: the value is rounded to the nearest integer and
// looked up in subbasinIndex_. Codes below 0, above maxSubbasinCode_ or at or beyond Count() + 1
// give 0. For example, 3.4 gives subbasinIndex_[3] and -1 gives 0.
int schneemodellklasse::SubbasinOf(double value) const {
  // lround rounds halves away from zero, so 2.5 becomes 3.
  const long code = std::lround(value);
  if (code < 0 || code > maxSubbasinCode_ ||
      static_cast<std::size_t>(code) >= subbasinIndex_.Count() + 1)
    return 0;
  return subbasinIndex_[static_cast<std::size_t>(code)];
}

// First stage: only with a glacier grid, after the snow section was read.
void schneemodellklasse::SetUpGlaciers() {
  // Without a glacier-fraction grid nothing below runs, and the glacier pointers stay as they are.
  if (!catalogue::HasGlacierFraction(Declare()))
    return;
  // The section has to be read first, because the melt method picks the fraction grid and decides
  // the dynamic branch.
  ReadGlacierSection();
  ModuleContract contract = Declare();
  // The debris grid is optional; debris_ holds whatever ReadsIfPresent returns.
  debris_ = contract.ReadsIfPresent(catalogue::kDebrisOnGlaciers);
  const int method = glacier_.Melt.Method;
  const bool dynamic = glacier::IsDynamic(method);
  const catalogue::GridEntry &fraction = catalogue::GlacierFractionOfMethod(dynamic);
  // The indexes serve the strip exchanges of the yearly update.
  if (!dynamic) {
    glacierGrid_ = &contract.Reads(fraction);
    glacierGridIndex_ = contract.RegistryIndexOf(*glacierGrid_);
  } else {
    // Rank 0 keeps the glacier grids for the whole raster.
    KeepWholeRasterOnRankZero();
    glacierGrid_ = &contract.Reads(fraction);
    glacierGridIndex_ = contract.RegistryIndexOf(*glacierGrid_);
    glacierCodes_ = &contract.Reads(catalogue::kGlacierCodes);
    glacierCodesIndex_ = contract.RegistryIndexOf(*glacierCodes_);
    // The checks run on rank 0 only. Its exit code is captured and handed to ThrowIfAnyFailed,
    // which every rank calls.
    ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
      if (MPIRank == 0)
        CheckGlacierGrids();
    }));
  }
  // The reservoirs are indexed by subbasin 1..subbasinCount_; entry 0 is left as allocated.
  reservoirs_.Allocate(subbasinCount_);
  for (int i = 1; i <= subbasinCount_; ++i) {
    const auto k = static_cast<std::size_t>(i);
    reservoirs_.Ice[k] = glacier_.InitialQice;
    reservoirs_.Firn[k] = glacier_.InitialQfirn;
    reservoirs_.Snow[k] = glacier_.InitialQsnow;
  }
  asnowMin_ = glacier_.Asnow_min;
  asnowMax_ = glacier_.Asnow_max;
  aiceMin_ = glacier_.Aice_min;
  aiceMax_ = glacier_.Aice_max;
  // Only the radiation methods need a radiation grid: the first registry slot holding global
  // radiation or the inclined beam is read.
  if (glacier::UsesRadiation(method))
    glacierRadiation_ =
        &contract.Reads(contract
                            .ReadsFirstRegistrySlotOf(
                                {catalogue::kGlobalRadiation.Name, catalogue::kInclinedBeam.Name})
                            .Identifier);
  // The sharing needs subbasinGrid_ and the glacierGrid_ set above.
  CreateGlacierStatistics();
  ShareGlacierSubbasins();
}

// Opens the control file, finds the "[ice_firn]" key and reads the section. Open and close
// failures are fatal with their own exit codes.
void schneemodellklasse::ReadGlacierSection() {
  if (!OpenControlFile())
    ThrowFatal(*Log, LakeFileExitCode, "error opening " + ControlFileName);
  FindControlKey("[ice_firn]", true);
  glacier_ = ReadIceFirnSection(*this, DaysPerMonth);
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseErrorExitCode, "cannot close " + ControlFileName);
}

// Walks rows 1..NRows and requires every cell with a glacier share above 0 to carry a glacier
// code. Over the whole raster there must also be at least one glacierized cell and one subbasin
// cell with a code above 0.
void schneemodellklasse::CheckGlacierGrids() {
  const Grid &fraction = *glacierGrid_;
  const Grid &codes = *glacierCodes_;
  bool anyGlacier = false;
  bool anyCode = false;
  for (long r = 1; r <= NRows; ++r) {
    long first = 1;
    long last = NCols;
    // Where RowRanges covers the row, only its first..last columns are checked; otherwise all
    // columns 1..NCols.
    if (RowRanges != nullptr && static_cast<std::size_t>(r) <= RowRanges->Count()) {
      first = (*RowRanges)[static_cast<std::size_t>(r)].first;
      last = (*RowRanges)[static_cast<std::size_t>(r)].last;
    }
    for (long c = first; c <= last; ++c) {
      if (fraction[r][c] > 0.0) {
        anyGlacier = true;
        // The first glacierized cell without a code stops the check at once and reports its row
        // and column.
        if (codes[r][c] == NoData)
          ThrowFatal(*Log, kGlacierValueExitCode,
                     Concat("\n-----------Fatal Error:----------\nThere is a cell in the "
                            "GlacierizedCells-grid having no valid value in \n",
                            "GlacierCodes",
                            " (must be an integer ID for each separate glacier) at row ", r,
                            " and col ", c));
      }
      // A code counts only inside a subbasin, whatever the cell's glacier share.
      if ((*subbasinGrid_)[r][c] != NoData && codes[r][c] > 0.0)
        anyCode = true;
    }
  }
  if (!anyGlacier)
    ThrowFatal(*Log, kGlacierValueExitCode,
               "\n-----------Fatal Error:----------\nThere are no glacierized cells in "
               "GlacierizedCells-grid (all nodata or equal to 0)!");
  if (!anyCode)
    ThrowFatal(*Log, kGlacierValueExitCode,
               Concat("\n----------- Fatal Error: ----------\nThe ", "GlacierCodes", " grid (",
                      Declare().ReadsRegistrySlot(catalogue::kGlacierCodes.Name)->FileName,
                      ")contains nodata values only. \n",
                      "Dynamic glacier modelling will not be possible without \n",
                      "distinct glacier codes for each glacier"));
}

// Rank 0 counts the whole raster; every process receives its table.
void schneemodellklasse::ShareGlacierSubbasins() {
  // Every rank resets its table to subbasinCount_ + 1 default records (flag false, both sums 0)
  // before the broadcast overwrites them.
  glacierSubbasins_.assign(static_cast<std::size_t>(subbasinCount_) + 1, {});
  // Only rank 0 counts, over rows 1..NRows with the SubbasinOf mapping.
  if (MPIRank == 0)
    glacier::CountGlacierShare(
        *subbasinGrid_, *glacierGrid_, NRows, NCols, NoData,
        [this](double v) { return SubbasinOf(v); }, glacierSubbasins_);
  // The barrier ensures rank 0 has finished counting. The broadcast then sends the records as raw
  // bytes, which the zeroed padding makes identical on every rank.
  Barrier();
  Broadcast(std::span<glacier::GlacierSubbasinRecord>(glacierSubbasins_));
}

void schneemodellklasse::CreateGlacierStatistics() {
  // Builds a per-subbasin statistic from a file entry, a decimal count and a title, bound to the
  // subbasin table and subbasinCount_.
  const auto subbasinTable = [&](const StatisticsFile &file, int decimals, const char *title) {
    return std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity, file, decimals,
                                             title, ModuleName, &subbasinTable_, subbasinCount_);
  };
  firnMeltTable_ = subbasinTable(glacier_.FirnMeltTable, 5, "glacier_melt_from_firn_areas__");
  iceMeltTable_ = subbasinTable(glacier_.IceMeltTable, 5, "glacier_melt_from_ice_areas__");
  snowMeltTable_ = subbasinTable(glacier_.SnowMeltTable, 5, "snow_melt_from_ice_areas__");
  totalMeltTable_ = subbasinTable(glacier_.TotalMeltTable, 5, "glacier_melt_total(firn+ice)__");
  // The static methods name no file for it: off.
  snowWithoutGlaciersTable_ = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity, glacier_.SnowWithoutGlaciersTable, 3,
      "snow_storage_in_mm_WITHOUT_GLACIERS_", ModuleName);
  // The firn and mass-balance tables exist only for the dynamic methods.
  if (!glacier::IsDynamic(glacier_.Melt.Method))
    return;
  firnTable_ = subbasinTable(glacier_.FirnTable, 4, "WE_in_firn_[mm_per_subbasin]");
  massBalanceTable_ =
      subbasinTable(glacier_.MassBalanceTable, 5, "glacier_mass_balance_[mm_per_subbasin]");
  massBalanceGlacierTable_ = subbasinTable(glacier_.MassBalanceGlacierTable, 5,
                                           "glacier_mass_balance_[mm_GlacierPartOfSubbasin]");
}

// --- Second stage ------------------------------------------------------------------

void schneemodellklasse::RegisterGlacierGrids() {
  // The glacier grids are registered only when SetUpGlaciers found a glacier grid; the permafrost
  // set-up runs either way.
  if (glacierGrid_ != nullptr) {
    // The melt grids cover FirstRow..LastRow and start at 0.
    firnMelt_.grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
    firnMelt_.index = Declare().Registers(
        catalogue::kMeltFromFirn.Name,
        OwnGrid(firnMelt_.grid, glacier_.FirnMelt.FileName, glacier_.FirnMelt.Writecode));
    iceMelt_.grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
    iceMelt_.index = Declare().Registers(
        catalogue::kMeltFromIce.Name,
        OwnGrid(iceMelt_.grid, glacier_.IceMelt.FileName, glacier_.IceMelt.Writecode));
    // The dynamic methods register their full set of state grids; the static ones only allocate a
    // pack of their own.
    if (glacier::IsDynamic(glacier_.Melt.Method))
      RegisterDynamicGlacierGrids();
    else
      KeepStaticGlacierPack();
  }
  SetUpPermafrost();
}

// The static methods keep snow on their glacier cells too: a glacier pack of
// their own, not registered, and no firn.
void schneemodellklasse::KeepStaticGlacierPack() {
  // All five grids, firnTotal_ included, are zero-filled over FirstRow..LastRow and get no
  // registry index.
  for (OwnedGrid *owned :
       {&solidOnGlacier_, &liquidOnGlacier_, &totalOnGlacier_, &meltOnGlacier_, &firnTotal_})
    owned->grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
}

void schneemodellklasse::RegisterDynamicGlacierGrids() {
  const IceFirnSection &s = glacier_;
  // With 1 the state comes from the named files; any other value builds the initial state.
  const bool read = s.GlacierReadGrid == 1;
  if (read) {
    // The stack file sets the level count, replacing the control-file value, so it is checked
    // again.
    glacier_.FirnLevels = ReadStateStack(s.FirnStack.FileName, firnStack_, wholeRaster_);
    CheckFirnLevels(*this, glacier_.FirnLevels);
    // firnTotal_ covers the module rows; cells the stack holds take its level 0, all others stay
    // nodata.
    firnTotal_.grid = Grid(moduleFirstRow_, moduleLastRow_, NCols, NRows, *Log);
    firnTotal_.grid.Fill(NoData);
    // All rows the stack holds: rank 0 builds its glacier list from them.
    for (long r = moduleFirstRow_; r <= moduleLastRow_; ++r)
      if (firnStack_.HasRow(r))
        for (long c = 1; c <= NCols; ++c)
          firnTotal_.grid[r][c] = firnStack_[r][c][0];
  } else {
    InitialFirn();
  }
  // The firn registration carries the stack and its level count with the total grid.
  GridRegistration firn = OwnGrid(firnTotal_.grid, s.FirnStack.FileName, s.FirnStack.Writecode);
  firn.StackData = &firnStack_;
  firn.Levels = glacier_.FirnLevels;
  firnTotal_.index = Declare().Registers(catalogue::kFirnWaterEquivalent, firn);

  // A state grid is read from its file, or else zero-filled over the module rows, and then
  // registered.
  const auto state = [&](OwnedGrid &owned, const SnowGridFile &file, std::string_view identifier) {
    if (read)
      ReadStateGrid(file.FileName, owned.grid, 1, true, true, 0.0, true, wholeRaster_, false);
    else
      owned.grid = ZoneFilledGrid(moduleFirstRow_, moduleLastRow_, 0.0);
    owned.index =
        Declare().Registers(identifier, OwnGrid(owned.grid, file.FileName, file.Writecode));
  };
  state(massBalance_, s.MassBalance, catalogue::kGlacierMassBalance.Name);
  state(oldMassBalance_, s.OldMassBalance, catalogue::kOldGlacierMassBalance.Name);
  if (read) // a cell known to one of the two only takes the other's value
    for (long r = moduleFirstRow_; r <= moduleLastRow_; ++r)
      for (long c = 1; c <= NCols; ++c) {
        // For example, now nodata and old -120 give now -120. A cell nodata in both stays nodata.
        double &now = massBalance_.grid[r][c];
        double &old = oldMassBalance_.grid[r][c];
        if (now == NoData && old != NoData)
          now = old;
        else if (old == NoData && now != NoData)
          old = now;
      }
  state(solidOnGlacier_, s.SolidOnGlacier, catalogue::kSolidSnowStorageOnGlacier.Name);
  state(liquidOnGlacier_, s.LiquidOnGlacier, catalogue::kLiquidSnowStorageOnGlacier.Name);
  state(totalOnGlacier_, s.TotalOnGlacier, catalogue::kTotalSnowStorageOnGlacier.Name);
  // The two temperature grids exist only under the energy-balance snow method.
  if (snow::IsEnergyBalance(section_.Pack.Method)) {
    const auto temperature = [&](OwnedGrid &owned, const SnowGridFile &file, std::string_view id) {
      if (read)
        ReadStateGrid(file.FileName, owned.grid, 0, true, true, 0.0, false, false, false);
      else
        owned.grid = ZoneFilledGrid(moduleFirstRow_, moduleLastRow_, 0.0);
      owned.index = Declare().Registers(id, OwnGrid(owned.grid, file.FileName, file.Writecode));
    };
    temperature(surfTempOnGlacier_, s.SurfaceTemperatureOnGlacier,
                catalogue::kSnowSurfaceTemperatureOnGlacier.Name);
    temperature(snowTempOnGlacier_, s.SnowTemperatureOnGlacier,
                catalogue::kSnowTemperatureOnGlacier.Name);
  }
  // Copies a current glacier grid into its "old" counterpart over the module rows, with nodata
  // where the source lacks a row. The copy is registered with its identifier as file name and
  // write code 0.
  const auto copy = [&](OwnedGrid &owned, const Grid &source, std::string_view identifier) {
    owned.grid = Grid(moduleFirstRow_, moduleLastRow_, NCols, NRows, *Log);
    for (long r = moduleFirstRow_; r <= moduleLastRow_; ++r)
      for (long c = 1; c <= NCols; ++c)
        owned.grid[r][c] = source.HasRow(r) ? source[r][c] : NoData;
    owned.index = Declare().Registers(identifier, OwnGrid(owned.grid, std::string(identifier), 0));
  };
  copy(fractionOld_, *glacierGrid_, catalogue::kGlacierizedCellsOld.Name);
  copy(codesOld_, *glacierCodes_, catalogue::kGlacierCodesOld.Name);
  // Melt and evaporation on glacier start at 0 over FirstRow..LastRow and are never read from
  // file.
  meltOnGlacier_.grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
  meltOnGlacier_.index = Declare().Registers(
      catalogue::kSnowMeltOnGlacier.Name,
      OwnGrid(meltOnGlacier_.grid, s.MeltOnGlacier.FileName, s.MeltOnGlacier.Writecode));
  evaporationOnGlacier_.grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
  evaporationOnGlacier_.index =
      Declare().Registers(catalogue::kSnowEvaporationOnGlacier.Name,
                          OwnGrid(evaporationOnGlacier_.grid, s.EvaporationOnGlacier.FileName,
                                  s.EvaporationOnGlacier.Writecode));
  // The glacier list is built last, on rank 0 only, because GlacierRasterView points at the grids
  // registered above. Its failure reaches every rank through ThrowIfAnyFailed.
  ThrowIfAnyFailed(*Log, CaptureExitCode([&] {
    if (MPIRank == 0)
      BuildGlacierList();
  }));
}

// Every layer of a glacierized cell starts with the firn of its height above
// the firn base (per metre); every other cell is nodata.
void schneemodellklasse::InitialFirn() {
  const int levels = glacier_.FirnLevels;
  // Each cell holds levels + 1 entries: index 0 for the column total and 1..levels for the layers.
  firnStack_ = Stack(moduleFirstRow_, moduleLastRow_, NCols, levels, NRows, *Log);
  firnTotal_.grid = Grid(moduleFirstRow_, moduleLastRow_, NCols, NRows, *Log);
  for (long r = moduleFirstRow_; r <= moduleLastRow_; ++r)
    for (long c = 1; c <= NCols; ++c) {
      // A cell is glacierized only if both grids hold its row, its subbasin value is not nodata
      // and its glacier share is above 0.
      const bool glacierized = subbasinGrid_->HasRow(r) && (*subbasinGrid_)[r][c] != NoData &&
                               glacierGrid_->HasRow(r) && (*glacierGrid_)[r][c] > 0.0;
      double *firn = firnStack_[r][c];
      if (!glacierized) {
        // The loop runs through index levels inclusive, so the total and all layers become nodata.
        for (int l = 0; l <= levels; ++l)
          firn[l] = NoData;
        firnTotal_.grid[r][c] = NoData;
        continue;
      }
      const double layer = glacier::InitialFirnLayer((*elevation_)[r][c], glacier_.FirnBase,
                                                     glacier_.DeltaFirnPerMetre);
      for (int l = 1; l <= levels; ++l)
        firn[l] = layer;
      // The total is the sum of equal layers: for 3 levels of 50 mm, firn[0] is 150.
      firn[0] = levels * layer;
      firnTotal_.grid[r][c] = firn[0];
    }
}

// The view holds pointers into this object's grids and stack, not copies, so later changes to them
// show through it.
glacier::GlacierRaster schneemodellklasse::GlacierRasterView() {
  glacier::GlacierRaster raster;
  raster.Rows = NRows;
  raster.Columns = NCols;
  raster.NoData = NoData;
  raster.CellSize = CellSize;
  raster.Subbasin = subbasinGrid_;
  raster.Elevation = elevation_;
  raster.Fraction = glacierGrid_;
  raster.Codes = glacierCodes_;
  raster.FractionOld = &fractionOld_.grid;
  raster.CodesOld = &codesOld_.grid;
  raster.MassBalance = &massBalance_.grid;
  raster.OldMassBalance = &oldMassBalance_.grid;
  raster.FirnTotal = &firnTotal_.grid;
  raster.Firn = &firnStack_;
  raster.FirnLevels = glacier_.FirnLevels;
  return raster;
}

void schneemodellklasse::BuildGlacierList() {
  glacier::GlacierMessages messages;
  // Log entries get the end token appended; error lines go to standard error.
  messages.Entry = [this](const std::string &text) {
    Log->Entry(Concat(text, DiagnosticsLog::EndToken));
  };
  messages.ErrorLine = [](const std::string &line) { std::cerr << line << std::endl; };
  glaciers_ =
      std::make_unique<glacier::DynamicGlaciers>(GlacierRasterView(), glacier_.Glaciers, messages);
  // A returned conflict names the glacier, the subbasin of its first cell and the row, column and
  // subbasin of the clashing cell; it is fatal with code 84.
  if (const auto conflict = glaciers_->BuildGlacierList())
    ThrowFatal(*Log, kGlacierSubbasinsExitCode,
               Concat("\n\n=======================================\n", "!!!! ERROR !!!! \n\n",
                      "glacier ", conflict->Code, " is located in more than one subbasin:\n",
                      "First cell was found in subbasin ", conflict->RecordSubbasin, ",\n",
                      "whereas the cell in row ", conflict->Row, " and col ", conflict->Column,
                      " belongs to subbasin ", conflict->CellSubbasin,
                      ".\nPlease make sure that each single glacier belongs to one specific "
                      "subbasin only."));
  // Initial volumes are set only once the list is complete and free of conflicts.
  glaciers_->SetInitialVolumes();
}

// Only with both permafrost grids of the grid list; the thaw depth and the
// first root depth follow the thaw in place, as do the day counts where the
// grid list brings them.
void schneemodellklasse::SetUpPermafrost() {
  ModuleContract contract = Declare();
  // Both permafrost grids must be present; otherwise neither the day grids nor "[permafrost]" are
  // read.
  if (contract.ReadsIfPresent(catalogue::kThawCoefficientPermafrost) == nullptr ||
      contract.ReadsIfPresent(catalogue::kPermafrostThawDepth) == nullptr)
    return;
  // A day-count grid present in the grid list is rewritten in place. Otherwise an own zero-filled
  // grid over FirstRow..LastRow is registered under the entry's name.
  const auto daysGrid = [&](OwnedGrid &owned, const catalogue::GridEntry &entry) -> Grid * {
    if (contract.ReadsIfPresent(entry) != nullptr)
      return &contract.Rewrites(entry);
    owned.grid = ZoneFilledGrid(FirstRow, LastRow, 0.0);
    owned.index = Declare().Registers(entry.Name, OwnGrid(owned.grid));
    return &owned.grid;
  };
  snowFreeDays_ = daysGrid(snowFreeDaysOwned_, catalogue::kSnowFreeDays);
  snowCoverDays_ = daysGrid(snowCoverDaysOwned_, catalogue::kSnowCoverDays);
  thawCoefficient_ = &contract.Reads(catalogue::kThawCoefficientPermafrost);
  thawDepth_ = &contract.Rewrites(catalogue::kPermafrostThawDepth);
  // Only the first root-depth layer is taken.
  rootDepth1_ = &contract.Reads(catalogue::kRootDepth, 1);
  // The control file is opened a second time here, after ReadGlacierSection closed it, to find
  // "[permafrost]".
  if (!OpenControlFile())
    ThrowFatal(*Log, LakeFileExitCode, "error opening " + ControlFileName);
  FindControlKey("[permafrost]", true);
  permafrost_ = ReadPermafrostSection(*this);
  // The thaw-depth statistic is built without the subbasin table, with 4 decimals.
  thawDepthTable_ = std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity,
                                                      permafrost_.ThawDepthTable, 4,
                                                      "thaw_depth_in_m_", ModuleName);
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseErrorExitCode, "cannot close " + ControlFileName);
}

} // namespace tavro
