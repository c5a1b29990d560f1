/*
 * Both installers go through one helper, which records the signals it succeeds for in a shared
 * set; callers get that set as a copy.
 */
#include "platform/signals.hpp"

namespace seq::platform {
namespace {

sigset_t caught = [] {
  sigset_t none;
  sigemptyset(&none);
  return none;
}();

void on_broken_pipe(int) {}

void install(int signal_number, void (*handler)(int), const sigset_t& mask, int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  // A signal whose sigaction call fails stays out of the set.
  if (sigaction(signal_number, &action, nullptr) == 0) sigaddset(&caught, signal_number);
}

}  // namespace

void catch_signal(int signal_number, void (*handler)(int), const sigset_t& mask, int flags) {
  struct sigaction current {};
  // A failed query falls through: install's own sigaction call then decides.
  if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  install(signal_number, handler, mask, flags);
}

void catch_broken_pipe() {
  sigset_t none;
  sigemptyset(&none);
  install(SIGPIPE, on_broken_pipe, none, SA_RESTART);
}

sigset_t caught_signals() { return caught; }

}  // namespace seq::platform
