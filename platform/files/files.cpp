#include "files/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/vfs.h>
#include <time.h>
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

constexpr long long nanoseconds_per_second = 1'000'000'000;

long long nanoseconds(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * nanoseconds_per_second + t.tv_nsec;
}

// The file system types whose time grain is known from the type alone (statfs f_type).
constexpr long msdos_magic = 0x4d44;       // FAT: modification times in two seconds
constexpr long exfat_magic = 0x2011bab0;   // exFAT: in 10 ms
constexpr long ntfs_magic = 0x5346544e;    // NTFS (ntfs3): in 100 ns

// The grain of modification times, in nanoseconds, that the file system of the open file
// `fd` keeps, `stored` being the file's state as it stored it. By the file system's type
// where that tells; elsewhere (ext4, whose inodes of 128 bytes keep whole seconds, or a
// file system behind FUSE, whose type says nothing) learnt from the times stored for the
// file: the coarsest of the grains below that its modification and change times are both
// whole multiples of (the change time is, on most file systems, one the file system took
// from its own clock); else 1 ns. The guess may come out coarser than the truth (a change
// time may fall on a whole second by chance); it only widens the time check, and where
// the times differ at all the bytes are compared.
long long time_grain(int fd, const file_state& stored) {
  struct statfs facts {};
  if (fstatfs(fd, &facts) == 0) {
    switch (static_cast<long>(facts.f_type)) {
      case msdos_magic:
        return 2 * nanoseconds_per_second;
      case exfat_magic:
        return 10'000'000;
      case ntfs_magic:
        return 100;
      default:
        break;
    }
  }
  constexpr long long grains[] = {2 * nanoseconds_per_second, nanoseconds_per_second,
                                  10'000'000, 1'000, 100};
  const long long modified = nanoseconds(stored.modified), changed = nanoseconds(stored.changed);
  for (long long grain : grains)
    if (modified % grain == 0 && changed % grain == 0) return grain;
  return 1;
}

// Whether the target's modification time is the source's as a file system that keeps
// times in `grain` stores it: less than a grain apart (truncated or rounded either way).
bool times_agree(const timespec& target, const timespec& source, long long grain) {
  long long apart = nanoseconds(target) - nanoseconds(source);
  return (apart < 0 ? -apart : apart) < grain;
}

// How long a source must have been left alone, where no lease tells whether it is being
// written: its modification and change times older than this at the check.
constexpr long long left_alone = 2 * nanoseconds_per_second;

// Whether the file was modified or changed within the last `left_alone`, or has a time
// later than now (a clock that differs: counted as recent, so that the source stays).
bool changed_lately(const file_state& state) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
  const long long since = nanoseconds(now) - left_alone;
  return nanoseconds(state.modified) > since || nanoseconds(state.changed) > since;
}

// A read lease on the open file fd.
lease take_lease(int fd) {
  // Set before every lease: letting a lease go (F_UNLCK) sets the signal back to SIGIO.
  if (fcntl(fd, F_SETSIG, lease_break_signal) != 0) return lease::refused;
  // Taking the lease leaves the signal as set: a break is told by the ignored one.
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN ? lease::writer_open : lease::refused;
  return lease::held;
}

// Whether the lease taken on fd is not broken: nobody began to open the file for
// writing since it was taken.
bool lease_stands(int fd) { return fcntl(fd, F_GETLEASE) == F_RDLCK; }

}  // namespace

bool same_bytes(int a, int b, off_t size) {
  static char chunk_a[64 * 1024], chunk_b[sizeof chunk_a];
  for (off_t at = 0;;) {
    ssize_t got_a = pread(a, chunk_a, sizeof chunk_a, at);
    ssize_t got_b = got_a < 0 ? -1 : pread(b, chunk_b, static_cast<std::size_t>(got_a), at);
    if (got_a < 0 || got_b != got_a) return false;
    if (got_a == 0) break;
    if (std::memcmp(chunk_a, chunk_b, static_cast<std::size_t>(got_a)) != 0) return false;
    at += got_a;
  }
  char more;
  return pread(b, &more, 1, size) == 0;
}

bool sync_directory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_DIRECTORY);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

bool same_file_named(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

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

std::string_view verdict_cause(copy_verdict verdict) {
  switch (verdict) {
    case copy_verdict::landed:
      return "";
    case copy_verdict::source_unreadable:
      return "it could not be opened as a regular file";
    case copy_verdict::source_open_for_writing:
      return "it was open for writing during the copy";
    case copy_verdict::source_changed:
      return "it changed during the copy";
    case copy_verdict::source_may_be_written:
      return "it may still be being written";
    case copy_verdict::target_missing:
      return "its copy is not there";
    case copy_verdict::target_not_the_copy:
      return "its target is not a copy made of it";
    case copy_verdict::target_unreadable:
      return "its copy could not be opened to be checked";
    case copy_verdict::target_open_for_writing:
      return "its copy is open for writing";
    case copy_verdict::target_differs:
      return "its copy differs from it";
    case copy_verdict::target_not_flushed:
      return "its copy could not be flushed to disk";
  }
  return "";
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
  probe_ = take_lease(source_fd_);
  if (probe_ == lease::held) fcntl(source_fd_, F_SETLEASE, F_UNLCK);
}

copy_watch::~copy_watch() {
  // A lease ends with the last descriptor of its file.
  if (target_fd_ >= 0) close(target_fd_);
  if (source_fd_ >= 0) close(source_fd_);
}

copy_verdict copy_watch::target_verdict(const copied_files* copied_in_process) {
  const file_state& source = *source_before_;
  if (target_fd_ >= 0) close(target_fd_);  // a check asked again starts again
  target_leased_ = false;
  target_fd_ = open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (target_fd_ < 0)
    return errno == ENOENT || errno == ENOTDIR ? copy_verdict::target_missing
                                               : copy_verdict::target_unreadable;
  // The lease before the file's state, so that the state checked is the state held.
  lease target_lease = take_lease(target_fd_);
  if (target_lease == lease::writer_open) return copy_verdict::target_open_for_writing;
  target_leased_ = target_lease == lease::held;
  target_checked_ = state_of(target_fd_);
  if (!target_checked_) return copy_verdict::target_unreadable;
  const file_state& target = *target_checked_;
  bool made_by_copy = !target_before_ || !target_before_->same_file(target) ||
                      !same_time(target_before_->changed, target.changed);
  if (!target.regular || target.same_file(source) || !made_by_copy)
    return copy_verdict::target_not_the_copy;
  if (target.size != source.size ||
      !times_agree(target.modified, source.modified, time_grain(target_fd_, target)))
    return copy_verdict::target_differs;
  bool bytes_known = copied_in_process != nullptr &&
                     same_time(target.modified, source.modified) &&
                     copied_in_process->source.unchanged_from(source) &&
                     copied_in_process->target.same_file(target);
  if (!bytes_known && !same_bytes(source_fd_, target_fd_, source.size))
    return copy_verdict::target_differs;
  if (fsync(target_fd_) != 0 || !sync_directory(directory_of(target_)))
    return copy_verdict::target_not_flushed;
  return copy_verdict::landed;
}

copy_verdict copy_watch::source_verdict(bool leased_now) const {
  std::optional<file_state> source_now = state_of(source_);  // the name found at the start
  bool unchanged = source_now && source_now->unchanged_from(*source_before_);
  if (leased_now) return unchanged ? copy_verdict::landed : copy_verdict::source_changed;
  // No lease tells whether someone writes the source: it must have been left alone.
  return unchanged && !changed_lately(*source_now) ? copy_verdict::landed
                                                   : copy_verdict::source_may_be_written;
}

copy_verdict copy_watch::source_written_verdict() const {
  const file_state& before = *source_before_;
  std::optional<file_state> now = state_of(source_);
  const bool leases = probe_ == lease::held;
  if (!now || !now->same_file(before) || now->size != before.size ||
      !same_time(now->modified, before.modified))
    return leases ? copy_verdict::source_changed : copy_verdict::source_may_be_written;
  return leases || !changed_lately(*now) ? copy_verdict::landed
                                         : copy_verdict::source_may_be_written;
}

copy_verdict copy_watch::copy_landed(const copied_files* copied_in_process) {
  if (!source_before_ || !source_before_->regular) return copy_verdict::source_unreadable;
  if (probe_ == lease::writer_open) return copy_verdict::source_open_for_writing;
  // A source written since the watch began is said first: the copy may well differ from
  // it then, which would hide the cause.
  copy_verdict verdict = source_written_verdict();
  if (verdict != copy_verdict::landed) return verdict;
  verdict = target_verdict(copied_in_process);
  if (verdict != copy_verdict::landed) return verdict;
  // The source last, so that it is seen as it stands just before it is deleted.
  lease source_lease = take_lease(source_fd_);
  if (source_lease == lease::writer_open) return copy_verdict::source_open_for_writing;
  source_leased_ = source_lease == lease::held;
  verdict = source_verdict(source_leased_);
  if (verdict != copy_verdict::landed) return verdict;
  // Someone who began to open either file for writing during the check broke its lease.
  if (source_leased_ && !lease_stands(source_fd_)) return copy_verdict::source_open_for_writing;
  if (target_leased_ && !lease_stands(target_fd_)) return copy_verdict::target_open_for_writing;
  // The target's name still names the file checked, as it was checked.
  std::optional<file_state> target_now = state_of(target_);
  if (!target_now || !target_now->unchanged_from(*target_checked_))
    return copy_verdict::target_not_the_copy;
  return copy_verdict::landed;
}

rename_watch::rename_watch(int fd, const file_state& seen) : fd_(fd) {
  if (fd_ < 0 || !seen.regular) return;
  lease_ = take_lease(fd_);
  left_alone_ = lease_ == lease::held || (lease_ == lease::refused && !changed_lately(seen));
}

bool rename_watch::left_alone() const {
  return left_alone_ && (lease_ != lease::held || lease_stands(fd_));
}

bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b) {
  std::string a = directory_of(local_path(dos_name_a));
  std::string b = directory_of(local_path(dos_name_b));
  struct stat facts_a, facts_b;
  if (stat(a.c_str(), &facts_a) != 0 || stat(b.c_str(), &facts_b) != 0) return a == b;
  return state_from_stat(facts_a).same_file(state_from_stat(facts_b));
}

}  // namespace seq::platform
