// Warnings of a continued run that would not continue the earlier one.
#include "continuation_warnings.h"

#include "date_text.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "landsurface/radiation/radiation_balance.h"
#include "module/catalogue/grid_catalogue.h"
#include "raster/files/few_digit_values.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/output_file_collisions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tavro {

namespace {

// A name that HoldsState accepts; with Numbered set, a grid matches only when a land-use layer
// number follows the name.
struct StateGridName {
  std::string_view Name;
  bool Numbered = false; // one grid per land-use layer
};

// These six grids are all HoldsState accepts, so every warning and list below considers exactly
// these; a new state-holding grid must be added here to be checked.
constexpr std::array<StateGridName, 6> kStateHoldingGrids{{
    {catalogue::kSiltingUpSurfaceStorage.Name, false},
    {catalogue::kSnowFreeDays.Name, false},
    {catalogue::kSnowCoverDays.Name, false},
    {catalogue::kForcingUnitsSum.Name, true},
    {catalogue::kPhenologyStart.Name, true},
    {catalogue::kChillingUnitsSum.Name, true},
}};

// "1 step", "2 steps".
std::string Steps(int count) { return Concat(count, count == 1 ? " step" : " steps"); }

} // namespace

// A plain name must equal the identifier. A numbered name needs the name followed by digits only:
// "SumOfForcingUnits12" matches, while "SumOfForcingUnits" and "SumOfForcingUnitsA" do not.
bool HoldsState(std::string_view identifier) {
  return std::any_of(
      kStateHoldingGrids.begin(), kStateHoldingGrids.end(), [&](const StateGridName &state) {
        if (!state.Numbered)
          return identifier == state.Name;
        // The equal-size test rejects the bare name, because all_of over the empty layer that
        // would remain returns true.
        if (!identifier.starts_with(state.Name) || identifier.size() == state.Name.size())
          return false;
        const std::string_view layer = identifier.substr(state.Name.size());
        // The cast to unsigned char keeps isdigit defined for bytes above 127, which a plain char
        // would pass as negative values.
        return std::all_of(layer.begin(), layer.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
      });
}

void WarnStateGridsFromDefault(DiagnosticsLog &log, const GridRegistry &registry,
                               const KeptByModule &keptBy) {
  // Registry indices run from 1 through LastIndex inclusive; index 0 is never visited.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    // A grid warns only when its slot is in use, it holds data, it was not read from a file, its
    // name holds state and a module keeps it; keptBy runs last, so it is called only for grids
    // that passed every other test.
    if (entry.IsFree() || !entry.HasData() || entry.ReadFromFile || !HoldsState(entry.Identifier) ||
        !keptBy(entry.Identifier))
      continue;
    // A positive readcode on a grid that was not read from a file gets the "starts from 0" text;
    // zero or a negative readcode names the default value together with the readcode.
    const std::string start =
        entry.readcode > 0
            ? std::string("starts from 0 (it is no standard grid)")
            : Concat("starts from its default value ", InputNumber(entry.defaultValue),
                     " (readcode ", entry.readcode, " in [standard_grids])");
    log.Entry(Concat("WARNING: the run continues from the modules' state (readgrids 1 in "
                     "[unsatzon_model]), but the grid ",
                     entry.Identifier, ", which holds state, ", start,
                     ": the run will differ from one long run. Let the earlier run write it at "
                     "its end (writecode 3, with WriteDoubleGrids = 1) and read it back here as "
                     "a standard grid with readcode 1 (file ",
                     entry.FileName, ")", DiagnosticsLog::EndToken));
  }
}

namespace {

// Whether the file read from readPath is the one written to writtenPath:
// the same file when both exist (links and spellings aside), otherwise the
// same normalised path.
bool SameFile(const std::string &readPath, const std::string &writtenPath) {
  // equivalent reports an error when either path does not exist, for instance an output not yet
  // written; then the two normalised spellings are compared instead, so an unwritten output still
  // matches the same path.
  std::error_code error;
  const bool same = std::filesystem::equivalent(readPath, writtenPath, error);
  return error ? NormalisedPath(readPath) == NormalisedPath(writtenPath) : same;
}

} // namespace

void WarnStateGridsOfEarlierRun(DiagnosticsLog &log, const GridRegistry &registry,
                                const KeptByModule &keptBy, const std::string &outputDirectory,
                                const std::string &inputDirectory) {
  // The units digit of a writecode: 3 writes the grid at the end of the run.
  constexpr int kWrittenAtEnd = 3;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    // Only grids read from a file whose output kind is 3, written at the run's end, are
    // candidates; a grid written at other times cannot hold an earlier run's final state.
    if (entry.IsFree() || entry.Data == nullptr || !entry.ReadFromFile ||
        entry.OutputKind != kWrittenAtEnd || !HoldsState(entry.Identifier) ||
        !keptBy(entry.Identifier))
      continue;
    // Each name is put under its own directory before comparing, so the same file name under
    // different input and output directories matches only when both resolve to one file.
    const std::string read = PrefixedPath(inputDirectory, entry.FileName);
    // A grid read from any other file than the one its end-of-run write goes to is taken as the
    // user's own start grid and passes without a word.
    if (!SameFile(read, PrefixedPath(outputDirectory, entry.outname)))
      continue;
    log.Entry(Concat("WARNING: the run starts the soil water afresh (readgrids 0 in "
                     "[unsatzon_model]), but reads the grid ",
                     entry.Identifier, ", which holds state, from ", read, " (readcode ",
                     entry.readcode,
                     " in [standard_grids]), the file into which its line writes the grid at the "
                     "end of a run (writecode 3): the grid starts from the state an earlier run "
                     "ended with. Set readcode = 0 on its line to start it from its "
                     "defaultValue, or, to continue that run, readgrids 1 and every module's read "
                     "switch; a start grid of your own is read without a word when the run's end "
                     "goes to another file (outname)",
                     DiagnosticsLog::EndToken));
  }
}

std::vector<RoundedStateFile> StandardStateGridsReadRounded(const GridRegistry &registry,
                                                            const KeptByModule &keptBy) {
  std::vector<RoundedStateFile> files;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    // Unlike the default-value check, this list needs no data and no end-of-run output kind: it
    // needs a read from a file whose rounded format was recorded.
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || !entry.ReadFromFile || entry.ReadRoundedAs.empty() ||
        !HoldsState(entry.Identifier) || !keptBy(entry.Identifier))
      continue;
    // Path, format and the few-digits flag are copied for WarnStateReadRounded, which names the
    // files and chooses its wording from them.
    files.push_back({entry.FileName, entry.ReadRoundedAs, entry.ReadWithFewDigits});
  }
  return files;
}

void WarnStateReadRounded(DiagnosticsLog &log, std::span<const RoundedStateFile> files) {
  if (files.empty())
    return;
  // At most six files are named; with nine, the list ends "and 3 more".
  constexpr std::size_t kNamed = 6;
  std::string named;
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i)
    named += Concat(i == 0 ? "" : ", ", files[i].Path, " (", files[i].Format, ")");
  if (files.size() > kNamed)
    named += Concat(" and ", files.size() - kNamed, " more");
  // Values of few digits may be those the earlier run held: the rounding
  // then changed nothing, and the run may yet equal one long run.
  const bool fewDigits = std::all_of(files.begin(), files.end(),
                                     [](const RoundedStateFile &file) { return file.FewDigits; });
  // The milder "may differ" holds only when every file has the few-digits flag; a single file
  // without it turns the whole entry into "will differ".
  const std::string outcome =
      fewDigits ? Concat(". Their values have at most ", kFewSignificantDigits,
                         " significant digits, or are written with ", kRoundTripDigits - 1,
                         " (a writer of ", kRoundTripDigits,
                         " leaves out a last 0), which the rounding may have left unchanged: the "
                         "run may differ from one long run")
                : std::string(". The run will differ from one long run");
  log.Entry(Concat("WARNING: the run continues from state read back from files that hold its "
                   "values rounded (to fewer than the ",
                   kRoundTripDigits, " significant digits a double needs): ", named, outcome,
                   ". Let the earlier run write its state grids as binary doubles "
                   "(WriteDoubleGrids = 1 and WriteAsciiGrids = 0 in [output_interval]) and "
                   "continue from those",
                   DiagnosticsLog::EndToken));
}

// False for an unreadable date line or a missing date, so this alone cannot tell those apart from
// a wrong date; WarnStateDate handles both cases before it calls this.
bool StartsOnStepAfterState(const StateDateReading &stored, const ModelDate &start) {
  // Hours since the epoch: a start at hour 24 is the 0 h of the next day.
  return !stored.UnreadLine && stored.Date &&
         HoursSinceEpoch(stored.Date->NextStep()) == HoursSinceEpoch(start);
}

void WarnStateDate(DiagnosticsLog &log, const StateDateReading &stored, const ModelDate &start,
                   std::string_view stateFile) {
  // An unreadable line warns and returns, a missing date returns silently, and only a readable
  // date whose next step is not the start warns about the dates.
  if (stored.UnreadLine) {
    log.Entry(Concat("WARNING: the line of ", kStateDateSection, " in ", stateFile, " (\"",
                     *stored.UnreadLine,
                     "\") holds no date: the run cannot tell whether it starts on the step that "
                     "follows the state, and goes on from it unchecked. Give the line the day, "
                     "month, year and hour of the earlier run's last step and the step's length "
                     "in minutes, as whole numbers (as the program writes it)",
                     DiagnosticsLog::EndToken));
    return;
  }
  if (!stored.Date)
    return;
  if (StartsOnStepAfterState(stored, start))
    return;
  const StateDate &date = *stored.Date;
  // The next step's date is written twice, once as the step that continues the state and once as
  // the start to use instead.
  log.Entry(Concat("WARNING: the state in ", stateFile, " is that after the step of ",
                   DateText(date.LastStep), ", which the step of ", DateText(date.NextStep()),
                   " continues, but this run starts on ", DateText(start),
                   " ([model_time]): the run goes on from that state as if no time had passed "
                   "between. Where that is not meant, start the run on ",
                   DateText(date.NextStep()), DiagnosticsLog::EndToken));
}

void WarnAlbedoNotCarried(DiagnosticsLog &log, const GridEntry *albedo, bool startsInsideDay,
                          bool snowKeepsAlbedo) {
  // Silent unless all four hold: the run starts inside a day, the snow keeps the albedo, an albedo
  // grid exists, and it was not read from a file.
  if (!startsInsideDay || !snowKeepsAlbedo || albedo == nullptr || albedo->ReadFromFile)
    return;
  log.Entry(Concat("WARNING: the run continues from the modules' state (readgrids 1 in "
                   "[unsatzon_model]) on a step that does not close its day, but the grid ",
                   albedo->Identifier,
                   ", which the snow module keeps from step to step, is not read from a file: up "
                   "to the day's last step the run takes the land-use albedo of the day before "
                   "where one long run holds the albedo the snow module left, and it will differ "
                   "from one long run. Let the earlier run write it at its end (writecode 3 on "
                   "its line of [standard_grids], with WriteDoubleGrids = 1) and read it back "
                   "here with readcode 1 (file ",
                   albedo->FileName, ")", DiagnosticsLog::EndToken));
}

// Only 1 gets the short wording; every other value, meant for 2 and 3, has its number written into
// the text.
std::string ContinuedRunText(int readgrids) {
  if (readgrids == 1)
    return "the run continues from the modules' state (readgrids 1 in [unsatzon_model])";
  return Concat("the run continues an earlier run from its state grids (readgrids ", readgrids,
                " in [unsatzon_model], starting on the step after the state's)");
}

void WarnReadSwitchesNotRead(DiagnosticsLog &log, std::span<const ReadSwitch> switches,
                             int readgrids) {
  for (const ReadSwitch &s : switches) {
    // Modules know only 0 and 1, so any other value warns, negative ones included.
    if (s.Value == 0 || s.Value == 1)
      continue;
    // The note is added for 2 and 3 only, the values users may carry over from readgrids.
    const std::string soilOnly =
        s.Value == 2 || s.Value == 3
            ? Concat(" (", s.Value,
                     " is a value of [unsatzon_model]'s readgrids alone: the other modules know 0 "
                     "and 1)")
            : std::string();
    log.Entry(Concat("WARNING: ", ContinuedRunText(readgrids), ", but the read switch of ",
                     s.Section, " (", s.Key, ") is ", s.Value,
                     ", which the module does not read as reading its state: it takes it as 0, so ",
                     s.Afresh, ", and the run will differ from one long run", soilOnly,
                     ". Set the line to 1 to continue the module's state, or to 0 where a fresh "
                     "start is meant",
                     DiagnosticsLog::EndToken));
  }
}

// Warns unconditionally; the caller decides that no step closes a day.
void WarnParametersOfStartDate(DiagnosticsLog &log, const ModelDate &start, double minutesToStepEnd,
                               int readgrids) {
  log.Entry(Concat("WARNING: ", ContinuedRunText(readgrids),
                   " in steps of which none closes a day (the first stamped ", start.Hour, " h, ",
                   InputNumber(minutesToStepEnd),
                   " minutes from the time stamp to the step's end in [output_interval]: on no "
                   "step do the hour and the hours to the step's end make 24), so its land-use "
                   "parameters (root depth, leaf area index, albedo, resistances, ...) are "
                   "never updated and stay those of its start, ",
                   DateText(start),
                   ", where one long run keeps those of its own, earlier start, and the run will "
                   "differ from one long run. Run it in one piece where it must equal one long "
                   "run, or let the steps close their days (1440 minutes from the time stamp to "
                   "the step's end for daily data stamped at 0 h)",
                   DiagnosticsLog::EndToken));
}

bool FirstStepByDay(const ModelDate &start, double hoursToIntervalEnd, double stepMinutes,
                    const solar::Observer &observer) {
  // The step's daylight fraction comes from its day, month, hour, the hours to the interval's end
  // and its length; the sunshine memory's own rule then decides whether that counts as daytime.
  const solar::Daylight light = solar::DaylightFraction(
      {start.Day, start.Month, static_cast<double>(start.Hour), hoursToIntervalEnd, stepMinutes},
      observer);
  return radiation::SunshineMemory::CountsAsDaytime(light.dayFraction);
}

void WarnSunshineMemory(DiagnosticsLog &log, double stepMinutes, bool startsByDay) {
  // Steps of 720 minutes and more keep no day's sum (the memory's own rule).
  if (stepMinutes >= 720.0)
    return;
  // The differing steps depend on where the first step falls: after a daytime start, the first
  // evening's night steps; after a night start, the night steps before the first daytime step.
  const char *which =
      startsByDay ? "The run's first step falls by day, so the night steps of its first evening "
                    "read the mean sunshine of that day's steps from the run's start on, where "
                    "one long run reads that of the whole day"
                  : "The run's first step falls at night, so its night steps before its first "
                    "daytime step read 0.5, where one long run reads the mean sunshine of the "
                    "day before";
  log.Entry(Concat("WARNING: the run continues from the modules' state (readgrids 1 in "
                   "[unsatzon_model]) with evapotranspiration steps of ",
                   InputNumber(stepMinutes),
                   " minutes: the memory of the day's sunshine (SSDTemp) that the night steps "
                   "read is held in no state and starts at 0.5 with no day begun. ",
                   which,
                   ": those steps differ from one long run, and the run with them. Run steps "
                   "shorter than 720 minutes in one piece where the run must equal one long run",
                   DiagnosticsLog::EndToken));
}

void WarnRadiationCorrectionSplit(DiagnosticsLog &log, const StoredStepCount &stored,
                                  int stepsPerComputation, int readgrids) {
  // Nothing is said when the run did not look for a count or computes the correction every step,
  // where no split can misplace a computation.
  if (!stored.Looked || stepsPerComputation <= 1)
    return;
  const std::string continues = Concat(
      "WARNING: ", ContinuedRunText(readgrids), " and computes the radiation correction every ",
      stepsPerComputation, " steps ([radiation_correction]), but ");
  if (!stored.Steps) {
    // Without the count the run cannot tell where the earlier run computes.
    const std::string found =
        stored.UnusableLine
            ? Concat("the section [radiation_correction] of ", stored.File,
                     " holds no usable count of the steps since the earlier run's last "
                     "computation: its line reads \"",
                     *stored.UnusableLine, "\", where a whole number from 1 on stands")
            : Concat(stored.File,
                     " holds no section [radiation_correction] with the steps since the earlier "
                     "run's last computation (a state file of a run that computed it every "
                     "step, or written before the count was kept)");
    // The count formula in the text: with 4 steps per computation, a run ended after 6 steps from
    // a fresh start last computed on step 5, so its count is (6 - 1) mod 4 + 1 = 2.
    log.Entry(Concat(continues, found,
                     ": this run computes the correction on its first step and cannot tell "
                     "whether the earlier run, gone on as one long run, computes it there too; "
                     "where it does not, the correction factors differ from that run's, and the "
                     "run with them. Give the state file the count below the line "
                     "[radiation_correction]: the steps from the earlier run's last computation "
                     "to its end, its computing step counted as 1 (after s steps from a fresh "
                     "start, (s - 1) mod ",
                     stepsPerComputation, " + 1)", DiagnosticsLog::EndToken));
    return;
  }
  // The count is 1 on a computing step and grows by 1 with each step after
  // it; the earlier run, gone on, computes on the step after a count of
  // stepsPerComputation. That is one long run's step only where the earlier
  // run itself began on one of its computations (a run continued off them
  // was told so).
  const int steps = *stored.Steps;
  // With a count of N or more, the earlier run, gone on, computes on its very next step, which is
  // this run's first, where it computes anyway: nothing differs.
  if (steps >= stepsPerComputation)
    return;
  // Example with 4 steps per computation and a count of 2: the earlier run ended 1 step after
  // computing and would compute again on this run's step 3 (4 - 2 + 1), not on step 1.
  const int after = steps - 1;
  const int goneOnStep = stepsPerComputation - steps + 1;
  // The fix ends the earlier run N - 1 steps after a computation, where its count reaches N and
  // the check above stays silent.
  log.Entry(Concat(continues, "the earlier run ended ", Steps(after),
                   " after its last computation: this run computes it on its first step, where "
                   "the earlier run, gone on as one long run, computes it on this run's step ",
                   goneOnStep,
                   ", so the correction factors differ from that run's, and the run with them. "
                   "Split the run where a computation falls: let the earlier run end ",
                   Steps(stepsPerComputation - 1), " after a computation",
                   DiagnosticsLog::EndToken));
}

} // namespace tavro
