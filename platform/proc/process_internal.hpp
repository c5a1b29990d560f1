// The start of a program beneath spawn_and_wait, named here for the tests alone: the
// programs start programs by spawn_and_wait (process.hpp).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace seq::platform {

// A program started and not yet waited for: its pid, or the errno of a start that
// failed (ENOMEM when there was no memory for it).
struct started_process {
  pid_t pid;
  int error;
};

// Starts path with argv { path, args... }, the environment and every descriptor not
// marked close-on-exec inherited, and the signal state of a freshly started program:
// every signal this process catches (caught_signals(), and those of a walk's signal
// state) and those in `defaults` at their default action, every other ignored signal
// still ignored, nothing blocked.
started_process start_process(const std::string& path, const std::vector<std::string>& args,
                              const sigset_t& defaults);

}  // namespace seq::platform
