// Where a file that was not found was looked for: a relative name is taken
// from the working directory (after any folder put before it, such as
// "InitialStateDirectory"), which is not the control file's folder when the
// run starts elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace tavro {

// For the error "not found" (ENOENT): " (looked for in FOLDER ...)" naming the
// absolute folder searched, the folder put before the name (prefix, when not
// empty) and the working directory a relative name is taken from. Empty for
// any other error, and for an absolute path without a prefix.
std::string SearchedFolderNote(std::string_view path, int errorNumber,
                               std::string_view prefix = {});

// The note for a given working directory (no system calls).
std::string SearchedFolderNoteIn(std::string_view workingDirectory, std::string_view path,
                                 std::string_view prefix);

} // namespace tavro
