// The registry's output and input files.
#include "raster/output/registry_file_uses.h"

#include "kernel/grid_registry.h"
#include "raster/files/grid_file_context.h"
#include "raster/output/grid_output_names.h"

namespace tavro {
namespace {

// A date no step has (month and day 99): the date-stamped and period names
// made for it stand for the names of every date, and two outputs share them
// exactly when they share the files of every date.
constexpr ModelDate kAnyDate{0, 99, 99, 9999};

// Holds references to the entry, the directory and the list, so all three must outlive it.
class EntryFiles {
public:
  EntryFiles(const GridEntry &entry, const std::string &outputDirectory,
             std::vector<FileUseEntry> &uses)
      : entry_(entry), directory_(outputDirectory), uses_(uses) {}

  // Each output carries the entry's identifier as its Grid, so JudgeFileUses can spot shared pairs
  // and a state written back over its own input.
  void Output(const std::string &name, const std::string &what, FileUse use = FileUse::Output) {
    uses_.push_back({.Path = NormalisedPath(PrefixedPath(directory_, name)),
                     .Description = what + " of " + Kind() + " " + entry_.Identifier,
                     .Use = use,
                     .Grid = entry_.Identifier,
                     .GridFile = true});
  }

  std::string Kind() const { return entry_.StackData != nullptr ? "stack" : "grid"; }

private:
  const GridEntry &entry_;
  const std::string &directory_;
  std::vector<FileUseEntry> &uses_;
};

// A fresh stamp state gives the first date-stamped name, without a "_NNN" suffix. Kind 8 adds
// ".filled" and the plain name. Date-stamped kinds add the dated name and the plain name of the
// end of the run. Kind 3 adds its plain name as a StateOutput. Kinds 0, 9 and any others add
// nothing.
void AddGridItself(const GridEntry &entry, EntryFiles &files) {
  const int kind = entry.OutputKind;
  DateStampState stamp;
  if (kind == 8)
    files.Output(GridOutputName(kind, entry.outname, kAnyDate, stamp), "output");
  if (IsDateStampedKind(kind))
    files.Output(GridOutputName(kind, entry.outname, kAnyDate, stamp), "dated output");
  if (kind == 1 || kind == 3 || kind == 4 || kind == 8 || IsDateStampedKind(kind))
    files.Output(entry.outname, "output", kind == 3 ? FileUse::StateOutput : FileUse::Output);
}

// A stack is skipped only when it has neither an output kind nor a period aggregate. Otherwise its
// plain name is always listed.
void AddStackItself(const GridEntry &entry, EntryFiles &files) {
  const int kind = entry.OutputKind;
  if (kind == 0 && entry.PeriodAggregate == 0)
    return;
  DateStampState stamp;
  if (kind == 2 || kind == 5)
    files.Output(StackOutputName(kind, entry.FileName, kAnyDate, stamp), "dated output");
  // The last state under the plain name, whatever the kind.
  files.Output(entry.FileName, "output", kind == 3 ? FileUse::StateOutput : FileUse::Output);
}

// Entries without Data list no aggregates. The run's period aggregate (1, 5) has a dateless name,
// while the others use kAnyDate. A VegetationPeriod value of 2 makes the mean name.
void AddAggregates(const GridEntry &entry, EntryFiles &files) {
  if (entry.Data == nullptr)
    return;
  if (entry.PeriodAggregate != 0)
    files.Output(PeriodAggregateName(entry.FileName, entry.PeriodAggregate, kAnyDate),
                 IsMeanAggregate(entry.PeriodAggregate) ? "period mean" : "period sum");
  if (entry.WriteMinimum != 0)
    files.Output(MinimumName(entry.FileName), "minimum");
  if (entry.WriteMaximum != 0)
    files.Output(MaximumName(entry.FileName), "maximum");
  if (entry.VegetationPeriod != 0)
    files.Output(VegetationPeriodName(entry.FileName, kAnyDate.Year, entry.VegetationPeriod == 2),
                 "vegetation-period aggregate");
}

} // namespace

void AddRegistryFileUses(const GridRegistry &registry, const std::string &outputDirectory,
                         const std::string &inputDirectory, std::vector<FileUseEntry> &uses) {
  // Entries are visited from index 1 in registry order. The input is listed before the HasData
  // test, so a grid read from its file but holding no data is still guarded as an input.
  for (int index = 1; index <= GridRegistry::LastIndex; ++index) {
    const GridEntry &entry = registry[index];
    if (entry.IsFree())
      continue;
    if (entry.ReadFromFile)
      uses.push_back({NormalisedPath(PrefixedPath(inputDirectory, entry.FileName)),
                      "input grid " + entry.Identifier, FileUse::Input, entry.Identifier});
    if (!entry.HasData())
      continue;
    EntryFiles files(entry, outputDirectory, uses);
    if (entry.StackData != nullptr)
      AddStackItself(entry, files);
    else
      AddGridItself(entry, files);
    AddAggregates(entry, files);
  }
}

} // namespace tavro
