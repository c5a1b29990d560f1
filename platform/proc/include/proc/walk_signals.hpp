// The signal state of a walk over frames: set once when the walk begins and put back when
// it ends, so that no command line of the walk sets or puts back a signal's action.
//
// While it is set, a break (SIGINT), a quit (SIGQUIT), a termination (SIGTERM) and a
// hang-up (SIGHUP) are noted, not acted on at once; the walk looks at the notes between
// its frames and before each command line (walk_stop), the same whether the signal came
// during a line or between two. A copy that this process carries out (run_bundled_line)
// stops at its next chunk, leaving no partial target and no temporary name; an
// interpreter's process that this process waits for (spawn_and_wait) gets a termination
// or a hang-up passed on. A write past the file-size limit fails (EFBIG) instead of
// ending the program.
//
// A termination or a hang-up is acted on within a few seconds all the same: when it
// comes a second time, or when the program has not ended a few seconds after the first
// (an interpreter that does not end, a write that blocks), an interpreter still waited
// for is killed (SIGKILL), and, should the program still not have ended a little later,
// what a copy left behind is removed, the terminal given back and the program ended by
// the signal at once.
//
// Signals the program was started with ignored stay ignored.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace seq::platform {

// Sets the walk's signal state; does nothing while it is set already. `before_ending`,
// when not null, is called (in a signal handler: it must be async-signal-safe) before the
// program is ended at once, to remove what a copy leaves behind.
void set_walk_signals(void (*before_ending)() = nullptr);
// Puts back the signal state from before the walk (also before the walk's own end, when
// the program ends the walk early); a termination noted keeps its few seconds, which
// then end the program by SIGTERM's action from before the walk. Does nothing while the
// walk's state is not set.
void put_back_walk_signals();

// The walk's signal state for as long as the object lives.
class walk_signals {
 public:
  explicit walk_signals(void (*before_ending)() = nullptr) { set_walk_signals(before_ending); }
  ~walk_signals() { put_back_walk_signals(); }
  walk_signals(const walk_signals&) = delete;
  walk_signals& operator=(const walk_signals&) = delete;
};

// Whether the walk's signal state is set.
bool walk_signals_set();

// The signal that asks the walk to stop: the first termination or hang-up noted, else the
// first break or quit; 0 when none was noted. Notes last until the program ends.
int walk_stop();

// For the bundled interpreter: the flag a copy looks at between its chunks (not 0: stop).
volatile sig_atomic_t* walk_stop_flag();
// For spawn_and_wait: the interpreter's process it waits for (0 when it waits for none),
// to which a termination or a hang-up is passed on.
void wait_for_interpreter(pid_t pid);
// The signals whose actions the walk's state replaced: a process started while it is set
// gets them at their default action.
sigset_t walk_signals_replaced();

// Ends the process by signal_number, as the signal's default action does: the action put
// back to the default, the signal unblocked and raised.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace seq::platform
