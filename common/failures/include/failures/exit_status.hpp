// A program's exit status as a type of its own, so that it is not taken for a failure
// code or an errno value; a failure's code becomes one only where its ending says so.
#pragma once

#include "failures/failure_raise.hpp"

namespace seq {

struct exit_status {
  int value = 0;

  friend bool operator==(exit_status, exit_status) = default;
};

inline constexpr exit_status exit_success{0};
// A command line or a frame failed, or the walk took no frame.
inline constexpr exit_status exit_unsuccessful{1};
// A usage error: nothing was started.
inline constexpr exit_status exit_usage{2};
inline constexpr exit_status exit_break{130};

// A failure's report ends with its code as the exit status.
constexpr exit_status exit_status_of(failure_code code) { return {code}; }
// A process ended by a signal, as the shell tells it: 128 + the signal.
constexpr exit_status exit_status_of_signal(int signal_number) { return {128 + signal_number}; }

}  // namespace seq
