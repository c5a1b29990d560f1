// The terminal's modes (platform/tty/terminal.hpp) on a pseudo-terminal: raw mode while
// the program has the terminal, the user's own mode back exactly at each switch, at the
// end and on a signal that ends the program; and a job in the background is stopped by
// the kernel before its switch could change the shell's terminal.
#include "tty/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/child_output.hpp"
#include "support/driven_terminal.hpp"
#include "support/sanitized.hpp"

namespace seq::platform {
namespace {

using testing::driven_terminal;

// Which parts of two modes differ: empty when none does.
std::string mode_difference(const termios& a, const termios& b) {
  std::string differ;
  if (a.c_iflag != b.c_iflag) differ += " input flags";
  if (a.c_oflag != b.c_oflag) differ += " output flags";
  if (a.c_cflag != b.c_cflag) differ += " control flags";
  if (a.c_lflag != b.c_lflag) differ += " local flags";
  if (std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0) differ += " control characters";
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) differ += " speeds";
  return differ;
}

// A user's mode of their own, so that one put back is theirs and no default: a new
// terminal's, with input flow control on, another interrupt key and no echo of controls.
termios users_mode() {
  termios t = testing::new_terminal_mode();
  t.c_iflag |= IXOFF;
  t.c_lflag &= ~ECHOCTL;
  t.c_cc[VINTR] = 7;
  return t;
}

// Raw as the C library means it (no echo, no canonical input, no signals from keys, no
// CR translation, no output processing, eight bits, a read of one byte), and no flow
// control either way.
termios raw_mode_of(termios t) {
  cfmakeraw(&t);
  t.c_iflag &= ~IXOFF;
  return t;
}

TEST(Terminal, RawWhileTheProgramHasItAndTheUsersOwnModeAtEachSwitchBack) {
  const termios user = users_mode();
  driven_terminal terminal("modes", user);
  ASSERT_EQ(terminal.until_mark(), "");
  EXPECT_EQ(mode_difference(terminal.mode(), raw_mode_of(user)), "") << "started";
  terminal.go();
  ASSERT_EQ(terminal.until_mark(), "");
  EXPECT_EQ(mode_difference(terminal.mode(), user), "") << "the user's mode";
  terminal.go();
  ASSERT_EQ(terminal.until_mark(), "");
  EXPECT_EQ(mode_difference(terminal.mode(), raw_mode_of(user)), "") << "the program's mode";
  terminal.go();
  ASSERT_EQ(terminal.until_mark(), "");
  EXPECT_EQ(mode_difference(terminal.mode(), user), "") << "restored";
  terminal.go();
  ASSERT_EQ(terminal.until_mark(), "");
  EXPECT_EQ(mode_difference(terminal.mode(), user), "") << "after the end no mode is switched";
  const int status = terminal.end_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The display's state for the user is sent, and the user's mode put back, as the
// program ends normally.
TEST(Terminal, TheNormalEndGivesTheTerminalBack) {
  const termios user = users_mode();
  driven_terminal terminal("holding", user);
  ASSERT_EQ(terminal.until_mark(), "");
  terminal.go();
  EXPECT_EQ(terminal.next_bytes(6), "<user>");
  const int status = terminal.end_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(mode_difference(terminal.mode(), user), "");
}

// The terminal's own ending signals, a fault or abort, and another signal whose default
// action ends the program: each gives the terminal back, and the program ends by it
// (where no sanitizer's handler ends it first, with its report).
TEST(Terminal, ASignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  const termios user = users_mode();
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    driven_terminal terminal("holding", user);
    ASSERT_EQ(terminal.until_mark(), "");
    terminal.send_signal(signal_number);
    EXPECT_EQ(terminal.next_bytes(6), "<user>");
    const int status = terminal.end_status();
    if (!testing::sanitizer_handles(signal_number)) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    }
    EXPECT_EQ(mode_difference(terminal.mode(), user), "");
  }
}

// How a job ended or stopped, and whether the terminal's mode was still `before` then.
std::string job_outcome(int status, const termios& before, const termios& now) {
  std::string outcome =
      WIFSTOPPED(status)    ? std::string("stopped by SIG") + sigabbrev_np(WSTOPSIG(status))
      : WIFSIGNALED(status) ? std::string("ended by SIG") + sigabbrev_np(WTERMSIG(status))
                            : "exited " + std::to_string(WEXITSTATUS(status));
  return outcome + (mode_difference(before, now).empty() ? ", the terminal's mode as it was"
                                                         : ", the terminal's mode changed");
}

// Started in the background (`cmd &`), the program's first switch to raw mode would
// change the mode of the terminal the shell reads from. The kernel stops the job
// instead (SIGTTOU), as long as the program does not hold that signal while it
// switches; the terminal keeps its mode. A session leader stands for the shell: the
// terminal's foreground job, the parent of the job, so that the job can be stopped.
TEST(Terminal, InTheBackgroundTheSwitchStopsTheJobAndLeavesTheTerminalAlone) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int said[2];
  ASSERT_EQ(pipe(said), 0);
  fflush(nullptr);
  pid_t shell = fork();
  if (shell == 0) {
    close(said[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    termios before{};
    tcgetattr(slave, &before);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      dup2(open("/dev/null", O_RDONLY), 3);  // every "go" at once
      for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const std::string driver = testing::terminal_driver_path();
      execl(driver.c_str(), driver.c_str(), "modes", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    int status = 0;
    waitpid(job, &status, WUNTRACED);
    termios now{};
    tcgetattr(slave, &now);
    const std::string outcome = job_outcome(status, before, now);
    (void)!write(said[1], outcome.data(), outcome.size());
    kill(job, SIGKILL);
    waitpid(job, nullptr, 0);
    _exit(0);
  }
  close(said[1]);
  EXPECT_EQ(testing::read_all(said[0]), "stopped by SIGTTOU, the terminal's mode as it was");
  close(said[0]);
  waitpid(shell, nullptr, 0);
  close(master);
  close(slave);
}

}  // namespace
}  // namespace seq::platform
