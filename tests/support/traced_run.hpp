// A process under ptrace, with every process it starts, for tests that need a step of a
// program at an exact moment: stopped at a system call the test picks (to let two
// processes' steps take turns in a fixed order, or to send a signal just there), or
// every call seen in order. Optionally without unnamed files (O_TMPFILE), which a seccomp
// filter then refuses as a file system without them does, also for a static program.
//
//   traced_run run(bin_path("doscmd"), {"/C", "COPY A B"}, {.cwd = dir.path()});
//   if (!run.started()) GTEST_SKIP() << run.why_not_started();
//   ASSERT_TRUE(run.run_until(entering(renaming)));
//   run.signal_stopped(SIGTERM);
//   EXPECT_EQ(run.finish(), 128 + SIGTERM);
//
// Standard input is /dev/null; standard output and error go into memory files, read with
// output() and errors(). The process runs in a session of its own: no controlling
// terminal.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace seq::testing {

// A process stopped entering or leaving a system call.
struct syscall_stop {
  pid_t pid;
  bool entry;               // entering the call, else leaving it
  long number;              // SYS_...
  std::uint64_t args[6];    // the call's arguments, also when leaving it
  std::int64_t result = 0;  // when leaving: the return value, or -errno
};

// Makes this process and all it starts get EOPNOTSUPP for an open of an unnamed file,
// as on a file system without them. False where that cannot be done (another
// architecture, no seccomp).
inline bool refuse_unnamed_files() {
#if defined(__x86_64__)
  // The kernel's own bit of O_TMPFILE (which is it with O_DIRECTORY; the C library's
  // __O_TMPFILE may hold both).
  constexpr std::uint32_t tmpfile_bit = 020000000;
  constexpr std::uint32_t args_at = offsetof(seccomp_data, args);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 7),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, args_at + 2 * 8),  // openat's flags (low half)
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 4, 3),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, args_at + 1 * 8),  // open's flags
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, tmpfile_bit, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  return false;
#endif
}

struct traced_options {
  std::string cwd{};  // empty: the test's
  std::vector<std::pair<std::string, std::string>> env{};
  std::vector<std::string> unset_env{};
  bool without_unnamed_files = false;
};

// The e2e suite's own rule for COMSPEC in a traced run: the bundled doscmd for the run
// with a process per line (SEQ_E2E_COMSPEC names it), else none.
inline traced_options with_suite_interpreter(traced_options o) {
  o.unset_env.push_back("SEQ_E2E_COMSPEC");
  if (const char* per_line = std::getenv("SEQ_E2E_COMSPEC"))
    o.env.emplace_back("COMSPEC", per_line);
  else
    o.unset_env.push_back("COMSPEC");
  return o;
}

class traced_run {
 public:
  using options = traced_options;

  // Runs `program` with argv { program, args... }.
  traced_run(const std::string& program, const std::vector<std::string>& args,
             const options& o = {})
      : traced_run(
            [&] {
              std::vector<char*> argv{const_cast<char*>(program.c_str())};
              for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
              argv.push_back(nullptr);
              // The leak checker stops the process's threads with ptrace, which a
              // traced process cannot; the sanitizer builds would end with its complaint.
              const char* asan = std::getenv("ASAN_OPTIONS");
              setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(),
                     1);
              execv(program.c_str(), argv.data());
              return 127;
            },
            o) {}

  // Calls `body` in a child of this process; its return value is the child's exit status.
  traced_run(const std::function<int()>& body, const options& o = {}) {
    out_ = memfd_create("traced_run_out", 0);
    err_ = memfd_create("traced_run_err", 0);
    if (out_ < 0 || err_ < 0) {
      why_ = "no memory file";
      return;
    }
    root_ = fork();
    if (root_ == 0) {
      const int nothing = open("/dev/null", O_RDONLY);
      if (nothing > STDIN_FILENO) {
        dup2(nothing, STDIN_FILENO);
        close(nothing);
      }
      dup2(out_, STDOUT_FILENO);
      dup2(err_, STDERR_FILENO);
      setsid();
      if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(not_started_status);
      for (const auto& [name, value] : o.env) setenv(name.c_str(), value.c_str(), 1);
      for (const auto& name : o.unset_env) unsetenv(name.c_str());
      if (o.without_unnamed_files && !refuse_unnamed_files()) _exit(no_filter_status);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(no_trace_status);
      raise(SIGSTOP);
      int status = 127;
      try {
        status = body();
      } catch (...) {
        status = 126;
      }
      _exit(status);  // no return into the test, and no exit handlers of its copy
    }
    if (root_ < 0) {
      why_ = "fork failed";
      return;
    }
    int status = 0;
    while (waitpid(root_, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) {
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      why_ = code == no_filter_status ? "unnamed files cannot be refused here (seccomp)"
             : code == no_trace_status ? "tracing is not permitted here"
                                       : "the traced process did not start";
      root_ = -1;
      return;
    }
    ptrace(PTRACE_SETOPTIONS, root_, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
               PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    living_.insert(root_);
    waiting_[root_] = 0;
  }

  ~traced_run() {
    for (pid_t pid : living_) kill(pid, SIGKILL);
    while (!living_.empty()) {
      int status = 0;
      pid_t pid = waitpid(-root_, &status, __WALL);
      if (pid < 0 && errno == EINTR) continue;
      if (pid < 0) break;
      if (WIFEXITED(status) || WIFSIGNALED(status)) living_.erase(pid);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  traced_run(const traced_run&) = delete;
  traced_run& operator=(const traced_run&) = delete;

  bool started() const { return root_ > 0; }
  const std::string& why_not_started() const { return why_; }

  // Lets every traced process go on until one stops at a call `at` says yes to, which
  // then stays stopped there; `at` sees every call on the way, entering and leaving, and
  // may look into the process meanwhile. False when all ended first.
  bool run_until(const std::function<bool(const syscall_stop&)>& at) {
    for (const auto& [pid, deliver] : waiting_) ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    waiting_.clear();
    while (!living_.empty()) {
      int status = 0;
      const pid_t pid = waitpid(-root_, &status, __WALL);
      if (pid < 0 && errno == EINTR) continue;
      if (pid < 0) break;
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        living_.erase(pid);
        if (pid == root_)
          root_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        continue;
      }
      if (!WIFSTOPPED(status)) continue;
      int deliver = 0;
      const int signal_number = WSTOPSIG(status);
      const int event = status >> 16;
      if (living_.insert(pid).second && signal_number == SIGSTOP) {
        // A new child's first stop, before its parent's event told of it.
      } else if (signal_number == (SIGTRAP | 0x80)) {
        const syscall_stop stop = stop_of(pid);
        if (at(stop)) {
          waiting_[pid] = 0;
          stopped_ = pid;
          return true;
        }
      } else if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK ||
                 event == PTRACE_EVENT_CLONE) {
        unsigned long child = 0;
        ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &child);
        const pid_t started = static_cast<pid_t>(child);
        if (living_.insert(started).second) new_.insert(started);
      } else if (event != 0) {
        // exec, exit: nothing to pass on
      } else if (signal_number == SIGSTOP && new_.erase(pid) == 1) {
        // the first stop of a child its parent's event told of
      } else {
        deliver = signal_number;  // a signal for the program, passed on
      }
      ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    }
    return false;
  }

  // Sends a signal to the process stopped last; it gets it as it goes on.
  void signal_stopped(int signal_number) const { kill(stopped_, signal_number); }
  pid_t stopped_pid() const { return stopped_; }
  // The first process, the one the run started with.
  pid_t root_pid() const { return root_; }

  // Lets everything run to its end: the exit status of the first process (128 + the
  // signal that ended it).
  int finish() {
    run_until([](const syscall_stop&) { return false; });
    return root_status_;
  }

  std::string output() const { return contents(out_); }
  std::string errors() const { return contents(err_); }

 private:
  static constexpr int not_started_status = 121;
  static constexpr int no_filter_status = 122;
  static constexpr int no_trace_status = 123;

  struct entered {
    long number = -1;
    std::uint64_t args[6] = {};
  };

  syscall_stop stop_of(pid_t pid) {
    __ptrace_syscall_info info{};
    ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
    syscall_stop stop{pid, info.op == PTRACE_SYSCALL_INFO_ENTRY, -1, {}, 0};
    entered& e = entered_[pid];
    if (stop.entry) {
      e.number = static_cast<long>(info.entry.nr);
      for (int i = 0; i < 6; ++i) e.args[i] = info.entry.args[i];
    } else {
      stop.result = info.exit.rval;
    }
    stop.number = e.number;
    for (int i = 0; i < 6; ++i) stop.args[i] = e.args[i];
    return stop;
  }

  static std::string contents(int fd) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      ssize_t n = pread(fd, buffer, sizeof buffer, at);
      if (n <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }

  pid_t root_ = -1;
  int root_status_ = -1;
  int out_ = -1, err_ = -1;
  std::string why_;
  std::set<pid_t> living_;
  std::set<pid_t> new_;
  std::map<pid_t, int> waiting_;  // stopped, and the signal to pass on as they go on
  std::map<pid_t, entered> entered_;
  pid_t stopped_ = -1;
};

// --- Looking into a stopped process -------------------------------------------------------

// The NUL-terminated text at `address` in the process.
inline std::string text_at(pid_t pid, std::uint64_t address) {
  std::string text;
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return text;
  char c;
  while (text.size() < 4096 && pread(mem, &c, 1, static_cast<off_t>(address + text.size())) == 1 &&
         c != '\0')
    text += c;
  close(mem);
  return text;
}

// A name the process gives a call (relative to `dirfd`, or to its working folder for
// AT_FDCWD) as this process can reach it, through /proc.
inline std::string path_in(pid_t pid, int dirfd, const std::string& name) {
  const std::string proc = "/proc/" + std::to_string(pid);
  if (name.starts_with("/proc/self/")) return proc + name.substr(10);
  if (name.starts_with("/")) return name;
  const std::string base =
      dirfd == AT_FDCWD ? proc + "/cwd" : proc + "/fd/" + std::to_string(dirfd);
  return name.empty() ? base : base + "/" + name;
}

// The file open as `fd` in the process, also an unnamed one.
inline std::optional<struct stat> file_of(pid_t pid, int fd) {
  struct stat st {};
  if (stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &st) != 0)
    return std::nullopt;
  return st;
}

// The last part of a name.
inline std::string last_part(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// --- Calls -------------------------------------------------------------------------------

inline bool is_rename(long number) {
  return number == SYS_rename || number == SYS_renameat || number == SYS_renameat2;
}
inline bool is_link(long number) { return number == SYS_link || number == SYS_linkat; }
inline bool is_flush(long number) { return number == SYS_fsync || number == SYS_fdatasync; }

// The new name a link or rename gives, as the process wrote it; "" for other calls.
inline std::string new_name_of(const syscall_stop& s) {
  if (s.number == SYS_rename || s.number == SYS_link) return text_at(s.pid, s.args[1]);
  if (s.number == SYS_renameat || s.number == SYS_renameat2 || s.number == SYS_linkat)
    return text_at(s.pid, s.args[3]);
  return "";
}

// The file a link or rename gives the new name, looked at as it enters the call.
inline std::optional<struct stat> file_named_by(const syscall_stop& s) {
  std::string old_path;
  if (s.number == SYS_rename || s.number == SYS_link) {
    old_path = path_in(s.pid, AT_FDCWD, text_at(s.pid, s.args[0]));
  } else if (s.number == SYS_renameat || s.number == SYS_renameat2 || s.number == SYS_linkat) {
    old_path = path_in(s.pid, static_cast<int>(s.args[0]), text_at(s.pid, s.args[1]));
  } else {
    return std::nullopt;
  }
  struct stat st {};
  if (stat(old_path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The file a call opened: the name an open, as it leaves with a descriptor, was given.
inline std::string opened_name_of(const syscall_stop& s) {
  if (s.number == SYS_openat) return text_at(s.pid, s.args[1]);
  if (s.number == SYS_open) return text_at(s.pid, s.args[0]);
  return "";
}
inline std::uint64_t open_flags_of(const syscall_stop& s) {
  if (s.number == SYS_openat) return s.args[2];
  if (s.number == SYS_open) return s.args[1];
  return 0;
}

}  // namespace seq::testing
