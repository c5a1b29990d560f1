#include "tty/streams.hpp"

#include "tty/wait.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace seq::platform {

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }
bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_input_echoes() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
  return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

int write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A standard output left non-blocking by whoever started the program: wait until
      // it takes more rather than lose the bytes.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (wait_ready(STDOUT_FILENO, POLLOUT, -1) != readiness::failed) continue;
        return errno;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int write_standard_error(std::string_view bytes) {
  for (;;) {
    if (write(STDERR_FILENO, bytes.data(), bytes.size()) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace seq::platform
