// The verdict on the files a run writes and reads, before its first step: two
// outputs written to one file (each would overwrite or mix into the other),
// an output over the control file or the diagnostics files, and an output
// over a grid the run reads. Pure: the caller lists the files with their uses
// (normalised paths) and reports the verdict.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

enum class FileUse {
  Output,      // written by the run
  StateOutput, // written at the end of the run for the next run to read back (writecode 3)
  Input,       // a grid the run reads
  Protected,   // the control file, the diagnostics file, the report log: never an output
};

struct FileUseEntry {
  std::string Path;        // normalised (NormalisedPath), compared as it is
  std::string Description; // what writes or reads it, e.g. "grid terrain_height (outname)"
  FileUse Use = FileUse::Output;
  std::string Grid; // the registry identifier of a grid's file, empty for any other file
};

// Two entries (indexes into the list, First < Second) on one path.
struct FileCollision {
  std::size_t First = 0;
  std::size_t Second = 0;

  friend bool operator==(const FileCollision &, const FileCollision &) = default;
};

struct FileUseVerdict {
  // The first pair (by the later entry's place) of two outputs of different
  // descriptions, or of an output and a protected file, on one path.
  std::optional<FileCollision> Refused;
  // Every pair of an output and an input on one path, but for a state output
  // written back over its own grid's input.
  std::vector<FileCollision> Warnings;
};

// An output noted twice under the same description is one output.
FileUseVerdict JudgeFileUses(std::span<const FileUseEntry> uses);

// The path made absolute from the working directory and lexically normal
// ("./a//b/../c" and "a/c" are the same file).
std::string NormalisedPath(const std::string &path);

// The message of a refused pair: both uses, the file and the fix.
std::string RefusalText(const FileUseEntry &first, const FileUseEntry &second);

// The warning of an output over an input.
std::string WarningText(const FileUseEntry &first, const FileUseEntry &second);

} // namespace tavro
