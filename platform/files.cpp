#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace seq::platform {
namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

struct split_path {
  std::string directory;  // "." when the name has none
  std::string entry;
};

split_path split(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// fsync of a file opened read-only; directories too.
bool sync_path(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

std::string local_path(std::string_view dos_name) {
  std::string path(dos_name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::optional<std::string> resolve_source(std::string_view dos_name) {
  std::string path = local_path(dos_name);
  struct stat facts;
  if (lstat(path.c_str(), &facts) == 0) return path;
  split_path parts = split(path);
  DIR* directory = opendir(parts.directory.c_str());
  if (directory == nullptr) return std::nullopt;
  std::optional<std::string> found;
  int matches = 0;
  while (dirent* entry = readdir(directory)) {
    if (ascii_equal_ignoring_case(entry->d_name, parts.entry)) {
      ++matches;
      found = (parts.directory == "." && path.find('/') == std::string::npos)
                  ? std::string(entry->d_name)
                  : parts.directory + (parts.directory == "/" ? "" : "/") + entry->d_name;
    }
  }
  closedir(directory);
  if (matches != 1) return std::nullopt;
  return found;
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
  return sync_path(target, 0) && sync_path(split(target).directory, O_DIRECTORY);
}

}  // namespace seq::platform
