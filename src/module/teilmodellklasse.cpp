// Sub-model base: construction from the common settings, the module's
// section, the base step, the floating-point-error report and the solar
// geometry at the module's position.
#include "module/teilmodellklasse.h"

#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/progress_line.h"
#include "kernel/tracer_concentration.h"
#include "kernel/tracer_info.h"
#include "module/catalogue/grid_catalogue.h"
#include "module/catalogue/tracer_grid_names.h"
#include "module/state_grid_cells.h"
#include "module/tracer_set_up.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/zonal_statistic.h"

#include <exception>
#include <iomanip>
#include <mutex>
#include <new>
#include <stdexcept>

namespace tavro {
namespace {

// The base needs the log before anything else can run, so a missing one is refused by an exception
// rather than by a FATAL entry, which would need that log.
DiagnosticsLog &RequiredLog(const ModuleSettings &settings) {
  if (settings.Log == nullptr)
    throw std::invalid_argument("module settings without a log");
  return *settings.Log;
}

} // namespace

// The steps run in order: store the settings, open the control file, find the module's section,
// then read and check flow control and the time step. An active module (FlowControl not 0) leaves
// the control file open, so its own constructor reads on from there. An inactive one closes it
// here.
teilmodellklasse::teilmodellklasse(const ModuleSettings &settings, bool sectionMandatory)
    : modelobject(RequiredLog(settings), settings.ModuleName, settings.ControlFileName,
                  OptionsOf(settings)),
      SubstepCount(settings.SubstepCount) {
  // Without a zone table the module stays off and reads nothing.
  if (settings.ZoneIndex == nullptr)
    return;
  StoreSettings(settings);

  Log->Entry(Concat("DEBUG: initializing module ", ModuleName, DiagnosticsLog::EndToken));
  if (!OpenControlFile())
    ThrowFatal(*Log, OpenErrorExitCode, "error opening " + ControlFileName);
  // False only when an optional section is absent, and ReadSection has then already closed the
  // control file.
  if (!ReadSection(sectionMandatory))
    return;
  CheckTimeStep();
  // For example, TimeStep 60 gives 24 steps per day. CheckTimeStep has refused 0, negative and NaN
  // steps before this division.
  StepsPerDay = 1440.0 / TimeStep;

  // An active module's own constructor reads on from the next line.
  if (FlowControl != 0)
    return;
  if (!CloseControlFile())
    ThrowFatal(*Log, CloseErrorExitCode, "error closing " + ControlFileName);
}

teilmodellklasse::~teilmodellklasse() = default;

void teilmodellklasse::StoreSettings(const ModuleSettings &settings) {
  Statistics = settings.Statistics;
  StatisticsCapacity = settings.StatisticsCapacity;
  StatisticsCells = settings.StatisticsCells;
  OutputListCount = settings.OutputListCount;
  OutputList = settings.OutputList;
  MinToIntEnd = settings.MinToIntEnd;
  HourDivisor = settings.HourDivisor;
  // The actual date starts at the settings' end date, passed as year, month, day, hour.
  SetActualDate(settings.EndDate.Year, settings.EndDate.Month, settings.EndDate.Day,
                settings.EndDate.Hour);
  ZoneTable = settings.ZoneTable;
  ZoneIndex = settings.ZoneIndex;
  RowRanges = settings.RowRanges;
  ZoneCount = settings.ZoneCount;
  MaxZoneCode = settings.MaxZoneCode;
  NCols = settings.NCols;
  NRows = settings.NRows;
  FirstRow = settings.FirstRow;
  LastRow = settings.LastRow;
  XllCorner = settings.XllCorner;
  YllCorner = settings.YllCorner;
  CellSize = settings.CellSize;
  NoData = settings.NoData;
  Registry = settings.Registry;
  Contract = settings.Contract;
  TimeShift = settings.TimeShift;
  LanduseTable = settings.LanduseTable;
  SoilTable = settings.SoilTable;
  MultilayerTable = settings.MultilayerTable;
  CellCounts = settings.CellCounts;
  SpinUpSwitch = settings.SpinUpSwitch;
  HydrologicResponseUnits = settings.HydrologicResponseUnits;
  MasterRoutes = settings.MasterRoutes;

  // Both grids are asked for only when present, so a module works without them. The zone grid is
  // declared with its neighbours.
  if (Registry != nullptr) {
    ModuleContract contract = Declare();
    BaseZoneGrid = contract.ReadsIfPresent(catalogue::kZoneGrid, DataContract::Neighbours::Yes);
    CellWeights = contract.ReadsIfPresent(catalogue::kRelativeCellArea);
  }

  Pi = solar::Pi;
  DegreesPerRadian = solar::DegreesPerRadian;
  EquationOfTimeTable = solar::EquationOfTimeTable;
  Latitude = settings.Latitude;
  Longitude = settings.Longitude;
  ReferenceMeridian = settings.ReferenceMeridian;
}

bool teilmodellklasse::ReadSection(bool sectionMandatory) {
  // The section's header is the module name in brackets, so a module named X looks for "[X]".
  const std::string key = "[" + ModuleName + "]";
  if (sectionMandatory) {
    FindControlKey(key, true);
  } else {
    // An optional section that is absent switches the module off; that is
    // no error, so a successful run keeps its diagnostics free of FATAL lines.
    if (!FindControlKey(key, false)) {
      Log->Entry(Concat("INFO: no section ", key, " in the control file: module ", ModuleName,
                        " is off", DiagnosticsLog::EndToken));
      FlowControl = 0;
      CloseControlFile();
      return false;
    }
  }
  // Flow control and the time step are the first two values of every module's section, in this
  // order.
  ReadControlValue(FlowControl, "flow control parameter for ");
  ReadControlValue(TimeStep, "time interval for ");
  return true;
}

void teilmodellklasse::CheckTimeStep() {
  // Refused here, as every step per day and step length divides by it.
  if (!(TimeStep > 0.0))
    ThrowFatal(*Log, ControlFileExitCode,
               Concat("error in control file, time interval for ", ModuleName, " is ", TimeStep,
                      " minutes; it must be above 0"));
  // The shift to the end of the step, in hours: min_to_int_end 1440 gives 24.
  HoursToIntervalEnd = MinToIntEnd / 60.0;
  // The shift may not exceed the step, with a tolerance of 0.00001 h. With TimeStep 60, a shift of
  // 60 minutes passes (1.0 against 1.00001), but 120 minutes (2.0 h) is refused.
  if (HoursToIntervalEnd > TimeStep / 60.0 + 0.00001)
    ThrowFatal(
        *Log, TimeStepExitCode,
        Concat("\n-------- error --------\n\nthe time step ", TimeStep,
               " minutes as given in the section for the module ", ModuleName,
               " \nis shorter than the parameter min_to_int_end with ", MinToIntEnd,
               " minutes\nfrom the [program_output]-section which gives the shift from \nthe hour "
               "entry of meteo-data to the time step end\nthis parameter (the 4-th in the section "
               "[program_output])\nshould be set to 0 if the hour markes the end of the time "
               "step\ne.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to "
               "0\nand it should set to the variable $time, if the hour marks the time step "
               "start\ne.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to "
               "1440 or $time\n\n-------- error --------"));
}

void teilmodellklasse::ComputeTimeStep(long hour, long day, long month, long year) {
  // An inactive module records no step and writes no progress line.
  if (FlowControl == 0)
    return;
  SetActualStep(hour, day, month, year);
  // The step is recorded before this test, so the date stays current on steps without a progress
  // line.
  if (!ProgressLineDue(HourDivisor, hour, HoursToIntervalEnd))
    return;
  // The log's mutex keeps each module's progress line whole when threads write at once.
  std::lock_guard lock(Log->Mutex());
  *Log << std::setw(20) << ModuleName << " " << day << "." << month << "." << year << " " << hour
       << ". h "
       << "(time of meteo data)"
       << "[end-entry]";
}

void teilmodellklasse::ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3,
                                 double a4, double a5) {
  // Threads of one loop may find the flag raised at once: only the one that
  // takes it from 1 to 2 reports, so a pending error gives one entry.
  int pending = 1;
  // Any value other than 1 is reset to 0 and nothing is logged, including the 2 left by a report.
  // Traced: a flag of 1 is logged and becomes 2; the next call finds 2 and clears it to 0.
  if (!FpeFlag.compare_exchange_strong(pending, 2)) {
    FpeFlag.store(0);
    return;
  }
  std::lock_guard lock(Log->Mutex());
  *Log << "INFO: fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
       << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5 << " "
       << "[end-entry]";
}

// The base keeps no state of its own, so both calls do nothing here.
void teilmodellklasse::WriteState(StateFileProgress & /*file*/) {}
void teilmodellklasse::ReadState(const StateSource & /*state*/) {}

void teilmodellklasse::InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                                       StatisticsRegistry *registry, int capacity) {
  // error starts at 0 on every call, including one with no tracers.
  error = 0;
  // A second call replaces the records of the first, whose registry entries
  // must not be left pointing at them.
  if (!TracerRecords.Empty())
    FinishTracerGrids();
  // The count and the table are kept even below 1. A call with 0 tracers thus ends with no records
  // and no registry entries from an earlier call.
  TracerCount = tracerCount;
  TracerInfoTable = info;
  if (tracerCount < 1)
    return;
  // The records are built inside SetUpTracerRecords' callback, one per tracer from 1 to
  // tracerCount, indexing info from 1 as well.
  SetUpTracerRecords(*this, error, tracerCount, info, TracerRecords, [&] {
    for (int i = 1; i <= tracerCount; ++i)
      BuildTracerRecord(i, (*info)[static_cast<std::size_t>(i)], registry, capacity);
  });
}

void teilmodellklasse::BuildTracerRecord(int tracer, const TracerInfo &info,
                                         StatisticsRegistry *registry, int capacity) {
  TracerRecord &record = TracerRecords[static_cast<std::size_t>(tracer)];
  // Only radioactive tracers get a decay factor from the step and the half-life; any other tracer
  // keeps 1, which leaves its amounts unchanged.
  record.DecayFactor = info.radioactive == 1 ? TracerDecayFactor(TimeStep, info.half_time) : 1.0;

  if (ZoneTable == nullptr || ZoneTable->Count() < static_cast<std::size_t>(ZoneCount))
    ThrowFatal(*Log, OtherFailureExitCode,
               Concat("tracer grids of module ", ModuleName, " without its zone table"));
  // ZoneCount + 1 records, index 0 included: 3 zones give records 0 to 3. Each starts as
  // ZoneRecord{} and takes only zonenwert and rel from the zone table.
  record.ZoneConcentrations.assign(static_cast<std::size_t>(ZoneCount) + 1, ZoneRecord{});
  for (std::size_t k = 0; k < record.ZoneConcentrations.size(); ++k) {
    record.ZoneConcentrations[k].zonenwert = (*ZoneTable)[k].zonenwert;
    record.ZoneConcentrations[k].rel = (*ZoneTable)[k].rel;
  }
  // The statistics and grid file names share path, tracer name and module. They differ only in the
  // extension, statext here and gridext below.
  record.StatisticsFileName = TracerFileName(info.path, info.name, ModuleName, info.statext);
  CreateTracerStatistics(*this, record, tracer, info, registry, capacity);

  record.GridFileName = TracerFileName(info.path, info.name, ModuleName, info.gridext);
  // With GridReadParameter 1 the storage grid is read back from the earlier run. Otherwise it
  // starts at 0 in the zone cells.
  if (GridReadParameter == 1)
    ReadTracerStorageGrid(*this, record);
  else
    CreateStorageGrid(record);
  ModuleContract contract = Declare();
  // The index returned by the registry is kept, so FinishTracerGrids can release this entry.
  record.StorageGridIndex = contract.Registers(
      catalogue::TracerStorageName(tracer, ModuleName),
      OwnGrid(record.StorageGrid, record.GridFileName, StorageGridWritecode(info)));

  // An entry of its own: the entry after the storage grid may be taken.
  record.FluxGrid = Grid(HeldFirstRow(), HeldLastRow(), NCols, NRows, *Log);
  record.FluxGridIndex =
      contract.Registers(catalogue::TracerFluxName(tracer, ModuleName),
                         OwnGrid(record.FluxGrid, record.GridFileName, FluxGridWritecode(info)));
}

// A flux grid gets write code 0 whatever the tracer, while a storage grid takes the tracer's
// gridcode.
int teilmodellklasse::FluxGridWritecode(const TracerInfo & /*info*/) const { return 0; }

int teilmodellklasse::StorageGridWritecode(const TracerInfo &info) const { return info.gridcode; }

void teilmodellklasse::CreateStorageGrid(TracerRecord &record) {
  // Every held row, so that rank 0's whole raster agrees with the strips.
  record.StorageGrid = ZoneFilledGrid(HeldFirstRow(), HeldLastRow(), 0.0);
}

// A cell gets inside only where the zone grid exists, holds row r and is not NoData there. Every
// other cell gets NoData, and so does the whole grid when no zone grid was found.
Grid teilmodellklasse::ZoneFilledGrid(long first, long last, double inside) const {
  Grid grid(first, last, NCols, NRows, *Log);
  const Grid *zone = BaseZoneGrid;
  for (long r = first; r <= last; ++r) {
    const bool known = zone != nullptr && zone->HasRow(r);
    for (long c = 1; c <= NCols; ++c)
      grid[r][c] = known && (*zone)[r][c] != NoData ? inside : NoData;
  }
  return grid;
}

void teilmodellklasse::ReadCatchmentStateGrid(const std::string &fileName, Grid &grid,
                                              std::string_view state) {
  // The grid is read first; then each valid cell must hold a finite value other than NoData.
  // Otherwise the run ends with exit code 22, naming the file under the initial-state directory.
  ReadStateGrid(fileName, grid, 0, true, true, 0.0, false, false, false);
  RefuseGridCellsWithoutState(*Log, CellLoopSetup(), PrefixedPath(InitialStateDirectory, fileName),
                              state, grid);
}

void teilmodellklasse::FinishTracerGrids() {
  // Taken out first: a release that fails leaves nothing behind to release again.
  OneBasedArray<TracerRecord> records = std::move(TracerRecords);
  // The moved-from array's contents are unspecified by the language, so it is cleared explicitly.
  TracerRecords.Clear();
  TracerCount = 0;
  TracerInfoTable = nullptr;
  // The registry entries go before anything can fail, so that none is left
  // pointing at a freed grid.
  for (TracerRecord &record : records) {
    // An index above 0 marks a registered entry. Every index is set to 0, released or not, so no
    // entry is released twice.
    for (int *entry : {&record.StorageGridIndex, &record.FluxGridIndex}) {
      if (*entry > 0)
        RegisteredEntries.Release(*entry);
      *entry = 0;
    }
  }
  // Statistics are released only after every registry entry is gone.
  for (TracerRecord &record : records)
    if (record.Statistics)
      ReleaseTracerStatistics(record);
}

// grid selects which index member of each record to write, such as
// &TracerRecord::StorageGridIndex, so one loop serves storage and flux output. Each record's
// statistics row is closed before its grid is written.
void teilmodellklasse::WriteTracerOutput(const ModelDate &date, int TracerRecord::*grid) {
  for (TracerRecord &record : TracerRecords) {
    EndTracerStatisticsRow(record, date);
    WriteGridOutput(record.*grid);
  }
}

void teilmodellklasse::EndTracerStatisticsRow(TracerRecord &record, const ModelDate &date) {
  if (record.Statistics)
    record.Statistics->EndOfStep(date.Year, date.Month, date.Day, date.Hour, 1);
}

void teilmodellklasse::FlushTracerStatistics() {
  for (TracerRecord &record : TracerRecords)
    if (record.Statistics)
      record.Statistics->FlushBuffer();
}

double teilmodellklasse::SolarDeclination(long day, long month) const {
  return solar::SolarDeclination(day, month);
}

double teilmodellklasse::EquationOfTime(long day, long month) const {
  return solar::EquationOfTime(day, month);
}

double teilmodellklasse::SunElevation(long day, long month, double latitude, double longitude,
                                      double hour) const {
  // The module's own reference meridian is always used; latitude and longitude come from the
  // caller.
  return solar::SunElevation(day, month, latitude, longitude, hour, ReferenceMeridian);
}

void teilmodellklasse::SunAzimuth(long day, long month, double &azimuth, double &elevation,
                                  double latitude, double longitude, double hour) const {
  const solar::SunDirection sun =
      solar::SunAzimuth(day, month, latitude, longitude, hour, ReferenceMeridian);
  azimuth = sun.azimuth;
  elevation = sun.elevation;
}

double teilmodellklasse::CosIncidence(double azimuth1, double polar1, double azimuth2,
                                      double polar2) const {
  return solar::CosIncidence(azimuth1, polar1, azimuth2, polar2);
}

void teilmodellklasse::SunriseSunset(long day, long month, double &sunrise, double &sunset,
                                     double latitude, double longitude) const {
  const solar::SunTimes times =
      solar::SunriseSunset(day, month, latitude, longitude, ReferenceMeridian);
  sunrise = times.sunrise;
  sunset = times.sunset;
}

// The results come from the actual day, month and hour, the shift to the step's end and the step
// length, at the module's latitude, longitude and reference meridian. They are stored in the
// module's members for the step.
void teilmodellklasse::DaylightFraction() {
  const solar::DaylightStep step{ActualDay, ActualMonth, static_cast<double>(ActualHour),
                                 HoursToIntervalEnd, TimeStep};
  const solar::Daylight light =
      solar::DaylightFraction(step, {Latitude, Longitude, ReferenceMeridian});
  Sunrise = light.sunrise;
  Sunset = light.sunset;
  NightBeforeSunrise = light.nightBeforeSunrise;
  NightAfterSunset = light.nightAfterSunset;
  NightFraction = light.nightFraction;
  DayFraction = light.dayFraction;
  IsNight = light.isNight;
}

} // namespace tavro
