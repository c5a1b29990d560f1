/*
 * doscmd: carries out one DOS command line, "doscmd /C <command line>", and ends.
 *
 * It knows two commands, COPY source target and DEL name, and answers with DOS's own
 * messages, each line ended by CR LF. Exit status 0 when the command did what it says,
 * else 1.
 *
 * Names: "\" and "/" both separate directories. A name holding "*" or "?" is refused
 * before anything is touched. A source name (COPY's first, DEL's name) that does not
 * exist as written is taken as the one entry of its directory that differs from it only
 * in ASCII letter case, as on a DOS disk; a target is used as written.
 *
 * COPY never leaves a partial target: the bytes go into a temporary file beside the
 * target, which is renamed over it only when the whole copy is there. On any failure
 * the temporary file is removed and the old target stays as it was.
 *
 * A write-protected file (one the user may not write; for root, one without any write
 * bit) is neither replaced by COPY nor removed by DEL: "Access denied".
 *
 * The program is started once per frame, so it is kept lean: no stdio, no allocation
 * on the usual path, and only the system calls the command needs.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h> /* rename() only; all output is plain write() */
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "doscmd/command_words.h"
#include "platform/dos_names.h"

enum { exit_done = 0, exit_not_done = 1 };

static const char copied_one[] = "        1 file(s) copied";
static const char copied_none[] = "        0 file(s) copied";
static const char not_found[] = "File not found";
static const char onto_itself[] = "File cannot be copied onto itself";
static const char disk_full[] = "Insufficient disk space";
static const char access_denied[] = "Access denied";
static const char bad_command[] = "Bad command or file name";

/* --- Messages --------------------------------------------------------------------- */

/* Writes up to three pieces and a CR LF as one line, in one system call. */
static void say3(int fd, const char *a, const char *b, const char *c) {
  struct iovec piece[4];
  int n = 0;
  const char *parts[3] = {a, b, c};
  for (int i = 0; i < 3; ++i)
    if (parts[i]) piece[n++] = (struct iovec){(void *)parts[i], strlen(parts[i])};
  piece[n++] = (struct iovec){(void *)"\r\n", 2};
  ssize_t ignored = writev(fd, piece, n);
  (void)ignored; /* nobody to tell when the console itself is gone */
}

static void say(const char *line) { say3(STDOUT_FILENO, line, NULL, NULL); }

/* A COPY that did not happen: its reason, then the count DOS gives. */
static int copy_refused(const char *reason) {
  say(reason);
  say(copied_none);
  return exit_not_done;
}

static int copy_source_missing(const char *name) {
  say3(STDOUT_FILENO, not_found, " - ", name);
  say(copied_none);
  return exit_not_done;
}

/* The message for a copy that failed while the target was being written. */
static const char *write_failure_message(int err) {
  return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? disk_full : access_denied;
}

/* --- Names ------------------------------------------------------------------------ */

static bool has_wildcard(const char *name) { return strpbrk(name, "*?") != NULL; }

/* --- Write protection ------------------------------------------------------------- */

/*
 * A write-protected file, the Linux form of DOS's read-only attribute, is one the user
 * may not write: the kernel's own check with the effective IDs, or, for root, whom the
 * kernel refuses nothing, a file none of whose write bits is set.
 */
static bool write_protected(const char *name, const struct stat *st) {
  if ((st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  /* Known race, accepted: the file may change between this check and the rename or unlink. */
  return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

/* --- The temporary file of a copy ------------------------------------------------- */

/* The temporary file being written, removed if a signal ends the copy. */
static volatile sig_atomic_t temp_open = 0;
static char temp_name[PATH_MAX + 64];

static void remove_temp_and_die(int sig) {
  if (temp_open) unlink(temp_name);
  signal(sig, SIG_DFL);
  raise(sig);
}

/* A break or hang-up during a copy removes the temporary file before the program ends
 * the way the signal says. Signals the program was started with ignored stay ignored.
 * A file-size limit makes the write fail instead of ending the program. */
static void guard_temp_file(void) {
  static const int ending[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  struct sigaction remove = {0}, old;
  remove.sa_handler = remove_temp_and_die;
  sigfillset(&remove.sa_mask);
  for (size_t i = 0; i < sizeof ending / sizeof ending[0]; ++i) {
    sigaction(ending[i], &remove, &old);
    if (old.sa_handler == SIG_IGN) sigaction(ending[i], &old, NULL);
  }
  signal(SIGXFSZ, SIG_IGN);
}

/* Writes v in decimal at out; returns the end. */
static char *put_decimal(char *out, unsigned long v) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while ((v /= 10) != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

/* Creates a new temporary file in the directory of target, named after this process,
 * with the given permission bits; O_EXCL, so it is never a file that exists already.
 * Returns the descriptor, or -1 with errno. */
static int create_temp(const char *target, mode_t mode) {
  size_t dir_len = dos_directory_length(target);
  if (dir_len + 64 > sizeof temp_name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(temp_name, target, dir_len);
  char *leaf = temp_name + dir_len;
  memcpy(leaf, ".doscmd-", 8);
  char *serial = put_decimal(leaf + 8, (unsigned long)getpid());
  *serial++ = '-';
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    memcpy(put_decimal(serial, attempt), ".tmp", 5);
    int fd = open(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      temp_open = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

/* --- Copying the bytes ------------------------------------------------------------ */

/* The plain way, for file systems where the kernel cannot copy by itself. */
static int copy_by_read_write(int in, int out) {
  static char buffer[128 * 1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

/* Errors of copy_file_range that only say this pair of files cannot use it. */
static bool kernel_copy_unavailable(int err) {
  return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EBADF ||
         err == EPERM;
}

/* Copies all of in to out: a reflink where the file system shares blocks, else the
 * kernel's copy, else read and write. Returns 0 or the errno of the failure. */
static int copy_bytes(int in, int out) {
  if (ioctl(out, FICLONE, in) == 0) return 0;
  bool any_copied = false;
  for (;;) {
    ssize_t n = copy_file_range(in, NULL, out, NULL, (size_t)1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) {
      any_copied = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (!any_copied && kernel_copy_unavailable(errno)) return copy_by_read_write(in, out);
    return errno;
  }
}

/* The source's modification time on the copy. */
static int copy_mtime(int out, const struct stat *source) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, source->st_mtim};
  return futimens(out, times) == 0 ? 0 : errno;
}

/* Writes the whole of the source into a new temporary file beside target, with the
 * source's permission bits and modification time, and renames it over target. On any
 * failure the temporary file is removed and target is left as it was. Returns 0 or the
 * errno of the failure. */
static int replace_through_temp_file(int in, const struct stat *source, const char *target) {
  int out = create_temp(target, source->st_mode & 0777);
  if (out < 0) return errno;
  int err = copy_bytes(in, out);
  if (err == 0) err = copy_mtime(out, source);
  /* A delayed write error (a full disk on some file systems) shows at close. */
  if (close(out) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp_name, target) != 0) err = errno;
  if (err != 0) unlink(temp_name);
  temp_open = 0;
  return err;
}

/* Gives the unnamed file open as fd the name target; fails with EEXIST when target
 * exists. Through the descriptor itself where that is allowed, else its /proc name. */
static int link_unnamed(int fd, const char *target) {
  if (linkat(fd, "", AT_FDCWD, target, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  char path[32] = "/proc/self/fd/";
  *put_decimal(path + 14, (unsigned long)fd) = '\0';
  return linkat(AT_FDCWD, path, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

/*
 * A copy to a target that does not exist yet, the usual case of a walk: the bytes go
 * into an unnamed file in the target's directory (O_TMPFILE), which is linked in under
 * the target's name only when it is whole, so there is no name to clean up and no
 * rename. Returns 0, the errno of a failed copy, or -1 when this way is not open (no
 * unnamed files on the file system, the target exists, no way to link): the caller then
 * copies through a named temporary file.
 */
static int create_through_unnamed_file(int in, const struct stat *source, const char *target) {
  char dir[PATH_MAX] = ".";
  size_t dir_len = dos_directory_length(target);
  if (dir_len >= sizeof dir) return -1;
  if (dir_len > 0) {
    memcpy(dir, target, dir_len);
    dir[dir_len] = '\0';
  }
  int out = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, source->st_mode & 0777);
  if (out < 0) return -1;
  int err = copy_bytes(in, out);
  if (err == 0) err = copy_mtime(out, source);
  if (err == 0) err = link_unnamed(out, target) == 0 ? 0 : -1;
  if (close(out) != 0 && err == 0) {
    /* A delayed write error: the new name must not stand for a partial copy. */
    err = errno;
    unlink(target);
  }
  return err;
}

/* Copies the source to target so that target is either its old self or the whole
 * copy. Returns 0 or the errno of the failure. */
static int replace_with_copy(int in, const struct stat *source, const char *target) {
  guard_temp_file();
  int err = create_through_unnamed_file(in, source, target);
  if (err != -1) return err;
  if (lseek(in, 0, SEEK_SET) != 0) return errno;
  return replace_through_temp_file(in, source, target);
}

/* --- The commands ----------------------------------------------------------------- */

static int copy_file(char *source_written, char *target_written) {
  if (has_wildcard(source_written)) return copy_source_missing(source_written);
  if (has_wildcard(target_written)) return copy_refused(bad_command);

  char shown_source[PATH_MAX]; /* the name as the user wrote it, for the message */
  size_t shown_len = strlen(source_written);
  if (shown_len >= sizeof shown_source) shown_len = sizeof shown_source - 1;
  memcpy(shown_source, source_written, shown_len);
  shown_source[shown_len] = '\0';
  dos_to_slashes(source_written);
  dos_to_slashes(target_written);

  char source[PATH_MAX + NAME_MAX + 2];
  struct stat source_st;
  int err = dos_resolve_source(source_written, true, source, sizeof source, &source_st);
  if (err == EACCES) return copy_refused(access_denied);
  if (err != 0) return copy_source_missing(shown_source);
  if (!S_ISREG(source_st.st_mode)) return copy_refused(access_denied);

  /* A target that is a directory, or that ends in a separator, receives the source
   * under its own name, as DOS does. */
  char target[PATH_MAX + NAME_MAX + 2];
  struct stat target_st;
  size_t target_len = strlen(target_written);
  bool target_exists = stat(target_written, &target_st) == 0;
  bool into_directory = (target_exists && S_ISDIR(target_st.st_mode)) ||
                        (target_len > 0 && target_written[target_len - 1] == '/');
  if (into_directory) {
    if (!dos_join_name(target, sizeof target, target_written, target_len, dos_base_name(source)))
      return copy_refused(access_denied);
    target_exists = stat(target, &target_st) == 0;
  } else if (!dos_join_name(target, sizeof target, "", 0, target_written)) {
    return copy_refused(access_denied);
  }

  if (target_exists) {
    if (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino)
      return copy_refused(onto_itself);
    /* Renaming over a device, a pipe or a directory would destroy it, not fill it. */
    if (!S_ISREG(target_st.st_mode)) return copy_refused(access_denied);
    if (write_protected(target, &target_st)) return copy_refused(access_denied);
  }

  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return copy_refused(access_denied);
  err = replace_with_copy(in, &source_st, target);
  close(in);
  if (err != 0) return copy_refused(write_failure_message(err));
  say(copied_one);
  return exit_done;
}

static int delete_refused(const char *reason) {
  say(reason);
  return exit_not_done;
}

static int delete_file(char *name_written) {
  if (has_wildcard(name_written)) return delete_refused(not_found);
  dos_to_slashes(name_written);
  char name[PATH_MAX + NAME_MAX + 2];
  struct stat st;
  int err = dos_resolve_source(name_written, false, name, sizeof name, &st);
  if (err == EACCES) return delete_refused(access_denied);
  if (err != 0) return delete_refused(not_found);
  if (S_ISDIR(st.st_mode)) return delete_refused(access_denied);
  /* A symbolic link is removed itself, and has no write protection of its own. */
  if (!S_ISLNK(st.st_mode) && write_protected(name, &st)) return delete_refused(access_denied);
  if (unlink(name) != 0) return delete_refused(errno == ENOENT ? not_found : access_denied);
  return exit_done;
}

/* --- The command line ------------------------------------------------------------- */

static int run(int count, char **parts) {
  struct doscmd_command c = doscmd_read_command(count, parts);
  switch (c.verb) {
    case doscmd_nothing:
      return exit_done;
    case doscmd_copy: {
      /* One name: the copy goes to the current directory under the source's own name. */
      char here[] = ".";
      return copy_file(c.source, c.target ? c.target : here);
    }
    case doscmd_del:
      return delete_file(c.source);
    case doscmd_refused:
      break;
  }
  say(c.refusal);
  return exit_not_done;
}

int main(int argc, char **argv) {
  if (argc < 2 || !dos_equal_ignoring_case(argv[1], "/C")) {
    say3(STDERR_FILENO, "Usage: doscmd /C \"COPY source target\" or doscmd /C \"DEL name\"", NULL,
         NULL);
    return exit_not_done;
  }
  return run(argc - 2, argv + 2);
}
