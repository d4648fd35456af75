// What makes two names one file, for the run's check of its file names: an
// existing file is known by its device and inode (so that "./a", "a", a
// symbolic or hard link to it and a name through a linked folder are one),
// a file still to be written by the canonical path of its folder and its own
// name (so that names through a linked folder, or through an output directory
// that links to ".", meet before either file exists). A dangling symbolic link
// stands for the file it points to, which a write would create.
// Also which names reach a sink rather than a file (a character device such
// as /dev/null, a pipe, a socket): outputs that meet there do not overwrite
// each other.
#pragma once

#include <string>

namespace tavro {

// The identity of the file a name reaches from the working directory: a key
// that two names share exactly when they reach one file.
std::string FileIdentity(const std::string &path);

// Whether the name reaches a character device, a pipe or a socket: a sink
// that takes whatever is written to it (/dev/null, a terminal, a FIFO a
// reader drains) rather than a file that one output would overwrite.
bool IsStreamSink(const std::string &path);

} // namespace tavro
