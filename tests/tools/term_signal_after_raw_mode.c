/*
 * Preloaded into a program under test (LD_PRELOAD): the first time the program puts its
 * terminal into raw mode (a tcsetattr without ICANON), SIGTERM is raised right after the
 * change, before the program's next statement. The program must still give the user's
 * mode back as it ends.
 *
 * With SEQ_RAISE_BEFORE_USER_MODE set to a signal's number, that signal is raised
 * instead, the first time the program, once in raw mode, puts the user's mode back (a
 * tcsetattr with ICANON), right before the change: a handler that ran then would find
 * the switch recorded but not made.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

int tcsetattr(int fd, int actions, const struct termios *mode) {
  static int (*real)(int, int, const struct termios *);
  static int raised, raw_seen;
  if (!real) *(void **)&real = dlsym(RTLD_NEXT, "tcsetattr"); /* the POSIX idiom */
  const char *before_user = getenv("SEQ_RAISE_BEFORE_USER_MODE");
  if (before_user && *before_user) {
    if (!(mode->c_lflag & ICANON)) {
      raw_seen = 1;
    } else if (raw_seen && !raised) {
      raised = 1;
      raise(atoi(before_user));
    }
    return real(fd, actions, mode);
  }
  int result = real(fd, actions, mode);
  if (!raised && !(mode->c_lflag & ICANON)) {
    raised = 1;
    raise(SIGTERM);
  }
  return result;
}
