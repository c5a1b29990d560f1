#include "files/appended_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace seq::platform {
namespace {

constexpr int open_flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool regular_or_fifo(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode); }

// Why a file of this kind cannot be the record, or no error.
sys_error refusal_of_kind(mode_t mode) {
  if (regular_or_fifo(mode)) return {};
  return {S_ISDIR(mode) ? EISDIR : EINVAL};
}

// Opens the file, made when it is not there; `made` tells whether this open made it.
// Without O_NONBLOCK a FIFO with no reader would wait for one; with it, the open fails
// with ENXIO instead.
int open_or_make(const std::string& path, bool& made) {
  made = false;
  int fd = ::open(path.c_str(), open_flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    made = true;
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = ::open(path.c_str(), open_flags);
  // A symbolic link that leads nowhere (yet): made where it leads, as ">>" does.
  if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), open_flags | O_CREAT, 0666);
  return fd;
}

}  // namespace

appended_file::~appended_file() { close_file(); }

void appended_file::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

sys_error appended_file::open(const std::string& path) {
  close_file();
  struct stat facts {};
  // A device is not opened at all: opening one may do something of its own.
  if (stat(path.c_str(), &facts) == 0)
    if (sys_error refused = refusal_of_kind(facts.st_mode)) return refused;
  bool made = false;
  int fd = open_or_make(path, made);
  if (fd < 0) return {errno};
  sys_error refused = fstat(fd, &facts) != 0 ? sys_error{errno} : refusal_of_kind(facts.st_mode);
  // From here on a write waits where a FIFO is full, as any write to a file does.
  if (!refused) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refused = {errno};
  }
  if (refused) {
    ::close(fd);
    return refused;
  }
  fd_ = fd;
  path_ = path;
  made_ = made;
  written_ = false;
  return {};
}

append_result appended_file::append(std::string_view bytes) {
  using how = append_result::how;
  if (fd_ < 0) return {how::failed, {EBADF}};
  for (;;) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {how::failed, {errno}};
    if (n > 0) written_ = true;
    return {static_cast<std::size_t>(n) == bytes.size() ? how::written : how::cut_short};
  }
}

std::string append_failure_reason(const append_result& appended) {
  const bool cut_short = appended.went == append_result::how::cut_short;
  return std::strerror(cut_short ? EIO : appended.error.value);
}

std::optional<file_state> appended_file::state() const {
  struct stat facts {};
  if (fd_ < 0 || fstat(fd_, &facts) != 0) return std::nullopt;
  return state_from_stat(facts);
}

bool appended_file::still_named() const {
  std::optional<file_state> open_file = state();
  if (!open_file) return true;
  struct stat facts {};
  return stat(path_.c_str(), &facts) == 0 && state_from_stat(facts).same_file(*open_file);
}

void appended_file::close_unused() {
  const bool remove = made_ && !written_ && still_named();
  close_file();
  if (remove) unlink(path_.c_str());
}

}  // namespace seq::platform
