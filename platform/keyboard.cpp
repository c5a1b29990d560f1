// Standard input as keys: the terminal's keyboard, or redirected bytes.
#include "platform/keyboard.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/display.hpp"
#include "platform/key_decoder.hpp"
#include "platform/terminal.hpp"

namespace seq::platform {
namespace {

// How long a sequence's next byte may take: a lone ESC is the Esc key after this.
constexpr int sequence_wait_ms = 30;

// Waits up to timeout_ms (-1: without a limit) for bytes to read; false on a timeout.
bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // let the read report the error
  }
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

class terminal_keys final : public key_source {
 public:
  explicit terminal_keys(int fd) : fd_(fd) {}

  key next_key() override {
    for (;;) {
      take_held_bytes();
      if (decoder_.has_key()) return decoder_.take_key();
      if (ended_) return key::end();
      read_more(decoder_.unfinished() ? sequence_wait_ms : -1);
    }
  }

  bool key_waiting() override {
    return decoder_.has_key() || decoder_.unfinished() || held_input_waiting() ||
           wait_readable(fd_, 0);
  }

  void discard_typed_ahead() override {
    tcflush(fd_, TCIFLUSH);
    take_held_input();
    decoder_.reset();
  }

 private:
  // Keys that came while the display waited for the terminal's cursor answer were typed
  // before anything still unread: they go first.
  void take_held_bytes() {
    if (!held_input_waiting()) return;
    for (char b : take_held_input()) decoder_.feed(static_cast<unsigned char>(b));
  }

  // Waits up to timeout_ms (-1: without a limit) for bytes; false on a timeout. A resize
  // or a continue that interrupts the wait is taken in by the display at once (the
  // scroll region set again for the new size), not only at the next output.
  bool wait_for_bytes(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      int n = poll(&p, 1, timeout_ms);
      if (n >= 0) return n > 0;
      if (errno != EINTR) return true;  // let the read report the error
      display& screen = terminal_display();
      screen.follow_terminal();
      screen.flush();
    }
  }

  // Reads the bytes that are there, or tells the decoder that none came in time.
  void read_more(int timeout_ms) {
    if (!wait_for_bytes(timeout_ms)) return decoder_.no_more_bytes();
    unsigned char buf[256];
    ssize_t n = read_some(fd_, buf, sizeof buf);
    if (n == 0) {
      decoder_.no_more_bytes();
      ended_ = true;  // the terminal hung up
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i]);
  }

  int fd_;
  terminal_key_decoder decoder_;
  bool ended_ = false;
};

class redirected_keys final : public key_source {
 public:
  explicit redirected_keys(int fd) : fd_(fd) {}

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

// The terminal's keys in raw mode only where the display drives the terminal; on a
// terminal it cannot drive (TERM=dumb and co.) the terminal keeps its own mode and
// standard input is read as redirected bytes: lines, each ended by a line feed.
key_source& standard_input_keys() {
  if (isatty(STDIN_FILENO) == 1 && terminal_display().present()) {
    static terminal_keys keyboard(STDIN_FILENO);
    return keyboard;
  }
  static redirected_keys redirected(STDIN_FILENO);
  return redirected;
}

}  // namespace seq::platform
