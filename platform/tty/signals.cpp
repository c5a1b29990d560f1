#include "tty/signals.hpp"

#include <cerrno>
#include <initializer_list>

#include "signal_rules/signal_rules.h"

namespace seq::platform {
namespace {

sigset_t caught = [] {
  sigset_t none;
  sigemptyset(&none);
  return none;
}();

// For a signal that is to change nothing but the result of the system call it came in:
// EPIPE or EFBIG instead of the end of the program.
void do_nothing(int) {}

struct sigaction action_of(void (*handler)(int), const sigset_t& mask, int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  action.sa_flags = flags;
  return action;
}

void install(int signal_number, void (*handler)(int), const sigset_t& mask, int flags) {
  const struct sigaction action = action_of(handler, mask, flags);
  if (sigaction(signal_number, &action, nullptr) == 0) sigaddset(&caught, signal_number);
}

// The fatal signals, each with the action its handler replaced.
struct fatal_signal {
  int number;
  struct sigaction previous;
};
fatal_signal fatal_signals[] = {
    {SIGSEGV, {}}, {SIGBUS, {}}, {SIGFPE, {}}, {SIGILL, {}}, {SIGABRT, {}}};
void (*before_fatal_end)() = nullptr;
void (*before_signalled_end)() = nullptr;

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

// The signals besides those above whose default action ends the process, which the
// program has no use for: sent by someone (kill, a timer, a limit), or raised by the
// kernel for a trap or a refused system call. The stop signals and SIGCONT are job
// control's; SIGTERM, SIGHUP, SIGINT and SIGQUIT the terminal's own; SIGPIPE and
// SIGXFSZ turn into failed writes.
template <typename Each>
void for_each_ending_signal(Each each) {
  for (int s :
       {SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSYS, SIGTRAP})
    each(s);
#ifdef SIGSTKFLT
  each(SIGSTKFLT);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

bool at_default(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
         (current.sa_flags & SA_SIGINFO) == 0;
}

void on_ending_signal(int signal_number) {
  before_signalled_end();
  // End as the signal would have ended the program: blocked while this runs, the signal
  // raised again comes as the handler returns, with the default action back.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

}  // namespace

void catch_signal(int signal_number, void (*handler)(int), const sigset_t& mask, int flags) {
  const struct sigaction action = action_of(handler, mask, flags);
  if (catch_unless_ignored(signal_number, &action, nullptr)) sigaddset(&caught, signal_number);
}

void catch_fatal_signals(void (*first)(), const sigset_t& mask) {
  if (before_fatal_end != nullptr) return;
  before_fatal_end = first;
  for (fatal_signal& s : fatal_signals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_mask = mask;
    // On the alternate stack where there is one (a sanitizer's): a stack overflow then
    // still reaches the sanitizer's report.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    if (catch_unless_ignored(s.number, &action, &s.previous)) sigaddset(&caught, s.number);
  }
}

void catch_ending_signals(void (*first)(), const sigset_t& mask) {
  if (before_signalled_end != nullptr) return;
  before_signalled_end = first;
  for_each_ending_signal([&](int s) {
    if (at_default(s)) install(s, on_ending_signal, mask, 0);
  });
}

void add_ending_signals(sigset_t& set) {
  for_each_ending_signal([&](int s) { sigaddset(&set, s); });
}

void catch_broken_pipe() {
  sigset_t none;
  sigemptyset(&none);
  install(SIGPIPE, do_nothing, none, SA_RESTART);
}

void ignore_file_size_limit() {
  sigset_t none;
  sigemptyset(&none);
  catch_signal(SIGXFSZ, do_nothing, none, SA_RESTART);
}

sigset_t caught_signals() { return caught; }

}  // namespace seq::platform
