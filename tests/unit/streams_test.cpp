// Standard output as a byte stream: a write that cannot go on, and one that has to wait.
#include "tty/streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace seq::platform {
namespace {

// Standard output pointed at `fd` for one write; gives the write's result. The write is
// made in a child, so that a failed one leaves this process's first output error as it
// was for the tests that follow in the same process.
int write_to(int fd, std::string_view bytes) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(fd, STDOUT_FILENO);
    _exit(write_standard_output(bytes).value);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each failed write reports its errno; a full disk among them (the console loses the
// bytes then and goes on).
TEST(StandardOutput, AFailedWriteReportsItsErrno) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(write_to(full, "lost"), ENOSPC);
  close(full);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(write_to(ends[1], "nobody reads"), EPIPE);
  sigaction(SIGPIPE, &old, nullptr);
  close(ends[1]);
}

TEST(StandardOutput, NonBlockingPipeWaitsInsteadOfLosingBytes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // More than a pipe holds, so the writer must wait for the reader.
  std::string bytes(1 << 20, 'b');
  pid_t reader = fork();
  if (reader == 0) {
    close(ends[1]);
    char chunk[4096];
    std::size_t total = 0;
    ssize_t n;
    while ((n = read(ends[0], chunk, sizeof chunk)) > 0) total += static_cast<std::size_t>(n);
    _exit(total == (1u << 20) ? 0 : 1);
  }
  close(ends[0]);
  EXPECT_EQ(write_to(ends[1], bytes), 0);
  close(ends[1]);
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In a child with the given standard descriptors closed: after the opening, each of 0,
// 1 and 2 is open (on /dev/null where it was closed, the others as they were), and the
// next file opened gets a descriptor above them. The child's exit status says which
// check failed.
int closed_then_opened(std::initializer_list<int> closed) {
  pid_t child = fork();
  if (child == 0) {
    struct stat null_facts {};
    stat("/dev/null", &null_facts);
    for (int fd : closed) close(fd);
    open_closed_standard_streams();
    for (int fd : closed) {
      struct stat facts {};
      if (fstat(fd, &facts) != 0) _exit(10 + fd);
      if (facts.st_rdev != null_facts.st_rdev) _exit(20 + fd);
      const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY)) _exit(30 + fd);
    }
    if (open("/dev/null", O_RDONLY) <= STDERR_FILENO) _exit(40);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull) {
  EXPECT_EQ(closed_then_opened({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}), 0);
  EXPECT_EQ(closed_then_opened({STDERR_FILENO}), 0);
  EXPECT_EQ(closed_then_opened({STDIN_FILENO, STDERR_FILENO}), 0);
  EXPECT_EQ(closed_then_opened({STDOUT_FILENO}), 0);
  EXPECT_EQ(closed_then_opened({}), 0);
}

// --- The byte stream in blocks ---------------------------------------------------------

// Runs `body` in a child whose standard output is `fd`, where nothing of this process's
// own use of standard output can have decided anything yet; the child's exit status is
// the number of the check that failed, 0 when none.
int in_child_writing_to(int fd, const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    dup2(fd, STDOUT_FILENO);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the pipe's reading end has bytes to read now.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

std::string read_what_is_there(int fd) {
  std::string bytes;
  char chunk[4096];
  while (readable(fd)) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Where standard output is a pipe, the program's bytes and the interpreter's are held,
// in the order written, until a block is full or they are flushed; a block goes in one
// write.
TEST(StandardOutputBlocks, AreHeldInOrderUntilFullOrFlushed) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int read_end = ends[0];
  const int failed = in_child_writing_to(ends[1], [&] {
    if (put_standard_output("TITLE\r\n").value != 0) return 1;
    put_standard_output_later("        1 file(s) copied\r\n");
    if (readable(read_end)) return 2;
    if (flush_standard_output().value != 0) return 3;
    if (read_what_is_there(read_end) != "TITLE\r\n        1 file(s) copied\r\n") return 4;
    // 16 KiB and one byte: a block goes out whole, the byte stays.
    if (put_standard_output(std::string(16 * 1024 + 1, 'b')).value != 0) return 5;
    if (read_what_is_there(read_end) != std::string(16 * 1024, 'b')) return 6;
    if (flush_standard_output().value != 0) return 7;
    if (read_what_is_there(read_end) != "b") return 8;
    if (flush_standard_output().value != 0 || readable(read_end)) return 9;  // nothing held
    return 0;
  });
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(failed, 0);
}

// A block of the interpreter's that cannot be written is told by the program's next
// write or flush, once; the bytes are lost, as a failed write loses them.
TEST(StandardOutputBlocks, AFailedWriteOfTheInterpretersBytesIsToldByTheNextWrite) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(in_child_writing_to(full,
                                [] {
                                  put_standard_output_later(std::string(16 * 1024 + 1, 'm'));
                                  if (put_standard_output("x") != sys_error{ENOSPC}) return 1;
                                  if (flush_standard_output() != sys_error{ENOSPC}) return 2;  // what was held
                                  if (flush_standard_output().value != 0) return 3;
                                  put_standard_output_later("m");
                                  if (flush_standard_output() != sys_error{ENOSPC}) return 4;
                                  return standard_output_error() == sys_error{ENOSPC} ? 0 : 5;
                                }),
            0);
  close(full);
}

}  // namespace
}  // namespace seq::platform
