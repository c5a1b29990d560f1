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

// The same for a write past the file-size limit (RLIMIT_FSIZE): it fails with EFBIG
// instead of SIGXFSZ ending the program. Unless the program was started with SIGXFSZ
// ignored, when it stays so.
void ignore_file_size_limit();

// For the faults and the abort that end a program (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT): a handler that calls `first`, which must be async-signal-safe, and then ends
// the program as the signal would have. The action the handler replaced (the default,
// or a sanitizer's handler that reports the fault) is put back and gets the signal: a
// fault the kernel raised happens again as the handler returns, since the instruction
// runs again; a signal that was sent (kill, raise, abort) is sent again. `mask` is
// blocked while the handler runs; it runs on the alternate signal stack where there is
// one. A signal the program was started with ignored stays ignored. Calls after the
// first change nothing.
void catch_fatal_signals(void (*first)(), const sigset_t& mask);

// For every other signal whose default action ends the program and that has no other
// use here (SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,
// SIGSTKFLT, SIGSYS, SIGTRAP and SIGRTMIN to SIGRTMAX): a handler that calls `first`,
// which must be async-signal-safe, and then ends the program by the signal, as its
// default action would have. `mask` is blocked while the handler runs. A signal that is
// not at its default action when this is called (ignored since the start, or handled by
// something else) is left as it is. Calls after the first change nothing.
void catch_ending_signals(void (*first)(), const sigset_t& mask);
// Adds the signals catch_ending_signals is for to `set`.
void add_ending_signals(sigset_t& set);

// The signals that have a handler of the program's own.
sigset_t caught_signals();

}  // namespace seq::platform
