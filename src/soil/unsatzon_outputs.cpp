// Soil-water module: its zonal statistics tables, its control-point files
// and the glacier table of its subbasins.
#include "soil/unsatzon_model.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "module/catalogue/glacier_fraction.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/output/module_statistic.h"
#include "raster/output/statistics_registry.h"
#include "raster/parallel/collective_failure.h"
#include "raster/parallel/collectives.h"
#include "raster/parallel/strip_exchange.h"
#include "soil/glacier_table.h"

#include <cstddef>
#include <span>

namespace tavro {
namespace {

// One row of the first statistics tables: the slot it fills, the decimals its values are written
// with and the title handed to ModuleStatistic.
struct TableSpec {
  // The enum value, cast to size_t, is the index of the table's slot in StatisticsTables.
  SoilStatistic which;
  int decimals;
  const char *title;
};

// Tables 1 to 12, created at once in this order.
constexpr TableSpec kFirstTables[] = {
    {SoilStatistic::GWSTAND, 5, "groundwater level [m below surface] (GWSTAND)"},
    {SoilStatistic::GWN, 5, "groundwater recharge per zone [mm] (GWN)"},
    {SoilStatistic::SB_1, 5, "rel. soil moisture 0..root depth per zone "},
    {SoilStatistic::SB_2, 5, "abs. soil moisture 0..profile depth per zone "},
    {SoilStatistic::ROOT, 5, "root depth [mm per zone] "},
    {SoilStatistic::INFEX, 5, "Infiltration excess [mm per zone]  "},
    {SoilStatistic::QD, 6, "direct discharge [mm per Zone] (QD)"},
    {SoilStatistic::QI, 6, "Interflow [mm per zone]"},
    {SoilStatistic::QB, 6, "base flow [mm per Zone]"},
    {SoilStatistic::Qg, 6, "total runoff [mm per zone] (sum of QB, QI und QD)"},
    {SoilStatistic::MACRO, 6, "macropore_infiltration_per_zone_[mm] "},
    {SoilStatistic::INFILT, 6, "total_infiltration_per_zone_[mm] "},
};

// The SB_2 statistics file name with "_immo" before its last "." (at the end
// of a name without one).
std::string ImmobilisedFileName(const std::string &name) {
  // find_last_of takes the last dot, so "sb2.out" gives "sb2_immo.out" and "a.b.out" gives
  // "a.b_immo.out", while "sb2" gives "sb2_immo".
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos)
    return name + "_immo";
  return name.substr(0, dot) + "_immo" + name.substr(dot);
}

} // namespace

// Every table shares the module's Statistics record, its capacity and ModuleName; slots that are
// not in kFirstTables stay null here, and CreateLateStatisticsTables writes QDRAIN and POND into
// this same vector later.
void unsatzonmodellklasse::CreateStatisticsTables() {
  StatisticsTables.clear();
  // One slot more than kSoilStatisticCount, so that a statistic whose enum value equals the count
  // still has its own slot.
  StatisticsTables.resize(kSoilStatisticCount + 1);
  // Only the file, the decimals and the title differ between the tables, so the lambda binds
  // everything else once.
  auto make = [&](const FileAndCode &file, int decimals, const char *title) {
    return std::make_unique<ModuleStatistic>(*this, Statistics, StatisticsCapacity, file, decimals,
                                             title, ModuleName);
  };
  for (const TableSpec &spec : kFirstTables)
    StatisticsTables[static_cast<std::size_t>(spec.which)] =
        make(FileAndCode{Config.Statistic(spec.which)}, spec.decimals, spec.title);
  // Only methode 3 gets the substeps table, written with 6 decimals.
  if (Config.methode == 3)
    SubstepsTable = make(Config.SubstepsStatistics, 6, "Number_of_Substeps_per_Time_Step[-] ");
  // Its file name is read only when the heat model is on.
  if (Config.Heat.HeatTransferActive > 0)
    ThawDepthTable = make(Config.Heat.TemperStatistics, 5, "soil thaw depth [m] ");
}

// Writes into slots of StatisticsTables, so CreateStatisticsTables must have sized the vector
// first; each late table uses 5 decimals.
void unsatzonmodellklasse::CreateLateStatisticsTables() {
  auto make = [&](SoilStatistic which, const char *title) {
    StatisticsTables[static_cast<std::size_t>(which)] = std::make_unique<ModuleStatistic>(
        *this, Statistics, StatisticsCapacity, Config.Statistic(which), 5, title, ModuleName);
  };
  // The drainage table exists only when the drainage depth grid is linked, and the ponding table
  // only when the maximum ponding grid is linked.
  if (Links.DrainageDepth != nullptr)
    make(SoilStatistic::QDRAIN, "drainage discharge [mm per zone] (QDRAIN)");
  if (Links.MaxPonding != nullptr)
    make(SoilStatistic::POND, "ponding water storage content [mm per zone]  ");
}

// Builds a table in the style of SB_2 that records the soil water moved by glacier resizing; it
// reuses the SB_2 writecode and derives its file name from SB_2's.
void unsatzonmodellklasse::CreateGlacierResizeTable() {
  // Only glaciers that follow their mass balance resize.
  if (catalogue::GlacierFractionFollowingMassBalance(Declare()) != &catalogue::kGlacierizedCells)
    return;
  const FileAndCode &sb2 = Config.Statistic(SoilStatistic::SB_2);
  GlacierResizeTable = std::make_unique<ModuleStatistic>(
      *this, Statistics, StatisticsCapacity, FileAndCode{ImmobilisedFileName(sb2.name), sb2.code},
      5, "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ",
      ModuleName);
}

// The control cell counts only on the process that owns it: both coordinates must be at least 1,
// the row must lie in this strip's FirstRow..LastRow, and the cell must be valid and owned; a row
// of 50 on a strip of rows 1..40 gives false.
void unsatzonmodellklasse::CreateControlPointFiles() {
  const long row = Config.control_row;
  const long column = Config.control_column;
  HasControlPoint = row >= 1 && column >= 1 && row >= FirstRow && row <= LastRow &&
                    IsValid(row, column) && IsOwn(row, column);
  // Cleared on every process, so a process without the control cell ends with no buffers.
  ControlPointBuffers.clear();
  // The body runs inside CaptureExitCode, so a failure becomes a code rather than escaping; every
  // process, including those that return at once, then reaches the ThrowIfAnyFailed below.
  const int failure = CaptureExitCode([&] {
    if (!HasControlPoint)
      return;
    const ControlPointFileNames &names = Config.ControlPointFiles;
    struct Series {
      ControlPointFile file;
      // Points into Config, so the name handed on is the configured one.
      const std::string *name;
      const char *what; // the series, for the check of the run's file names
    };
    const Series files[] = {
        {ControlPointFile::Hhyd, &names.Hhyd, "hydraulic heads"},
        {ControlPointFile::Otherdata, &names.Otherdata, "other data"},
        {ControlPointFile::Theta, &names.Theta, "water contents"},
        {ControlPointFile::Qbottom, &names.Qbottom, "outflow at the bottom"},
        {ControlPointFile::EtrDetail, &names.EtrDetail, "evapotranspiration"},
        {ControlPointFile::Interflow, &names.Interflow, "interflow"},
        {ControlPointFile::Temperature, &Config.Heat.TemperatureFile, "soil temperatures"},
    };
    for (const auto &[file, name, what] : files) {
      // Without heat transfer the temperature series is skipped, so ControlPointBuffers holds six
      // buffers in the order of the table, or seven with heat.
      if (file == ControlPointFile::Temperature && Config.Heat.HeatTransferActive <= 0)
        continue;
      // Each file is noted as an output of the run, described as "series of the <what> of the soil
      // control cell".
      NoteRunFile(Statistics, {*name, Concat("series of the ", what, " of the soil control cell"),
                               FileUse::Output, ""});
      ControlPointBuffers.push_back(CreateControlPointFile(*Log, file, *name, Config.control_row,
                                                           Config.control_column, MaxSoilLayers,
                                                           LanduseLayerCount));
    }
  });
  // A file that the owner cannot create ends every process.
  ThrowIfAnyFailed(*Log, failure);
}

// The table is reset first, so when no glacier grid follows the mass balance it stays empty and no
// glacier link is set.
void unsatzonmodellklasse::BuildGlacierTable() {
  GlacierTable = {};
  const catalogue::GridEntry *glacier = catalogue::GlacierFractionFollowingMassBalance(Declare());
  if (glacier == nullptr)
    return;
  ModuleContract contract = Declare();
  Links.Glacier = &contract.Reads(*glacier);
  // Compared by address: only the kGlacierizedCells entry marks dynamic glaciers, which also read
  // the mass balance and the previous glacier grid.
  if (glacier == &catalogue::kGlacierizedCells) {
    // Dynamic glaciers, chosen because their mass balance is there.
    Links.GlacierMassBalance = &contract.Reads(catalogue::kGlacierMassBalance);
    Links.GlacierOld = &contract.Reads(catalogue::kGlacierizedCellsOld);
  }
  // Rank 0 builds the table from the whole raster, whichever rows the grid holds.
  const Grid whole = GatherGridForOutput(StripDecomposition(), *Links.Glacier, *Log);
  const SubbasinRanks codes{&subbasinIndex_, &subbasinTable_, ZoneCount, MaxZoneCode};
  // Only rank 0 builds the table; the other ranks allocate ZoneCount records to receive rank 0's
  // table.
  if (MPIRank == 0)
    GlacierTable = tavro::BuildGlacierTable(*Links.Subbasins, whole, codes, NRows, NCols, NoData);
  else
    GlacierTable = OneBasedArray<GlacierRecord>(static_cast<std::size_t>(ZoneCount));
  // Every rank waits here, so the broadcast starts only after rank 0 has finished building.
  Barrier();
  // The span covers ZoneCount + 1 records starting at Data(), so 12 zones send 13 records; every
  // rank ends with rank 0's table.
  Broadcast(std::span<GlacierRecord>(GlacierTable.Data(), static_cast<std::size_t>(ZoneCount) + 1));
}

} // namespace tavro
