// Standard output as a byte stream: a write that cannot go on, and one that has to wait.
#include "tty/streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

namespace seq::platform {
namespace {

// Standard output pointed at `fd` for one write; gives the write's result.
int write_to(int fd, std::string_view bytes) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  int result = write_standard_output(bytes);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return result;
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

}  // namespace
}  // namespace seq::platform
