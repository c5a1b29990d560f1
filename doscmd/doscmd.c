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
 * COPY never leaves a partial target, and copies the bytes once. They go into an
 * unnamed file (O_TMPFILE) in the target's directory, which vanishes by itself if the
 * copy ends half-way. Only the whole copy gets a name: a new target's own name at once;
 * for an existing target a temporary name, renamed over the target straight away. A
 * file system without unnamed files gets a named temporary file beside the target for
 * the whole copy, renamed over it at the end. On any failure the temporary file is
 * removed and the old target stays as it was; one that a kill left behind is removed
 * by a later copy that names a temporary file in that directory.
 *
 * A write-protected file (one the user may not write; for root, one without any write
 * bit) is neither replaced by COPY nor removed by DEL: "Access denied".
 *
 * No clobbering: with DOSCMD_NO_CLOBBER set (and not empty) in the environment, COPY
 * replaces no target that exists: "File exists". It is decided where the copy gets its
 * name, by a link that fails when the name exists, so a target that appears during the
 * copy is left alone as well.
 *
 * Serving: "doscmd /C <line> /SERVE=<fd>", fd a socket (a sequenced-packet pair), runs
 * the line, answers its exit status on the socket, and carries out every further line
 * the socket brings in the same way, until the socket closes; then it ends. A message
 * is a line: its length in two bytes (most significant first), then its bytes; an
 * answer is one byte, the exit status. The messages go to standard output as always.
 *
 * The program is started once per frame or per walk, so it is kept lean: no stdio, no
 * allocation on the usual path, and only the system calls the command needs.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdio.h> /* rename() only; all output is plain write() */
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "doscmd/command_words.h"
#include "platform/dos_names.h"

/* The reflink request of <linux/fs.h>, which a C library's own headers need not carry
 * (musl's do not). */
#ifndef FICLONE
#define FICLONE _IOW(0x94, 9, int)
#endif

enum { exit_done = 0, exit_not_done = 1 };

static const char copied_one[] = "        1 file(s) copied";
static const char copied_none[] = "        0 file(s) copied";
static const char not_found[] = "File not found";
static const char onto_itself[] = "File cannot be copied onto itself";
static const char disk_full[] = "Insufficient disk space";
static const char access_denied[] = "Access denied";
static const char bad_command[] = "Bad command or file name";
static const char file_exists[] = "File exists";

/* Whether COPY may replace an existing target: read from the environment at start. */
static bool no_clobber = false;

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
  if (err == EEXIST) return file_exists; /* no clobbering: the target's name was taken */
  return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? disk_full : access_denied;
}

/* --- Files ------------------------------------------------------------------------ */

/* open() through openat(): musl's open() follows every O_CLOEXEC open with an fcntl
 * for kernels older than the flag, a system call per file for nothing. */
static int open_file(const char *name, int flags, mode_t mode) {
  return openat(AT_FDCWD, name, flags, mode);
}

/* --- Names ------------------------------------------------------------------------ */

static bool has_wildcard(const char *name) { return strpbrk(name, "*?") != NULL; }

/* The directory part of a name into dir, "." when it has none; false when too long. */
static bool directory_of(const char *name, char *dir, size_t room) {
  size_t dir_len = dos_directory_length(name);
  if (dir_len == 0) {
    name = ".";
    dir_len = 1;
  }
  if (dir_len >= room) return false;
  memcpy(dir, name, dir_len);
  dir[dir_len] = '\0';
  return true;
}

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

/* The temporary file named so far, removed if a signal ends the copy. */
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
  static bool guarded = false; /* once for every copy a serving doscmd makes */
  if (guarded) return;
  guarded = true;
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

/* Reads a number as put_decimal writes it (digits only, no leading zero) and no greater
 * than limit; returns the end, or NULL. */
static const char *read_decimal(const char *s, unsigned long limit, unsigned long *value) {
  if (*s < '0' || *s > '9' || (s[0] == '0' && s[1] >= '0' && s[1] <= '9')) return NULL;
  unsigned long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s)
    if ((v = v * 10 + (unsigned long)(*s - '0')) > limit) return NULL;
  *value = v;
  return s;
}

/* Temporary files are named ".doscmd-<pid>-<n>.tmp", n counting the attempts. */
static const char temp_prefix[] = ".doscmd-";
enum { temp_attempts = 100 };

/* Puts the name of this process's temporary file number `attempt` beside target into
 * temp_name; false when it does not fit. */
static bool name_temp(const char *target, unsigned attempt) {
  size_t dir_len = dos_directory_length(target);
  if (dir_len + 64 > sizeof temp_name) return false;
  memcpy(temp_name, target, dir_len);
  char *leaf = temp_name + dir_len;
  memcpy(leaf, temp_prefix, sizeof temp_prefix - 1);
  char *serial = put_decimal(leaf + sizeof temp_prefix - 1, (unsigned long)getpid());
  *serial++ = '-';
  memcpy(put_decimal(serial, attempt), ".tmp", 5);
  return true;
}

/* The process whose temporary file a name is, when the name is exactly one that
 * name_temp makes; else 0. */
static pid_t temp_file_maker(const char *leaf) {
  if (strncmp(leaf, temp_prefix, sizeof temp_prefix - 1) != 0) return 0;
  unsigned long pid = 0, attempt = 0;
  const char *rest = read_decimal(leaf + sizeof temp_prefix - 1, INT_MAX, &pid);
  if (!rest || *rest++ != '-') return 0;
  rest = read_decimal(rest, temp_attempts - 1, &attempt);
  return rest && strcmp(rest, ".tmp") == 0 ? (pid_t)pid : 0;
}

/* Whether process pid has ended: gone, or a zombie not yet waited for (state Z or X in
 * /proc/PID/stat, the letter after the command's closing parenthesis). Where /proc
 * cannot be read, a process that answers kill() counts as running. */
static bool process_ended(pid_t pid) {
  if (kill(pid, 0) != 0) return errno == ESRCH;
  char path[32] = "/proc/";
  memcpy(put_decimal(path + 6, (unsigned long)pid), "/stat", 6);
  int fd = open_file(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char stat_line[512];
  ssize_t got = read(fd, stat_line, sizeof stat_line - 1);
  close(fd);
  if (got <= 0) return false;
  stat_line[got] = '\0';
  const char *close_paren = strrchr(stat_line, ')');
  return close_paren && close_paren[1] == ' ' && (close_paren[2] == 'Z' || close_paren[2] == 'X');
}

/* Removes from the directory of target the temporary files of doscmd processes that
 * were killed before they could: regular files named as name_temp names them, whose
 * process no longer runs (ended, waited for or not). Nothing else is touched. (A doscmd
 * of another pid namespace looks gone from here; losing its file fails its copy, leaving
 * its target as it was.) */
static void remove_stale_temp_files(const char *target) {
  char dir[PATH_MAX];
  if (!directory_of(target, dir, sizeof dir)) return;
  DIR *d = opendir(dir);
  if (!d) return;
  const pid_t self = getpid();
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    pid_t maker = temp_file_maker(e->d_name);
    if (maker <= 0 || maker == self) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    /* Known race, accepted: a new doscmd with this pid may name this file before the unlink. */
    if (process_ended(maker)) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

/* Creates a new temporary file beside target with the given permission bits; O_EXCL,
 * so it is never a file that exists already. Returns the descriptor, or -1 with errno. */
static int create_temp(const char *target, mode_t mode) {
  remove_stale_temp_files(target);
  for (unsigned attempt = 0; attempt < temp_attempts; ++attempt) {
    if (!name_temp(target, attempt)) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open_file(temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      temp_open = 1;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

/* Closes the whole copy open as out under temp_name and renames it over target. A
 * delayed write error (a full disk on some file systems) shows at close, before the
 * rename. On any failure the temporary file is removed. Returns 0 or the errno. */
static int rename_temp_over(int out, const char *target) {
  int err = close(out) == 0 ? 0 : errno;
  if (err == 0 && rename(temp_name, target) != 0) err = errno;
  if (err != 0) unlink(temp_name);
  temp_open = 0;
  return err;
}

/* As rename_temp_over, but the target's name is only ever made, never replaced: the
 * whole copy is linked in under it, which fails with EEXIST when it exists, and the
 * temporary name goes. */
static int link_temp_as(int out, const char *target) {
  int err = close(out) == 0 ? 0 : errno;
  if (err == 0 && link(temp_name, target) != 0) err = errno;
  unlink(temp_name);
  temp_open = 0;
  return err;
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

/* The source's bytes and modification time into out. Returns 0 or the errno. */
static int fill_copy(int in, int out, const struct stat *source) {
  int err = copy_bytes(in, out);
  if (err != 0) return err;
  const struct timespec times[2] = {{0, UTIME_OMIT}, source->st_mtim};
  return futimens(out, times) == 0 ? 0 : errno;
}

/* --- The two ways of a copy ------------------------------------------------------- */

/* The result of a way that cannot be taken here: the copy goes the other way. */
enum { other_way = -1 };

/* The way where unnamed files cannot be had, or cannot be linked (no /proc, and no
 * right to link through the descriptor; the bytes are then copied a second time): the
 * whole copy is written into a named temporary file beside target, renamed over it. */
static int copy_through_temp_file(int in, const struct stat *source, const char *target) {
  if (lseek(in, 0, SEEK_SET) != 0) return errno;
  int out = create_temp(target, source->st_mode & 0777);
  if (out < 0) return errno;
  int err = fill_copy(in, out, source);
  if (err == 0) return no_clobber ? link_temp_as(out, target) : rename_temp_over(out, target);
  close(out);
  unlink(temp_name);
  temp_open = 0;
  return err;
}

/* Gives the unnamed file open as fd the name `name`; fails with EEXIST when it exists.
 * Through the descriptor itself where that is allowed, else its /proc name. */
static int link_unnamed(int fd, const char *name) {
  if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  char path[32] = "/proc/self/fd/";
  *put_decimal(path + 14, (unsigned long)fd) = '\0';
  return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

/* A new target: the whole copy is linked in under the target's name, and then closed.
 * A delayed write error shown at close takes the name away again, so that it never
 * stands for a partial copy. Closes out. Returns 0, the errno, or EEXIST when the
 * target has appeared meanwhile (out is then still open). */
static int link_new_target(int out, const char *target) {
  int err = link_unnamed(out, target);
  if (err == EEXIST) return EEXIST;
  if (err != 0) {
    close(out);
    return other_way;
  }
  if (close(out) == 0) return 0;
  err = errno;
  unlink(target);
  return err;
}

/* An existing target: the whole copy gets a temporary name beside it and is renamed
 * over it at once, so a kill leaves at most that name for a later copy to remove.
 * Closes out. */
static int rename_unnamed_over(int out, const char *target) {
  remove_stale_temp_files(target);
  int err = EEXIST;
  for (unsigned attempt = 0; err == EEXIST && attempt < temp_attempts; ++attempt)
    err = name_temp(target, attempt) ? link_unnamed(out, temp_name) : ENAMETOOLONG;
  if (err != 0) {
    close(out);
    return other_way;
  }
  temp_open = 1;
  return rename_temp_over(out, target);
}

/* Why target, seen as target_st, may not receive a copy of source; NULL when it may. */
static const char *target_refusal(const char *target, const struct stat *target_st,
                                  const struct stat *source) {
  if (target_st->st_dev == source->st_dev && target_st->st_ino == source->st_ino)
    return onto_itself;
  /* Renaming over a device, a pipe or a directory would destroy it, not fill it. */
  if (!S_ISREG(target_st->st_mode)) return access_denied;
  if (write_protected(target, target_st)) return access_denied;
  return NULL;
}

static const char *failure_message(int err) { return err == 0 ? NULL : write_failure_message(err); }

/*
 * Copies the source to target so that target is either its old self or the whole copy,
 * the bytes copied once. They go into an unnamed file in the target's directory
 * (O_TMPFILE), which vanishes by itself if the copy ends half-way; whole, it is linked
 * in under the target's name when there was no target, else renamed over it. Where the
 * file system has no unnamed files, a named temporary file takes its place. Returns
 * NULL, or the message of why the copy was not made.
 */
static const char *replace_with_copy(int in, const struct stat *source, const char *target,
                                     bool target_exists) {
  guard_temp_file();
  char dir[PATH_MAX];
  int out = directory_of(target, dir, sizeof dir)
                ? open_file(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, source->st_mode & 0777)
                : -1;
  if (out < 0) return failure_message(copy_through_temp_file(in, source, target));
  int err = fill_copy(in, out, source);
  if (err != 0) {
    close(out);
    return failure_message(err);
  }
  if (!target_exists) {
    err = link_new_target(out, target);
    if (err != EEXIST)
      return failure_message(err == other_way ? copy_through_temp_file(in, source, target) : err);
    if (no_clobber) {
      close(out);
      return file_exists;
    }
    /* The target appeared after it was looked at: judged again as at the start, it
     * gets the copy already made. */
    struct stat target_st;
    const char *refusal =
        stat(target, &target_st) == 0 ? target_refusal(target, &target_st, source) : NULL;
    if (refusal) {
      close(out);
      return refusal;
    }
  }
  err = rename_unnamed_over(out, target);
  return failure_message(err == other_way ? copy_through_temp_file(in, source, target) : err);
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

  const char *refusal = target_exists ? target_refusal(target, &target_st, &source_st) : NULL;
  if (refusal) return copy_refused(refusal);
  if (target_exists && no_clobber) return copy_refused(file_exists);

  int in = open_file(source, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return copy_refused(access_denied);
  const char *failure = replace_with_copy(in, &source_st, target, target_exists);
  close(in);
  if (failure) return copy_refused(failure);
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

/* --- Serving a program ------------------------------------------------------------ */

static const char serve_switch[] = "/SERVE=";
enum { longest_line = 4096 };

/* The channel of "/C <line> /SERVE=<fd>": the descriptor, when it is a socket above the
 * standard streams; else -1, and the arguments are one command line. */
static int served_channel(int argc, char **argv) {
  if (argc != 4 || strncmp(argv[3], serve_switch, sizeof serve_switch - 1) != 0) return -1;
  unsigned long fd = 0;
  const char *end = read_decimal(argv[3] + sizeof serve_switch - 1, INT_MAX, &fd);
  struct stat st;
  if (!end || *end != '\0' || fd <= STDERR_FILENO || fstat((int)fd, &st) != 0 ||
      !S_ISSOCK(st.st_mode))
    return -1;
  return (int)fd;
}

/* Sends a line's exit status; false when the program is gone. */
static bool answer(int channel, int status) {
  const unsigned char byte = (unsigned char)status;
  ssize_t sent;
  while ((sent = send(channel, &byte, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == 1;
}

/* What the socket brought when the next line was awaited. */
enum channel_read { line_read, channel_closed, channel_failed };

/* The next line into line (NUL-terminated); channel_closed when the program has closed
 * its end, channel_failed when the read failed or brought something that is not a line. */
static enum channel_read next_line(int channel, char *line) {
  unsigned char message[2 + longest_line];
  ssize_t got;
  while ((got = recv(channel, message, sizeof message, 0)) < 0 && errno == EINTR) {
  }
  if (got == 0) return channel_closed;
  if (got < 2 || (size_t)got != 2 + ((size_t)message[0] << 8 | message[1])) return channel_failed;
  memcpy(line, message + 2, (size_t)got - 2);
  line[got - 2] = '\0';
  return line_read;
}

/* Serves until the program closes its end: then the status of the last line. A read that
 * fails ends it unsuccessfully, so that no line it never saw is taken for done. */
static int serve(int channel, char *first_line) {
  fcntl(channel, F_SETFD, FD_CLOEXEC); /* like every descriptor doscmd opens */
  int status = run(1, &first_line);
  static char line[longest_line + 1];
  while (answer(channel, status)) {
    enum channel_read got = next_line(channel, line);
    if (got == channel_closed) return status;
    if (got == channel_failed) return exit_not_done;
    char *parts[1] = {line};
    status = run(1, parts);
  }
  return status;
}

int main(int argc, char **argv) {
  if (argc < 2 || !dos_equal_ignoring_case(argv[1], "/C")) {
    say3(STDERR_FILENO, "Usage: doscmd /C \"COPY source target\" or doscmd /C \"DEL name\"", NULL,
         NULL);
    return exit_not_done;
  }
  const char *clobber = getenv("DOSCMD_NO_CLOBBER");
  no_clobber = clobber != NULL && *clobber != '\0';
  int channel = served_channel(argc, argv);
  if (channel >= 0) return serve(channel, argv[2]);
  return run(argc - 2, argv + 2);
}
