// What a child process wrote into a pipe: everything, up to the end of the pipe.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Runs `work` with this process's standard output going into a pipe, and returns what it
// wrote there (work's own output must fit the pipe: a few lines of messages).
template <typename Work>
std::string standard_output_of(Work&& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "<no pipe>";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  close(pipe_ends[1]);
  work();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string bytes = read_all(pipe_ends[0]);
  close(pipe_ends[0]);
  return bytes;
}

}  // namespace seq::testing
