#include "platform/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_names.h"

namespace seq::platform {
namespace {

// fsync of a file or directory opened read-only.
bool sync_path(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

std::string directory_of(const std::string& path) {
  std::size_t length = dos_directory_length(path.c_str());
  return length == 0 ? "." : path.substr(0, length);
}

}  // namespace

std::string local_path(std::string_view dos_name) {
  std::string path(dos_name);
  dos_to_slashes(path.data());
  return path;
}

std::optional<std::string> resolve_source(std::string_view dos_name) {
  std::string path = local_path(dos_name);
  char found[PATH_MAX];
  struct stat facts;
  if (dos_resolve_source(path.c_str(), true, found, sizeof found, &facts) != 0) return std::nullopt;
  return std::string(found);
}

bool copy_is_on_disk(std::string_view dos_source, std::string_view dos_target) {
  std::optional<std::string> source = resolve_source(dos_source);
  if (!source) return false;
  std::string target = local_path(dos_target);
  struct stat source_facts, target_facts;
  if (stat(source->c_str(), &source_facts) != 0 || stat(target.c_str(), &target_facts) != 0)
    return false;
  if (!S_ISREG(target_facts.st_mode)) return false;
  if (source_facts.st_dev == target_facts.st_dev && source_facts.st_ino == target_facts.st_ino)
    return false;
  if (source_facts.st_size != target_facts.st_size) return false;
  return sync_path(target, 0) && sync_path(directory_of(target), O_DIRECTORY);
}

}  // namespace seq::platform
