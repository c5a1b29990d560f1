#include "files/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos_names/dos_names.h"

namespace seq::platform {
namespace {

// A name as the interpreter reads it: "\" and "/" both separate directories.
std::string local_path(std::string_view dos_name) {
  std::string path(dos_name);
  dos_to_slashes(path.data());
  return path;
}

// The directory a local path's last part is in: its text up to the last "/", or "."
// when there is none; empty when it does not fit a path.
std::string directory_of(const std::string& path) {
  char dir[PATH_MAX];
  return dos_directory_of(path.c_str(), dir, sizeof dir) ? dir : "";
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::optional<file_state> state_of(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return state_from_stat(facts);
}

std::optional<file_state> state_of(int fd) {
  struct stat facts {};
  if (fstat(fd, &facts) != 0) return std::nullopt;
  return state_from_stat(facts);
}

// The name a source means as the interpreter finds it; empty when there is none.
std::string resolved_source(std::string_view dos_source) {
  char found[PATH_MAX];
  struct stat facts {};
  if (dos_resolve_source(local_path(dos_source).c_str(), true, found, sizeof found, &facts) != 0)
    return {};
  return found;
}

// A lease break is told by a signal, SIGIO unless another is set, whose default action
// would end the program: SIGURG's default is to ignore it, so the break is only noted by
// the kernel, where F_GETLEASE reads it.
constexpr int lease_break_signal = SIGURG;

// Whether the bytes of a (read from offset 0 to its end) and of b are the same, b being
// the regular file `expected` and both `size` bytes long.
bool same_bytes(int a, const std::string& b_path, const file_state& expected) {
  int b = open(b_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (b < 0) return false;
  std::optional<file_state> opened = state_of(b);
  bool same = opened && opened->same_file(expected);
  static char chunk_a[64 * 1024], chunk_b[sizeof chunk_a];
  for (off_t at = 0; same;) {
    ssize_t got_a = pread(a, chunk_a, sizeof chunk_a, at);
    ssize_t got_b = got_a < 0 ? -1 : pread(b, chunk_b, static_cast<std::size_t>(got_a), at);
    if (got_a < 0 || got_b != got_a)
      same = false;
    else if (got_a == 0)
      break;
    else
      same = std::memcmp(chunk_a, chunk_b, static_cast<std::size_t>(got_a)) == 0;
    at += got_a;
  }
  if (same) {  // b ends where a does
    char more;
    same = pread(b, &more, 1, expected.size) == 0;
  }
  close(b);
  return same;
}

// fsync of a file or directory opened read-only.
bool sync_path(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

}  // namespace

file_state state_from_stat(const struct stat& facts) {
  return {facts.st_dev,  facts.st_ino,  facts.st_size,
          facts.st_mtim, facts.st_ctim, S_ISREG(facts.st_mode)};
}

bool file_state::same_file(const file_state& other) const {
  return device == other.device && inode == other.inode;
}

bool file_state::unchanged_from(const file_state& other) const {
  return same_file(other) && size == other.size && same_time(modified, other.modified) &&
         same_time(changed, other.changed);
}

copy_watch::copy_watch(std::string_view dos_source, std::string_view dos_target)
    : source_(resolved_source(dos_source)), target_(local_path(dos_target)) {
  target_before_ = state_of(target_);
  if (source_.empty()) return;
  source_fd_ = open(source_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (source_fd_ < 0) return;
  source_before_ = state_of(source_fd_);
  if (!source_before_ || !source_before_->regular) return;
  // Only a probe: held through the COPY line, the lease would keep an interpreter that
  // opens the source for writing waiting on this program, which waits for it.
  fcntl(source_fd_, F_SETSIG, lease_break_signal);
  open_for_writing_ = !take_lease() && errno == EAGAIN;
  if (lease_held_) release_lease();
}

copy_watch::~copy_watch() {
  if (source_fd_ >= 0) close(source_fd_);  // a lease ends with it
}

bool copy_watch::take_lease() {
  lease_held_ = fcntl(source_fd_, F_SETLEASE, F_RDLCK) == 0;
  return lease_held_;
}

void copy_watch::release_lease() {
  fcntl(source_fd_, F_SETLEASE, F_UNLCK);
  lease_held_ = false;
}

bool copy_watch::copy_landed(const copied_files* copied_in_process) {
  if (!source_before_ || !source_before_->regular || open_for_writing_) return false;
  const file_state& source = *source_before_;
  std::optional<file_state> target = state_of(target_);
  if (!target || !target->regular || target->same_file(source)) return false;
  bool made_by_copy = !target_before_ || !target_before_->same_file(*target) ||
                      !same_time(target_before_->changed, target->changed);
  if (!made_by_copy || target->size != source.size || !same_time(target->modified, source.modified))
    return false;
  bool bytes_known = copied_in_process != nullptr &&
                     copied_in_process->source.unchanged_from(source) &&
                     copied_in_process->target.same_file(*target);
  if (!bytes_known && !same_bytes(source_fd_, target_, *target)) return false;
  if (!sync_path(target_, 0) || !sync_path(directory_of(target_), O_DIRECTORY)) return false;
  // Last, so that the source is seen as it stands just before it is deleted: nobody has
  // it open for writing (the lease is granted, and held until the watch ends, so that a
  // writer opening it meanwhile waits), and it is the file noted, unchanged. Where no
  // lease can be had, the file's state alone tells.
  if (!take_lease() && errno == EAGAIN) return false;
  std::optional<file_state> source_now = state_of(source_);  // the name found at the start
  return source_now && source_now->unchanged_from(source);
}

bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b) {
  std::string a = directory_of(local_path(dos_name_a));
  std::string b = directory_of(local_path(dos_name_b));
  struct stat facts_a, facts_b;
  if (stat(a.c_str(), &facts_a) != 0 || stat(b.c_str(), &facts_b) != 0) return a == b;
  return state_from_stat(facts_a).same_file(state_from_stat(facts_b));
}

}  // namespace seq::platform
