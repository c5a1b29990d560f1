// One interpreter serving every command line of a run.
#include "platform/interpreter_session.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace seq::platform {
namespace {

// A line travels as its length in two bytes, then its bytes. Longer lines than the
// interpreter takes (4096 bytes) go to a new one in its arguments.
constexpr std::size_t longest_message_line = 4096;
constexpr int end_wait_ms = 1000;

struct serving_interpreter {
  pid_t pid = -1;
  int channel = -1;  // this process's end of the socket pair
  std::string path;
};

serving_interpreter serving;

// A new descriptor above the standard streams for fd, which is closed: with standard
// output closed, a socket must not take its place, where the interpreter would write
// its messages into the socket and the program its output.
int above_standard_streams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

// A socket pair, both ends close-on-exec and above the standard streams; 0 or the errno.
int make_channel(int ends[2]) {
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return errno;
  ends[0] = above_standard_streams(ends[0]);
  int error = errno;
  ends[1] = above_standard_streams(ends[1]);
  if (ends[1] < 0) error = errno;
  if (ends[0] >= 0 && ends[1] >= 0) return 0;
  if (ends[0] >= 0) close(ends[0]);
  if (ends[1] >= 0) close(ends[1]);
  return error;
}

// Forgets the interpreter and waits for its status; the socket was closed by it.
int reap_serving() {
  close(serving.channel);
  const int status = wait_for_exit(serving.pid);
  serving = serving_interpreter{};
  return status;
}

// The line's exit status: the answer. An interpreter that ends without answering a line
// it was started with has carried it out as a process per line does: its exit status is
// the line's. One that ends without answering a line handed over the socket, or whose
// answer cannot be read, leaves that line's outcome unknown, and such a line has failed:
// the interpreter's own status when that is not 0, else 1, never a status that belongs
// to another line.
enum class line_given { in_arguments, over_socket };

int wait_for_answer(line_given given) {
  unsigned char status = 0;
  for (;;) {
    const ssize_t n = recv(serving.channel, &status, 1, 0);
    if (n == 1) return status;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      end_session();  // perhaps still running: ended, or killed after a second
      return 1;
    }
    const int ended_with = reap_serving();  // the socket closed: the interpreter ended
    return ended_with != 0 || given == line_given::in_arguments ? ended_with : 1;
  }
}

// The line as one message; false when the interpreter has ended (EPIPE). line is no
// longer than longest_message_line.
bool send_line(const std::string& line) {
  unsigned char message[2 + longest_message_line];
  message[0] = static_cast<unsigned char>(line.size() >> 8);
  message[1] = static_cast<unsigned char>(line.size() & 0xFF);
  line.copy(reinterpret_cast<char*>(message) + 2, line.size());
  const size_t size = line.size() + 2;
  ssize_t sent;
  while ((sent = send(serving.channel, message, size, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(size);
}

void end_at_exit() { end_session(); }

// The arguments of a serving interpreter that starts with `line`; ENOMEM when they
// cannot be made.
int serving_arguments(const std::string& line, int fd, std::vector<std::string>& args) {
  try {
    args = {"/C", line, "/SERVE=" + std::to_string(fd)};
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

spawn_outcome start_serving(const std::string& path, const std::string& line,
                            const sigset_t& defaults) {
  std::string kept_path = path;  // made before anything is started: it may throw
  int ends[2];
  if (int error = make_channel(ends); error != 0) return {error, 0};
  std::vector<std::string> args;
  started_process started{-1, serving_arguments(line, ends[1], args)};
  if (started.error == 0) started = start_process(path, args, defaults, ends[1]);
  close(ends[1]);  // only the interpreter holds its end: its end closes when it ends
  if (started.error != 0) {
    close(ends[0]);
    return {started.error, 0};
  }
  static const bool ends_at_exit = std::atexit(end_at_exit) == 0;
  (void)ends_at_exit;
  serving.pid = started.pid;
  serving.channel = ends[0];
  serving.path = std::move(kept_path);
  return {0, wait_for_answer(line_given::in_arguments)};
}

bool waited_within(pid_t pid, int milliseconds) {
  for (int waited = 0;; ++waited) {
    const pid_t ended = waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return true;
    if (waited >= milliseconds) return false;
    struct timespec pause {0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

spawn_outcome run_in_session(const std::string& path, const std::string& line) {
  breaks_ignored ignored;
  try {
    if (serving.pid > 0 && serving.path == path && line.size() <= longest_message_line &&
        send_line(line))
      return {0, wait_for_answer(line_given::over_socket)};
    // None serves, it ended between the lines, or it is another: a new one, given the line.
    end_session();
    return start_serving(path, line, ignored.child_defaults());
  } catch (const std::bad_alloc&) {
    return {ENOMEM, 0};
  }
}

void end_session() {
  if (serving.pid <= 0) return;
  const pid_t pid = serving.pid;
  close(serving.channel);  // the interpreter reads the end of its input and ends
  serving = serving_interpreter{};
  if (waited_within(pid, end_wait_ms)) return;
  kill(pid, SIGKILL);  // stuck, or stopped
  waited_within(pid, end_wait_ms);
}

pid_t session_pid() { return serving.pid; }

}  // namespace seq::platform
