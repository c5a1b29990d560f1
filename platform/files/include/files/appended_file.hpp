// A file that lines are appended to: a run's record, kept across runs.
#pragma once

#include <string>
#include <string_view>

namespace seq::platform {

// Open for appending (O_APPEND) from open() until it is destroyed; closed on exec, so that
// a started program does not hold it. Each append is one write(2) at the file's end, so
// that the lines of runs that share the file never interleave inside a line.
class appended_file {
 public:
  appended_file() = default;
  ~appended_file();
  appended_file(const appended_file&) = delete;
  appended_file& operator=(const appended_file&) = delete;

  // Opens `path` for writing at its end, creating it when it is not there (mode 0666 less
  // the umask), as a shell's ">>" does. Returns 0, or the errno of the open that failed
  // (nothing is created then). A file open before is closed first.
  int open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Writes the bytes in one write(2), made again only when a signal interrupted it before
  // it wrote anything. Returns 0, or the errno of the write that failed; EIO when the
  // write took only part of the bytes (a full disk that still took some), EBADF when
  // the file is not open.
  int append(std::string_view bytes);

 private:
  int fd_ = -1;
};

}  // namespace seq::platform
