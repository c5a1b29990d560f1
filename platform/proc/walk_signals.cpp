#include "proc/walk_signals.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "signal_rules/signal_rules.h"
#include "tty/terminal.hpp"

namespace seq::platform {
namespace {

// How long the program has to end by itself after a termination or a hang-up, and then
// after the interpreter it waits for was killed.
constexpr time_t grace_seconds = 3;
constexpr time_t after_kill_seconds = 2;

volatile sig_atomic_t stop_flag = 0;      // any stop noted: the copy looks at it
volatile sig_atomic_t break_signal = 0;   // the first SIGINT or SIGQUIT
volatile sig_atomic_t ending_signal = 0;  // the first SIGTERM or SIGHUP
volatile sig_atomic_t interpreter = 0;    // the pid waited for, or 0
volatile sig_atomic_t interpreter_killed = 0;

// The actions the walk's state replaced, to be put back.
struct replaced_action {
  int number;
  struct sigaction before;
  bool replaced;
};
replaced_action actions[] = {
    {SIGINT, {}, false}, {SIGQUIT, {}, false}, {SIGTERM, {}, false},
    {SIGHUP, {}, false}, {SIGXFSZ, {}, false},
};
bool walk_set = false;
// What must go before the program ends at once (the copy's temporary name): set with
// the walk's state.
void (*before_ending_at_once)() = nullptr;

// A termination's few seconds: a timer that sends SIGTERM, which then counts as a
// termination that came again. Made with the walk's state (timer_create may not be
// called in a handler; timer_settime may).
timer_t grace_timer{};
bool grace_timer_made = false;

void arm_grace_timer(time_t seconds) {
  if (!grace_timer_made) return;
  const itimerspec once{{0, 0}, {seconds, 0}};
  timer_settime(grace_timer, 0, &once, nullptr);
}

void on_break(int signal_number) {
  if (break_signal == 0) break_signal = signal_number;
  stop_flag = 1;
}

// What a termination or a hang-up does when the program did not end by itself.
void end_at_once() {
  if (interpreter > 0 && !interpreter_killed) {
    interpreter_killed = 1;
    kill(static_cast<pid_t>(interpreter), SIGKILL);
    arm_grace_timer(after_kill_seconds);
    return;
  }
  if (before_ending_at_once != nullptr) before_ending_at_once();
  restore_terminal();
  end_by_signal(ending_signal);
}

void on_ending(int signal_number) {
  const int saved_errno = errno;
  stop_flag = 1;
  if (ending_signal == 0) {
    ending_signal = signal_number;
    if (interpreter > 0) kill(static_cast<pid_t>(interpreter), signal_number);
    arm_grace_timer(grace_seconds);
  } else {
    end_at_once();
  }
  errno = saved_errno;
}

void do_nothing(int) {}

// Installs handler for the action's signal unless it is ignored, remembering the action
// it replaced; every handler of the walk has the walk's other signals blocked while it
// runs, and restarts the call it interrupted (the walk looks at the notes itself).
void replace(replaced_action& a, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const replaced_action& other : actions) sigaddset(&action.sa_mask, other.number);
  a.replaced = catch_unless_ignored(a.number, &action, &a.before);
}

void make_grace_timer() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGTERM;
  grace_timer_made = timer_create(CLOCK_MONOTONIC, &event, &grace_timer) == 0;
}

}  // namespace

void set_walk_signals(void (*before_ending)()) {
  if (walk_set) return;
  walk_set = true;
  before_ending_at_once = before_ending;
  make_grace_timer();
  for (replaced_action& a : actions) {
    if (a.number == SIGXFSZ)
      replace(a, do_nothing);
    else if (a.number == SIGINT || a.number == SIGQUIT)
      replace(a, on_break);
    else
      replace(a, on_ending);
  }
}

void put_back_walk_signals() {
  if (!walk_set) return;
  walk_set = false;
  for (const replaced_action& a : actions)
    if (a.replaced) sigaction(a.number, &a.before, nullptr);
  // A termination keeps its timer: an ending that blocks is still ended.
  if (grace_timer_made && ending_signal == 0) {
    timer_delete(grace_timer);
    grace_timer_made = false;
  }
}

bool walk_signals_set() { return walk_set; }

int walk_stop() { return ending_signal != 0 ? ending_signal : break_signal; }

volatile sig_atomic_t* walk_stop_flag() { return &stop_flag; }

void wait_for_interpreter(pid_t pid) {
  interpreter = pid;
  interpreter_killed = 0;
  // A termination that came while the interpreter was being started goes to it now.
  if (pid > 0 && ending_signal != 0) kill(pid, ending_signal);
}

sigset_t walk_signals_replaced() {
  sigset_t set;
  sigemptyset(&set);
  if (walk_set)
    for (const replaced_action& a : actions)
      if (a.replaced) sigaddset(&set, a.number);
  return set;
}

void end_by_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // a signal whose default action does not end the process
}

}  // namespace seq::platform
