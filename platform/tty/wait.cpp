/*
 * Waits with poll until one descriptor is ready, and starts the wait again when a signal cuts it
 * short.
 */
#include "tty/wait.hpp"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace seq::platform {

readiness wait_ready(int fd, short events, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  pollfd p{fd, events, 0};
  for (int left = timeout_ms;;) {
    int n = poll(&p, 1, left);
    if (n > 0) return readiness::ready;
    if (n == 0) return readiness::timed_out;
    if (errno != EINTR) return readiness::failed;
    // A negative timeout has no deadline, so left stays negative; otherwise a restart waits just
    // for what remains.
    if (timeout_ms >= 0) {
      auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
      left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
    }
  }
}

}  // namespace seq::platform
