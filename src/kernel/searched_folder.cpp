// The folder a file name was looked for in.
#include "kernel/searched_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavro {

// The folder is the directory part of path, put after the working directory when path is relative.
// With working directory "/run", "data/a.txt" gives "/run/data", "a.txt" gives "/run", and the
// absolute "/a.txt" gives "/".
std::string SearchedFolderNoteIn(std::string_view workingDirectory, std::string_view path,
                                 std::string_view prefix) {
  const bool relative = path.empty() || path.front() != '/';
  const std::size_t slash = path.rfind('/');
  std::string folder = relative ? std::string(workingDirectory) : std::string();
  if (slash != std::string_view::npos) {
    if (!folder.empty() && folder.back() != '/')
      folder += '/';
    // A last slash at position 0 keeps the root "/" rather than leaving the folder empty.
    folder += path.substr(0, slash == 0 ? 1 : slash);
  }
  std::string note = " (looked for in " + folder;
  if (!prefix.empty())
    note += ", InitialStateDirectory \"" + std::string(prefix) + "\" put before the name";
  if (relative)
    note +=
        "; a relative name is taken from the working directory " + std::string(workingDirectory);
  return note + ")";
}

std::string SearchedFolderNote(std::string_view path, int errorNumber, std::string_view prefix) {
  const bool relative = path.empty() || path.front() != '/';
  // Only a missing file gets a note. An absolute name without a prefix already names its own
  // folder.
  if (errorNumber != ENOENT || (!relative && prefix.empty()))
    return {};
  std::error_code failure;
  // The error_code overload reports a failure instead of throwing, and the note is then left out.
  const std::filesystem::path current = std::filesystem::current_path(failure);
  if (failure)
    return {};
  return SearchedFolderNoteIn(current.string(), path, prefix);
}

} // namespace tavro
