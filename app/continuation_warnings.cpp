// Warnings of a continued run that would not continue the earlier one.
#include "continuation_warnings.h"

#include "date_text.h"
#include "kernel/diagnostics_log.h"
#include "kernel/fatal_error.h"
#include "kernel/grid_registry.h"
#include "kernel/string_helpers.h"
#include "module/catalogue/grid_catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavro {

namespace {

struct StateGridName {
  std::string_view Name;
  bool Numbered = false; // one grid per land-use layer
};

constexpr std::array<StateGridName, 6> kStateHoldingGrids{{
    {catalogue::kSiltingUpSurfaceStorage.Name, false},
    {catalogue::kSnowFreeDays.Name, false},
    {catalogue::kSnowCoverDays.Name, false},
    {catalogue::kForcingUnitsSum.Name, true},
    {catalogue::kPhenologyStart.Name, true},
    {catalogue::kChillingUnitsSum.Name, true},
}};

} // namespace

bool HoldsState(std::string_view identifier) {
  return std::any_of(
      kStateHoldingGrids.begin(), kStateHoldingGrids.end(), [&](const StateGridName &state) {
        if (!state.Numbered)
          return identifier == state.Name;
        if (!identifier.starts_with(state.Name) || identifier.size() == state.Name.size())
          return false;
        const std::string_view layer = identifier.substr(state.Name.size());
        return std::all_of(layer.begin(), layer.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
      });
}

void WarnStateGridsFromDefault(DiagnosticsLog &log, const GridRegistry &registry,
                               const KeptByModule &keptBy) {
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || !entry.HasData() || entry.ReadFromFile || !HoldsState(entry.Identifier) ||
        !keptBy(entry.Identifier))
      continue;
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

std::vector<RoundedStateFile> StandardStateGridsReadRounded(const GridRegistry &registry,
                                                            const KeptByModule &keptBy) {
  std::vector<RoundedStateFile> files;
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree() || !entry.ReadFromFile || entry.ReadRoundedAs.empty() ||
        !HoldsState(entry.Identifier) || !keptBy(entry.Identifier))
      continue;
    files.push_back({entry.FileName, entry.ReadRoundedAs});
  }
  return files;
}

void WarnStateReadRounded(DiagnosticsLog &log, std::span<const RoundedStateFile> files) {
  if (files.empty())
    return;
  constexpr std::size_t kNamed = 6;
  std::string named;
  for (std::size_t i = 0; i < files.size() && i < kNamed; ++i)
    named += Concat(i == 0 ? "" : ", ", files[i].Path, " (", files[i].Format, ")");
  if (files.size() > kNamed)
    named += Concat(" and ", files.size() - kNamed, " more");
  log.Entry(Concat("WARNING: the run continues from state read back from files that hold its "
                   "values rounded: ",
                   named,
                   ". The run will differ from one long run. Let the earlier run write its state "
                   "grids as binary doubles (WriteDoubleGrids = 1 and WriteAsciiGrids = 0 in "
                   "[output_interval]) and continue from those",
                   DiagnosticsLog::EndToken));
}

void WarnStateDate(DiagnosticsLog &log, const std::optional<StateDate> &stored,
                   const ModelDate &start, std::string_view stateFile) {
  if (!stored || stored->NextStep() == start)
    return;
  log.Entry(Concat("WARNING: the state in ", stateFile, " is that after the step of ",
                   DateText(stored->LastStep), ", which the step of ", DateText(stored->NextStep()),
                   " continues, but this run starts on ", DateText(start),
                   " ([model_time]): the run goes on from that state as if no time had passed "
                   "between. Where that is not meant, start the run on ",
                   DateText(stored->NextStep()), DiagnosticsLog::EndToken));
}

} // namespace tavro
