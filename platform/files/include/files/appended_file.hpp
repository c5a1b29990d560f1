// A file that lines are appended to: a run's record, kept across runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/files.hpp"
#include "sys_error/sys_error.hpp"

namespace seq::platform {

// How an append went: written whole; cut short, the write having taken only part of the
// bytes (a full disk that still took some); or failed, with the errno of the write.
struct append_result {
  enum class how { written, cut_short, failed };
  how went = how::written;
  sys_error error{};  // of a failed write alone

  friend bool operator==(const append_result&, const append_result&) = default;
};

// Why an append was not written whole, in the system's words: a failed write's errno, and
// a write cut short told as the input/output error it amounts to.
std::string append_failure_reason(const append_result& appended);

// Open for appending (O_APPEND) from open() until it is closed or destroyed; closed on
// exec, so that a started program does not hold it. Each append is one write(2) at the
// file's end, so that the lines of runs that share the file never interleave inside a
// line.
class appended_file {
 public:
  appended_file() = default;
  ~appended_file();
  appended_file(const appended_file&) = delete;
  appended_file& operator=(const appended_file&) = delete;

  // Opens `path` for writing at its end, creating it when it is not there (mode 0666 less
  // the umask), as a shell's ">>" does. It must be a regular file, or a FIFO that someone
  // has open for reading: opening one waits for nobody. Returns no error, or why it was
  // not opened: ENXIO for a FIFO nobody reads, EINVAL for what is neither a regular file
  // nor a FIFO (a terminal, a device, a socket), else the errno of the open that failed
  // (EISDIR for a directory). Nothing is opened or created then, nor is anything opened
  // before it is known to be no device. A file open before is closed first.
  sys_error open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Writes the bytes in one write(2), made again only when a signal interrupted it before
  // it wrote anything. A write that took only part of the bytes is cut short; one that
  // failed gives its errno, EBADF when the file is not open.
  append_result append(std::string_view bytes);

  // The open file as it stands; none when it is not open.
  std::optional<file_state> state() const;
  // Whether the name it was opened by still leads to the file that is open: not when the
  // file was renamed, removed or replaced since. True when nothing is open.
  bool still_named() const;
  // Closes the file; when this open made it and nothing has been appended to it, the
  // file is removed again, so that it is as if it had never been opened.
  void close_unused();

 private:
  void close_file();

  int fd_ = -1;
  std::string path_;
  bool made_ = false;     // created by this open
  bool written_ = false;  // something appended
};

}  // namespace seq::platform
