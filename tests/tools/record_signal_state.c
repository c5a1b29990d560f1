/*
 * A started program's signal state, exactly as it found it at the start:
 *
 *   record_signal_state FILE
 *   record_signal_state /C FILE [ARG]     (as an interpreter is started)
 *
 * appends to FILE one line each for the signals that are ignored, blocked and caught,
 * by number, in increasing order ("ignored 1 13", "blocked", "caught"), then "end", and
 * exits 0. Plain C and built without sanitizers, so that no runtime of its own has
 * installed a handler before main; the C library's internal signals (those between the
 * classic ones and SIGRTMIN) are left out.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int is_application_signal(int s) { return s < 32 || (s >= SIGRTMIN && s <= SIGRTMAX); }

static void list(char *line, size_t room, const char *name, int (*has)(int)) {
  size_t at = (size_t)snprintf(line, room, "%s", name);
  for (int s = 1; s < NSIG && at < room; ++s)
    if (is_application_signal(s) && has(s)) at += (size_t)snprintf(line + at, room - at, " %d", s);
  if (at < room) at += (size_t)snprintf(line + at, room - at, "\n");
}

static int disposition_is(int s, void (*handler)(int)) {
  struct sigaction now;
  return sigaction(s, NULL, &now) == 0 && now.sa_handler == handler;
}
static int ignored(int s) { return disposition_is(s, SIG_IGN); }
static int caught(int s) { return !disposition_is(s, SIG_IGN) && !disposition_is(s, SIG_DFL); }
static int blocked(int s) {
  sigset_t mask;
  return sigprocmask(SIG_BLOCK, NULL, &mask) == 0 && sigismember(&mask, s) == 1;
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[1], "/C") == 0) {
    argv += 1;
    argc = 2;
  }
  if (argc != 2) return 2;
  char record[3 * 512 + 8];
  list(record, 512, "ignored", ignored);
  list(record + strlen(record), 512, "blocked", blocked);
  list(record + strlen(record), 512, "caught", caught);
  strcat(record, "end\n");
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, record, strlen(record)) != (ssize_t)strlen(record)) return 1;
  close(fd);
  return 0;
}
