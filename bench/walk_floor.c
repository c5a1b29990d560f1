/*
 * walk_floor: the least a walk over frames FIRST..LAST can do per frame, run in the
 * current directory. NEW may name another folder (NEW = DIR/STEM): the targets are made
 * there, and that folder is the one flushed and the one unnamed files are made in.
 *
 *   walk_floor reverse NOOP OLD EXT NEW FIRST LAST
 *       per frame n: start NOOP and wait for it, then copy OLDnnnn.EXT to NEWmmmm.EXT
 *       with m = FIRST + LAST - n (what one COPY of a reversing walk costs at least)
 *   walk_floor fill NOOP OLD EXT NEW FIRST LAST
 *       per frame n: start NOOP and wait, then copy OLD.EXT to NEWnnnn.EXT (one
 *       placeholder copied into every frame of a range)
 *   walk_floor move NOOP OLD EXT NEW FIRST LAST
 *       per frame n: start NOOP and wait, copy OLDnnnn.EXT to NEWnnnn.EXT, flush the
 *       copy and its folder to disk, start NOOP and wait, delete OLDnnnn.EXT
 *       (what one COPY and one DEL of a moving walk cost at least; with NOOP "-" the
 *       safe move from one file system to another: the source goes only once its copy
 *       is on disk under its name)
 *
 *   walk_floor --rename move - ...
 *       per frame one renameat2 with RENAME_NOREPLACE of OLDnnnn.EXT to NEWnnnn.EXT,
 *       nothing else: a move within one file system.
 *   walk_floor --terminal reverse|fill|move ...
 *       the same on a terminal (standard output), with what a program that hands the
 *       terminal to an interpreter per frame must do at least: raw mode for the walk,
 *       the user's mode back while the interpreter runs, and per frame one write that
 *       clears the screen and homes the cursor before the start, and one line of the
 *       interpreter's size after it (the no-op itself prints nothing).
 *   walk_floor --lean ...
 *       starts NOOP with vfork and execve instead of glibc's posix_spawn (which resets
 *       every signal in the child), the least a start can cost.
 *   walk_floor --whole ...
 *       makes each copy whole, never a partial target, at the least it takes: the
 *       source opened and its state taken from the descriptor, the bytes into an
 *       unnamed file in the target's folder (O_TMPFILE; where the file system has none,
 *       a named temporary file) after a reflink is tried, the modification time set on
 *       the descriptor, then the link under the target's name (or the temporary name
 *       renamed to it, never over a file), which fails if the target exists.
 *   walk_floor --over ...
 *       makes each copy as the programs make one over an existing target: both names
 *       looked at (the target must exist), the bytes into an unnamed file in the folder
 *       (O_TMPFILE; where the file system has none, a named temporary file), after a
 *       reflink is tried, the modification time, the file linked in under one temporary
 *       name and renamed over the target. The folder is never read.
 *   walk_floor --sync ...
 *       flushes each copy to disk before it gets the target's name.
 *
 * NOOP is a static program that does nothing, so each start costs only what the kernel
 * (and, for a C library's no-op, that library's start-up) needs to start a process;
 * NOOP "-" starts nothing: the copies alone. The copy is the kernel's (copy_file_range;
 * sendfile between file systems it cannot copy across).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

#ifndef FICLONE
#define FICLONE _IOW(0x94, 9, int)
#endif
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1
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

/* How a frame is made: the plain kernel copy onto the target's name; a copy made whole,
 * never a partial target, onto a new name or over an existing one; or a rename. */
enum copy_way { plain_copy, whole_new_target, whole_over_target, renamed };
static enum copy_way copy_way = plain_copy;
static int sync_copies = 0;

/* The folder the targets are made in: its descriptor and its name with a slash ("" for
 * the current directory). */
static int target_folder = -1;
static char target_prefix[256] = "";

static void open_target_folder(const char *new_stem) {
  const char *slash = strrchr(new_stem, '/');
  char folder[sizeof target_prefix] = ".";
  if (slash) {
    size_t length = (size_t)(slash - new_stem) + 1;
    if (length >= sizeof target_prefix) {
      errno = ENAMETOOLONG;
      die("cannot use", new_stem);
    }
    memcpy(target_prefix, new_stem, length);
    target_prefix[length] = '\0';
    memcpy(folder, new_stem, length);
    folder[length] = '\0';
  }
  target_folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (target_folder < 0) die("cannot open", folder);
}

/* The kernel's copy of `size` bytes, or up to the end where size is -1 (a known size
 * spares the last call, the one that finds the end); between file systems that it
 * cannot copy across (EXDEV, as from tmpfs to ext4), sendfile, which is the kernel's
 * copy through the page cache. */
static void copy_bytes(int in, int out, const char *source, off_t size) {
  int across = 0;
  const size_t most = (size_t)1 << 30;
  while (size != 0) {
    const size_t ask = size > 0 && (size_t)size < most ? (size_t)size : most;
    ssize_t n = across ? sendfile(out, in, NULL, ask) : copy_file_range(in, NULL, out, NULL, ask, 0);
    if (n == 0) break;
    if (n > 0) {
      if (size > 0) size -= n;
      continue;
    }
    if (errno == EINTR) continue;
    if (!across && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS))
      across = 1;
    else
      die("cannot copy", source);
  }
}

/* The source's bytes (a reflink where the file system shares blocks) and its
 * modification time into out. */
static void fill_copy(int in, int out, const char *source, const struct stat *st) {
  if (ioctl(out, FICLONE, in) != 0) copy_bytes(in, out, source, st->st_size);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st->st_mtim};
  if (futimens(out, times) != 0) die("cannot set the time of the copy of", source);
}

static void flush_if_asked(int out, const char *target) {
  if (sync_copies && fsync(out) != 0) die("cannot flush", target);
}

/* A temporary name in the target's folder, this process's own. */
static void temporary_name(char *out, size_t room) {
  snprintf(out, room, "%s.walk_floor-%ld.tmp", target_prefix, (long)getpid());
}

/* The unnamed file under the target's name; fails where a file has that name. Without
 * the capability that linking a descriptor asks for, the link goes through /proc. */
static void link_unnamed(int out, const char *target) {
  if (linkat(out, "", AT_FDCWD, target, AT_EMPTY_PATH) == 0) return;
  if (errno == ENOENT) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", out);
    if (linkat(AT_FDCWD, path, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0) return;
  }
  die("cannot link", target);
}

/* The copy made whole onto a new target at the least it takes: the source's state from
 * its descriptor, the target's absence from the link itself. Returns the target's
 * descriptor. */
static int whole_copy(int in, const char *source, const char *target) {
  struct stat st;
  if (fstat(in, &st) != 0) die("cannot look at", source);
  int out = openat(target_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  if (out >= 0) {
    fill_copy(in, out, source, &st);
    flush_if_asked(out, target);
    link_unnamed(out, target);
    return out;
  }
  char temp[sizeof target_prefix + 64];
  temporary_name(temp, sizeof temp);
  out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("cannot make a temporary file for", target);
  fill_copy(in, out, source, &st);
  flush_if_asked(out, target);
  if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) != 0 &&
      (errno != EINVAL || link(temp, target) != 0 || unlink(temp) != 0))
    die("cannot rename to", target);
  return out;
}

/* The copy as the programs make it over an existing target: one temporary name for
 * the whole copy, renamed over the target at once; returns the target's descriptor.
 * The name is this process's own, free again after every rename, so no folder is read
 * to find one. */
static int copy_over(int in, const char *source, const char *target) {
  struct stat st, target_st;
  if (stat(target, &target_st) != 0 || stat(source, &st) != 0) die("cannot copy over", target);
  char temp[sizeof target_prefix + 64];
  temporary_name(temp, sizeof temp);
  int out = openat(target_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
  const int unnamed = out >= 0;
  if (!unnamed) out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) die("cannot make a temporary file for", target);
  fill_copy(in, out, source, &st);
  flush_if_asked(out, target);
  if (unnamed) link_unnamed(out, temp);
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
    case renamed:
      out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0) die("cannot create", target);
      copy_bytes(in, out, source, -1);
      flush_if_asked(out, target);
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

/* A move within one file system: the new name, never over a file, and nothing else. */
static void rename_frame(const char *source, const char *target) {
  if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) != 0)
    die("cannot rename", source);
}

/* One moved frame: the copy on disk under its name, then the source gone. */
static void move_frame(const char *noop, const char *source, const char *target) {
  run_interpreter(noop, "        1 file(s) copied\r\n");
  int out = copy_frame(source, target);
  if (fsync(out) != 0) die("cannot flush", target);
  if (fsync(target_folder) != 0) die("cannot flush the folder of", target);
  close(out);
  run_interpreter(noop, "");
  if (unlink(source) != 0) die("cannot delete", source);
}

enum walk_kind { reversing, filling, moving };

static int parse_walk(const char *word, enum walk_kind *kind) {
  static const struct {
    const char *word;
    enum walk_kind kind;
  } kinds[] = {{"reverse", reversing}, {"fill", filling}, {"move", moving}};
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i)
    if (strcmp(word, kinds[i].word) == 0) {
      *kind = kinds[i].kind;
      return 1;
    }
  return 0;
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
    else if (strcmp(argv[1], "--rename") == 0)
      copy_way = renamed;
    else if (strcmp(argv[1], "--sync") == 0)
      sync_copies = 1;
    else
      unknown = 1;
  }
  enum walk_kind kind = reversing;
  if (unknown || argc != 8 || !parse_walk(argv[1], &kind) ||
      (copy_way == renamed && kind != moving)) {
    fprintf(stderr,
            "usage: walk_floor [--terminal] [--lean] [--whole | --over | --rename] [--sync]\n"
            "                  reverse|fill|move NOOP|- OLD EXT NEW FIRST LAST\n"
            "       (--rename with move only)\n");
    return 2;
  }
  const char *noop = argv[2], *old_stem = argv[3], *ext = argv[4], *new_stem = argv[5];
  const long first = strtol(argv[6], NULL, 10), last = strtol(argv[7], NULL, 10);

  open_target_folder(new_stem);
  if (terminal) enter_raw_mode();

  char placeholder[256];
  snprintf(placeholder, sizeof placeholder, "%s.%s", old_stem, ext);
  for (long n = first; n <= last; ++n) {
    char source[256], target[512];
    frame_name(source, sizeof source, old_stem, n, ext);
    frame_name(target, sizeof target, new_stem, kind == reversing ? first + last - n : n, ext);
    if (kind == moving && copy_way == renamed) {
      rename_frame(source, target);
    } else if (kind == moving) {
      move_frame(noop, source, target);
    } else {
      run_interpreter(noop, "        1 file(s) copied\r\n");
      close(copy_frame(kind == filling ? placeholder : source, target));
    }
  }
  close(target_folder);
  set_mode(&user_mode);
  return 0;
}
