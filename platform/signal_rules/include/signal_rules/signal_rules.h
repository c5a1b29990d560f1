/*
 * The one rule every handler of this system follows: a signal the process has ignored
 * (as it was started, under nohup or in the background, or set so since) stays ignored.
 * Plain C, for the programs and the doscmd program both.
 */
#ifndef SEQ_SIGNAL_RULES_H
#define SEQ_SIGNAL_RULES_H

#include <signal.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets `action` as signal_number's action unless the signal is ignored now. `before`,
 * when not NULL, gets the action there was, to be put back. Returns whether `action` was
 * set. Async-signal-safe (sigaction alone). */
bool catch_unless_ignored(int signal_number, const struct sigaction *action,
                          struct sigaction *before);

#ifdef __cplusplus
}
#endif

#endif
