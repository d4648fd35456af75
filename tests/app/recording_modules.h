// Recording test doubles of the set-up object and every module, and a
// factory that builds them: each double appends "<module>.<operation>" to a
// shared call list, getters hand out objects of their own, and setters keep
// the pointer they received, so that tests can check the order of calls and
// every hand-over by pointer identity.
#pragma once

#include "kernel/grid.h"
#include "kernel/module_exchange.h"
#include "landsurface/evapotranspiration_model.h"
#include "landsurface/interception_model.h"
#include "landsurface/radiation_correction.h"
#include "landsurface/silting_up_model.h"
#include "landsurface/snow_model.h"
#include "lateral/groundwater_flow.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing.h"
#include "meteo/meteointerpol.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "module/output/special_output.h"
#include "module/state_file.h"
#include "module_factory.h"
#include "module_table.h"
#include "routing/routing_model.h"
#include "run_setup.h"
#include "setup/tracer_ini_class.h"
#include "soil/unsatzon_model.h"
#include "support/setup_grids.h"
#include "support/test_support.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavro::test {

// The one ordered record that every double shares through a pointer. Each entry is
// "<name>.<operation>", or "make.<name>" when the factory begins a construction, so a test can
// compare the positions of two calls with Find and their occurrences with Count.
struct CallList {
  // Entries in the order the calls happened; EachRowCallsItsOwnModule clears it between runs, so
  // only the calls of one operation remain.
  std::vector<std::string> calls;
  // Appends without checking for duplicates, so a call made twice appears twice and Count sees
  // both.
  void Add(const std::string &call) { calls.push_back(call); }
  // Index of the first call equal to text at or after from; -1 when absent.
  int Find(const std::string &text, int from = 0) const {
    // A from at or past the end skips the loop and returns -1. Example: with calls {"a","b","a"},
    // Find("a", 1) returns 2.
    for (int i = from; i < static_cast<int>(calls.size()); ++i)
      if (calls[static_cast<std::size_t>(i)] == text)
        return i;
    // Absent text and a start past the last match give the same -1, so a caller tests for a
    // negative index rather than a specific position.
    return -1;
  }
  // Counts exact matches over the whole list; "snow.ComputeTimeStep" does not count
  // "snow.ComputeTimeStep(extra)". An absent text gives 0.
  int Count(const std::string &text) const {
    int n = 0;
    for (const auto &call : calls)
      n += call == text ? 1 : 0;
    return n;
  }
};

// What the doubles do; set by a test before the application is built.
struct RecordingConfig {
  // Each name becomes an interpolator whose calls are recorded under it, a section of the control
  // fixture, and an entry of the set-up's one-based meteo names. RecordedNames returns this list
  // for the interpolator row.
  std::vector<std::string> VariableNames{"temperature", "precipitation"};
  // MakeInterpolator looks the variable up by its module name; a variable missing here gets 3
  // rows.
  std::map<std::string, int> DataRows; // per variable; default 3
  // Variables whose elevation regression is fitted to the station values
  // every step (method 10); the others interpolate by inverse distance.
  std::set<std::string> FittedVariables;
  // Written as "1" or "0" into the precipitation_correction section of the control fixture.
  bool CorrectPrecipitation = false;      // do_it of the precipitation correction
  // Configure sets each configured module's FlowControl from this map by module name. A module
  // missing from the map gets 1, so a test turns a module off by mapping it to 0.
  std::map<std::string, int> FlowControl; // per module name; default 1
  // RecordingInterception reports this method only while it is on and 0 otherwise.
  int InterceptionMethod = 1;             // GetMethod when active
  // Copied into every configured module's SubstepCount and into the set-up's hand-over.
  int SubstepCount = 2;
  // MakeModule applies this after Configure has set 1440, so it is the one time step that differs
  // from the others.
  double EvapotranspirationStep = 1440.0; // minutes
  // Copied into the fake set-up and returned unchanged by each InitSpinUp call.
  SpinUpSettings SpinUp;
  // Begin compares every construction name with this. The matching construction still records
  // "make.<name>", then yields no object, or a thrown code for the regional superposition.
  std::string FailingConstructor; // module whose construction fails
  // Modules built with the generic double (RecordingModule) instead of their own.
  std::set<std::string> GenericDoubles;
  // The code Begin writes into error for the failing construction, and the value the
  // superposition's factory throws.
  int FailureCode = 0;
  // Both the file WriteRecordingFixture writes and the control file name the fake set-up hands
  // over, so the bases read the fixture just written.
  std::string ControlFileName = "control.txt_0.$$$";
  // Runs after the double records its Interpolate call, so a hook that reads the list already sees
  // that call.
  std::function<void()> OnInterpolate; // called in every Interpolate
  // GetActualDate places a row at row × HoursPerRow hours after 2001-01-01 00:00. Example: row 5
  // with 6 hours per row gives 30 hours, that is day 2, hour 6.
  int HoursPerRow = 24;                // data rows from 2001-01-01 00:00
  // Any nonzero letter makes the set-up report coupling as active and return this letter as its
  // mode.
  char CouplingLetter = 0;             // 0: coupling inactive
};

// Settings for the base constructors: without a zone table the sub-model
// base reads nothing, so every double can be built on a small fixture.
inline ModuleSettings Quiet(const ModuleSettings &settings) {
  ModuleSettings s = settings;
  // Only the zone index is cleared on the copy. A double still receives the caller's settings
  // whole, so the irrigation, groundwater and routing doubles keep the original zone index
  // pointer.
  s.ZoneIndex = nullptr;
  return s;
}

// Writes the control-file fixture the interpolator, tracer and precipitation
// correction bases read (collective: rank 0 writes, all wait).
inline void WriteRecordingFixture(const RecordingConfig &config);

// Needs a calls pointer and a name in scope, and op must be a string literal: it joins "." to form
// one literal. Example: TAVRO_RECORD("Rewind") appends "<name>.Rewind".
#define TAVRO_RECORD(op) calls->Add(name + "." op)
// Defines an override of a date-taking operation that ignores its date and records "<name>.<op>",
// with the operation's name spelled once through stringizing.
#define TAVRO_DATE_OP(op)                                                                          \
  void op(long hour, long day, long month, long year) override {                                   \
    (void)hour, (void)day, (void)month, (void)year;                                                \
    TAVRO_RECORD(#op);                                                                             \
  }

// "<module>.WriteState(create)", or "(append)" once an earlier module
// started the state file.
inline void RecordState(CallList &calls, const std::string &name, const StateFileProgress &file) {
  // Reads Started but never sets it, so "(append)" shows up only after other code has marked the
  // file started. In the soil water and routing doubles, that code is the base hook called after
  // recording.
  calls.Add(name + ".WriteState(" + (file.Started ? "append" : "create") + ")");
}

// Records its calls under "defaults" in the factory's list. It returns fixed values for elevation,
// coupling and semaphores, and hands over a hand-over built from the config.
class FakeSetup : public RunSetup {
public:
  // Defined after the class; copies the config's spin-up and coupling letter and fills the
  // hand-over.
  FakeSetup(CallList &list, const RecordingConfig &config);
  // Records "defaults.delete" itself; it is the same text TAVRO_RECORD("delete") would give, since
  // the name never changes.
  ~FakeSetup() override { calls->Add("defaults.delete"); }

  // Done exactly on the 24th call, and "defaults.InitStep(done)" is recorded only then. A 25th
  // call gives done false again, since steps keeps counting.
  void InitStep(bool &done) override {
    ++steps;
    done = steps == 24;
    if (done)
      TAVRO_RECORD("InitStep(done)");
  }
  void CreateStandardGridStatistics() override { TAVRO_RECORD("CreateStandardGridStatistics"); }
  // Returns a copy of the hand-over. Its meteo names and output list point at this set-up's own
  // members, so they stay valid only while the set-up lives.
  SetupHandOver GetSettings() override {
    TAVRO_RECORD("GetSettings");
    return handOver;
  }
  // Keeps the latest value and records each one, e.g. "defaults.SetInitialized(1)".
  void SetInitialized(int value) override {
    initialized = value;
    calls->Add(name + ".SetInitialized(" + std::to_string(value) + ")");
  }
  // Hands back the config's spin-up settings as they were when the set-up was built.
  SpinUpSettings InitSpinUp() override {
    TAVRO_RECORD("InitSpinUp");
    return spinUp;
  }
  void CutSetUpGridsToStrips() override { TAVRO_RECORD("CutSetUpGridsToStrips"); }
  void GatherStripReadGridsOnRoot() override { TAVRO_RECORD("GatherStripReadGridsOnRoot"); }
  void CutSoilSetUpGridsToStrips() override { TAVRO_RECORD("CutSoilSetUpGridsToStrips"); }
  void CutModuleSetUpGridsToStrips() override { TAVRO_RECORD("CutModuleSetUpGridsToStrips"); }
  // Fixed at 4321 whatever the grids hold, and not recorded.
  double GetMaxElevation() override { return 4321.0; }
  void LinkExternalGrids(StatisticsRegistry *, int) override { TAVRO_RECORD("LinkExternalGrids"); }
  // Keeps the minutes of the latest call so a test can check the interval the application passed.
  void ReadPeriodicGrids(long, long, long, long, int minutes) override {
    landuseMinutes = minutes;
    TAVRO_RECORD("ReadPeriodicGrids");
  }
  void UpdateLanduseParameters(long, long, long, long, int) override {
    TAVRO_RECORD("UpdateLanduseParameters");
  }
  TAVRO_DATE_OP(WriteStandardGrids)
  TAVRO_DATE_OP(WriteVariableGrids)
  void ResetStandardGridStatistics() override { TAVRO_RECORD("ResetStandardGridStatistics"); }
  void AddStandardGridStatistics() override { TAVRO_RECORD("AddStandardGridStatistics"); }
  TAVRO_DATE_OP(EndStepStandardGridStatistics)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void SetActualDate(long, long, long, long) override { TAVRO_RECORD("SetActualDate"); }
  void ReleaseMemory() override { TAVRO_RECORD("ReleaseMemory"); }
  // Coupling is active exactly when the config gave a letter other than 0.
  bool IsCouplingActive() override { return couplingLetter != 0; }
  char GetCouplingMode() override { return couplingLetter; }
  // Fixed names and a one-unit interval, none of which is recorded.
  std::string GetSemaphoreFile() override { return "partner.sem"; }
  long GetWaitInterval() override { return 1; }
  // Records the date in year, month, day, hour order. Example: hour 0 of 2001-01-02 records
  // "defaults.ReadExternalGrids(2001,1,2,0)".
  void ReadExternalGrids(long year, long month, long day, long hour) override {
    calls->Add(name + ".ReadExternalGrids(" + std::to_string(year) + "," + std::to_string(month) +
               "," + std::to_string(day) + "," + std::to_string(hour) + ")");
  }
  // No external groundwater table.
  bool HasExternalGWTable() override { return false; }
  // Records day, month and year, then the three ended flags run together without separators.
  // Example: (2,1,2001,1,0,0) records "defaults.WriteExternalOutput(2,1,2001,100)".
  void WriteExternalOutput(long day, long month, long year, int dayEnded, int monthEnded,
                           int yearEnded) override {
    calls->Add(name + ".WriteExternalOutput(" + std::to_string(day) + "," + std::to_string(month) +
               "," + std::to_string(year) + "," + std::to_string(dayEnded) +
               std::to_string(monthEnded) + std::to_string(yearEnded) + ")");
  }
  // Recorded only, with nothing accumulated.
  void AccumulateExternalOutput() override { TAVRO_RECORD("AccumulateExternalOutput"); }
  // Fixed file name and content, not recorded.
  std::string GetOwnSemaphoreFile() override { return "tavro.sem"; }
  std::string GetOwnSemaphoreContent() override { return "step done"; }

  // Points into the factory's list; the destructor appends to it, so the list has to outlive the
  // set-up.
  CallList *calls;
  // Fixed to "defaults", the name RecordedNames gives the set-up row.
  std::string name = "defaults";
  // Counts InitStep calls over the set-up's life; it is never reset.
  int steps = 0;
  // The latest value given to SetInitialized; 0 until it is called.
  int initialized = 0;
  // The minutes of the latest ReadPeriodicGrids call; 0 until it is called.
  int landuseMinutes = 0;
  // One-based: entry i holds the config's variable i-1, filled by the constructor.
  OneBasedArray<std::string> meteoNames;
  OneBasedArray<int> outputList;
  // Filled once by the constructor; GetSettings returns copies of it.
  SetupHandOver handOver;
  SpinUpSettings spinUp;
  // Set by MakeSetup on a fake raster; a set-up built elsewhere has none.
  std::unique_ptr<SetupGrids> grids;
  // Copied from the config; 0 means coupling is inactive.
  char couplingLetter = 0;
};

// A variable with DataRows daily rows from 2001-01-01, kept in memory.
class RecordingInterpolator : public meteointerpol {
public:
  // The number of data rows comes from the factory; the variable's name comes from the settings'
  // module name.
  RecordingInterpolator(CallList &list, int &error, const ModuleSettings &s, const ModelDate &start,
                        int registryIndex, int rows)
      : meteointerpol(error, s, start, registryIndex), calls(&list), name(s.ModuleName),
        rows(rows) {}
  // Records "<variable>.delete" as the variable goes.
  ~RecordingInterpolator() override { TAVRO_RECORD("delete"); }

  // Keeps the value and records it, e.g. "temperature.SetWarnings(1)".
  void SetWarnings(int value) override {
    warnings = value;
    calls->Add(name + ".SetWarnings(" + std::to_string(value) + ")");
  }
  // Stored without a record; -1 until it is called.
  void SetTimeStep(double hours) override { timeStepHours = hours; }
  // Once the row reaches the number of rows, the date stays at the last row's. Example: 3 rows and
  // row 5 use row 2, giving 48 hours, that is day 3, hour 0. Without a config each row is one day.
  void GetActualDate(long &hour, long &day, long &month, long &year) const override {
    const int hoursPerRow = config != nullptr ? config->HoursPerRow : 24;
    const long hours = static_cast<long>(row < rows ? row : rows - 1) * hoursPerRow;
    hour = hours % 24;
    day = 1 + hours / 24;
    month = 1;
    year = 2001;
  }
  // Records first, then runs the config's hook when there is a config and the hook is set.
  void Interpolate(long, long, long, long) override {
    TAVRO_RECORD("Interpolate");
    if (config != nullptr && config->OnInterpolate)
      config->OnInterpolate();
  }
  void CalcElevationRegression(int) override { TAVRO_RECORD("CalcElevationRegression"); }
  void WriteResultGrid() override { TAVRO_RECORD("WriteResultGrid"); }
  // The row advances before the record, so a hook or check after the call sees the new row.
  void ReadNextData() override {
    ++row;
    TAVRO_RECORD("ReadNextData");
  }
  // With the default 3 rows it becomes true after three ReadNextData calls from row 0.
  bool EndOfData() const override { return row >= rows; }
  void SetActualDateFromData() override { TAVRO_RECORD("SetActualDateFromData"); }
  // Row -1 lets the next ReadNextData bring the variable back to its first row, 0.
  void Rewind() override {
    row = -1;
    TAVRO_RECORD("Rewind");
  }
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void ReleaseMemory() override { TAVRO_RECORD("ReleaseMemory"); }

  // Points into the factory's list, which must outlive the variable.
  CallList *calls;
  // Set by MakeInterpolator after construction. While null, GetActualDate counts 24 hours per row
  // and Interpolate runs no hook.
  const RecordingConfig *config = nullptr;
  std::string name;
  int rows;
  // Starts at the first row; Rewind sets it to -1, one before the first.
  int row = 0;
  // -1 until SetWarnings is called, so a test can tell whether it was called.
  int warnings = -1;
  // -1 until SetTimeStep is called.
  double timeStepHours = -1.0;
};

// Common part of the sub-model doubles.
#define TAVRO_SUBMODEL_COMMON(Double)                                                              \
  ~Double() override { TAVRO_RECORD("delete"); }                                                   \
  void ReleaseMemory() override { TAVRO_RECORD("ReleaseMemory"); }                                 \
  CallList *calls;                                                                                 \
  std::string name

// Records only its release and deletion. Its name matches the "tracer_ini" that
// MakeTracerDescription passes to Begin.
class RecordingTracers : public tracer_ini_class {
public:
  // The base receives the settings unchanged, not their quiet copy.
  RecordingTracers(CallList &list, int &error, const ModuleSettings &s)
      : tracer_ini_class(error, s), calls(&list), name("tracer_ini") {}
  TAVRO_SUBMODEL_COMMON(RecordingTracers);
};

// Unlike the other doubles it takes no error code; its factory reports a failing construction by
// throwing.
class RecordingSuperposition : public RegionalSuperposition {
public:
  // The base gets the quiet settings and the region table as given.
  RecordingSuperposition(CallList &list, const ModuleSettings &s, const RegionTableRef &r)
      : RegionalSuperposition(Quiet(s), r), calls(&list), name(FixedName) {}
  TAVRO_DATE_OP(ComputeTimeStep)
  void WriteStepOutput() override { TAVRO_RECORD("WriteStepOutput"); }
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingSuperposition);
};

// Keeps the variables and names it was given, so a test can compare them with the interpolators by
// pointer.
class RecordingPrecipitationCorrection : public precicorrclass {
public:
  // The base receives the settings unchanged and the same variables, names and region count.
  RecordingPrecipitationCorrection(CallList &list, int &error, const ModuleSettings &s,
                                   std::vector<meteointerpol *> v, std::vector<std::string> n,
                                   int regions)
      : precicorrclass(error, s, v, n, regions), calls(&list), name(FixedName), variables(v),
        names(n) {}
  // Stored without a record; 0 until it is called.
  void SetMaxElevation(double e) override { maxElevation = e; }
  void CorrectStationData() override { TAVRO_RECORD("CorrectStationData"); }
  void CorrectGrids() override { TAVRO_RECORD("CorrectGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingPrecipitationCorrection);
  std::vector<meteointerpol *> variables;
  std::vector<std::string> names;
  double maxElevation = 0.0;
};

// GetRadiationCorrectionGrid returns its own grid. A test can then check that the snow and
// evapotranspiration doubles received exactly this pointer through SetRadiationCorrectionGrid.
class RecordingRadiationCorrection : public expokorrklasse {
public:
  RecordingRadiationCorrection(CallList &list, int &error, const ModuleSettings &s)
      : expokorrklasse(error, Quiet(s)), calls(&list), name(FixedName) {}
  // Always the address of the member grid, so every caller gets the same pointer.
  Grid *GetRadiationCorrectionGrid() override { return &grid; }
  TAVRO_DATE_OP(ComputeTimeStep)
  void WriteState(StateFileProgress &file) override { RecordState(*calls, name, file); }
  TAVRO_SUBMODEL_COMMON(RecordingRadiationCorrection);
  Grid grid;
};

// Keeps each grid, method and count it is given. Only its date operations, statistics, lake
// parameters, release and deletion are recorded.
class RecordingEvapotranspiration : public verdunstungsmodellklasse {
public:
  RecordingEvapotranspiration(CallList &list, int &error, const ModuleSettings &s)
      : verdunstungsmodellklasse(error, Quiet(s)), calls(&list), name(FixedName) {}
  // Stores the pointer as handed over so its identity can be compared.
  void SetRadiationCorrectionGrid(Grid *g) override { radiation = g; }
  void SetSnowStorage(Grid *g) override { snowStorage = g; }
  // -1 until it is called.
  void SetSnowMethod(int method) override { snowMethod = method; }
  // Records the section after a space, e.g. "<name>.ReadLakeParameters <section>".
  void ReadLakeParameters(std::string_view section) override {
    calls->Add(name + ".ReadLakeParameters " + std::string(section));
  }
  // Stores the count both in the double's own field and in the inherited SubstepCount, replacing
  // what Configure set.
  void SetSubstepCount(int count) override {
    substeps = count;
    SubstepCount = count;
  }
  TAVRO_DATE_OP(PotentialEvapotranspiration)
  TAVRO_DATE_OP(SnowEvaporationOnGlacier)
  TAVRO_DATE_OP(RealEvapotranspiration)
  TAVRO_DATE_OP(ComputeSubstep)
  TAVRO_DATE_OP(FinishTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  TAVRO_SUBMODEL_COMMON(RecordingEvapotranspiration);
  // Null until set.
  Grid *radiation = nullptr;
  // Null until set; a test can compare it with the snow double's storage.
  Grid *snowStorage = nullptr;
  // -1 until it is called.
  int snowMethod = -1;
  // -1 until SetSubstepCount is called.
  int substeps = -1;
};

// Owns the snow storage grid it hands out and keeps every pointer and value it receives. It
// reports method 7 regardless of its settings.
class RecordingSnow : public schneemodellklasse {
public:
  // The base receives the quiet settings.
  RecordingSnow(CallList &list, int &error, const ModuleSettings &s)
      : schneemodellklasse(error, Quiet(s)), calls(&list), name(FixedName) {}
  void SetRadiationCorrectionGrid(Grid *g) override { radiation = g; }
  // Always the member grid, so the evapotranspiration double's snowStorage can be compared with
  // it.
  Grid *GetSnowStorage() override { return &storage; }
  // Fixed at 7 regardless of the settings or of whether the module is on.
  int GetMethod() const override { return 7; }
  // Stores the flag and records nothing.
  void SelectWaterInput(bool first) override { interceptionFirst = first; }
  void ReadLakeParameters(std::string_view section) override {
    calls->Add(name + ".ReadLakeParameters " + std::string(section));
  }
  // Stores the pointer as handed over.
  void SetQg(SubbasinRunoffArrays *q) override { qg = q; }
  // Keeps the file name and mode before recording, so a check after the call sees both.
  void ReadStorage(const std::string &file, int mode) override {
    storageFile = file;
    readMode = mode;
    TAVRO_RECORD("ReadStorage");
  }
  // Sets error to 0, so tracer set-up never fails here, and records the call.
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  // Records "(create)" or "(append)" and writes nothing.
  void WriteState(StateFileProgress &file) override { RecordState(*calls, name, file); }
  TAVRO_SUBMODEL_COMMON(RecordingSnow);
  // The grid returned by GetSnowStorage.
  Grid storage;
  Grid *radiation = nullptr;
  // False until SelectWaterInput says otherwise.
  bool interceptionFirst = false;
  // Null until SetQg.
  SubbasinRunoffArrays *qg = nullptr;
  // Empty until ReadStorage.
  std::string storageFile;
  // -1 until ReadStorage.
  int readMode = -1;
};

// Reports the configured method only while its base says the module is on, so switching
// interception off makes the method read 0.
class RecordingInterception : public interzeptionsmodellklasse {
public:
  // The base gets the quiet settings; the method comes from the config through MakeModule.
  RecordingInterception(CallList &list, int &error, const ModuleSettings &s, int method)
      : interzeptionsmodellklasse(error, Quiet(s)), calls(&list), name(FixedName), method(method) {}
  // Example: with method 1 it returns 1 while on and 0 while off.
  int GetMethod() const override { return IsOn() ? method : 0; }
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingInterception);
  // The method given at construction, reported only while the module is on.
  int method;
};

// Stores the water-input flag and records its tracer grids, step, statistics, release and
// deletion.
class RecordingSiltingUp : public siltingupclass {
public:
  // The base gets the quiet settings.
  RecordingSiltingUp(CallList &list, int &error, const ModuleSettings &s)
      : siltingupclass(error, Quiet(s)), calls(&list), name(FixedName) {}
  // Stored without a record.
  void SelectWaterInput(bool first) override { interceptionFirst = first; }
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingSiltingUp);
  // False until SelectWaterInput says otherwise.
  bool interceptionFirst = false;
};

// Owns the zone arrays and runoff structures it hands out, with three zones. It records each step
// operation, and its state write runs the base hook after recording.
class RecordingSoilWater : public unsatzonmodellklasse {
public:
  // The base gets the quiet settings, no irrigation table and the substep count. The zone arrays
  // are sized for three zones before anything reads them.
  RecordingSoilWater(CallList &list, int &error, const ModuleSettings &s, int substeps)
      : unsatzonmodellklasse(error, Quiet(s), nullptr, substeps), calls(&list), name(FixedName) {
    zoneIndex.Resize(3, 1);
    zoneTable.Resize(3);
  }
  // Puts pointers to this double's own zone arrays into the settings, with 3 zones and a highest
  // code of 3, so modules built later from these settings share them. It stays const by casting
  // the constness away.
  void CopyZoneTableTo(ModuleSettings &s) const override {
    s.ZoneIndex = const_cast<OneBasedArray<int> *>(&zoneIndex);
    s.ZoneTable = const_cast<OneBasedArray<ZoneRecord> *>(&zoneTable);
    s.ZoneCount = 3;
    s.MaxZoneCode = 3;
  }
  // Recorded only.
  void ComputeMaxPumping() override { TAVRO_RECORD("ComputeMaxPumping"); }
  // Stored without a record.
  void SelectWaterInput(bool first) override { interceptionFirst = first; }
  // Keeps the three flags in their order, then records the call.
  void SetDumpOptions(bool a, bool b, bool c) override {
    dump = {a, b, c};
    TAVRO_RECORD("SetDumpOptions");
  }
  // Tracer set-up always succeeds here.
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  // These getters each return a member of this double, so the pointer a receiving double keeps can
  // be compared with it.
  SubbasinRunoffArrays *GetQg() override { return &qgArrays; }
  SubbasinRunoffArrays *GetQBb() override { return &qbbArrays; }
  SubbasinValues *GetKelsqd() override { return &kelsqd; }
  SubbasinValues *GetKelsqi() override { return &kelsqi; }
  // Keeps the value and records it, e.g. "<name>.SetSurfaceRoutingActive(1)".
  void SetSurfaceRoutingActive(int a) override {
    surfaceRoutingActive = a;
    calls->Add(name + ".SetSurfaceRoutingActive(" + std::to_string(a) + ")");
  }
  // Always the member table, so the irrigation and groundwater doubles' riverflow pointers can be
  // compared with it.
  riverflow_table *GetRiverflowTable() override { return &riverflow; }
  // Fixed name, not recorded.
  std::string GetStorageFileName() const override { return "state.txt"; }
  // Stored in the inherited member without a record.
  void SetGroundwaterCoupling(int coupled) override { GroundwaterCoupling = coupled; }
  // Fixed at 3.
  int GetStateReadMode() const override { return 3; }
  // Recorded only.
  void AdjustToGroundwaterTable() override { TAVRO_RECORD("AdjustToGroundwaterTable"); }
  TAVRO_DATE_OP(BeginTimeStep)
  TAVRO_DATE_OP(ComputeTimeStep)
  TAVRO_DATE_OP(ConcentrateRunoff)
  void WritePondingOutput() override { TAVRO_RECORD("WritePondingOutput"); }
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  TAVRO_DATE_OP(PreSpinUpAccumulate)
  void PreSpinUpFinish() override { TAVRO_RECORD("PreSpinUpFinish"); }
  // The module's own hook decides what the next section does; its section
  // itself is not written here.
  void WriteState(StateFileProgress &file) override {
    // Recording comes before the base hook, so the entry shows whether the file was started before
    // this module's section.
    RecordState(*calls, name, file);
    // The base decides what happens to the state file's progress after this module.
    unsatzonmodellklasse::WriteState(file);
  }
  // Writes nothing, so no storage file appears.
  void WriteStorage(const std::string &, bool) override {}
  TAVRO_SUBMODEL_COMMON(RecordingSoilWater);
  // The arrays CopyZoneTableTo hands out, sized for three zones.
  OneBasedArray<int> zoneIndex;
  OneBasedArray<ZoneRecord> zoneTable;
  // Returned by GetQg and GetQBb.
  SubbasinRunoffArrays qgArrays, qbbArrays;
  // Returned by GetKelsqd and GetKelsqi.
  SubbasinValues kelsqd, kelsqi;
  // Returned by GetRiverflowTable.
  riverflow_table riverflow;
  // Empty until SetDumpOptions, then its three flags in the order given.
  std::vector<bool> dump;
  bool interceptionFirst = false;
  // 0 until the value is set.
  int surfaceRoutingActive = 0;
};

// Keeps the runoff pointers it is given and hands out its own runoff arrays.
class RecordingSurfaceRouting : public surfaceroutingclass {
public:
  // The base gets the quiet settings and the substep count.
  RecordingSurfaceRouting(CallList &list, int &error, const ModuleSettings &s, int substeps)
      : surfaceroutingclass(error, Quiet(s), substeps), calls(&list), name(FixedName) {}
  // These setters store pointers as handed over, so a test can compare them with the soil water
  // double's members.
  void SetQBb(SubbasinRunoffArrays *q) override { qbb = q; }
  void SetKelsqd(SubbasinValues *v) override { kelsqd = v; }
  void SetKelsqi(SubbasinValues *v) override { kelsqi = v; }
  // Always the member arrays.
  SubbasinRunoffArrays *GetQg() override { return &qgArrays; }
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  TAVRO_DATE_OP(BeginTimeStep)
  TAVRO_DATE_OP(ComputeTimeStep)
  TAVRO_DATE_OP(ConcentrateRunoff)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  // Records "(create)" or "(append)" and writes nothing.
  void WriteState(StateFileProgress &file) override { RecordState(*calls, name, file); }
  TAVRO_SUBMODEL_COMMON(RecordingSurfaceRouting);
  // Returned by GetQg.
  SubbasinRunoffArrays qgArrays;
  // Null until SetQBb.
  SubbasinRunoffArrays *qbb = nullptr;
  // Null until SetKelsqd.
  SubbasinValues *kelsqd = nullptr;
  // Null until SetKelsqi.
  SubbasinValues *kelsqi = nullptr;
};

// Keeps every pointer the routing and soil water hand it and hands out its own irrigation amounts.
// It also keeps the zone index its settings carried.
class RecordingIrrigation : public irrigationclass {
public:
  // The base gets the quiet settings and no irrigation table; zoneIndex keeps the pointer from the
  // unquieted settings.
  RecordingIrrigation(CallList &list, int &error, const ModuleSettings &s)
      : irrigationclass(error, Quiet(s), nullptr), calls(&list), name(FixedName),
        zoneIndex(s.ZoneIndex) {}
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  // Stores the pointer as handed over.
  void SetRiverflowTable(riverflow_table *t) override { riverflow = t; }
  // Stores the pointer as handed over.
  void SetQg(SubbasinRunoffArrays *q) override { qg = q; }
  // Recorded only.
  void LinkSoilTracerGrids() override { TAVRO_RECORD("LinkSoilTracerGrids"); }
  // The first limits go to maxIrrig, the second to maxIrrigReservoirs; swapping them at a call
  // site would show in a pointer comparison with the routing double.
  void SetMaxIrrig(IrrigationLimits *a, IrrigationLimits *b) override {
    maxIrrig = a;
    maxIrrigReservoirs = b;
  }
  // Stores the pointer as handed over.
  void SetRoutingTarget(RoutingTargets *t) override { target = t; }
  // Stores the pointer as handed over.
  void SetAbfrel(DischargeRelations *r) override { abfrel = r; }
  // The state of irrigation on demand is written before the soil water lets
  // its grids go.
  void WriteState(StateFileProgress &file) override { RecordState(*calls, name, file); }
  // Always the member amounts, so the routing double's irrigation pointer can be compared with it.
  IrrigationAmounts *GetIrrigationAmounts() override { return &amounts; }
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingIrrigation);
  // The zone index from the settings the factory passed, null if they carried none.
  const OneBasedArray<int> *zoneIndex;
  // Returned by GetIrrigationAmounts.
  IrrigationAmounts amounts;
  // Null until SetRiverflowTable.
  riverflow_table *riverflow = nullptr;
  // Null until SetQg.
  SubbasinRunoffArrays *qg = nullptr;
  // Both null until SetMaxIrrig.
  IrrigationLimits *maxIrrig = nullptr, *maxIrrigReservoirs = nullptr;
  // Null until SetRoutingTarget.
  RoutingTargets *target = nullptr;
  // Null until SetAbfrel.
  DischargeRelations *abfrel = nullptr;
};

// Keeps the riverflow table and runoff arrays it is given and the zone index of its settings, and
// records its step operations.
class RecordingGroundwater : public gwflowclass {
public:
  // The base gets the quiet settings, no irrigation table and the substep count; zoneIndex keeps
  // the pointer from the unquieted settings.
  RecordingGroundwater(CallList &list, int &error, const ModuleSettings &s, int substeps)
      : gwflowclass(error, Quiet(s), nullptr, substeps), calls(&list), name(FixedName),
        zoneIndex(s.ZoneIndex) {}
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  // Stores the pointer as handed over.
  void SetRiverflowTable(riverflow_table *t) override { riverflow = t; }
  // Stores the pointer as handed over.
  void SetQg(SubbasinRunoffArrays *q) override { qg = q; }
  TAVRO_DATE_OP(BeginTimeStep)
  TAVRO_DATE_OP(ComputeTimeStep)
  TAVRO_DATE_OP(WriteStepOutput)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  // Recorded only.
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  TAVRO_SUBMODEL_COMMON(RecordingGroundwater);
  // The zone index from the settings the factory passed.
  const OneBasedArray<int> *zoneIndex;
  // Null until SetRiverflowTable.
  riverflow_table *riverflow = nullptr;
  // Null until SetQg.
  SubbasinRunoffArrays *qg = nullptr;
};

// Owns the limits, targets and relations it hands to irrigation and keeps every pointer it is
// given. It tells the read mode given at construction apart from the one ReadStorage receives.
class RecordingRouting : public abflussmodellklasse {
public:
  // The base gets the quiet settings, tracer count, tracer info and read mode. The double also
  // keeps the settings' zone index and end date.
  RecordingRouting(CallList &list, int &error, const ModuleSettings &s, int tracers,
                   OneBasedArray<TracerInfo> *info, int readMode)
      : abflussmodellklasse(error, Quiet(s), tracers, info, readMode), calls(&list),
        name(FixedName), zoneIndex(s.ZoneIndex), date(s.EndDate), readModeGiven(readMode) {}
  // On as the flow control parameter the factory configures says.
  bool IsOn() const override { return FlowControl != 0; }
  // Stores the pointer as handed over.
  void SetQg(SubbasinRunoffArrays *q) override { qg = q; }
  // Recorded only.
  void InitLakeModel(bool) override { TAVRO_RECORD("InitLakeModel"); }
  // Recorded only.
  void InitializeDischarges() override { TAVRO_RECORD("InitializeDischarges"); }
  // Stores the pointer; compare it with the irrigation double's amounts.
  void SetIrrigationAmounts(IrrigationAmounts *a) override { irrigation = a; }
  // Stores the pointer as handed over.
  void SetRiverflowTable(riverflow_table *t) override { riverflow = t; }
  // Keeps the file name and mode before recording.
  void ReadStorage(const std::string &file, int mode) override {
    storageFile = file;
    readMode = mode;
    TAVRO_RECORD("ReadStorage");
  }
  // These getters each return a member of this double, so the irrigation double's kept pointers
  // can be compared with them.
  IrrigationLimits *GetMaxIrrig() override { return &maxIrrig; }
  IrrigationLimits *GetMaxIrrigFromReservoirs() override { return &maxIrrigReservoirs; }
  RoutingTargets *GetRoutingTarget() override { return &target; }
  DischargeRelations *GetAbfrel() override { return &abfrel; }
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  // The module's own hook decides whether its section starts the state
  // file; the section itself is not written here.
  void WriteState(StateFileProgress &file) override {
    // Recording comes before the base hook, so the entry shows whether the file was started before
    // this section.
    RecordState(*calls, name, file);
    // The base decides whether this section starts the state file.
    abflussmodellklasse::WriteState(file);
  }
  // Writes nothing.
  void WriteStorage() override {}
  TAVRO_SUBMODEL_COMMON(RecordingRouting);
  // The zone index from the settings the factory passed.
  const OneBasedArray<int> *zoneIndex;
  // The end date of the settings at construction.
  ModelDate date;
  // The read mode passed to the constructor, kept apart from readMode.
  int readModeGiven;
  SubbasinRunoffArrays *qg = nullptr;
  IrrigationAmounts *irrigation = nullptr;
  riverflow_table *riverflow = nullptr;
  std::string storageFile;
  // -1 until ReadStorage.
  int readMode = -1;
  // Returned by GetMaxIrrig and GetMaxIrrigFromReservoirs.
  IrrigationLimits maxIrrig, maxIrrigReservoirs;
  // Returned by GetRoutingTarget.
  RoutingTargets target;
  // Returned by GetAbfrel.
  DischargeRelations abfrel;
};

// Records each sample with its substep flag and index, and each flush.
class RecordingSpecialOutput : public SpecialOutputClass {
public:
  // The base gets the quiet settings and the substep count.
  RecordingSpecialOutput(CallList &list, int &error, const ModuleSettings &s, int substeps)
      : SpecialOutputClass(error, Quiet(s), substeps), calls(&list), name(FixedName) {}
  // Records the flag as 0 or 1, then the index, e.g. "<name>.SampleStep(1,2)" for the third sample
  // of a substep if indices start at 0.
  void SampleStep(long, long, long, long, bool substep, int index) override {
    calls->Add(name + ".SampleStep(" + std::to_string(substep ? 1 : 0) + "," +
               std::to_string(index) + ")");
  }
  // Recorded only.
  void FlushFiles() override { TAVRO_RECORD("FlushFiles"); }
  // Recorded only.
  void FlushWholeRows() override { TAVRO_RECORD("FlushWholeRows"); }
  TAVRO_SUBMODEL_COMMON(RecordingSpecialOutput);
};

// The double of a module that has none of its own (a module new to the
// table, or one the config names in GenericDoubles): the module's own class,
// built off as the other doubles are, whose step, tables, tracer grids,
// state, release and deletion are recorded under its name.
template <class Module> class RecordingModule : public Module {
public:
  // Named by the module class's FixedName, the name RecordedNames gives a row; the base gets the
  // quiet settings.
  RecordingModule(CallList &list, int &error, const ModuleSettings &s)
      : Module(error, Quiet(s)), calls(&list), name(Module::FixedName) {}
  // The step ignores its date and records "<name>.ComputeTimeStep".
  TAVRO_DATE_OP(ComputeTimeStep)
  void FlushStatistics() override { TAVRO_RECORD("FlushStatistics"); }
  void InitTracerGrids(int &error, int, OneBasedArray<TracerInfo> *, StatisticsRegistry *,
                       int) override {
    // Tracer set-up always succeeds here.
    error = 0;
    TAVRO_RECORD("InitTracerGrids");
  }
  void FinishTracerGrids() override { TAVRO_RECORD("FinishTracerGrids"); }
  // Records "(create)" or "(append)" and writes nothing.
  void WriteState(StateFileProgress &file) override { RecordState(*calls, name, file); }
  // Records "<name>.delete".
  ~RecordingModule() override { TAVRO_RECORD("delete"); }
  // Recorded only.
  void ReleaseMemory() override { TAVRO_RECORD("ReleaseMemory"); }
  // Points into the factory's list.
  CallList *calls;
  // The module class's fixed name.
  std::string name;
};

// The names under which the doubles of a row record their calls: the
// module's own, the set-up's "defaults" and each variable's.
inline std::vector<std::string> RecordedNames(const ModuleEntry &row,
                                              const RecordingConfig &config) {
  // The set-up records under "defaults".
  if (row.Id == ModuleId::Setup)
    return {"defaults"};
  // The interpolator row stands for every variable, each recording under its own name. The config
  // has to be the one the factory used, since that config named the variables.
  if (row.Id == ModuleId::Interpolators)
    return config.VariableNames;
  // Any other row records under its table name, which the factory uses to name each double it
  // builds.
  return {std::string(row.Name)};
}

// Builds the doubles; FlowControl of each sub-model comes from the config.
class RecordingFactory : public ModuleFactory {
public:
  // Keeps its own copy, so a test that changes settings after construction changes factory.config,
  // not the config it passed in.
  explicit RecordingFactory(const RecordingConfig &config) : config(config) {}

  // Builds the fake set-up under "defaults" without recording settings; it registers the set-up
  // grids when a registry is given.
  std::unique_ptr<RunSetup> MakeSetup(int &error, DiagnosticsLog &, const std::string &,
                                      StatisticsRegistry *, int, int, GridRegistry *) override;
  std::unique_ptr<meteointerpol> MakeInterpolator(int &error, const ModuleSettings &s,
                                                  const ModelDate &start, int index) override;
  std::unique_ptr<tracer_ini_class> MakeTracerDescription(int &error,
                                                          const ModuleSettings &s) override;
  std::unique_ptr<RegionalSuperposition>
  MakeRegionalSuperposition(const ModuleSettings &s, const RegionTableRef &regions) override;
  std::unique_ptr<precicorrclass>
  MakePrecipitationCorrection(int &error, const ModuleSettings &s,
                              std::vector<meteointerpol *> variables,
                              std::vector<std::string> names, int regionCount) override;
  // Builds a table module by its row's name, using a module's own double or the generic one.
  std::unique_ptr<teilmodellklasse> MakeModule(ModuleId id, int &error,
                                               const ModuleSettings &s) override;
  std::unique_ptr<unsatzonmodellklasse> MakeSoilWater(int &error, const ModuleSettings &s,
                                                      const IrrigationTable *,
                                                      int substeps) override;
  std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(int &error, const ModuleSettings &s,
                                                          int substeps) override;
  std::unique_ptr<irrigationclass> MakeIrrigation(int &error, const ModuleSettings &s,
                                                  const IrrigationTable *) override;
  std::unique_ptr<gwflowclass> MakeGroundwater(int &error, const ModuleSettings &s,
                                               const IrrigationTable *, int substeps) override;
  std::unique_ptr<abflussmodellklasse> MakeRouting(int &error, const ModuleSettings &s, int tracers,
                                                   OneBasedArray<TracerInfo> *info,
                                                   int readMode) override;
  std::unique_ptr<SpecialOutputClass> MakeSpecialOutput(int &error, const ModuleSettings &s,
                                                        int substeps) override;

  // Every double keeps a pointer to this list and its destructor appends to it, so the factory has
  // to outlive every double it built.
  CallList calls;
  // Interpolators keep a pointer to this copy, so later changes here reach their hook and hours
  // per row.
  RecordingConfig config;
  // Includes a construction that fails, since Begin records the name before checking for failure.
  std::vector<std::string> constructed; // module names in construction order
  // The latest settings per name; the set-up has none.
  std::map<std::string, ModuleSettings> settingsOf;

private:
  // Records the construction; true when this construction is to fail.
  bool Begin(const std::string &name, int &error, const ModuleSettings *settings);
  // Applied to the table's modules and the superposition, but not to interpolators, tracers, the
  // precipitation correction or the set-up. Every configured module gets a 1440-minute step and
  // the config's substep count.
  template <class Module> void Configure(Module &module) {
    // A module missing from the map is on, with FlowControl 1.
    auto found = config.FlowControl.find(module.ModuleName);
    module.FlowControl = found == config.FlowControl.end() ? 1 : found->second;
    module.TimeStep = 1440.0;
    module.SubstepCount = config.SubstepCount;
  }
  // The recording double of the module name, built from the calls, error,
  // settings and the rest of its constructor's values and configured for
  // the run; none when this construction is to fail.
  template <class Double, class... Rest>
  std::unique_ptr<Double> Build(const std::string &name, int &error, const ModuleSettings &s,
                                Rest &&...rest) {
    // Begin runs first, so a failing construction still leaves "make.<name>" and its settings
    // behind.
    if (Begin(name, error, &s))
      return nullptr;
    // The double gets the shared list, the error code, the settings unchanged and the remaining
    // constructor values forwarded as given.
    auto module = std::make_unique<Double>(calls, error, s, std::forward<Rest>(rest)...);
    // Overwrites whatever flow control, step and substep count the base constructor left.
    Configure(*module);
    return module;
  }
  // The generic double of a row's class, for a module built from the
  // settings alone.
  template <class Holder>
  std::unique_ptr<teilmodellklasse> BuildGeneric(const std::string &name, int &error,
                                                 const ModuleSettings &s) {
    // The variables holder never gets a generic double. For the others, only a class derived from
    // teilmodellklasse and constructible from an error code and settings is built.
    if constexpr (!std::is_same_v<Holder, Variables>) {
      using Module = typename Holder::element_type;
      if constexpr (std::is_base_of_v<teilmodellklasse, Module> &&
                    std::is_constructible_v<Module, int &, const ModuleSettings &>)
        return Build<RecordingModule<Module>>(name, error, s);
    }
    // Reached without Begin, so a module without a generic double leaves no "make." entry and
    // fails with the other-failure code.
    error = teilmodellklasse::OtherFailureExitCode;
    return nullptr;
  }
};

// Writes one control section per variable, then the substance transport and precipitation
// correction sections, and a station file with two daily rows.
inline void WriteRecordingFixture(const RecordingConfig &config) {
  std::string control;
  for (const auto &name : config.VariableNames) {
    // A fitted variable gets method 10 and inline regression values; any other variable gets
    // method 1 and a regression file name.
    const bool fitted = config.FittedVariables.contains(name);
    control += "[" + name + "]\n" + (fitted ? "10" : "1") +
               "  # method\nstations.dat AdditionalColumns=0\n" +
               (fitted ? "0 0 100 0 100" : "regression.dat") +
               "\nresult.grd\n0\n1.0\nmeteo.stat 0\n9999\n2\n0.5\n50000\n0\n1\n-100\n-100\n100\n"
               "100\n0\n";
  }
  // Substance transport is off in every fixture.
  control += "[substance_transport]\n0\n";
  // The first value follows CorrectPrecipitation; the rest are fixed.
  control += std::string("[precipitation_correction]\n") +
             (config.CorrectPrecipitation ? "1" : "0") + "\n1.0\n0.0\n0.0\n0.0\n0.0\n";
  // Uses the same name the fake set-up hands over.
  WriteFixture(config.ControlFileName, control);
  // The station data holds one station column and rows for 2001-01-01 and 2001-01-02, both at hour
  // 0.
  WriteFixture("stations.dat", "stations\nYY MM DD HH 500\nYY MM DD HH 1000\nYY MM DD HH 10\n"
                               "YY MM DD HH s1\n2001 01 01 00 1.0\n2001 01 02 00 2.0\n");
}

// Builds the hand-over for a 4 × 3 raster with rows 1 to 3, a run within 2001, the config's
// variables and its substep count.
inline FakeSetup::FakeSetup(CallList &list, const RecordingConfig &config)
    : calls(&list), spinUp(config.SpinUp), couplingLetter(config.CouplingLetter) {
  // With the default config n is 2, so meteoNames[1] is "temperature" and meteoNames[2] is
  // "precipitation".
  const int n = static_cast<int>(config.VariableNames.size());
  meteoNames.Resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i)
    meteoNames[i] = config.VariableNames[static_cast<std::size_t>(i - 1)];
  outputList.Resize(0, 0);
  // Matches the file WriteRecordingFixture writes for the same config.
  handOver.ControlFileName = config.ControlFileName;
  handOver.HourDivisor = 1;
  handOver.InterpolationWarnings = 1;
  handOver.MinToIntEnd = 1440.0;
  handOver.MeteoVariableCount = n;
  // Points at the member, so the hand-over stays valid only while this set-up lives.
  handOver.MeteoNames = &meteoNames;
  handOver.OutputList = &outputList;
  handOver.NCols = 4;
  handOver.NRows = 3;
  handOver.FirstRow = 1;
  handOver.LastRow = 3;
  handOver.NoData = -9999.0;
  handOver.Start = ModelDate{0, 1, 1, 2001};
  handOver.End = ModelDate{0, 31, 12, 2001};
  handOver.SubstepCount = config.SubstepCount;
}

inline bool RecordingFactory::Begin(const std::string &name, int &error,
                                    const ModuleSettings *settings) {
  // Cleared first, so a success reports 0 even when the caller's variable held an earlier code.
  error = 0;
  // Recorded before the failure check, so constructed lists failed constructions too.
  constructed.push_back(name);
  calls.Add("make." + name);
  // Copies the settings; a later construction under the same name replaces the earlier copy.
  if (settings != nullptr)
    settingsOf[name] = *settings;
  // A duplicate name makes every construction under it fail, not just the first.
  if (name == config.FailingConstructor) {
    error = config.FailureCode;
    return true;
  }
  return false;
}

inline std::unique_ptr<RunSetup> RecordingFactory::MakeSetup(int &error, DiagnosticsLog &log,
                                                             const std::string &,
                                                             StatisticsRegistry *, int, int,
                                                             GridRegistry *registry) {
  // The set-up has no settings to record.
  if (Begin("defaults", error, nullptr))
    return nullptr;
  // The set-up shares the factory's call list.
  auto setup = std::make_unique<FakeSetup>(calls, config);
  // The set-up grids every interpolator looks up, on the fake raster.
  setup->grids = std::make_unique<SetupGrids>(log, SetupRaster{});
  // Without a registry the grids exist but are not registered.
  if (registry != nullptr)
    setup->grids->Register(*registry);
  return setup;
}

inline std::unique_ptr<meteointerpol> RecordingFactory::MakeInterpolator(int &error,
                                                                         const ModuleSettings &s,
                                                                         const ModelDate &start,
                                                                         int index) {
  // The variable's settings name both the construction and its records.
  if (Begin(s.ModuleName, error, &s))
    return nullptr;
  auto found = config.DataRows.find(s.ModuleName);
  // A variable missing from DataRows has 3 rows.
  const int rows = found == config.DataRows.end() ? 3 : found->second;
  auto variable = std::make_unique<RecordingInterpolator>(calls, error, s, start, index, rows);
  // Set after construction, so the base constructor runs with no config in place.
  variable->config = &config;
  return variable;
}

inline std::unique_ptr<tracer_ini_class>
RecordingFactory::MakeTracerDescription(int &error, const ModuleSettings &s) {
  // Recorded as "tracer_ini", matching the double's name.
  if (Begin("tracer_ini", error, &s))
    return nullptr;
  return std::make_unique<RecordingTracers>(calls, error, s);
}

inline std::unique_ptr<RegionalSuperposition>
RecordingFactory::MakeRegionalSuperposition(const ModuleSettings &s, const RegionTableRef &r) {
  // This constructor has no error parameter, so Begin writes into a local.
  int error = 0;
  if (Begin(RegionalSuperposition::FixedName, error, &s))
    throw error; // this constructor throws its code
  // Built only when Begin reports no failure.
  auto module = std::make_unique<RecordingSuperposition>(calls, s, r);
  Configure(*module);
  return module;
}

inline std::unique_ptr<precicorrclass>
RecordingFactory::MakePrecipitationCorrection(int &error, const ModuleSettings &s,
                                              std::vector<meteointerpol *> v,
                                              std::vector<std::string> n, int regions) {
  // Not configured, so its flow control, step and substep count stay as the base sets them.
  if (Begin(precicorrclass::FixedName, error, &s))
    return nullptr;
  return std::make_unique<RecordingPrecipitationCorrection>(calls, error, s, v, n, regions);
}

inline std::unique_ptr<teilmodellklasse> RecordingFactory::MakeModule(ModuleId id, int &error,
                                                                      const ModuleSettings &s) {
  // The row's name names the construction and, through Build, every record of the double.
  const std::string name = std::string(RowOf(id).Name);
  // A name in GenericDoubles skips the five modules' own doubles and falls through to the generic
  // one.
  if (!config.GenericDoubles.contains(name)) {
    switch (id) {
    case ModuleId::RadiationCorrection:
      return Build<RecordingRadiationCorrection>(name, error, s);
    case ModuleId::Evapotranspiration: {
      auto module = Build<RecordingEvapotranspiration>(name, error, s);
      // Set only when construction did not fail; it replaces the 1440 minutes Configure gave.
      if (module)
        module->TimeStep = config.EvapotranspirationStep;
      return module;
    }
    case ModuleId::Snow:
      return Build<RecordingSnow>(name, error, s);
    case ModuleId::Interception:
      // Example: with the default method 1 the double reports 1 while on.
      return Build<RecordingInterception>(name, error, s, config.InterceptionMethod);
    case ModuleId::SiltingUp:
      return Build<RecordingSiltingUp>(name, error, s);
    default:
      break;
    }
  }
  switch (id) {
#define TAVRO_RECORDING_MODULE(Id, Holder, Parts, Own)                                             \
  case ModuleId::Id:                                                                               \
    return BuildGeneric<Holder>(name, error, s);
    // Expands to one case per table module, each building that row's generic double; a module with
    // its own double only gets here when named in GenericDoubles.
    TAVRO_MODULES(TAVRO_RECORDING_MODULE)
#undef TAVRO_RECORDING_MODULE
  }
  // Reached only for an id with no case in the module list, and returns no module without touching
  // error.
  return nullptr;
}

inline std::unique_ptr<unsatzonmodellklasse>
RecordingFactory::MakeSoilWater(int &error, const ModuleSettings &s, const IrrigationTable *,
                                int substeps) {
  // The irrigation table is not used; the double passes none to its base.
  return Build<RecordingSoilWater>(unsatzonmodellklasse::FixedName, error, s, substeps);
}

inline std::unique_ptr<surfaceroutingclass>
RecordingFactory::MakeSurfaceRouting(int &error, const ModuleSettings &s, int substeps) {
  // Named by the class's fixed name; it receives the substep count.
  return Build<RecordingSurfaceRouting>(surfaceroutingclass::FixedName, error, s, substeps);
}

inline std::unique_ptr<irrigationclass>
RecordingFactory::MakeIrrigation(int &error, const ModuleSettings &s, const IrrigationTable *) {
  // The irrigation table is not used.
  return Build<RecordingIrrigation>(irrigationclass::FixedName, error, s);
}

inline std::unique_ptr<gwflowclass> RecordingFactory::MakeGroundwater(int &error,
                                                                      const ModuleSettings &s,
                                                                      const IrrigationTable *,
                                                                      int substeps) {
  // The irrigation table is not used; the substep count goes to the double.
  return Build<RecordingGroundwater>(gwflowclass::FixedName, error, s, substeps);
}

inline std::unique_ptr<abflussmodellklasse>
RecordingFactory::MakeRouting(int &error, const ModuleSettings &s, int tracers,
                              OneBasedArray<TracerInfo> *info, int readMode) {
  // The tracer count, tracer info and read mode go on to the double, which keeps the read mode as
  // readModeGiven.
  return Build<RecordingRouting>(abflussmodellklasse::FixedName, error, s, tracers, info, readMode);
}

inline std::unique_ptr<SpecialOutputClass>
RecordingFactory::MakeSpecialOutput(int &error, const ModuleSettings &s, int substeps) {
  // Named by the class's fixed name; it receives the substep count.
  return Build<RecordingSpecialOutput>(SpecialOutputClass::FixedName, error, s, substeps);
}

#undef TAVRO_SUBMODEL_COMMON
#undef TAVRO_DATE_OP
#undef TAVRO_RECORD

} // namespace tavro::test
