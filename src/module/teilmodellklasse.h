// Base of every sub-model (module). Its constructor does what every module's
// construction shares: store the common settings, find the module's section
// "[<module name>]" in the substituted control-file copy, read "flow control
// parameter" (0 = module off) and "time interval" (minutes), check the time
// step against min_to_int_end, and leave the copy open at the module's next
// value when the module is on. It also provides the base step with its
// progress line, the floating-point-error report, the accessors of the time
// loop and the solar geometry of the module's position.
//
// A module's section is mandatory unless its constructor passes
// sectionMandatory = false.
//
// Failures throw the exit code (module constructors store it in their error
// out-parameter): copy not opened 28, mandatory section or values missing 17,
// time interval not above 0 minutes 17, min_to_int_end longer than the step
// 63, copy of an inactive module not closed 11. An optional section that is
// missing is no failure: one INFO entry says so and the module stays off.
//
// A module's state takes two hooks: ReadState, once it is built and
// connected, reads back what a run before it wrote; at the end of a run
// WriteState writes it once, and ReleaseMemory then releases its resources.
#pragma once

#include "kernel/solar_geometry.h"
#include "module/modelobject.h"
#include "module/module_settings.h"
#include "module/tracer_record.h"

#include <array>
#include <atomic>
#include <string>
#include <utility>

namespace tavro {

class GridDemand;
class StatisticsRegistry;
struct StateFileProgress;
struct StateSource;
class StatisticsCellLists;
struct TracerInfo;
struct CellIterationSetup;

class teilmodellklasse : public modelobject {
public:
  static constexpr int OpenErrorExitCode = 28;
  static constexpr int ControlFileExitCode = 17;
  static constexpr int TimeStepExitCode = 63;
  static constexpr int CloseErrorExitCode = 11;
  static constexpr int OtherFailureExitCode = 103; // a failure that is not an exit code

  // sectionMandatory false (every module added after the control files
  // users keep were written): a missing section logs one INFO entry and
  // leaves the module off instead of ending the run.
  explicit teilmodellklasse(const ModuleSettings &settings, bool sectionMandatory = true);
  ~teilmodellklasse() override;

  int IsActive() const { return FlowControl; }
  // Whether the module is on: its flow control parameter is not 0 (any other
  // value selects how it works, and a negative one works as 1 does). The one
  // test of "on" for a module's steps, its state and the application's
  // wiring of it.
  virtual bool IsOn() const { return FlowControl != 0; }
  int GetTimeStep() const { return static_cast<int>(TimeStep); } // whole minutes
  int GetSubstepCount() const { return SubstepCount; }
  virtual void SetSubstepCount(int count) { SubstepCount = count; }

  // Logs one INFO entry with the values when a floating-point error was
  // signalled since the last report (FpeFlag 1 -> 2); otherwise re-arms
  // the flag (-> 0).
  void ReportFPE(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4,
                 double a5);

  // The base step: stores the date and writes the progress line in the steps
  // whose hour plus the whole hours to the interval end is a multiple of
  // HourDivisor. Does nothing for an inactive module.
  virtual void ComputeTimeStep(long hour, long day, long month, long year);

  // The module's state at the end of a run, written once, just before its
  // release: its section of the state file (appended when file.Started) or
  // a file of its own. Throws the exit code of a state that cannot be
  // written; the run ends with it once every module is released. The base
  // has no state. A state grid needs none of this: the output writes it by
  // its writecode at the end of the run.
  virtual void WriteState(StateFileProgress &file);
  // The module's state read back, once at the start of a run, after the
  // module is built and connected: what WriteState wrote. A section of the
  // state file is read from state.FileName when state says the run reads
  // it, a file of its own into a stack of its own (ReadStateStack) whose
  // cells it copies. A state grid that the output writes is not read here
  // but where the module makes it, in its constructor before it registers
  // it, when its read switch (its section's line labelled
  // kReadStateGridsLabel) is 1 (ReadCatchmentStateGrid, ReadStateGrid,
  // ReadStateStack): what the module and the modules built after it take
  // from it at construction is then the state, and the grid is registered
  // as read. Throws the exit code of a state that cannot be read or does not
  // fit the run. The base has no state.
  virtual void ReadState(const StateSource &state);

  // Tracer grids of the module: for every tracer of info (1..tracerCount) a
  // TracerRecord with the decay factor for the module's time step, the
  // concentration statistics per zone (the tracer's statcode, registered in
  // registry), the storage grid "concstor_tracer_<i>_<module>" (read from the
  // tracer's grid file when GridReadParameter is 1, else nodata outside the
  // zone grid and 0 inside; registered with the tracer's gridcode) and the
  // flux grid "concflux_tracer_<i>_<module>" (writecode 0), each in an empty
  // registry entry of its own. The grids hold the whole raster on rank 0 and
  // the strip with its halo rows elsewhere. error: 0, or the exit code of the
  // failure (103 for a failure that is not one); the operation then stops.
  virtual void InitTracerGrids(int &error, int tracerCount, OneBasedArray<TracerInfo> *info,
                               StatisticsRegistry *registry, int capacity);
  // Frees the registry entries and grids of the records and releases their
  // statistics, which writes the remaining rows. Does nothing a second time.
  virtual void FinishTracerGrids();
  // The end of a step of the tracers, tracer by tracer: the statistics
  // table ends its row of date (EndTracerStatisticsRow), then the grid of
  // the record that grid names (its StorageGridIndex or FluxGridIndex) is
  // written by its writecode.
  void WriteTracerOutput(const ModelDate &date, int TracerRecord::*grid);
  // Ends the row of date of the record's statistics table, when it has one.
  static void EndTracerStatisticsRow(TracerRecord &record, const ModelDate &date);
  // Writes the buffered rows of the tracers' statistics (a module's flush of
  // its tables, at the end of the run or after a failure).
  void FlushTracerStatistics();
  // The writecode a tracer's flux grid is registered with: 0 (never
  // written) unless the module writes that grid as an output of its own.
  virtual int FluxGridWritecode(const TracerInfo &info) const;
  // The writecode a tracer's storage grid is registered with: the tracer's
  // gridcode, unless the module never writes that grid (its flux grid, under
  // the same name, is then its output).
  virtual int StorageGridWritecode(const TracerInfo &info) const;

  // The module's own subbasins: ranks the grid "zonegrid_soilmodel" into
  // zones 1..n ascending by code (the code of a cell is its value rounded to
  // the nearest whole number) with the module's CellWeights. The outputs are
  // reset first, then hold the grid's data, the zone records 0..n, the zone
  // number of every code 0..highest code, n and the highest code. Collective:
  // rank 0 ranks the whole raster and the tables are broadcast. Fatal on
  // every process: 33 when the grid is not registered, 3 for a code outside
  // 0..32767, 4 for more than 16000 codes or 10000 zones, 7 when every cell
  // is no data. Defined in a file of its own over the raster code.
  void RankZones(const Grid *&zoneGrid, OneBasedArray<ZoneRecord> &zoneTable,
                 OneBasedArray<int> &zoneIndex, int &zoneCount, int &maxZoneCode);

  // The setup of this module's cell loop (CellIteration): its strip, column
  // ranges, zone grid and owning processes, and with spin-up units the grids
  // "HydrologicResponseUnits" and "MasterHydrologicResponseUnits" and the
  // list, so that the loop computes only master cells and copies their
  // results to the other cells of their units. Defined in a file of its own over the raster code.
  CellIterationSetup CellLoopSetup() const;

  // A stack of rows firstRow..lastRow and levels 0..lastLevel that holds only
  // the cells of the catchment: in each row the columns from the first to
  // the last cell that some process owns ("MPIRegions"; every column where
  // that grid is not linked or lacks the row). Its other cells read one
  // shared outside cell, which only Fill sets. Defined in a file of its own over the raster code.
  Stack NewCellStack(long firstRow, long lastRow, long lastLevel) const;
  // Makes a raster stack (one read from a file) hold the cells of
  // NewCellStack alone, when every cell then reads as before (HoldCellsOnly).
  void HoldCatchmentCellsOnly(Stack &stack) const;
  // A grid of rows firstRow..lastRow holding the same cells as NewCellStack:
  // for a grid the module writes only at catchment cells plus one value
  // everywhere else (Fill, SetOutside), so that it never holds whole rows.
  Grid NewCellGrid(long firstRow, long lastRow) const;
  // A grid of rows first..last holding inside where the zone grid
  // (BaseZoneGrid) holds a value other than nodata, and nodata elsewhere
  // (also in the rows the zone grid lacks): the start of a store.
  Grid ZoneFilledGrid(long first, long last, double inside) const;
  // A grid of the module's state read back where the module makes it, in its
  // constructor before it registers the grid (when its read switch is 1):
  // fileName from the initial-state directory (ReadStateGrid) over the
  // module's strip rows, without its halo and holes filled by nothing; a
  // valid cell of the catchment that the file leaves without a value ends
  // the run with 22, naming the file, the cell and the module's `state`
  // ("silting-up"): computing on from the no-data value would mean nothing.
  void ReadCatchmentStateGrid(const std::string &fileName, Grid &grid, std::string_view state);

  // Writes the buffered rows of the module's tables: at the end of the run,
  // after a failure (whole steps only then) and on Ctrl-C choice 3. The base
  // keeps no tables.
  virtual void FlushStatistics() {}

  // Once every module, output and statistics table of the run is built: the
  // module leaves those of its grids that nothing wants (GridDemand) unheld
  // and no longer computes them. Modules without such grids keep every grid.
  virtual void LeaveUnwantedGridsUnheld(const GridDemand &demand) { static_cast<void>(demand); }

  // --- Solar geometry at the module's constants ----------------------------
  double SolarDeclination(long day, long month) const;
  double EquationOfTime(long day, long month) const; // hours
  double SunElevation(long day, long month, double latitude, double longitude, double hour) const;
  // Azimuth and elevation in radians.
  void SunAzimuth(long day, long month, double &azimuth, double &elevation, double latitude,
                  double longitude, double hour) const;
  double CosIncidence(double azimuth1, double polar1, double azimuth2, double polar2) const;
  void SunriseSunset(long day, long month, double &sunrise, double &sunset, double latitude,
                     double longitude) const;
  // Day and night of the current step (ActualDay, ActualMonth, ActualHour)
  // into DayFraction, NightFraction, NightBeforeSunrise, NightAfterSunset,
  // IsNight, Sunrise and Sunset.
  void DaylightFraction();

  // --- Fields -----------------------------------------------------------
  int TracerCount = 0;
  OneBasedArray<TracerInfo> *TracerInfoTable = nullptr; // not owned
  OneBasedArray<TracerRecord> TracerRecords;            // 1..TracerCount once built
  int FlowControl = 0;
  int GridReadParameter = 0; // read by the module's own constructor
  // 0 none, 1 signalled by the SIGFPE handler, 2 reported.
  std::atomic<int> FpeFlag{0};
  double TimeStep = 0.0; // minutes
  double StepsPerDay = 0.0;
  int SubstepCount = 1;
  double Latitude = 0.0;
  double Longitude = 0.0;
  double ReferenceMeridian = 0.0;
  double DayFraction = 0.0;
  double NightFraction = 0.0;
  double NightBeforeSunrise = 0.0;
  double NightAfterSunset = 0.0;
  int IsNight = 0;
  double Sunrise = 0.0;
  double Sunset = 0.0;
  double Pi = 0.0;
  double DegreesPerRadian = 0.0;
  std::array<double, 14> EquationOfTimeTable{};
  const Grid *BaseZoneGrid = nullptr; // data of registry entry 1
  double TimeShift = 0.0;
  StatisticsRegistry *Statistics = nullptr; // for the module's tables
  int StatisticsCapacity = 0;
  StatisticsCellLists *StatisticsCells = nullptr; // the run's shared cell lists, or none
  const std::vector<std::int64_t> *CellCounts = nullptr;
  int SpinUpSwitch = 0;
  const std::vector<HydrologicResponseUnit> *HydrologicResponseUnits = nullptr;
  const UnitMasterRoutes *MasterRoutes = nullptr;

protected:
  // The write of a WriteState override, once: the first call runs writeOwn;
  // a later call, also after a write that failed, does nothing, so that no
  // section is written twice.
  template <typename WriteOwn> void WriteStateOnce(WriteOwn &&writeOwn) {
    if (stateWritten_)
      return;
    stateWritten_ = true;
    std::forward<WriteOwn>(writeOwn)();
  }

private:
  void StoreSettings(const ModuleSettings &settings);
  // Returns false when the section is missing and not mandatory.
  bool ReadSection(bool sectionMandatory);
  void CheckTimeStep();
  void BuildTracerRecord(int tracer, const TracerInfo &info, StatisticsRegistry *registry,
                         int capacity);
  void CreateStorageGrid(TracerRecord &record);

  bool stateWritten_ = false;
};

} // namespace tavro
