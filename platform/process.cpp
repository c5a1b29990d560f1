// Starting and waiting for another program; the environment.
#include "platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

extern char** environ;

namespace seq::platform {
namespace {

// While the child runs, a break typed at the terminal is the child's: this process
// ignores SIGINT and SIGQUIT, as system() does, and puts its own handling back after.
class breaks_ignored {
 public:
  breaks_ignored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~breaks_ignored() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  breaks_ignored(const breaks_ignored&) = delete;
  breaks_ignored& operator=(const breaks_ignored&) = delete;

  // The signals the child gets at their default action: SIGPIPE always, SIGINT and
  // SIGQUIT unless this process was itself started with them ignored.
  sigset_t child_defaults() const {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    if (interrupt_.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
    if (quit_.sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
    return set;
  }

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

int start(pid_t* pid, const std::string& path, const std::vector<std::string>& args,
          const sigset_t& defaults) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (int err = posix_spawnattr_init(&attributes); err != 0) return err;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int err = posix_spawn(pid, path.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return err;
}

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

spawn_outcome spawn_and_wait(const std::string& path, const std::vector<std::string>& args) {
  breaks_ignored ignored;
  pid_t pid = 0;
  int err;
  try {
    err = start(&pid, path, args, ignored.child_defaults());
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err != 0) return {err, 0};

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {0, 1};  // the child is gone without a status (ECHILD)
  }
  return {0, exit_status_of(status)};
}

std::optional<std::string> environment_value(std::string_view prefix) {
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, prefix.data(), prefix.size()) == 0)
      return std::string(*entry + prefix.size());
  }
  return std::nullopt;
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
