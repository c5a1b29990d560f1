// Starting and waiting for another program; the environment.
#pragma once

#include "sys_error/sys_error.hpp"

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace seq::platform {

struct spawn_outcome {
  sys_error spawn_error;  // none when the program started, else its errno
  int exit_status;  // the program's exit status (128 + signal when killed)
};

// Starts path with argv { path, args... }, the environment and every descriptor not
// marked close-on-exec inherited, and the signal state of a freshly started program
// (process_internal.hpp says which), with SIGINT and SIGQUIT ignored in this process
// until it ends; waits without a time limit. While a walk's
// signal state is set (walk_signals.hpp), a termination or a hang-up this process gets
// is passed on to the program, which is killed when it has not ended a few seconds
// later.
spawn_outcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args);

// The rest of the first environment string that starts with exactly `prefix`.
std::optional<std::string> environment_value(std::string_view prefix);
// Puts name=value into the environment that started programs inherit, or takes name out.
void set_environment(const std::string& name, const std::string& value);
void remove_environment(const std::string& name);

// Whether path names a file this process may execute.
bool is_executable(const std::string& path);

// The directory holding the running program (from /proc/self/exe).
std::string program_directory();

}  // namespace seq::platform
