/*
 * Preloaded into a program under test (LD_PRELOAD): the first time the program puts its
 * terminal into raw mode (a tcsetattr without ICANON), SIGTERM is raised right after the
 * change, before the program's next statement. The program must still give the user's
 * mode back as it ends.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <termios.h>

int tcsetattr(int fd, int actions, const struct termios *mode) {
  static int (*real)(int, int, const struct termios *);
  static int raised;
  if (!real) *(void **)&real = dlsym(RTLD_NEXT, "tcsetattr"); /* the POSIX idiom */
  int result = real(fd, actions, mode);
  if (!raised && !(mode->c_lflag & ICANON)) {
    raised = 1;
    raise(SIGTERM);
  }
  return result;
}
