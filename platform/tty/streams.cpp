#include "tty/streams.hpp"

#include "tty/wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace seq::platform {
namespace {

sys_error first_output_error{};

sys_error output_failed(sys_error error) {
  if (!first_output_error) first_output_error = error;
  return error;
}

// The byte stream's block: what is held until it is written.
constexpr std::size_t block_size = 16 * 1024;
char block[block_size];
std::size_t held = 0;
// A failed write nobody was told of yet (put_standard_output_later's).
sys_error untold_error{};

// Whether standard output is a terminal, asked once: someone reads it as it comes.
bool output_read_as_it_comes() {
  static const bool terminal = standard_output_is_terminal();
  return terminal;
}

// Writes the block out; it is empty after, written or lost.
sys_error write_block() {
  const std::string_view bytes(block, held);
  held = 0;
  return bytes.empty() ? sys_error{} : write_standard_output(bytes);
}

// Takes bytes into the block, writing it whenever it is full; 0 or the errno of the write
// that failed.
sys_error hold(std::string_view bytes) {
  sys_error error{};
  while (!bytes.empty()) {
    if (held == block_size) {
      const sys_error failed = write_block();
      if (!error) error = failed;
    }
    const std::size_t n = std::min(bytes.size(), block_size - held);
    std::memcpy(block + held, bytes.data(), n);
    held += n;
    bytes.remove_prefix(n);
  }
  return error;
}

sys_error told(sys_error error) {
  const sys_error earlier = untold_error;
  untold_error = sys_error{};
  return earlier ? earlier : error;
}

}  // namespace

void open_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, which is fd: those below it are open by now.
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_input_echoes() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

sys_error write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A standard output left non-blocking by whoever started the program: wait until
      // it takes more rather than lose the bytes.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (wait_ready(STDOUT_FILENO, POLLOUT, -1) != readiness::failed) continue;
      }
      return output_failed(sys_error{errno});
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return sys_error{};
}

sys_error standard_output_error() { return first_output_error; }

sys_error put_standard_output(std::string_view bytes) {
  if (output_read_as_it_comes()) return told(write_standard_output(bytes));
  return told(hold(bytes));
}

void put_standard_output_later(std::string_view bytes) {
  const sys_error error = output_read_as_it_comes() ? write_standard_output(bytes) : hold(bytes);
  if (!untold_error) untold_error = error;
}

sys_error flush_standard_output() { return told(write_block()); }

sys_error write_standard_error(std::string_view bytes) {
  for (;;) {
    if (write(STDERR_FILENO, bytes.data(), bytes.size()) >= 0) return sys_error{};
    if (errno != EINTR) return sys_error{errno};
  }
}

}  // namespace seq::platform
