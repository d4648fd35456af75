// Base of every object that owns a section of the control file and works on
// grids (set-up object, interpolators, modules): the raster geometry and the
// process's strip, the date of the current step and the end date, the grid
// registry it shares, its control-file reader, the rank log, and the grid,
// stack and strip-exchange operations.
//
// The grid file, output and MPI exchange members are declared here and
// defined in files of their own (modelobject_*.cpp) over the raster code;
// they are non-virtual. Only ReleaseMemory (and the destructor) is virtual.
#pragma once

#include "kernel/control_file_reader.h"
#include "kernel/grid.h"
#include "kernel/grid_registry.h"
#include "kernel/grid_statistics.h"
#include "kernel/memory_handling.h"
#include "kernel/model_date.h"
#include "kernel/one_based_array.h"
#include "kernel/registry_entries.h"
#include "kernel/zone_record.h"
#include "module/catalogue/module_contract.h"
#include "raster/parallel/communicator.h"
#include "raster/parallel/strip_exchange.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

// Shared records defined with the decomposition and the parameter tables.
struct RowColumnRange;
struct HaloRecord;
class landuse_class;
class soil_class;
class multilayer_landuse_class;

struct MpiDecomposition;

// The halo send and receive lists of the decomposition, as received (not
// owned), and the whole division that the strip exchanges work from.
struct HaloLists {
  const std::vector<HaloRecord> *Send = nullptr;
  const std::vector<HaloRecord> *Receive = nullptr;
  const MpiDecomposition *Decomposition = nullptr;
};

// Settings handed to every model object at construction.
struct ModelObjectOptions {
  bool WriteAsciiGrids = false;
  bool WriteDoubleGrids = false;
  std::string InitialStateDirectory;  // put before read names; empty: none
  std::string DefaultOutputDirectory; // put before written names; empty: none
  HaloLists Halo;
};

// A state grid or stack that a continued run read from a file holding its
// values rounded, so that the run cannot equal one long run.
struct RoundedStateFile {
  std::string Path;        // as read, the initial state directory in front
  std::string_view Format; // "ESRI ASCII", "binary floats"
  // Every value read may be what was written, so that the run may still
  // equal one long run (raster/files/few_digit_values.h,
  // MayBeUnchangedByRounding): it has few digits (typed so, or left unchanged
  // by the rounding), or the file writes 16 digits, which a writer of 17
  // leaves where a value's last digit is 0.
  bool FewDigits = false;
};

class modelobject : public memory_handling, public GridOwner {
public:
  // Longest name of the control-file copy.
  static constexpr std::size_t MaxControlFileNameLength = ControlFileReader::MaxLineLength;

  // A control-file name longer than 1200 characters is fatal (17).
  modelobject(DiagnosticsLog &log, std::string moduleName, std::string controlFileName,
              const ModelObjectOptions &options = {});
  ~modelobject() override;

  // --- Control file -------------------------------------------------------
  // Opens ControlFileName for reading; false when it cannot be opened
  // (callers report their own error).
  bool OpenControlFile();
  // Closes it; false when closing failed.
  bool CloseControlFile();
  ControlFileReader &ControlFile() { return controlFile_; }
  bool FindControlKey(std::string_view key, bool fatal) {
    return controlFile_.FindControlKey(key, fatal);
  }
  // One positional value (format "%d", "%ld", "%lf" or "%s"); returns 1, or
  // ends the run with the documented entries (17). The rest of the line is
  // ControlFile().LastRest().
  int ReadControlValue(int &target, std::string_view label);
  // A writecode: digits alone (ControlFileReader::ReadCode).
  void ReadControlCode(int &target, std::string_view label);
  int ReadControlValue(long &target, std::string_view label);
  int ReadControlValue(double &target, std::string_view label);
  int ReadControlValue(std::string &target, std::string_view label);
  // A word and an int ("%s %d"), such as a file name and its writecode; returns 2.
  int ReadControlValues2(std::string &word, int &value, std::string_view label);
  // Two ints on one line ("%d %d"), such as a row and a column; returns 2.
  int ReadControlValues2(int &first, int &second, std::string_view label);
  [[noreturn]] void ControlFileError(std::string_view what, std::string_view where) {
    controlFile_.ControlFileError(what, where);
  }
  [[noreturn]] void WriteError(std::string_view fileName, int code, int errorNumber = errno) {
    controlFile_.WriteError(fileName, code, errorNumber);
  }
  [[noreturn]] void ReadError(std::string_view fileName, int code) {
    controlFile_.ReadError(fileName, code);
  }

  // --- Dates and steps ----------------------------------------------------
  // Moves the end date and EndDateCode.
  void SetActualDate(long year, long month, long day, long hour);
  ModelDate ActualDate() const { return {ActualHour, ActualDay, ActualMonth, ActualYear}; }
  // The date of the step being computed, as the time loop passes it.
  void SetActualStep(long hour, long day, long month, long year) {
    ActualHour = hour;
    ActualDay = day;
    ActualMonth = month;
    ActualYear = year;
  }
  long ActualDateCode() const { return DateCode(ActualDate()); }
  void SetHourDivisor(int divisor) { HourDivisor = divisor; }
  int GetHourDivisor() const { return HourDivisor; }
  double GetHoursToIntervalEnd() const { return HoursToIntervalEnd; }
  // y1 when x1 equals x2, else the line through both points at x
  // (extrapolated outside [x1, x2]).
  static double LinearInterpolate(double x1, double y1, double x2, double y2, double x);
  void SetInitialized(int value) { Initialized = value; }

  // Appends "<calendar time>\n: <text>\n" to "modell_<rank>.log" on rank 0;
  // a file that cannot be opened is skipped, one that cannot be written
  // whole (a full disk) ends the job (18) once every output is written.
  void WriteRankLog(std::string_view text) const;

  // Logs "DEBUG: deleting module <ModuleName>" and releases the base
  // resources. An override hands the release of its own resources to
  // ReleaseOnce, which runs it and then the base's release; no override
  // calls this itself. Only the first call does anything.
  virtual void ReleaseMemory();

  // --- Grid registry (the run's Registry; fatal 12 when none is linked) ----
  // The module's door to the grids others produce and to the registry for
  // its own: each read it makes there is declared in the run's contract, and
  // each grid it registers there is declared written (see ModuleContract).
  ModuleContract Declare();
  // The contract's registration of a grid of this module (GridOwner): AddGrid
  // at the index, the entry kept for the release.
  void RegisterOwnGrid(int index, std::string_view name, const GridRegistration &grid) override;
  // What a module registers of a plain grid it owns (Declare().Registers(
  // name, OwnGrid(grid, file, writecode))): the file name (empty: the
  // identifier), the writecode and the rows the grid holds, as it was made
  // (the strip, the strip with its halo, or rank 0's whole raster). A stack,
  // a release with another list or a grid that is no producer spells its
  // registration out where it is registered.
  static GridRegistration OwnGrid(Grid &grid, std::string fileName = {}, int writecode = 0);
  // For a const member, which only asks: the registry's slot of the name,
  // declaring nothing (ModuleContract::ProbesRegistrySlot).
  const GridEntry *ProbesRegistrySlot(std::string_view name, bool acceptWithoutData = false) const;
  // Registers a grid or stack at index (1..999) with the object's raster
  // size for the aggregate grids; writecode output kind 8 writes it at once
  // through the registry's ImmediateOutput. A module registers through its
  // contract (Declare().Registers), which calls this; only the set-up, the
  // owner of the standard grids, calls it directly.
  void AddGrid(int index, const std::string &fileName, Grid *data, Stack *stack, int levels,
               const std::string &identifier, int writecode, long firstRow, long lastRow);
  void ReleaseGrid(int index);
  // Rows of the grids this process holds for the raster: 1..NRows on rank 0,
  // elsewhere the strip with one halo row on each side inside the raster.
  long HeldFirstRow() const;
  long HeldLastRow() const;

  // --- Grid statistics of the grid writers ----------------------------------
  void ResetGridStatistics(double noData) { Statistics.Reset(noData); }
  void AddToGridStatistics(double value, double weight) { Statistics.Add(value, weight); }
  GridStatisticsResult GetGridStatistics() const { return Statistics.Get(); }

  // --- Grid and stack files (defined over the raster code) ------------------
  void ReadGrid(const std::string &fileName, Grid &grid, int fillMode, bool allocate, bool verbose,
                double fillValue, bool searchNeighbours, bool keepWholeOnRoot, bool rootOnly,
                bool withHalo);
  // Returns the number of levels read; stack is newly allocated.
  int ReadStack(const std::string &fileName, Stack &stack, bool keepWholeOnRoot);
  // The same for a grid or stack of the object's state that a continued run
  // reads back: a file that holds its values rounded (ESRI ASCII, binary
  // floats) is noted in RoundedStateFiles, for the run's WARNING.
  void ReadStateGrid(const std::string &fileName, Grid &grid, int fillMode, bool allocate,
                     bool verbose, double fillValue, bool searchNeighbours, bool keepWholeOnRoot,
                     bool withHalo);
  int ReadStateStack(const std::string &fileName, Stack &stack, bool keepWholeOnRoot);
  const std::vector<RoundedStateFile> &RoundedStateFiles() const { return roundedStateFiles_; }
  void WriteGrid(const std::string &fileName, const Grid &grid, bool writeAscii, bool writeDouble);
  // Sets the cells outside each row's column range to nodata, then writes.
  void WriteStripGrid(const std::string &fileName, Grid &grid, bool writeAscii, bool writeDouble);
  void WriteStack(const std::string &fileName, const Stack &stack, int levels, bool writeAscii,
                  bool writeDouble);
  // Collective: writes levels 0..levels of the registered stack at index as
  // a binary double stack of the whole raster, each cell from the process
  // that owns it and nodata where none does, so that the file is the same
  // for any decomposition and nothing is rounded. Failures as WriteStack.
  void WriteGatheredStack(int index, const std::string &fileName, int levels);
  // The same for a stack of this object's rows that the registry does not
  // hold; without a decomposition the stack must hold the whole raster.
  void WriteGatheredStack(const Stack &stack, const std::string &fileName, int levels);
  // accumulateOnly: the grid joins its period sums, means, minimum and
  // maximum, but no period, minimum or maximum file is written by this call
  // (a grid written several times within one step, before the last time).
  void WriteGridOutput(int index, bool accumulateOnly = false);
  // The files of the grid that fall due with this step, without taking the
  // step's grid as a sample (a grid sampled only in some steps).
  void WriteDueGridOutput(int index);
  void WriteStackOutput(int index);
  // Stores where the object's image grids lie; from then on its grid reads
  // decode GIF files (resampled and mapped with the Gif* fields).
  // placedBy names what gave the place (e.g. "the grid list rain.txt").
  void SetGifGeoreference(const Grid *mask, double xllCorner, double yllCorner, double cellSize,
                          std::string placedBy = {});

  // --- Strip exchange (collective; defined over the raster code) ------------
  // grid/stack null: the registered one at index.
  void MPIScatterGrid(int index, Grid *grid);
  void MPIGatherGrid(int index, Grid *grid);
  // Rank 0: a new whole-raster copy (caller owns it); elsewhere unallocated.
  Grid MPIGatherGridForOutput(int index, Grid *grid);
  void MPIGatherStack(int index, Stack *stack);
  Stack MPIGatherStackForOutput(int index, Stack *stack);
  void MPIScatterStack(int index, Stack *stack, int levels);
  // The run's division of the raster (fatal without one): for the halo
  // exchange in two halves and the collectives over its processes.
  const MpiDecomposition &StripDecomposition() const;
  // The halos of fields of the module's own, which its own loops read with
  // their neighbours' values (collective). A grid that another module
  // registered is no own field: its halo follows its producer's publish
  // (ModuleContract::Publishes), and refreshing it here ends the run with
  // the contract's code, naming both modules. A stack's levels are checked
  // first to be the same on every process (a collective).
  void RefreshOwnHalo(std::initializer_list<HaloField> fields);
  // The same in two halves, for a loop that computes its inner rows while
  // the messages travel (see BeginHalo); a stack's levels are checked once
  // beforehand (CheckStackHaloLevels).
  [[nodiscard]] PendingHalo BeginOwnHalo(std::span<const HaloField> fields);
  // Whether the grid holds the row on each side of the strip where the
  // raster continues (a grid read with neighbours does).
  bool HoldsHaloRows(const Grid &grid) const;
  // The processes this module's collectives and files talk over: its
  // decomposition's, or every process of the run before it has one.
  Communicator ProcessGroup() const;
  void MPIGatherMaskedCells(int valueIndex, int maskIndex,
                            const std::vector<std::int64_t> &cellCountsPerRank, Grid *target);
  void MPIScatterMaskedCells(int valueIndex, int maskIndex,
                             const std::vector<std::int64_t> &cellCountsPerRank);
  // Sums records 0..highestIndex to rank 0 (defined with the zone statistics).
  void MPIReduceZones(ZoneRecord *zones, int highestIndex, bool copyWeights);

protected:
  // The end of the object's life, once: the first call runs releaseOwn (an
  // override's own resources), then the base's release; a later call, also
  // after a release that failed half way, does nothing, so that nothing is
  // released or its final rows written twice.
  template <typename ReleaseOwn> void ReleaseOnce(ReleaseOwn &&releaseOwn) {
    if (released_)
      return;
    released_ = true;
    std::forward<ReleaseOwn>(releaseOwn)();
    ReleaseBase();
  }

public:
  // --- Fields -----------------------------------------------------------
  int OutputListCount = 0;
  const OneBasedArray<int> *OutputList = nullptr; // not owned
  double MinToIntEnd = 0.0;
  double HoursToIntervalEnd = 0.0;
  // February is 28 days in every model object; entries 0 and 13 unused.
  std::array<int, 14> DaysPerMonth{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
  std::string ControlFileName;
  GridStatistics Statistics;
  int NCols = 0;
  int NRows = 0;
  int FirstRow = 0;
  int LastRow = 0;
  double XllCorner = 0.0;
  double YllCorner = 0.0;
  double CellSize = 0.0;
  double NoData = 0.0;
  const Grid *CellWeights = nullptr;                        // "RelCellArea" when registered
  OneBasedArray<ZoneRecord> *ZoneTable = nullptr;           // records 0..ZoneCount
  OneBasedArray<int> *ZoneIndex = nullptr;                  // zone number of codes 0..MaxZoneCode
  const OneBasedArray<RowColumnRange> *RowRanges = nullptr; // rows 0..NRows
  int ZoneCount = 0;
  int MaxZoneCode = 0;
  long ActualHour = 0;
  long ActualDay = 0;
  long ActualMonth = 0;
  long ActualYear = 0;
  long EndHour = 0;
  long EndDay = 0;
  long EndMonth = 0;
  long EndYear = 0;
  long YearFactor = tavro::YearFactor;
  long MonthFactor = tavro::MonthFactor;
  long DayFactor = tavro::DayFactor;
  long HourFactor = tavro::HourFactor;
  long EndDateCode = 0;
  const OneBasedArray<multilayer_landuse_class> *MultilayerTable = nullptr; // not owned
  const OneBasedArray<landuse_class> *LanduseTable = nullptr;
  const OneBasedArray<soil_class> *SoilTable = nullptr;
  bool WriteAsciiGrids = false;
  bool WriteDoubleGrids = false;
  std::string DefaultOutputDirectory;
  std::string InitialStateDirectory;
  GridRegistry *Registry = nullptr; // the run's registry, not owned
  DataContract *Contract = nullptr; // the run's data contract, not owned; none when built alone
  // The entries registered through the contract (Declare().Registers) that
  // name no list of their own: released by the owner's ReleaseMemory where
  // it releases them, or else when the object goes.
  RegistryEntries RegisteredEntries;
  int MPIRank = 0;
  int MPIProcessCount = 1;
  HaloLists Halo;
  const Grid *MPIRegions = nullptr; // owner rank of every cell, when linked
  const Grid *MPIHelper = nullptr;  // strips of every row, when linked
  int HourDivisor = 0;
  double GifXllCorner = 0.0;
  double GifYllCorner = 0.0;
  double GifCellSize = 0.0;
  const Grid *GifMask = nullptr;
  std::string GifPlacedBy;
  bool GifGeoreferenced = false; // set by SetGifGeoreference
  double GifF1 = 0.0;
  double GifX1 = 0.0;
  int GifThreshold = 0;
  double GifF2 = 0.0;
  double GifX2 = 0.0;

private:
  GridRegistry &LinkedRegistry() const;
  void ReleaseBase();

  ControlFileReader controlFile_;
  bool released_ = false;
  std::vector<HaloField> ownHaloFields_; // checked once to be no other module's
  std::vector<RoundedStateFile> roundedStateFiles_;
};

} // namespace tavro
