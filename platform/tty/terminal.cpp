#include "tty/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tty/signals.hpp"

namespace seq::platform {
namespace {

// Which mode the program last put the terminal in. Read by the signal handlers.
enum mode_state : int { not_started, program_mode, user_mode, ended };

volatile sig_atomic_t mode = not_started;
volatile sig_atomic_t display_in_program_state = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t continued = 0;

termios user_termios{};
termios raw_termios{};

// Bytes a signal handler sends, in fixed buffers so that it needs nothing but write().
// Two slots: the program fills the one not in use and then switches, so a handler that
// interrupts the filling still sends a whole (older) set.
class handler_bytes {
 public:
  struct slot {
    char bytes[480];
    std::size_t length = 0;
  };

  void set(std::string_view bytes) {
    int next = 1 - active_;
    slot& s = slots_[next];
    s.length = bytes.size() < sizeof s.bytes ? bytes.size() : sizeof s.bytes;
    std::memcpy(s.bytes, bytes.data(), s.length);
    std::atomic_signal_fence(std::memory_order_release);
    active_ = next;
  }
  const slot& get() const { return slots_[active_]; }

 private:
  slot slots_[2];
  volatile sig_atomic_t active_ = 0;
};

handler_bytes program_display_state;
handler_bytes user_display_state;
handler_bytes cursor_display_state;

int open_terminal_fd() {
  if (isatty(STDOUT_FILENO) == 1) return STDOUT_FILENO;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd;
}

void write_all(int fd, const handler_bytes& from) {
  const handler_bytes::slot& s = from.get();
  const char* p = s.bytes;
  std::size_t left = s.length;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes nothing more
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

termios raw_mode_of(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void set_mode(const termios& t) {
  int fd = terminal_fd();
  if (fd < 0) return;
  while (tcsetattr(fd, TCSANOW, &t) != 0 && errno == EINTR) {
  }
}

// Whether the program's process group is the terminal's foreground job: only then is the
// terminal the program's to give back or take again.
bool in_foreground() {
  int fd = terminal_fd();
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

// The rest is async-signal-safe: only write(), tcsetattr(), tcgetpgrp() and the like.

void give_terminal_back() {
  int fd = terminal_fd();
  if (fd >= 0 && display_in_program_state) write_all(fd, user_display_state);
  if (mode == program_mode) set_mode(user_termios);
}

void take_terminal_again() {
  if (mode != program_mode) return;
  set_mode(raw_termios);
  int fd = terminal_fd();
  if (fd < 0 || !display_in_program_state) return;
  write_all(fd, program_display_state);
  write_all(fd, cursor_display_state);
}

void put_user_state() {
  int saved_errno = errno;
  give_terminal_back();
  display_in_program_state = 0;
  errno = saved_errno;
}

void on_ending_signal(int signal_number) {
  restore_terminal();
  // End as the signal would have ended the program.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

// Stops the process as the signal's default action would, and returns once it is
// continued (or at once, when the kernel discards the stop: an orphaned process group).
void stop_as_by_default(int signal_number) {
  struct sigaction default_action {};
  struct sigaction ours {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, &ours);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &just_this, &before);
  raise(signal_number);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal_number, &ours, nullptr);
}

// SIGCONT waits while a handler runs: pending, it tells that the process did stop.
bool continue_pending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

void on_stop(int signal_number) {
  int saved_errno = errno;
  // In the background the terminal was given back already, at the stop that put it there.
  bool given_back = mode == program_mode && in_foreground();
  if (given_back) give_terminal_back();
  stop_as_by_default(signal_number);
  // Continued: on_continue takes the terminal; a stop that never happened leaves it here.
  if (given_back && !continue_pending()) take_terminal_again();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  continued = 1;
  // Continued in the background (bg), the terminal is the shell's until the next fg.
  if (in_foreground()) take_terminal_again();
  errno = saved_errno;
}

void on_resize(int) { resized = 1; }

// The signals whose handlers look at the mode: while a switch of mode is made and
// recorded they wait, so no handler sees the terminal in one mode and the record in the
// other. SIGTTOU is not among them: held, it would let a background job's tcsetattr
// change the shell's terminal instead of stopping the job.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT, SIGTSTP, SIGTTIN}) sigaddset(&set, s);
  add_ending_signals(set);
  return set;
}

class handled_signals_held {
 public:
  handled_signals_held() {
    sigset_t held = handled_signals();
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~handled_signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  handled_signals_held(const handled_signals_held&) = delete;
  handled_signals_held& operator=(const handled_signals_held&) = delete;

 private:
  sigset_t before_;
};

// While one handler runs, the others wait: the restore is never interleaved.
void install(int signal_number, void (*handler)(int), int flags) {
  catch_signal(signal_number, handler, handled_signals(), flags);
}

void restore_at_exit() { restore_terminal(); }

bool take_note(volatile sig_atomic_t& note) {
  if (!note) return false;
  note = 0;
  return true;
}

}  // namespace

int terminal_fd() {
  static const int fd = open_terminal_fd();
  return fd;
}

int terminal_input_fd() {
  if (isatty(STDIN_FILENO) == 1) return STDIN_FILENO;
  return terminal_fd();
}

void start_terminal() {
  if (mode != not_started) return;
  int fd = terminal_fd();
  if (fd < 0 || tcgetattr(fd, &user_termios) != 0) return;
  raw_termios = raw_mode_of(user_termios);
  std::atexit(restore_at_exit);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) install(s, on_ending_signal, 0);
  catch_fatal_signals(restore_terminal, handled_signals());
  catch_ending_signals(restore_terminal, handled_signals());
  install(SIGCONT, on_continue, SA_RESTART);
  for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) install(s, on_stop, SA_RESTART);
  sigset_t nothing_held;
  sigemptyset(&nothing_held);
  catch_signal(SIGWINCH, on_resize, nothing_held, SA_RESTART);
  mode = user_mode;
  enter_program_mode();
}

// Without a terminal (or after the end) there is no mode to switch, and no signal to
// hold for one: a walk with output redirected makes no system call here.
void enter_program_mode() {
  if (mode != user_mode) return;
  handled_signals_held held;
  if (mode != user_mode) return;
  mode = program_mode;
  set_mode(raw_termios);
}

void enter_user_mode() {
  if (mode != program_mode) return;
  handled_signals_held held;
  if (mode != program_mode) return;
  mode = user_mode;
  set_mode(user_termios);
}

void restore_terminal() {
  put_user_state();
  if (mode != not_started) mode = ended;
}

void set_display_states(std::string_view program_state, std::string_view user_state) {
  program_display_state.set(program_state);
  user_display_state.set(user_state);
}

void set_cursor_state(std::string_view cursor_state) { cursor_display_state.set(cursor_state); }

void note_display_in_program_state() { display_in_program_state = 1; }
void note_display_restored() { display_in_program_state = 0; }

bool take_resize_note() { return take_note(resized); }
bool take_continue_note() { return take_note(continued); }

bool terminal_change_noted() { return resized || continued; }

sigset_t terminal_change_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGCONT);
  return set;
}

}  // namespace seq::platform
