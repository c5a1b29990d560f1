#include "platform/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/signals.hpp"

namespace seq::platform {
namespace {

// Which mode the program last put the terminal in. Read by the signal handlers.
enum mode_state : int { not_started, program_mode, user_mode, ended };

volatile sig_atomic_t mode = not_started;
volatile sig_atomic_t display_in_program_state = 0;

termios user_termios{};
termios raw_termios{};

// Fixed buffers, so that the signal handlers need nothing but write().
struct state_bytes {
  char bytes[96];
  std::size_t length = 0;
};
state_bytes program_display_state;
state_bytes user_display_state;

std::string held_input;

int open_terminal_fd() {
  if (isatty(STDOUT_FILENO) == 1) return STDOUT_FILENO;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd;
}

void write_all(int fd, const state_bytes& s) {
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

// Async-signal-safe: errno is kept, only write() and tcsetattr() are used.
void put_user_state() {
  int saved_errno = errno;
  int fd = terminal_fd();
  if (fd >= 0 && display_in_program_state) {
    write_all(fd, user_display_state);
    display_in_program_state = 0;
  }
  if (mode == program_mode) set_mode(user_termios);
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

void on_continue(int) {
  int saved_errno = errno;
  if (mode == program_mode) {
    set_mode(raw_termios);
    int fd = terminal_fd();
    if (fd >= 0 && display_in_program_state) write_all(fd, program_display_state);
  }
  errno = saved_errno;
}

// The signals whose handlers look at the mode: while a switch of mode is made and
// recorded they wait, so no handler sees the terminal in one mode and the record in the
// other.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT}) sigaddset(&set, s);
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

void copy_state(state_bytes& into, std::string_view bytes) {
  into.length = bytes.size() < sizeof into.bytes ? bytes.size() : sizeof into.bytes;
  std::memcpy(into.bytes, bytes.data(), into.length);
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
  install(SIGCONT, on_continue, SA_RESTART);
  mode = user_mode;
  enter_program_mode();
}

void enter_program_mode() {
  handled_signals_held held;
  if (mode != user_mode) return;
  mode = program_mode;
  set_mode(raw_termios);
}

void enter_user_mode() {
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
  copy_state(program_display_state, program_state);
  copy_state(user_display_state, user_state);
}

void note_display_in_program_state() { display_in_program_state = 1; }
void note_display_restored() { display_in_program_state = 0; }

std::string take_held_input() {
  std::string bytes;
  bytes.swap(held_input);
  return bytes;
}

bool held_input_waiting() { return !held_input.empty(); }

void hold_input(std::string_view bytes) { held_input.append(bytes); }

}  // namespace seq::platform
