// The controlling terminal and its modes.
//
// The program keeps the terminal in raw mode (no echo, no canonical input, no signals
// from keys, no flow control, no CR translation, no output processing) from start to
// end, except while the interpreter runs, when the user's own mode is back. Every way
// out (normal end, failure, SIGTERM, SIGHUP, an unexpected exception) puts the user's
// mode and the display's state back; a stopped and resumed program re-enters its mode.
#pragma once

namespace seq::platform {

// The terminal the display writes to: standard output when it is a terminal, else
// /dev/tty when it opens, else -1.
int terminal_fd();

// Saves the user's mode, enters raw mode and installs the restore at exit and on
// SIGTERM, SIGHUP and SIGCONT. Does nothing without a terminal.
void start_terminal();
void enter_program_mode();
void enter_user_mode();
// The user's mode and the display's state back; idempotent, async-signal-safe.
void restore_terminal();

}  // namespace seq::platform
