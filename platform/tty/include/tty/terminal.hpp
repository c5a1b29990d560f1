// The controlling terminal and its modes.
//
// The program keeps the terminal in raw mode (no echo, no canonical input, no signals
// from keys, no flow control, no CR translation, no output processing) from start to
// end, except while the interpreter runs, when the user's own mode is back. Every way
// out (normal end, failure, SIGTERM, SIGHUP, SIGINT, SIGQUIT, an unexpected exception,
// a fault or abort: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT; any other signal whose
// default action ends the program: catch_ending_signals) puts the user's mode and the
// display's state back. A stop by job control (SIGTSTP, SIGTTIN, SIGTTOU) gives the
// terminal back the same way first; SIGCONT takes it again with the cursor where the
// display showed it. Neither happens while the interpreter has the terminal, nor while
// the program is not the terminal's foreground job.
#pragma once

#include <signal.h>

#include <string_view>

namespace seq::platform {

// The terminal the display writes to: standard output when it is a terminal, else
// /dev/tty when it opens, else -1.
int terminal_fd();
// Where the terminal's answers (and keys) are read: standard input when it is a
// terminal, else terminal_fd().
int terminal_input_fd();

// Saves the user's mode, enters raw mode and installs the restore at exit, on the ending
// signals and before a fault, an abort or another signal ends the program
// (catch_fatal_signals, catch_ending_signals), the stop
// and continue handlers and the resize note. For a terminal the display drives (the
// caller knows: no terminal, TERM=dumb or an unknown TERM is none); does nothing without
// a terminal, or the second time.
void start_terminal();
void enter_program_mode();
void enter_user_mode();
// The user's mode and the display's state back; idempotent, async-signal-safe.
void restore_terminal();

// The display's side of the two states, set by the display when it opens and again
// when the terminal's size changes: the bytes that put the screen into the program's
// state (sent again on SIGCONT) and the bytes that give the user's state back (sent by
// restore_terminal and before a stop). Each at most 480 bytes.
void set_display_states(std::string_view program_state, std::string_view user_state);
// The bytes that put the cursor back as the display shows it now: empty while it is
// hidden (the program's state hides it), else its position, look and visibility. Sent
// after the program's state on SIGCONT. At most 480 bytes.
void set_cursor_state(std::string_view cursor_state);
// The display reports which of the two states it last sent, so that restore_terminal
// writes the user's state only when the program's is in effect.
void note_display_in_program_state();
void note_display_restored();

// Whether the terminal's size changed (SIGWINCH) since the last call.
bool take_resize_note();
// Whether the program was continued (SIGCONT) since the last call: whatever the display
// knew of the terminal's cursor is stale.
bool take_continue_note();
// Whether either note is there to be taken, without taking it.
bool terminal_change_noted();
// The signals that make those notes (SIGWINCH, SIGCONT), for a wait that must not miss
// one that comes just before it begins (ppoll with them unblocked).
sigset_t terminal_change_signals();

}  // namespace seq::platform
