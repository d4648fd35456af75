// The verdict on the files of a run.
#include "raster/output/output_file_collisions.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace tavro {
namespace {

// StateOutput counts as written by the run too, so a state file clashes with other outputs and
// guarded files just as a plain output does.
bool IsOutput(FileUse use) { return use == FileUse::Output || use == FileUse::StateOutput; }

// Never written: the control file and the logs, and what the run reads while it steps.
bool IsGuarded(FileUse use) { return use == FileUse::Protected || use == FileUse::RunInput; }

// Only entries that both carry a grid identifier can match, and the pair may be listed in either
// order; files without a Grid are never shared on purpose.
bool SharedOnPurpose(const FileUseEntry &a, const FileUseEntry &b,
                     std::span<const SharedGridFile> shared) {
  if (a.Grid.empty() || b.Grid.empty())
    return false;
  return std::any_of(shared.begin(), shared.end(), [&](const SharedGridFile &pair) {
    return (pair.First == a.Grid && pair.Second == b.Grid) ||
           (pair.First == b.Grid && pair.Second == a.Grid);
  });
}

// Two outputs clash only when their descriptions differ, so one output noted twice passes. An
// output beside a Protected or RunInput entry always clashes. A pair with an Input is never
// refused here and is left to Warns.
bool Refuses(const FileUseEntry &a, const FileUseEntry &b, std::span<const SharedGridFile> shared) {
  // A sink takes every output written to it, and none overwrites another:
  // /dev/null is how a user drops a series that has no switch of its own.
  if (IsOutput(a.Use) && IsOutput(b.Use))
    return a.Description != b.Description && !SharedOnPurpose(a, b, shared) && !(a.Sink || b.Sink);
  return (IsOutput(a.Use) && IsGuarded(b.Use)) || (IsGuarded(a.Use) && IsOutput(b.Use));
}

bool Warns(const FileUseEntry &a, const FileUseEntry &b, std::span<const SharedGridFile> shared) {
  // Puts the pair in order so that input is the Input entry, whichever of the two came first in
  // the list.
  const FileUseEntry &output = a.Use == FileUse::Input ? b : a;
  const FileUseEntry &input = a.Use == FileUse::Input ? a : b;
  if (input.Use != FileUse::Input || !IsOutput(output.Use))
    return false;
  // A state written back where it was read, for the next run: by design.
  const bool ownState =
      !output.Grid.empty() && (output.Grid == input.Grid || SharedOnPurpose(output, input, shared));
  // Only a StateOutput is exempt. A plain Output over its own grid's input still warns, and so
  // does a state output over another grid's input.
  return !(output.Use == FileUse::StateOutput && ownState);
}

// Files known by identity compare by it, so two spellings of one file meet under one key;
// otherwise the spelling itself is the key.
const std::string &FileOf(const FileUseEntry &use) {
  return use.File.empty() ? use.Path : use.File;
}

} // namespace

FileUseVerdict JudgeFileUses(std::span<const FileUseEntry> uses,
                             std::span<const SharedGridFile> shared) {
  FileUseVerdict verdict;
  // The earlier entries of each file, in their order.
  std::unordered_map<std::string, std::vector<std::size_t>> earlier;
  // Each entry is checked against every earlier entry on its file and is only then appended, so
  // each pair is seen once with first < second. The pairs come in order of the later entry. Only
  // the first refusal is kept. A later refusing pair drops through to Warns, which rejects it,
  // because a refusing pair never holds an Input.
  for (std::size_t second = 0; second < uses.size(); ++second) {
    std::vector<std::size_t> &same = earlier[FileOf(uses[second])];
    for (const std::size_t first : same) {
      if (!verdict.Refused && Refuses(uses[first], uses[second], shared))
        verdict.Refused = FileCollision{first, second};
      else if (Warns(uses[first], uses[second], shared))
        verdict.Warnings.push_back({first, second});
    }
    same.push_back(second);
  }
  return verdict;
}

std::string NormalisedPath(const std::string &path) {
  // An empty path is returned as it is. When the path cannot be made absolute, the path as given
  // is still made lexically normal.
  if (path.empty())
    return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

std::string RefusalText(const FileUseEntry &first, const FileUseEntry &second) {
  const bool guarded = IsGuarded(first.Use) || IsGuarded(second.Use);
  // Refuses never pairs two guarded entries, so output is the non-guarded side. The output's own
  // path is named only when its spelling differs from the guarded file's.
  const FileUseEntry &output = IsGuarded(first.Use) ? second : first;
  const FileUseEntry &other = IsGuarded(first.Use) ? first : second;
  const bool spelledAlike = first.Path == second.Path;
  if (guarded) {
    const std::string outputName = spelledAlike ? "" : " (" + output.Path + ")";
    return "the " + output.Description + outputName + " would overwrite the " + other.Description +
           " " + other.Path + ": give the output another name";
  }
  if (spelledAlike)
    return "the " + first.Description + " and the " + second.Description + " write one file, " +
           first.Path + ": give one of them another name";
  return "the " + first.Description + " (" + first.Path + ") and the " + second.Description + " (" +
         second.Path + ") write one file: give one of them another name";
}

std::string WarningText(const FileUseEntry &first, const FileUseEntry &second) {
  // Same ordering as in Warns, so the message always names the output first.
  const FileUseEntry &output = first.Use == FileUse::Input ? second : first;
  const FileUseEntry &input = first.Use == FileUse::Input ? first : second;
  const std::string inputName = output.Path == input.Path ? "" : " (" + input.Path + ")";
  return "the " + output.Description + " overwrites " + output.Path + ", which the run reads as " +
         input.Description + inputName + "; a later run reads the output there, not the input";
}

} // namespace tavro
