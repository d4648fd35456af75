// Warnings at the end of the set-up of a run that continues from the state of
// an earlier one but would not continue it as one long run, without a word
// otherwise: a grid that holds state starting from its default value, state
// grids read back rounded, and a start on another date than the one the
// state was written for; and the reverse, a run that starts afresh but reads
// a grid of state that an earlier run left at its end.
#pragma once

#include "kernel/model_date.h"
#include "kernel/solar_geometry.h"
#include "landsurface/radiation_correction.h"
#include "module/modelobject.h"
#include "module/state_file.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

class DiagnosticsLog;
class GridRegistry;
struct GridEntry;

// Whether identifier names a grid that carries state from one step to the
// next although no state section holds it: the surface storage of the
// silting-up and the surface routing, the snow-free and snow-covered days of
// the permafrost, and the dynamic phenology's sums and start days (these with
// their land-use layer: "SumOfForcingUnits1", ...).
bool HoldsState(std::string_view identifier);

// Whether a module of the run keeps the values of the grid named from step
// to step (otherwise its default value is the right start in any run).
using KeptByModule = std::function<bool(std::string_view identifier)>;

// For a run that reads the modules' state (the soil water's readgrids 1):
// one WARNING for each registered grid that holds state, that a module
// keeps and that was not read from a file (a standard grid of readcode 0, or
// one a module created for itself), naming the grid, its file and the fix.
void WarnStateGridsFromDefault(DiagnosticsLog &log, const GridRegistry &registry,
                               const KeptByModule &keptBy);

// For a run that starts the soil water afresh (its readgrids 0): one
// WARNING for each registered grid that holds state, that a module keeps and
// that the set-up read from the very file that the grid's line has a run
// write it into at its end (writecode 3), naming the grid, its file and the
// fix. Such a file holds the state an earlier run ended with, where the run
// is set up to start anew; a start grid of the user's own, which no run writes
// over, is read without a word. inputDirectory and outputDirectory: put
// before the names read and written.
void WarnStateGridsOfEarlierRun(DiagnosticsLog &log, const GridRegistry &registry,
                                const KeptByModule &keptBy, const std::string &outputDirectory,
                                const std::string &inputDirectory);

// The standard grids that hold state, that a module keeps and that the set-up
// read from a file of rounded values.
std::vector<RoundedStateFile> StandardStateGridsReadRounded(const GridRegistry &registry,
                                                            const KeptByModule &keptBy);

// For a run that reads the modules' state: one WARNING when it read state
// grids or stacks from files holding their values rounded (ESRI ASCII of
// fewer than 17 significant digits, binary floats), naming them and the
// setting of the earlier run that writes them exactly; none without such (an
// ESRI ASCII file of 17 digits or more holds every double whole). The run
// "will differ" from one long run, or "may differ" where the rounding may
// have changed nothing: every value read has few digits, or a file writes
// 16 digits (a writer of 17 leaves out a last 0).
void WarnStateReadRounded(DiagnosticsLog &log, std::span<const RoundedStateFile> files);

// Whether the run starts on the step that follows the state's last step (an
// hour of 24 is the 0 h of the next day): the run continues the one that
// wrote the state. False for a state without a readable date.
bool StartsOnStepAfterState(const StateDateReading &stored, const ModelDate &start);

// One WARNING when the run starts on another date than the step that
// follows the state's last step, naming both dates and the state file (an
// hour of 24 is the 0 h of the next day, in either date); one naming the
// line when the state's date section holds a line of no date; none for a
// state file without its date (written before the date was kept).
void WarnStateDate(DiagnosticsLog &log, const StateDateReading &stored, const ModelDate &start,
                   std::string_view stateFile);

// For a run that reads the modules' state whose first step falls inside a
// day one long run began before it (startsInsideDay: steps shorter than a
// day, the first not closing its day): one WARNING when the snow module keeps
// the albedo from step to step (snowKeepsAlbedo) and the albedo is not read
// from a file, naming the grid's file and the fix. The vegetation parameters
// of the day before and an albedo read from a file continue the earlier run
// (defaultini::ContinueState); without that file the land-use albedo of the
// day before stands where one long run holds the snow's.
void WarnAlbedoNotCarried(DiagnosticsLog &log, const GridEntry *albedo, bool startsInsideDay,
                          bool snowKeepsAlbedo);

// How a WARNING names a run that continues an earlier one by the soil
// water's readgrids: from the modules' state (1), or from the state grids of
// a run whose next step it starts on (2, 3).
std::string ContinuedRunText(int readgrids);

// For a run that continues an earlier one (readgrids 1, or 2 and 3 starting
// on the step after the state's) in steps of which none closes a day
// (ClosesNoDay): one WARNING that its land-use parameters, which only a
// day's last step updates, stay those of its own start, where one long run
// keeps those of its earlier start, naming the start, the minutes from the
// time stamp to the step's end and the fix.
void WarnParametersOfStartDate(DiagnosticsLog &log, const ModelDate &start, double minutesToStepEnd,
                               int readgrids);

// Whether the evapotranspiration's first step of a run starting at start
// (steps of stepMinutes, hoursToIntervalEnd from the stamp to the step's end)
// is a daytime step, one that adds to the memory of the day's sunshine.
bool FirstStepByDay(const ModelDate &start, double hoursToIntervalEnd, double stepMinutes,
                    const solar::Observer &observer);

// For a run that reads the modules' state with evapotranspiration steps of
// stepMinutes: one WARNING when they are shorter than 720 minutes, whose
// night steps read the memory of the day's sunshine ("SSDTemp"), which no
// state holds. It names the steps that differ: with a first step at night
// those before the first daytime step, with one by day (startsByDay) those
// of the first evening.
void WarnSunshineMemory(DiagnosticsLog &log, double stepMinutes, bool startsByDay);

// A module's read switch for its state as the control file gives it.
struct ReadSwitch {
  std::string Section;     // "[snow_model]"
  std::string_view Key;    // the line's label, as the example's control file words it
  int Value = 0;           // as read
  std::string_view Afresh; // what starts afresh when the module does not read its state
};

// For a run that continues an earlier one: one WARNING for each switch that
// holds a value its module reads neither as reading its state (1) nor as the
// documented fresh start (0): the module takes it as 0 and starts afresh,
// where the run is meant to go on. It names the section, the key, the value
// and what starts afresh, and the fix (1 to continue, 0 for a fresh start;
// 2 and 3 are values of the soil water's readgrids alone).
void WarnReadSwitchesNotRead(DiagnosticsLog &log, std::span<const ReadSwitch> switches,
                             int readgrids);

// For a run that continues an earlier one (as WarnParametersOfStartDate
// says, readgrids named) and computes the radiation correction every
// stepsPerComputation steps: one WARNING when the earlier
// run's count (stored, the steps since its last computation) puts no
// computation on this run's first step, which computes in any run, naming
// the step on which the earlier run, gone on, computes (relative to that
// run's own computations: one long run's where it began on one) and the fix;
// one when the run looked for the count and its state file holds no section
// or a line of no usable count, naming the file, the line and how to give
// it; none when the split falls where the earlier run computes, for a
// correction computed every step, or when the run did not look.
void WarnRadiationCorrectionSplit(DiagnosticsLog &log, const StoredStepCount &stored,
                                  int stepsPerComputation, int readgrids);

} // namespace tavro
