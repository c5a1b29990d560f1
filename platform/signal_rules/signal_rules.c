/*
 * One sigaction call reads the current action; a second replaces it if allowed.
 */
#include "signal_rules/signal_rules.h"

#include <stddef.h>

bool catch_unless_ignored(int signal_number, const struct sigaction *action,
                          struct sigaction *before) {
  struct sigaction current;
  if (sigaction(signal_number, NULL, &current) != 0) return false;
  /* Filled before the ignore test, so also when an ignored signal returns false. */
  if (before != NULL) *before = current;
  if (current.sa_handler == SIG_IGN) return false;
  return sigaction(signal_number, action, NULL) == 0;
}
