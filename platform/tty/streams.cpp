#include "tty/streams.hpp"

#include "tty/wait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace seq::platform {
namespace {

int first_output_error = 0;

int output_failed(int error) {
  if (first_output_error == 0) first_output_error = error;
  return error;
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

int write_standard_output(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A standard output left non-blocking by whoever started the program: wait until
      // it takes more rather than lose the bytes.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (wait_ready(STDOUT_FILENO, POLLOUT, -1) != readiness::failed) continue;
      }
      return output_failed(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int standard_output_error() { return first_output_error; }

int write_standard_error(std::string_view bytes) {
  for (;;) {
    if (write(STDERR_FILENO, bytes.data(), bytes.size()) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace seq::platform
