#include "platform/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_names.h"

namespace seq::platform {
namespace {

// A name as the interpreter reads it: "\" and "/" both separate directories.
std::string local_path(std::string_view dos_name) {
  std::string path(dos_name);
  dos_to_slashes(path.data());
  return path;
}

// fsync of a file or directory opened read-only.
bool sync_path(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// The directory a local path's last part is in: its text up to the last "/", or "."
// when there is none.
std::string directory_of(const std::string& path) {
  std::size_t length = dos_directory_length(path.c_str());
  return length == 0 ? "." : path.substr(0, length);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool copy_is_on_disk(std::string_view dos_source, std::string_view dos_target) {
  char source[PATH_MAX];
  struct stat source_facts, target_facts;
  if (dos_resolve_source(local_path(dos_source).c_str(), true, source, sizeof source,
                         &source_facts) != 0)
    return false;
  std::string target = local_path(dos_target);
  if (stat(target.c_str(), &target_facts) != 0 || !S_ISREG(target_facts.st_mode)) return false;
  if (same_file(source_facts, target_facts)) return false;
  if (source_facts.st_size != target_facts.st_size) return false;
  return sync_path(target, 0) && sync_path(directory_of(target), O_DIRECTORY);
}

bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b) {
  std::string a = directory_of(local_path(dos_name_a));
  std::string b = directory_of(local_path(dos_name_b));
  struct stat facts_a, facts_b;
  if (stat(a.c_str(), &facts_a) != 0 || stat(b.c_str(), &facts_b) != 0) return a == b;
  return same_file(facts_a, facts_b);
}

}  // namespace seq::platform
