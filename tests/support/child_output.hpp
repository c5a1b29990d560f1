// What a child process wrote into a pipe: everything, up to the end of the pipe.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace seq::testing {

inline std::string read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace seq::testing
