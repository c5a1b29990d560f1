#include "tty/signals.hpp"

#include <cerrno>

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
  if (sigaction(signal_number, &action, nullptr) == 0) sigaddset(&caught, signal_number);
}

bool ignored(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The fatal signals, each with the action its handler replaced.
struct fatal_signal {
  int number;
  struct sigaction previous;
};
fatal_signal fatal_signals[] = {
    {SIGSEGV, {}}, {SIGBUS, {}}, {SIGFPE, {}}, {SIGILL, {}}, {SIGABRT, {}}};
void (*before_fatal_end)() = nullptr;

void on_fatal_signal(int signal_number, siginfo_t* info, void*) {
  int saved_errno = errno;
  before_fatal_end();
  for (const fatal_signal& s : fatal_signals)
    if (s.number == signal_number) sigaction(signal_number, &s.previous, nullptr);
  // A sent signal (si_code SI_USER, SI_TKILL, SI_QUEUE ...: 0 or less) comes again as
  // this handler returns, since it is blocked here. One the kernel raised for the
  // instruction that faulted needs nothing: that instruction runs again and faults.
  if (info->si_code <= 0) raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void catch_signal(int signal_number, void (*handler)(int), const sigset_t& mask, int flags) {
  if (ignored(signal_number)) return;
  install(signal_number, handler, mask, flags);
}

void catch_fatal_signals(void (*first)(), const sigset_t& mask) {
  if (before_fatal_end != nullptr) return;
  before_fatal_end = first;
  for (fatal_signal& s : fatal_signals) {
    if (ignored(s.number)) continue;
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_mask = mask;
    // On the alternate stack where there is one (a sanitizer's): a stack overflow then
    // still reaches the sanitizer's report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    if (sigaction(s.number, &action, &s.previous) == 0) sigaddset(&caught, s.number);
  }
}

void catch_broken_pipe() {
  sigset_t none;
  sigemptyset(&none);
  install(SIGPIPE, on_broken_pipe, none, SA_RESTART);
}

sigset_t caught_signals() { return caught; }

}  // namespace seq::platform
