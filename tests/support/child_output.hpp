// What a child process wrote into a pipe: everything, up to the end of the pipe.
#pragma once

#include <sys/wait.h>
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

// Runs `work` in a child process, for state it leaves that the rest of this process must
// not keep (a record's failure, a limit, another user), and returns what it said (work
// returns it; it may end the child itself with _exit) and the child's wait status.
struct child_said {
  std::string said;
  int status = 0;
};
template <typename Work>
child_said said_in_child(Work&& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {"<no pipe>", -1};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const std::string said = work();
    (void)!write(pipe_ends[1], said.data(), said.size());
    _exit(0);
  }
  close(pipe_ends[1]);
  child_said result{read_all(pipe_ends[0])};
  close(pipe_ends[0]);
  waitpid(child, &result.status, 0);
  return result;
}

}  // namespace seq::testing
