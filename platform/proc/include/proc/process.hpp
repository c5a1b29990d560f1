// Starting and waiting for another program; the environment.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace seq::platform {

struct spawn_outcome {
  int spawn_error;  // 0 when the program started, else its errno
  int exit_status;  // the program's exit status (128 + signal when killed)
};

// While a command line runs, a break typed at the terminal is the interpreter's: this
// process ignores SIGINT and SIGQUIT, as system() does, and puts its own handling back
// when the scope ends.
class breaks_ignored {
 public:
  breaks_ignored();
  ~breaks_ignored();
  breaks_ignored(const breaks_ignored&) = delete;
  breaks_ignored& operator=(const breaks_ignored&) = delete;

  // The signals a started program gets at their default action besides those this
  // process catches: SIGPIPE always, SIGINT and SIGQUIT unless this process was itself
  // started with them ignored.
  sigset_t child_defaults() const;

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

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
// still ignored, nothing blocked. `kept_fd`,
// when not -1, is close-on-exec here and stays open in the program.
started_process start_process(const std::string& path, const std::vector<std::string>& args,
                              const sigset_t& defaults, int kept_fd = -1);

// Waits for a started program to end, without a time limit, and returns its exit
// status (128 + signal when killed; 1 when it is gone without a status).
int wait_for_exit(pid_t pid);

// The exit status a wait reported: the code, or 128 + signal when killed.
int exit_status_of(int wait_status);

// Starts path with argv { path, args... } as start_process does, with SIGINT and SIGQUIT
// ignored in this process until it ends; waits without a time limit. While a walk's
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
