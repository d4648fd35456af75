// The identity of a file by its inode, else by its canonical folder; and
// whether a name reaches a sink.
#include "raster/output/file_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace tavro {
namespace {

// The links followed at most before a name is taken as it stands (the
// system's own limit on nested links).
constexpr int kMaxLinks = 40;

std::string InodeKey(const struct stat &status) {
  return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A name that reaches no file: its folder made canonical as far as it exists.
std::string FolderKey(const std::filesystem::path &path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  const std::filesystem::path whole = (error ? path : absolute).lexically_normal();
  std::filesystem::path folder = std::filesystem::weakly_canonical(whole.parent_path(), error);
  if (error)
    folder = whole.parent_path();
  return "path " + (folder / whole.filename()).string();
}

} // namespace

std::string FileIdentity(const std::string &path) {
  std::filesystem::path name(path);
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat status {};
    if (::stat(name.c_str(), &status) == 0)
      return InodeKey(status);
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(name, error)))
      break;
    // A write through a dangling link creates the file it points to.
    const std::filesystem::path target = std::filesystem::read_symlink(name, error);
    if (error)
      break;
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  return FolderKey(name);
}

bool IsStreamSink(const std::string &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return false;
  return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

} // namespace tavro
