// Starting and waiting for another program; the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace seq::platform {

struct spawn_outcome {
  int spawn_error;  // 0 when the program started, else its errno
  int exit_status;  // the program's exit status (128 + signal when killed)
};

// Starts path with argv { path, args... }, inherited streams and environment, with
// SIGINT and SIGQUIT ignored in this process until it ends; waits without a time limit.
spawn_outcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args);

// The rest of the first environment string that starts with exactly `prefix`.
std::optional<std::string> environment_value(std::string_view prefix);

// The directory holding the running program (from /proc/self/exe).
std::string program_directory();

}  // namespace seq::platform
