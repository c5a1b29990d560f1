/*
 * walk_floor: the least a walk over frames 0001..0999 can do per frame, run in the
 * current directory.
 *
 *   walk_floor reverse NOOP OLD EXT NEW FIRST LAST
 *       per frame n: start NOOP and wait for it, then copy OLDnnnn.EXT to NEWmmmm.EXT
 *       with m = FIRST + LAST - n (what one COPY of a reversing walk costs at least)
 *   walk_floor move NOOP OLD EXT NEW FIRST LAST
 *       per frame n: start NOOP and wait, copy OLDnnnn.EXT to NEWnnnn.EXT, flush the
 *       copy and its directory to disk, start NOOP and wait, delete OLDnnnn.EXT
 *       (what one COPY and one DEL of a moving walk cost at least)
 *
 *   walk_floor --terminal reverse|move ...
 *       the same on a terminal (standard output), with what a program that hands the
 *       terminal to an interpreter per frame must do at least: raw mode for the walk,
 *       the user's mode back while the interpreter runs, and per frame one write that
 *       clears the screen and homes the cursor before the start, and one line of the
 *       interpreter's size after it (the no-op itself prints nothing).
 *   walk_floor --lean ...
 *       starts NOOP with vfork and execve instead of glibc's posix_spawn (which resets
 *       every signal in the child), the least a start can cost.
 *   walk_floor --whole ...
 *       makes each copy as the programs make a new target, never a partial one: both
 *       names looked at, the bytes into an unnamed file in the folder (O_TMPFILE, after
 *       a reflink is tried), the modification time, then the link under the target's name.
 *   walk_floor --over ...
 *       makes each copy as the programs make one over an existing target: both names
 *       looked at (the target must exist), the bytes into an unnamed file in the folder
 *       (O_TMPFILE; where the file system has none, a named temporary file), after a
 *       reflink is tried, the modification time, the file linked in under one temporary
 *       name and renamed over the target. The folder is never read.
 *
 * NOOP is a static program that does nothing, so each start costs only what the kernel
 * (and, for a C library's no-op, that library's start-up) needs to start a process;
 * NOOP "-" starts nothing: the copies alone. The copy is the kernel's (copy_file_range).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

#ifndef FICLONE
#define FICLONE _IOW(0x94, 9, int)
#endif

static void die(const char *what, const char *name) {
  fprintf(stderr, "walk_floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static int lean_start = 0;

/* vfork and execve: the child only runs execve, so there is nothing to reset in it. */
static int start_lean(pid_t *pid, const char *program, char **argv) {
  volatile int exec_error = 0;
  *pid = vfork();
  if (*pid == 0) {
    execve(program, argv, environ);
    exec_error = errno;
    _exit(127);
  }
  return *pid < 0 ? errno : exec_error;
}

static void start_and_wait(const char *program) {
  if (strcmp(program, "-") == 0) return;
  char *argv[] = {(char *)program, NULL};
  pid_t pid;
  int err = lean_start ? start_lean(&pid, program, argv)
                       : posix_spawn(&pid, program, NULL, NULL, argv, environ);
  if (err != 0) {
    errno = err;
    die("cannot start", program);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) die("cannot wait for", program);
}

/* How a copy is made: the plain kernel copy onto the target's name, or as the programs
 * make it, never a partial target, onto a new name or over an existing one. */
enum copy_way { plain_copy, whole_new_target, whole_over_target };
static enum copy_way copy_way = plain_copy;

static void copy_bytes(int in, int out, const char *source) {
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) die("cannot copy", source);
  }
}

/* The source's bytes (a reflink where the file system shares blocks) and its
 * modification time into out. */
static void fill_copy(int in, int out, const char *source, const struct stat *st) {
  if (ioctl(out, FICLONE, in) != 0) copy_bytes(in, out, source);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st->st_mtim};
  if (futimens(out, times) != 0) die("cannot set the time of the copy of", source);
}

/* The copy as the programs make a new target; returns the target's descriptor. */
static int whole_copy(int in, const char *source, const char *target) {
  struct stat st;
  if (stat(target, &st) == 0 || stat(source, &st) != 0) die("cannot copy onto", target);
  int out = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("cannot make an unnamed file for", target);
  fill_copy(in, out, source, &st);
  if (linkat(out, "", AT_FDCWD, target, AT_EMPTY_PATH) != 0) die("cannot link", target);
  return out;
}

/* The copy as the programs make it over an existing target: one temporary name for
 * the whole copy, renamed over the target at once; returns the target's descriptor.
 * The name is this process's own, free again after every rename, so no folder is read
 * to find one. */
static int copy_over(int in, const char *source, const char *target) {
  struct stat st, target_st;
  if (stat(target, &target_st) != 0 || stat(source, &st) != 0) die("cannot copy over", target);
  char temp[64];
  snprintf(temp, sizeof temp, ".walk_floor-%ld.tmp", (long)getpid());
  int out = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  const int unnamed = out >= 0;
  if (!unnamed) out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("cannot make a temporary file for", target);
  fill_copy(in, out, source, &st);
  if (unnamed && linkat(out, "", AT_FDCWD, temp, AT_EMPTY_PATH) != 0) die("cannot link", temp);
  if (rename(temp, target) != 0) die("cannot rename over", target);
  return out;
}

/* Copies source to target with the kernel's copy; returns the target's descriptor. */
static int copy_frame(const char *source, const char *target) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) die("cannot open", source);
  int out = -1;
  switch (copy_way) {
    case whole_new_target:
      out = whole_copy(in, source, target);
      break;
    case whole_over_target:
      out = copy_over(in, source, target);
      break;
    case plain_copy:
      out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0) die("cannot create", target);
      copy_bytes(in, out, source);
      break;
  }
  close(in);
  return out;
}

/* The terminal's two modes; on_terminal is false when standard output is none. */
static struct termios user_mode, raw_mode;
static int on_terminal = 0;

static void set_mode(const struct termios *mode) {
  if (on_terminal) tcsetattr(STDOUT_FILENO, TCSANOW, mode);
}

static void put(const char *bytes) {
  if (on_terminal && write(STDOUT_FILENO, bytes, strlen(bytes)) < 0) die("cannot write", "");
}

static void enter_raw_mode(void) {
  if (tcgetattr(STDOUT_FILENO, &user_mode) != 0) return;
  raw_mode = user_mode;
  cfmakeraw(&raw_mode);
  on_terminal = 1;
  set_mode(&raw_mode);
}

/* One start of the interpreter with the terminal handed over: the screen cleared, the
 * user's mode back while it runs, and its message (the no-op's stand-in) after it. */
static void run_interpreter(const char *noop, const char *message) {
  set_mode(&user_mode);
  put("\x1b[2J\x1b[H");
  start_and_wait(noop);
  if (*message) put(message);
  set_mode(&raw_mode);
}

static void frame_name(char *out, size_t room, const char *stem, long n, const char *ext) {
  snprintf(out, room, "%s%04ld.%s", stem, n, ext);
}

int main(int argc, char **argv) {
  int terminal = 0, unknown = 0;
  for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (strcmp(argv[1], "--terminal") == 0)
      terminal = 1;
    else if (strcmp(argv[1], "--lean") == 0)
      lean_start = 1;
    else if (strcmp(argv[1], "--whole") == 0)
      copy_way = whole_new_target;
    else if (strcmp(argv[1], "--over") == 0)
      copy_way = whole_over_target;
    else
      unknown = 1;
  }
  if (unknown || argc != 8 || (strcmp(argv[1], "reverse") != 0 && strcmp(argv[1], "move") != 0)) {
    fprintf(
        stderr,
        "usage: walk_floor [--terminal] [--lean] [--whole | --over] reverse|move NOOP|- OLD EXT "
        "NEW FIRST LAST\n");
    return 2;
  }
  const int moving = strcmp(argv[1], "move") == 0;
  const char *noop = argv[2], *old_stem = argv[3], *ext = argv[4], *new_stem = argv[5];
  const long first = strtol(argv[6], NULL, 10), last = strtol(argv[7], NULL, 10);

  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) die("cannot open", ".");
  if (terminal) enter_raw_mode();

  for (long n = first; n <= last; ++n) {
    char source[256], target[256];
    frame_name(source, sizeof source, old_stem, n, ext);
    frame_name(target, sizeof target, new_stem, moving ? n : first + last - n, ext);
    run_interpreter(noop, "        1 file(s) copied\r\n");
    int out = copy_frame(source, target);
    if (moving) {
      if (fsync(out) != 0) die("cannot flush", target);
      if (fsync(here) != 0) die("cannot flush", ".");
    }
    close(out);
    if (moving) {
      run_interpreter(noop, "");
      if (unlink(source) != 0) die("cannot delete", source);
    }
  }
  close(here);
  set_mode(&user_mode);
  return 0;
}
