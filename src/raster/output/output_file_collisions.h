// The verdict on the files a run writes and reads, before its first step: two
// outputs written to one file (each would overwrite or mix into the other),
// an output over the control file or the diagnostics files or over a file the
// run reads while it steps, and an output over a grid the run reads at its
// start. Files are compared by what they are (FileIdentity), not by how they
// are spelled. Pure: the caller lists the files with their uses and
// identities, and reports the verdict.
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
  Input,       // a file the run reads at its start (a grid, a table)
  RunInput,    // a file the run reads while it steps (a station series): never an output
  Protected,   // the control file, the diagnostics file, the report log: never an output
};

struct FileUseEntry {
  std::string Path;        // normalised (NormalisedPath), as the messages name it
  std::string Description; // what writes or reads it, e.g. "grid terrain_height (outname)"
  FileUse Use = FileUse::Output;
  // The registry identifier of a grid's file, or the kind of state a state
  // file holds (kStateSections); empty for any other file.
  std::string Grid{};
  // FileIdentity of the path; when empty, the path itself is compared.
  std::string File{};
  // The path reaches a sink (IsStreamSink): outputs may share it.
  bool Sink = false;
  // Written as a grid or stack file, in parts at their places: never into a
  // FIFO (raster/files/grid_file_on_fifo.h).
  bool GridFile = false;
};

// The Grid of the state file the modules write their sections into at the
// end of a run and read back at the start of the next.
inline constexpr const char *kStateSections = "state sections";

// Two grids that carry one file name on purpose (registry identifiers).
struct SharedGridFile {
  std::string First;
  std::string Second;
};

// Two entries (indexes into the list, First < Second) on one path.
struct FileCollision {
  std::size_t First = 0;
  std::size_t Second = 0;

  friend bool operator==(const FileCollision &, const FileCollision &) = default;
};

struct FileUseVerdict {
  // The first pair (by the later entry's place) on one file of two outputs of
  // different descriptions (but for grids that share a file on purpose, and
  // outputs into a sink such as /dev/null), or of an output and a protected
  // file or a file read while the run steps.
  std::optional<FileCollision> Refused;
  // Every pair of an output and an input read at the start on one file, but
  // for a state output written back over its own input.
  std::vector<FileCollision> Warnings;
};

// An output noted twice under the same description is one output; the grids
// of a shared pair are one output too.
FileUseVerdict JudgeFileUses(std::span<const FileUseEntry> uses,
                             std::span<const SharedGridFile> shared = {});

// The path made absolute from the working directory and lexically normal
// ("./a//b/../c" and "a/c" are spelled alike).
std::string NormalisedPath(const std::string &path);

// The message of a refused pair: both uses, the file (under both names when
// they are spelled differently) and the fix.
std::string RefusalText(const FileUseEntry &first, const FileUseEntry &second);

// The warning of an output over an input.
std::string WarningText(const FileUseEntry &first, const FileUseEntry &second);

} // namespace tavro
