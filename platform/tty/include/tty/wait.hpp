// Waiting for a descriptor to be ready, through the signals that interrupt the wait.
#pragma once

namespace seq::platform {

// What a wait came to.
enum class readiness {
  ready,      // the descriptor is ready for the events asked
  timed_out,  // the time ran out first
  failed,     // the wait itself failed (errno says why); a read or write would tell more
};

// Waits until fd is ready for `events` (POLLIN, POLLOUT), at most timeout_ms
// milliseconds (-1: without a limit). A signal that interrupts the wait does not end
// it: the time left is waited. Never reads or writes.
readiness wait_ready(int fd, short events, int timeout_ms);

}  // namespace seq::platform
