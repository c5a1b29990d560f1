// A command interpreter for tests: records how it was started and what it was handed,
// then prints what it is told to and ends with the status it is told to.
//
// Environment:
//   SEQ_RECORD_FILE    file that each run appends its record to
//   SEQ_RECORD_PRINT   bytes written to standard output (none when unset)
//   SEQ_RECORD_STATUS  exit status (0 when unset)
//   SEQ_RECORD_WAIT    when set, waits after printing until a signal ends it
//
// A record, one field a line:
//   run
//   arg <length> <bytes>          one for each argv element, argv[0] included
//   signals INT=<d> QUIT=<d> PIPE=<d>     d: default, ignored or caught
//   terminal none | terminal ICANON=<0|1> ECHO=<0|1> ISIG=<0|1> OPOST=<0|1>
//   end
// The terminal fields are the mode of standard input when it is a terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* disposition(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  if (now.sa_handler == SIG_DFL) return "default";
  if (now.sa_handler == SIG_IGN) return "ignored";
  return "caught";
}

std::string flag(const char* name, bool on) { return std::string(" ") + name + (on ? "=1" : "=0"); }

std::string terminal_mode() {
  termios mode{};
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return "terminal none\n";
  return "terminal" + flag("ICANON", mode.c_lflag & ICANON) + flag("ECHO", mode.c_lflag & ECHO) +
         flag("ISIG", mode.c_lflag & ISIG) + flag("OPOST", mode.c_oflag & OPOST) + "\n";
}

void write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string record = "run\n";
  for (int i = 0; i < argc; ++i)
    record += "arg " + std::to_string(std::strlen(argv[i])) + " " + argv[i] + "\n";
  record += std::string("signals INT=") + disposition(SIGINT) + " QUIT=" + disposition(SIGQUIT) +
            " PIPE=" + disposition(SIGPIPE) + "\n";
  record += terminal_mode();
  record += "end\n";

  if (const char* file = std::getenv("SEQ_RECORD_FILE")) {
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, record);
      close(fd);
    }
  }
  if (const char* text = std::getenv("SEQ_RECORD_PRINT")) write_all(STDOUT_FILENO, text);
  if (std::getenv("SEQ_RECORD_WAIT"))
    for (;;) pause();
  const char* status = std::getenv("SEQ_RECORD_STATUS");
  return status ? std::atoi(status) : 0;
}
