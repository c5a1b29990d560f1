#include "files/appended_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace seq::platform {

appended_file::~appended_file() {
  if (fd_ >= 0) close(fd_);
}

int appended_file::open(const std::string& path) {
  if (fd_ >= 0) close(fd_);
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  return fd_ >= 0 ? 0 : errno;
}

int appended_file::append(std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  for (;;) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    return static_cast<std::size_t>(n) == bytes.size() ? 0 : EIO;
  }
}

}  // namespace seq::platform
