// A file whose opening waits: a write lease held on it keeps any other process that opens
// it waiting until the lease is let go (at most the kernel's lease-break time), so that a
// test can stop a program at an exact point of its walk, such as inside the COPY of one
// frame, look at it there, and let it go on.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace seq::testing {

class held_file {
 public:
  // Whether the lease is held: leases need a local file system and the file's owner
  // (or CAP_LEASE); a test without one is skipped.
  explicit held_file(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // The break is told by a signal that is ignored by default, not by SIGIO, which ends.
    if (fd_ >= 0) fcntl(fd_, F_SETSIG, SIGURG);
    held_ = fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  ~held_file() { let_go(); }
  held_file(const held_file&) = delete;
  held_file& operator=(const held_file&) = delete;

  bool held() const { return held_; }

  // Whether another process has begun to open the file (and waits in its open).
  bool opened() const { return held_ && fcntl(fd_, F_GETLEASE) != F_WRLCK; }

  // The waiting open goes on.
  void let_go() {
    if (fd_ < 0) return;
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace seq::testing
