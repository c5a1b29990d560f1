// A serving command interpreter for tests, started as the bundled doscmd is when it
// serves a run ({ path, "/C", line, "/SERVE=<fd>" }): records every line it is handed,
// prints what it is told to, answers each line's status on the socket and reads the
// next, until the socket closes. Started any other way it handles its one line and
// ends with the line's status.
//
// Environment:
//   SEQ_SERVE_RECORD    file each line's record is appended to
//   SEQ_SERVE_PRINT     bytes written to standard output for each line (none when unset)
//   SEQ_SERVE_STATUS    the status of every line (0 when unset)
//   SEQ_SERVE_WAIT_AT   the line (1 for the first it is handed) at which it waits, after
//                       printing, until a signal ends it, instead of answering
//   SEQ_SERVE_EXIT_AFTER  the line after whose answer it ends by itself
//   SEQ_SERVE_QUIT_AT   the line at which it ends with status 0, after recording and
//                       printing, without answering it
//   SEQ_SERVE_STAY      when set, it stays after the socket closed, until killed
//
// A record, one line each:  line <pid> <terminal> <length> <bytes>
// terminal: "none", or the mode of standard input as ICANON=<0|1>,ECHO=<0|1>,ISIG=<0|1>.
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/serving_record.hpp"

namespace {

long number_from(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atol(value) : 0;
}

std::string terminal_mode() {
  termios mode{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return "none";
  auto flag = [](const char* name, bool on) { return std::string(name) + (on ? "=1" : "=0"); };
  return flag("ICANON", mode.c_lflag & ICANON) + "," + flag("ECHO", mode.c_lflag & ECHO) + "," +
         flag("ISIG", mode.c_lflag & ISIG);
}

void write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    done += static_cast<size_t>(n);
  }
}

// Records and prints for the line'th line; returns its status.
int handle(long number, const std::string& line) {
  if (const char* file = std::getenv("SEQ_SERVE_RECORD"))
    seq::testing::append_serving_record(file, getpid(), terminal_mode(), line);
  if (const char* text = std::getenv("SEQ_SERVE_PRINT")) write_all(STDOUT_FILENO, text);
  if (number == number_from("SEQ_SERVE_WAIT_AT"))
    for (;;) pause();
  if (number == number_from("SEQ_SERVE_QUIT_AT")) _exit(0);
  return static_cast<int>(number_from("SEQ_SERVE_STATUS"));
}

// The socket named by "/SERVE=<fd>", or -1.
int served_socket(int argc, char** argv) {
  if (argc != 4 || std::strncmp(argv[3], "/SERVE=", 7) != 0) return -1;
  return std::atoi(argv[3] + 7);
}

bool next_line(int socket, std::string& line) {
  unsigned char message[2 + 4096];
  ssize_t got;
  while ((got = recv(socket, message, sizeof message, 0)) < 0 && errno == EINTR) {
  }
  if (got < 2) return false;
  line.assign(reinterpret_cast<char*>(message) + 2, static_cast<size_t>(got) - 2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int socket = served_socket(argc, argv);
  long number = 1;
  int status = handle(number, argv[2]);
  if (socket < 0) return status;
  for (std::string line;; ++number) {
    const unsigned char answer = static_cast<unsigned char>(status);
    if (send(socket, &answer, 1, MSG_NOSIGNAL) != 1) break;
    if (number == number_from("SEQ_SERVE_EXIT_AFTER")) return 0;
    if (!next_line(socket, line)) break;
    status = handle(number + 1, line);
  }
  if (std::getenv("SEQ_SERVE_STAY"))
    for (;;) pause();
  return 0;
}
