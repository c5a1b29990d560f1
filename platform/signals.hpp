// The signals the program handles itself, installed and recorded in one place, so that
// a child started before exec (vfork) can be given the default actions back before
// anything of the program's could run in it.
#pragma once

#include <signal.h>

namespace seq::platform {

// Installs handler for signal_number, with mask blocked while it runs and flags
// (SA_RESTART ...), unless the program was started with the signal ignored (nohup, a
// background job): that stays so.
void catch_signal(int signal_number, void (*handler)(int), const sigset_t& mask, int flags);

// A write to a closed pipe then fails with EPIPE (a device fault) instead of killing the
// program. An empty handler rather than SIG_IGN, so that a started program gets the
// default action back. Installed even where the program was started with it ignored.
void catch_broken_pipe();

// The signals that have a handler of the program's own.
sigset_t caught_signals();

}  // namespace seq::platform
