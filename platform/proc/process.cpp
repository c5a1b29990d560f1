// Starting and waiting for another program; the environment.
#include "proc/process.hpp"
#include "process_internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "proc/walk_signals.hpp"
#include "tty/signals.hpp"

extern char** environ;

namespace seq::platform {
namespace {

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

breaks_ignored::breaks_ignored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &interrupt_);
  sigaction(SIGQUIT, &ignore, &quit_);
}

breaks_ignored::~breaks_ignored() {
  sigaction(SIGINT, &interrupt_, nullptr);
  sigaction(SIGQUIT, &quit_, nullptr);
}

sigset_t breaks_ignored::child_defaults() const {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  if (interrupt_.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
  if (quit_.sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
  return set;
}

// The exit status a wait reported: the code, or 128 + signal when killed.
int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

// Waits for a started program to end, without a time limit, and returns its exit
// status (128 + signal when killed; 1 when it is gone without a status).
int wait_for_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;  // the child is gone without a status (ECHILD)
  }
  return exit_status_of(status);
}

// What the child of vfork needs, made before the start, so that it allocates nothing.
struct start_plan {
  const char* path;
  char* const* argv;
  sigset_t defaults;  // signals put back to their default action
};

void set_default_action(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
}

// The child of vfork, which runs in this process's memory until execve: system calls
// only, and nothing written but its error report. Every signal is blocked when it
// begins, so no handler of the program runs here: they are all put back to their
// default action before the mask is emptied for the program to come.
[[noreturn]] void become_program(const start_plan& plan, volatile int* exec_error) {
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&plan.defaults, s) == 1) set_default_action(s);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(plan.path, plan.argv, environ);
  *exec_error = errno;
  _exit(127);
}

// vfork rather than posix_spawn: glibc's posix_spawn resets every signal in the child
// (some 120 system calls), where only the few this process catches need it.
started_process start_with_vfork(const start_plan& plan) {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  volatile int exec_error = 0;
  const pid_t pid = vfork();
  if (pid == 0) become_program(plan, &exec_error);
  const int error = pid < 0 ? errno : exec_error;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (error == 0) return {pid, 0};
  if (pid > 0) wait_for_exit(pid);  // the child whose execve failed
  return {-1, error};
}

}  // namespace


started_process start_process(const std::string& path, const std::vector<std::string>& args,
                              const sigset_t& defaults) {
  std::vector<char*> argv;
  try {
    argv.reserve(args.size() + 2);
  } catch (const std::bad_alloc&) {
    return {-1, ENOMEM};
  }
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  start_plan plan{path.c_str(), argv.data(), caught_signals()};
  const sigset_t walk_actions = walk_signals_replaced();
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&defaults, s) == 1 || sigismember(&walk_actions, s) == 1)
      sigaddset(&plan.defaults, s);
  return start_with_vfork(plan);
}


spawn_outcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args) {
  breaks_ignored ignored;
  const started_process started = start_process(path, args, ignored.child_defaults());
  if (started.error != 0) return {sys_error{started.error}, 0};
  // In a walk, a termination or a hang-up goes on to the interpreter (walk_signals.hpp).
  const bool in_walk = walk_signals_set();
  if (in_walk) wait_for_interpreter(started.pid);
  const int status = wait_for_exit(started.pid);
  if (in_walk) wait_for_interpreter(0);
  return {sys_error{}, status};
}

std::optional<std::string> environment_value(std::string_view prefix) {
  for (char** entry = environ; entry && *entry; ++entry) {
    // Looked up once per command line: most strings differ in their first byte.
    if (!prefix.empty() && **entry != prefix[0]) continue;
    if (std::strncmp(*entry, prefix.data(), prefix.size()) == 0)
      return std::string(*entry + prefix.size());
  }
  return std::nullopt;
}

void set_environment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void remove_environment(const std::string& name) { unsetenv(name.c_str()); }

bool is_executable(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string program_directory() {
  // The program does not move while it runs, so the link is read once.
  static const std::string directory = [] {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return std::string();  // unknown
    std::string_view exe(path, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    return slash == 0 ? std::string("/") : std::string(exe.substr(0, slash));
  }();
  return directory;
}

}  // namespace seq::platform
