// An errno value as a type of its own, so that it is not taken for a count, an exit
// status or a failure code.
#pragma once

namespace seq::platform {

// The errno of a system call that failed; 0: none failed.
struct sys_error {
  int value = 0;

  explicit operator bool() const { return value != 0; }
  friend bool operator==(sys_error, sys_error) = default;
};

}  // namespace seq::platform
