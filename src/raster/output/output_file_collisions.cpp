// The verdict on the files of a run.
#include "raster/output/output_file_collisions.h"

#include <filesystem>
#include <unordered_map>

namespace tavro {
namespace {

bool IsOutput(FileUse use) { return use == FileUse::Output || use == FileUse::StateOutput; }

bool Refuses(const FileUseEntry &a, const FileUseEntry &b) {
  if (IsOutput(a.Use) && IsOutput(b.Use))
    return a.Description != b.Description;
  return (IsOutput(a.Use) && b.Use == FileUse::Protected) ||
         (a.Use == FileUse::Protected && IsOutput(b.Use));
}

bool Warns(const FileUseEntry &a, const FileUseEntry &b) {
  const FileUseEntry &output = a.Use == FileUse::Input ? b : a;
  const FileUseEntry &input = a.Use == FileUse::Input ? a : b;
  if (input.Use != FileUse::Input || !IsOutput(output.Use))
    return false;
  // A state grid written back where it was read, for the next run: by design.
  return !(output.Use == FileUse::StateOutput && !output.Grid.empty() && output.Grid == input.Grid);
}

} // namespace

FileUseVerdict JudgeFileUses(std::span<const FileUseEntry> uses) {
  FileUseVerdict verdict;
  // The earlier entries of each path, in their order.
  std::unordered_map<std::string, std::vector<std::size_t>> earlier;
  for (std::size_t second = 0; second < uses.size(); ++second) {
    std::vector<std::size_t> &same = earlier[uses[second].Path];
    for (const std::size_t first : same) {
      if (!verdict.Refused && Refuses(uses[first], uses[second]))
        verdict.Refused = FileCollision{first, second};
      else if (Warns(uses[first], uses[second]))
        verdict.Warnings.push_back({first, second});
    }
    same.push_back(second);
  }
  return verdict;
}

std::string NormalisedPath(const std::string &path) {
  if (path.empty())
    return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

std::string RefusalText(const FileUseEntry &first, const FileUseEntry &second) {
  const bool protectedFile = first.Use == FileUse::Protected || second.Use == FileUse::Protected;
  const FileUseEntry &output = first.Use == FileUse::Protected ? second : first;
  const FileUseEntry &other = first.Use == FileUse::Protected ? first : second;
  if (protectedFile)
    return "the " + output.Description + " would overwrite the " + other.Description + " " +
           output.Path + ": give the output another name";
  return "the " + first.Description + " and the " + second.Description + " write one file, " +
         first.Path + ": give one of them another name";
}

std::string WarningText(const FileUseEntry &first, const FileUseEntry &second) {
  const FileUseEntry &output = first.Use == FileUse::Input ? second : first;
  const FileUseEntry &input = first.Use == FileUse::Input ? first : second;
  return "the " + output.Description + " overwrites " + output.Path + ", which the run reads as " +
         input.Description + "; a later run reads the output there, not the input";
}

} // namespace tavro
