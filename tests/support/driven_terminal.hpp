// A pseudo-terminal with the test-only terminal_driver (tests/tools) running one scene
// on it: the driver is a session of its own, the pseudo-terminal its controlling
// terminal and the driver its foreground job, as a program started from a shell is.
// The test reads what the driver sends up to each of its marks, lets it go on, types,
// resizes, signals, and reads the terminal's mode.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace seq::testing {

inline std::string terminal_driver_path() { return SEQ_TOOLS_DIR "/terminal_driver"; }

// The mode a new pseudo-terminal has: cooked and echoing, as a shell leaves it.
inline termios new_terminal_mode() {
  int master = -1, slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(slave, &t);
  close(slave);
  close(master);
  return t;
}

class driven_terminal {
 public:
  // Starts terminal_driver `scene` on a new pseudo-terminal in `mode`, of `rows` by
  // `columns`, with TERM=xterm and no NO_COLOR.
  explicit driven_terminal(const char* scene, const termios& mode = new_terminal_mode(),
                           unsigned short rows = 25, unsigned short columns = 80) {
    termios user = mode;
    winsize size{rows, columns, 0, 0};
    if (openpty(&master_, &slave_, nullptr, &user, &size) != 0)
      throw std::runtime_error("openpty failed");
    int go[2];
    if (pipe(go) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      dup2(go[0], 3);
      for (int fd : {master_, slave_, go[0], go[1]})
        if (fd > 3) close(fd);
      // The driver's signals as a shell starts a program: at their defaults, none held.
      for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit no_core{0, 0};  // a driver ended by SIGQUIT or a fault leaves no core
      setrlimit(RLIMIT_CORE, &no_core);
      setenv("TERM", "xterm", 1);
      unsetenv("NO_COLOR");
      unsetenv("TERMINFO");
      const std::string path = terminal_driver_path();
      execl(path.c_str(), path.c_str(), scene, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(go[0]);
    go_ = go[1];
  }
  ~driven_terminal() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, go_})
      if (fd >= 0) close(fd);
  }
  driven_terminal(const driven_terminal&) = delete;
  driven_terminal& operator=(const driven_terminal&) = delete;

  // What the driver sent up to its next mark (the mark left out). Where no mark comes
  // within ten seconds: what came, and " (no mark)".
  std::string until_mark() {
    std::string bytes;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      int n = poll(&p, 1, 10'000);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return bytes + " (no mark)";
      char byte;
      ssize_t got = read(master_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return bytes + " (no mark)";
      if (byte == '\0') return bytes;
      bytes += byte;
    }
  }
  // The next `count` bytes the driver sends, marks among them; fewer, and " (no more)",
  // where no byte comes for ten seconds.
  std::string next_bytes(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
      pollfd p{master_, POLLIN, 0};
      int n = poll(&p, 1, 10'000);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return bytes + " (no more)";
      char chunk[256];
      ssize_t got = read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return bytes + " (no more)";
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Lets the driver go on where it waits.
  void go() { (void)!write(go_, "g", 1); }
  void type(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void resize(unsigned short rows, unsigned short columns) {
    winsize size{rows, columns, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
  }
  void send_signal(int signal_number) { kill(pid_, signal_number); }
  // The terminal's mode as it stands.
  termios mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // The driver's wait status once it has ended; one that has not ended within ten
  // seconds is killed (SIGKILL).
  int end_status() {
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
      const pid_t ended = waitpid(pid_, &status, WNOHANG);
      if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
      if (waited_ms == 10'000) kill(pid_, SIGKILL);
      usleep(10'000);
    }
    ended_ = true;
    return status;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int go_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace seq::testing
