// Standard input as keys: the terminal's keyboard, or redirected bytes.
#include "keys/keyboard.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "keys/key_decoder.hpp"
#include "tty/terminal.hpp"
#include "tty/wait.hpp"

namespace seq::platform {
namespace {

// How long a sequence's next byte may take: a lone ESC is the Esc key after this.
constexpr int sequence_wait_ms = 30;

// What the display read from the terminal for the keyboard (keep_typed_ahead), and
// whether a cursor answer is still due.
std::string typed_ahead;
bool late_cursor_answer = false;

// Waits up to timeout_ms (-1: without a limit) for bytes to read; false on a timeout.
bool wait_readable(int fd, int timeout_ms) {
  return wait_ready(fd, POLLIN, timeout_ms) != readiness::timed_out;  // the read tells an error
}

// Reads what is there into buf; the count, 0 at the end, -1 when interrupted. An input
// left non-blocking by whoever started the program is waited for with poll, not read
// again at once.
ssize_t read_some(int fd, unsigned char* buf, std::size_t size) {
  ssize_t n = read(fd, buf, size);
  if (n >= 0) return n;
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    wait_readable(fd, -1);
    return -1;
  }
  if (error == EINTR) return -1;
  throw read_error{error};
}

// What a wait for the terminal's bytes came to.
enum class wait_end { bytes, timed_out, interrupted };

class terminal_keys_source final : public key_source {
 public:
  explicit terminal_keys_source(int fd) : fd_(fd) {}

  key next_key() override {
    for (;;) {
      take_typed_ahead();
      if (decoder_.has_key()) return decoder_.take_key();
      if (ended_) return key::end();
      if (!read_more(decoder_.unfinished() ? sequence_wait_ms : -1)) return key::terminal_changed();
    }
  }

  bool key_waiting() override {
    return decoder_.has_key() || decoder_.unfinished() || !typed_ahead.empty() ||
           wait_readable(fd_, 0);
  }

  void discard_typed_ahead() override {
    tcflush(fd_, TCIFLUSH);
    typed_ahead.clear();
    decoder_.reset();
    mark_ = 0;
  }

  void mark_typed_ahead() override {
    read_waiting();
    mark_ = decoder_.key_count();
  }

  unsigned char typed_break() override {
    read_waiting();
    const std::size_t from = std::min(mark_, decoder_.key_count());
    for (unsigned char code : {break_code, quit_code})
      if (decoder_.holds_character(from, code)) return code;
    return 0;
  }

 private:
  // Keys that came while the display waited for the terminal's cursor answer were typed
  // before anything still unread: they go first.
  void take_typed_ahead() {
    if (late_cursor_answer) decoder_.expect_cursor_answer();
    late_cursor_answer = false;
    if (typed_ahead.empty()) return;
    for (char b : typed_ahead) decoder_.feed(static_cast<unsigned char>(b));
    typed_ahead.clear();
  }

  // Waits up to timeout_ms (-1: without a limit) for bytes. A signal that interrupts it
  // (a resize, a continue) ends it, so that the caller takes the change in at once; one
  // that came just before the wait began ends it too: those signals are held until the
  // wait has them unblocked (ppoll), once no note of theirs is waiting.
  wait_end wait_for_bytes(int timeout_ms) {
    const sigset_t changes = terminal_change_signals();
    sigset_t during;
    sigprocmask(SIG_BLOCK, &changes, &during);
    wait_end end = wait_end::interrupted;
    if (!terminal_change_noted()) {
      pollfd p{fd_, POLLIN, 0};
      timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
      int n = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &during);
      end = n > 0 ? wait_end::bytes : n == 0 ? wait_end::timed_out : wait_end::interrupted;
      if (n < 0 && errno != EINTR) end = wait_end::bytes;  // the read reports it
    }
    sigprocmask(SIG_SETMASK, &during, nullptr);
    return end;
  }

  // Reads the bytes that are there, or tells the decoder that none came in time; false
  // when a signal ended the wait first.
  bool read_more(int timeout_ms) {
    wait_end waited = wait_for_bytes(timeout_ms);
    if (waited == wait_end::interrupted) return false;
    if (waited == wait_end::timed_out) {
      decoder_.no_more_bytes();
      return true;
    }
    unsigned char buf[256];
    ssize_t n = read_some(fd_, buf, sizeof buf);
    if (n == 0) {
      decoder_.no_more_bytes();
      ended_ = true;  // the terminal hung up
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i]);
    return true;
  }

  // Decodes whatever the terminal has for reading now, without waiting; nothing while the
  // program runs in the background, where the keys typed are the shell's (and a read
  // would stop the program).
  void read_waiting() {
    take_typed_ahead();
    static const pid_t own_group = getpgrp();
    if (tcgetpgrp(fd_) != own_group) return;
    while (!ended_ && wait_readable(fd_, 0)) {
      unsigned char buf[256];
      ssize_t n = read_some(fd_, buf, sizeof buf);
      if (n < 0) return;
      if (n == 0) {
        decoder_.no_more_bytes();
        ended_ = true;
      }
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i]);
    }
  }

  static constexpr unsigned char break_code = 3;  // Ctrl-C
  static constexpr unsigned char quit_code = 28;  // Ctrl-\ (a quit)

  int fd_;
  terminal_key_decoder decoder_;
  bool ended_ = false;
  std::size_t mark_ = 0;  // keys before it were typed before mark_typed_ahead
};

class redirected_keys_source final : public key_source {
 public:
  explicit redirected_keys_source(int fd) : fd_(fd) {}

  key next_key() override {
    for (;;) {
      if (decoder_.has_key()) return decoder_.take_key();
      if (ended_) return key::end();
      read_more();
    }
  }

  // Bytes still to come count as waiting keys: a pending group is put into the line
  // only when a byte that is no character arrives, the group is full, or input ends.
  bool key_waiting() override { return decoder_.has_key() || !ended_; }

  // A file has no keyboard buffer: nothing typed ahead to forget.
  void discard_typed_ahead() override {}

 private:
  void read_more() {
    unsigned char buf[4096];
    ssize_t n = read_some(fd_, buf, sizeof buf);
    if (n == 0) {
      decoder_.end_of_input();
      ended_ = true;
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i]);
  }

  int fd_;
  redirected_byte_decoder decoder_;
  bool ended_ = false;
};

}  // namespace

key_source& terminal_keys() {
  static terminal_keys_source keyboard(STDIN_FILENO);
  return keyboard;
}

key_source& redirected_keys() {
  static redirected_keys_source redirected(STDIN_FILENO);
  return redirected;
}

void keep_typed_ahead(std::string_view bytes) { typed_ahead.append(bytes); }

void expect_late_cursor_answer() { late_cursor_answer = true; }

}  // namespace seq::platform
