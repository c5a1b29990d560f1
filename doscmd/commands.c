/*
 * COPY and DEL, carried out in the calling process (doscmd/interpreter.h).
 *
 * A COPY's bytes go into an unnamed file (O_TMPFILE) in the target's directory, which
 * vanishes by itself if the copy ends half-way. Only the whole copy gets a name: a new
 * target's own name at once; for an existing target a temporary name, renamed over the
 * target straight away. A file system without unnamed files gets a named temporary
 * file beside the target for the whole copy, renamed over it at the end. The copy keeps
 * its file open, and so its temporary name's lock, until the rename is done, so no other
 * copy takes the name meanwhile (doscmd/temp_names.h). On any failure the temporary name
 * is removed and the old target stays as it was; one that a kill left behind is removed
 * by the next copy to that target, also by one that leaves the target alone.
 *
 * With the sync rule the copy is flushed to disk before it gets the target's name, and
 * the folder after; without it nothing is flushed, as a flush waits for the disk at
 * every copy.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h> /* rename() only; all output is plain write() */
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "command_words.h"
#include "decimal.h"
#include "dos_names/dos_names.h"
#include "doscmd/interpreter.h"
#include "temp_names.h"

/* The reflink request of <linux/fs.h>, which a C library's own headers need not carry
 * (musl's do not). */
#ifndef FICLONE
#define FICLONE _IOW(0x94, 9, int)
#endif

static const char copied_one[] = "        1 file(s) copied";
static const char copied_none[] = "        0 file(s) copied";
static const char not_found[] = "File not found";
static const char onto_itself[] = "File cannot be copied onto itself";
static const char disk_full[] = "Insufficient disk space";
static const char access_denied[] = "Access denied";
static const char path_not_found[] = "Path not found";
static const char bad_command[] = "Bad command or file name";
static const char file_exists[] = "File exists";

/* Why a line was refused where no errno says it, for the caller (doscmd_outcome). */
static const char wildcard_refused[] = "a name holding * or ? is not taken";
static const char not_a_regular_file[] = "it is not a regular file";
static const char is_the_source[] = "it is the file copied from";

/* The line being carried out. */
struct line {
  const struct doscmd_context *context;
  struct doscmd_copy_report *report;
};

static bool stop_asked(const struct line *l) {
  return l->context->stop != NULL && *l->context->stop != 0;
}

/* --- What the caller is told -------------------------------------------------------- */

/* The refusal's name and cause, noted where the refusal is decided: an errno, or else a
 * reason in plain words. */
static void tell_refusal(const struct line *l, enum doscmd_name name, int error,
                         const char *reason) {
  struct doscmd_outcome *told = l->context->outcome;
  if (told == NULL) return;
  told->refused = name;
  told->error = error;
  told->reason = error != 0 ? NULL : reason;
}

/* A name that is there but no regular file: a directory says so by its errno. */
static void tell_not_a_file(const struct line *l, enum doscmd_name name, const struct stat *st) {
  tell_refusal(l, name, S_ISDIR(st->st_mode) ? EISDIR : 0, not_a_regular_file);
}

static void tell_replaced(const struct line *l) {
  if (l->context->outcome != NULL) l->context->outcome->replaced = true;
}

/* The outcome where the context asks for the line's names and files, else NULL. */
static struct doscmd_outcome *facts_of(const struct line *l) {
  return l->context->facts ? l->context->outcome : NULL;
}

/* A name into a field of the outcome, cut to fit. */
static void tell_name_into(char *field, const char *name) {
  size_t length = strnlen(name, sizeof ((struct doscmd_outcome *)0)->source - 1);
  memcpy(field, name, length);
  field[length] = '\0';
}

static void tell_source(const struct line *l, const char *name) {
  struct doscmd_outcome *told = facts_of(l);
  if (told) tell_name_into(told->source, name);
}

static void tell_target(const struct line *l, const char *name) {
  struct doscmd_outcome *told = facts_of(l);
  if (told) tell_name_into(told->target, name);
}

/* The file under the target as it stands before the copy takes its place. */
static void tell_target_seen(const struct line *l, const struct stat *st) {
  struct doscmd_outcome *told = facts_of(l);
  if (told) told->replaced_file = *st;
}

/* The state of the file under name into *st, or st_ino 0 when it cannot be seen. */
static void look_at_file(const char *name, struct stat *st) {
  if (lstat(name, st) != 0) st->st_ino = 0;
}

/* Clears what a line tells, before it runs: the facts' names and files only where they
 * are asked for, as the outcome is large. */
static void clear_outcome(const struct doscmd_context *context) {
  struct doscmd_outcome *told = context->outcome;
  if (told == NULL) return;
  told->refused = doscmd_no_name;
  told->error = 0;
  told->reason = NULL;
  told->replaced = false;
  if (!context->facts) return;
  told->source[0] = told->target[0] = told->backup[0] = '\0';
  told->made.st_ino = told->replaced_file.st_ino = told->kept.st_ino = told->removed.st_ino = 0;
}

/* --- Messages --------------------------------------------------------------------- */

/* Writes up to three pieces and a CR LF as one line, in one system call. */
static void say3(const struct line *l, const char *a, const char *b, const char *c) {
  struct iovec piece[4];
  int n = 0;
  const char *parts[3] = {a, b, c};
  for (int i = 0; i < 3; ++i)
    if (parts[i]) piece[n++] = (struct iovec){(void *)parts[i], strlen(parts[i])};
  piece[n++] = (struct iovec){(void *)"\r\n", 2};
  if (l->context->put_message) {
    l->context->put_message(piece, n);
    return;
  }
  ssize_t ignored = writev(l->context->messages, piece, n);
  (void)ignored; /* nobody to tell when the console itself is gone */
}

static void say(const struct line *l, const char *text) { say3(l, text, NULL, NULL); }

/* A COPY that did not happen: its reason, then the count DOS gives. */
static enum doscmd_result copy_refused(const struct line *l, const char *reason) {
  say(l, reason);
  say(l, copied_none);
  return doscmd_refused;
}

/* No clobbering: the existing target is left alone, which is a result of its own. */
static enum doscmd_result copy_kept(const struct line *l) {
  say(l, file_exists);
  say(l, copied_none);
  return doscmd_kept;
}

/* The message for a copy that failed while the target was being written. */
static const char *write_failure_message(int err) {
  return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? disk_full : access_denied;
}

/* --- Names and files -------------------------------------------------------------- */

/* open() through openat(): musl's open() follows every O_CLOEXEC open with an fcntl
 * for kernels older than the flag, a system call per file for nothing. */
static int open_file(const char *name, int flags, mode_t mode) {
  return openat(AT_FDCWD, name, flags, mode);
}

static bool has_wildcard(const char *name) { return strpbrk(name, "*?") != NULL; }

bool doscmd_write_protected(const char *name, const struct stat *st) {
  if ((st->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return true;
  }
  /* Known race, accepted: the file may change between this check and the rename or unlink. */
  return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && errno != ENOENT;
}

/* Why target, seen as target_st, may not receive a copy of source; NULL when it may. The
 * caller is told the cause. */
static const char *target_refusal(const struct line *l, const char *target,
                                  const struct stat *target_st, const struct stat *source) {
  if (dos_same_file(target_st, source)) {
    tell_refusal(l, doscmd_target_name, 0, is_the_source);
    return onto_itself;
  }
  /* Renaming over a device, a pipe or a directory would destroy it, not fill it. */
  if (!S_ISREG(target_st->st_mode)) {
    tell_not_a_file(l, doscmd_target_name, target_st);
    return access_denied;
  }
  if (doscmd_write_protected(target, target_st)) {
    tell_refusal(l, doscmd_target_name, errno, NULL);
    return access_denied;
  }
  return NULL;
}

/* --- Copying the bytes ------------------------------------------------------------ */

/* Bytes the kernel copies per call, so that a stop is seen between calls. */
enum { copy_chunk = 8 << 20 };

/* The plain way, for file systems where the kernel cannot copy by itself. Returns 0, the
 * errno of the failure, or ECANCELED when a stop was asked. */
static int copy_by_read_write(const struct line *l, int in, int out) {
  static char buffer[128 * 1024];
  for (;;) {
    if (stop_asked(l)) return ECANCELED;
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0) {
        if (errno == EINTR && !stop_asked(l)) continue;
        return errno == EINTR ? ECANCELED : errno;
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

/* The device whose file system refused a reflink last: a walk asks no more there. */
static dev_t no_reflink_device = 0;
static bool no_reflink_known = false;

static bool reflinked(int in, int out, const struct stat *source) {
  if (no_reflink_known && no_reflink_device == source->st_dev) return false;
  if (ioctl(out, FICLONE, in) == 0) return true;
  no_reflink_device = source->st_dev;
  no_reflink_known = true;
  return false;
}

/* Copies in to out as it stood when it was opened (`source`, its size): a reflink where
 * the file system shares blocks, else the kernel's copy, else read and write. Returns 0,
 * the errno of the failure, or ECANCELED when a stop was asked. */
static int copy_bytes(const struct line *l, int in, int out, const struct stat *source) {
  if (reflinked(in, out, source)) return 0;
  off_t copied = 0;
  for (;;) {
    if (stop_asked(l)) return ECANCELED;
    /* The size is known (a file that says 0 may not be empty): no call is made only to
     * find the end. */
    if (source->st_size > 0 && copied >= source->st_size) return 0;
    ssize_t n = copy_file_range(in, NULL, out, NULL, copy_chunk, 0);
    if (n == 0) return 0;
    if (n > 0) {
      copied += n;
      continue;
    }
    if (errno == EINTR) continue;
    if (copied == 0 && kernel_copy_unavailable(errno)) return copy_by_read_write(l, in, out);
    return errno;
  }
}

/* The source's bytes and modification time into out. Returns as copy_bytes. Both times
 * are given (the access time the source's as it was before the copy): a file system that
 * mishandles UTIME_OMIT (bindfs leaves both times alone) still keeps the modification
 * time. */
static int fill_copy(const struct line *l, int in, int out, const struct stat *source) {
  int err = copy_bytes(l, in, out, source);
  if (err != 0) return err;
  const struct timespec times[2] = {source->st_atim, source->st_mtim};
  return futimens(out, times) == 0 ? 0 : errno;
}

/* --- Backups --------------------------------------------------------------------- */

/* A backup name: no longer than a target's. */
typedef char backup_name[PATH_MAX + NAME_MAX + 2];

/*
 * Gives the file under target its backup name (into `name`) as a second name, where the
 * context asks for backups, before a copy takes the target's place: so the old file is
 * under the target's name until the copy is renamed over it, and under the backup's
 * from then on. A file already under the backup name is removed just before the link
 * (GNU's backup replaces it); the target keeps the old file throughout. 0, also when
 * nothing is under target (name then empty), or the errno of why no backup was made.
 */
static int keep_backup(const struct line *l, const char *target, backup_name name) {
  name[0] = '\0';
  if (l->context->backup == doscmd_no_backup) return 0;
  int err = doscmd_backup_name(target, l->context->backup, l->context->backup_suffix, name,
                               sizeof(backup_name));
  if (err != 0) {
    name[0] = '\0';
    return err;
  }
  /* A name that another process takes again between the removal and the link is tried
   * a few times, then given up. */
  for (int tries = 0; tries < 3; ++tries) {
    if (linkat(AT_FDCWD, target, AT_FDCWD, name, 0) == 0) return 0;
    err = errno;
    struct stat kept, old;
    if (lstat(target, &old) != 0) {
      name[0] = '\0';
      return errno == ENOENT ? 0 : errno;
    }
    if (err != EEXIST) break;
    if (lstat(name, &kept) == 0 && dos_same_file(&kept, &old)) return 0; /* kept already */
    if (unlink(name) != 0 && errno != ENOENT) {
      err = errno;
      break;
    }
  }
  name[0] = '\0';
  return err;
}

/* The backup just made goes again, when the copy did not take the target's place after
 * all and the target still holds the file the backup names. */
static void take_back_backup(const char *target, const char *name) {
  struct stat kept, old;
  if (name[0] != '\0' && lstat(name, &kept) == 0 && lstat(target, &old) == 0 &&
      dos_same_file(&kept, &old))
    unlink(name);
}

/* The backup kept of a target the line replaced, for the caller. */
static void tell_backup(const struct line *l, const char *name) {
  struct doscmd_outcome *told = facts_of(l);
  if (told == NULL || name[0] == '\0') return;
  tell_name_into(told->backup, name);
  look_at_file(name, &told->kept);
}

/* --- Putting the copy in place ------------------------------------------------------ */

/* Makes the delayed write errors of the copy open as fd (a full disk on some file
 * systems) show before it gets a name, keeping fd and with it the lock of its temporary
 * name: with the sync rule by flushing it to disk, else by closing a second descriptor
 * of it, as a file system that writes at close does so at every close. 0 or the errno. */
static int finish_writing(const struct line *l, int fd) {
  if (l->context->sync) return fsync(fd) == 0 ? 0 : errno;
  int second = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (second < 0) return errno;
  return close(second) == 0 ? 0 : errno;
}

/* With the sync rule, flushes the folder of target, where the copy has just got its name,
 * so that the name outlives a crash too. A file system that cannot flush a folder
 * (EINVAL) keeps nothing there to flush. 0 or the errno. */
static int sync_folder_of(const struct line *l, const char *target) {
  if (!l->context->sync) return 0;
  char dir[PATH_MAX];
  if (!dos_directory_of(target, dir, sizeof dir)) return ENAMETOOLONG;
  int fd = open_file(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return err;
}

/* How a copy to be put in place went. */
enum placed {
  placed_whole,     /* the whole copy is the target */
  placed_refused,   /* not placed; `refusal` says why */
  placed_kept,      /* no clobbering: the target's name was taken, the target kept */
  placed_stopped,   /* a stop was asked: not placed */
  placed_elsewhere, /* this way cannot name the copy here: take the other way */
  placed_in_folder, /* the target as written is a folder: the copy goes into it */
};

/* What is known of the target before the copy is put in place. A target whose name was
 * not looked at is taken for a new one: the link that gives the copy its name finds an
 * existing one (EEXIST) at no cost of its own, where a look beforehand costs a system
 * call for every copy. */
enum target_known {
  target_not_looked_at, /* the name as written, not looked at: maybe a folder */
  target_absent,        /* looked at: nothing was there */
  target_there,         /* looked at: a file that may receive the copy */
};

struct placing {
  enum placed how;
  const char *refusal;
  int error; /* the errno of a refusal, for the caller; 0 when it is told already */
  int copy;  /* placed_in_folder: the copy already made, still open, or -1 for none */
};

static struct placing placed_as(enum placed how) { return (struct placing){how, NULL, 0, -1}; }

/* The result of a failure with errno err while the copy was made. */
static struct placing failed_with(int err) {
  if (err == ECANCELED) return placed_as(placed_stopped);
  return (struct placing){placed_refused, write_failure_message(err), err, -1};
}

/* Whether the failure to make a file in the target's folder says that the folder is not
 * there (or a file stands where it should be): what tells "Path not found", with no
 * system call spent on asking beforehand. */
static bool folder_missing(int err) { return err == ENOENT || err == ENOTDIR; }

static struct placing folder_not_found(int err) {
  return (struct placing){placed_refused, path_not_found, err, -1};
}

/* Whether linking an unnamed file through its descriptor alone (which needs a right
 * most users lack) has failed here once: then only its /proc name is tried. */
static bool link_by_descriptor_refused = false;

/* Gives the unnamed file open as fd the name `name`; 0, EEXIST when it exists, or the
 * errno of why it cannot be linked here. */
static int link_unnamed(int fd, const char *name) {
  if (!link_by_descriptor_refused) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    link_by_descriptor_refused = true;
  }
  static const char fd_folder[] = "/proc/self/fd/";
  char path[sizeof fd_folder + 20]; /* 20: the digits of the largest unsigned long */
  memcpy(path, fd_folder, sizeof fd_folder - 1);
  *put_decimal(path + sizeof fd_folder - 1, (unsigned long)fd) = '\0';
  return linkat(AT_FDCWD, path, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

/* Moves the current temporary name, which holds the whole copy open as out, onto
 * target: renamed over it, or, when it may not be replaced, linked as it (failing with
 * EEXIST when it exists) and the temporary name removed. Only then is out closed, and
 * with it the name's lock let go. On failure the temporary name is removed. Takes out
 * (closes it); 0 or the errno. Some file systems (fusefat's FAT) stamp a renamed file
 * with the time of the rename: the source's times are given to the copy once more. */
static int move_temp_onto(const struct line *l, int out, const char *target, bool replace,
                          const struct stat *source) {
  const char *temp = doscmd_current_temp_name();
  int err = 0;
  backup_name backup = "";
  if (!doscmd_temp_name_held()) err = ENOENT; /* a signal's handler has removed it */
  if (err == 0 && replace) err = keep_backup(l, target, backup);
  if (err == 0 && replace && rename(temp, target) != 0) {
    err = errno;
    take_back_backup(target, backup);
  }
  if (err == 0 && !replace && link(temp, target) != 0) err = errno;
  if (err != 0 || !replace)
    doscmd_drop_temp_name();
  else
    doscmd_temp_name_done();
  if (err == 0) {
    const struct timespec times[2] = {source->st_atim, source->st_mtim};
    futimens(out, times); /* the bytes are in place: a time not kept fails no copy */
    tell_backup(l, backup);
  }
  close(out);
  return err;
}

/* The way where unnamed files cannot be had, or cannot be linked (no /proc, and no
 * right to link through the descriptor; the bytes are then copied a second time): the
 * whole copy is written into a named temporary file beside target, then put in place.
 * `made`: the file put in place. */
static struct placing copy_through_named_file(const struct line *l, int in,
                                              const struct stat *source, const char *target,
                                              enum target_known known, struct stat *made) {
  /* The rename at the end replaces whatever has the name: a target not looked at yet is
   * judged now, as no link will find it. */
  struct stat target_st;
  bool found_file = false; /* a file found here, which the rename replaces */
  if (known == target_not_looked_at && stat(target, &target_st) == 0) {
    if (S_ISDIR(target_st.st_mode)) return placed_as(placed_in_folder);
    const char *refusal = target_refusal(l, target, &target_st, source);
    if (refusal) return (struct placing){placed_refused, refusal, 0, -1};
    found_file = true;
    tell_target_seen(l, &target_st);
  }
  if (lseek(in, 0, SEEK_SET) != 0) return failed_with(errno);
  int out = doscmd_make_temp_file(target, source->st_mode & 0777);
  if (out < 0) {
    if (folder_missing(errno)) return folder_not_found(errno);
    /* Every name held by a running copy, or none that fits: this copy cannot be made. */
    return failed_with(errno == EEXIST || errno == ENAMETOOLONG ? EACCES : errno);
  }
  int err = fill_copy(l, in, out, source);
  if (err == 0 && l->report && fstat(out, made) != 0) err = errno;
  if (err == 0) err = finish_writing(l, out);
  if (err != 0) {
    doscmd_drop_temp_name();
    close(out);
    return failed_with(err);
  }
  err = move_temp_onto(l, out, target, !l->context->no_clobber, source);
  if (err == EEXIST && l->context->no_clobber) return placed_as(placed_kept);
  if (err == 0 && found_file) tell_replaced(l);
  if (err == 0) err = sync_folder_of(l, target);
  return err == 0 ? placed_as(placed_whole) : failed_with(err);
}

/* A target whose name the link found taken (a target not looked at before, or one that
 * appeared while the copy open as out was made): with no clobbering it is kept;
 * otherwise it is judged as an existing target is, and gets the copy already made; a
 * folder named as written receives the copy under the source's name instead. Takes out
 * (closes it). */
static struct placing place_over_existing_target(const struct line *l, int out,
                                                 const struct stat *source, const char *target,
                                                 enum target_known known);

/* A target taken for a new one: the whole copy, open as out (with the sync rule flushed
 * first), is linked in under the target's name and then closed; a delayed write error
 * shown at close takes the name away again, so that it never stands for a partial copy.
 * Takes out (closes it). */
static struct placing place_as_new_target(const struct line *l, int out, const struct stat *source,
                                          const char *target, enum target_known known) {
  int err = l->context->sync && fsync(out) != 0 ? errno : 0;
  if (err != 0) {
    close(out);
    return failed_with(err);
  }
  err = link_unnamed(out, target);
  if (err == EEXIST) return place_over_existing_target(l, out, source, target, known);
  if (err != 0) {
    close(out);
    return placed_as(placed_elsewhere);
  }
  if (close(out) != 0) {
    err = errno;
    unlink(target);
    return failed_with(err);
  }
  err = sync_folder_of(l, target);
  return err == 0 ? placed_as(placed_whole) : failed_with(err);
}

/* An existing target: the whole copy, open as out, gets a temporary name beside it,
 * locked while this copy holds it, and is renamed over it at once, so a kill leaves at
 * most that name, which the next copy to this target removes. Takes out (closes it). */
static struct placing rename_over_target(const struct line *l, int out, const char *target,
                                         const struct stat *source) {
  int err = finish_writing(l, out);
  if (err != 0) {
    close(out);
    return failed_with(err);
  }
  if (!doscmd_link_temp_name(target, out, link_unnamed)) {
    err = errno;
    close(out);
    /* Every name held by a running copy, or none that fits: this copy cannot be made. */
    if (err == EEXIST || err == ENAMETOOLONG) return failed_with(EACCES);
    return placed_as(placed_elsewhere);
  }
  err = move_temp_onto(l, out, target, true, source);
  if (err == 0) err = sync_folder_of(l, target);
  return err == 0 ? placed_as(placed_whole) : failed_with(err);
}

static struct placing place_over_existing_target(const struct line *l, int out,
                                                 const struct stat *source, const char *target,
                                                 enum target_known known) {
  if (l->context->no_clobber) {
    close(out);
    return placed_as(placed_kept);
  }
  struct stat target_st;
  const bool there = stat(target, &target_st) == 0;
  if (there && known == target_not_looked_at && S_ISDIR(target_st.st_mode))
    return (struct placing){placed_in_folder, NULL, 0, out};
  const char *refusal = there ? target_refusal(l, target, &target_st, source) : NULL;
  if (refusal) {
    close(out);
    return (struct placing){placed_refused, refusal, 0, -1};
  }
  if (there) tell_target_seen(l, &target_st);
  struct placing placed = rename_over_target(l, out, target, source);
  if (placed.how == placed_whole) tell_replaced(l);
  return placed;
}

/* Puts the whole copy open as out in place: renamed over a target that is there, or
 * linked as a new one; where this way cannot name it, the named way from the source
 * again. Takes out (closes it). */
static struct placing place_whole_copy(const struct line *l, int in, int out,
                                       const struct stat *source, const char *target,
                                       enum target_known known, struct stat *made) {
  struct placing placed = known == target_there
                              ? rename_over_target(l, out, target, source)
                              : place_as_new_target(l, out, source, target, known);
  if (placed.how == placed_elsewhere)
    return copy_through_named_file(l, in, source, target, known, made);
  return placed;
}

/*
 * Copies the source to target so that target is either its old self or the whole copy,
 * the bytes copied once, into an unnamed file in the target's directory; where the file
 * system has no unnamed files, a named temporary file takes its place. A folder of the
 * target that is not there is told by the failure to open the unnamed file there, and
 * the named way is then not tried. `made`: the file put in place.
 */
static struct placing replace_with_copy(const struct line *l, int in, const struct stat *source,
                                        const char *target, enum target_known known,
                                        struct stat *made) {
  char dir[PATH_MAX];
  int out = -1;
  if (!l->context->named_temporary_file && dos_directory_of(target, dir, sizeof dir)) {
    out = open_file(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, source->st_mode & 0777);
    if (out < 0 && folder_missing(errno)) return folder_not_found(errno);
  }
  if (out < 0) return copy_through_named_file(l, in, source, target, known, made);
  int err = fill_copy(l, in, out, source);
  if (err == 0 && l->report && fstat(out, made) != 0) err = errno;
  if (err != 0) {
    close(out);
    return failed_with(err);
  }
  return place_whole_copy(l, in, out, source, target, known, made);
}

/* --- The commands ----------------------------------------------------------------- */

/* The target's name, or the name the copy would have in the target's folder, does not
 * fit in a path. */
static enum doscmd_result target_name_too_long(const struct line *l) {
  tell_refusal(l, doscmd_target_name, ENAMETOOLONG, NULL);
  return copy_refused(l, access_denied);
}

static enum doscmd_result copy_source_missing(const struct line *l, const char *name) {
  say3(l, not_found, " - ", name);
  say(l, copied_none);
  return doscmd_refused;
}

/* Whether the target's name, as written, names a folder by its form alone: ending in a
 * separator, or a last part "." or "..". */
static bool names_a_folder(const char *name) {
  size_t n = strlen(name);
  if (n == 0) return false;
  if (name[n - 1] == '/') return true;
  const char *last = dos_base_name(name);
  return strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
}

/* Errors of an open that say the name leads to no file, as a look at it would say. */
static bool names_nothing(int err) {
  return err == ENOENT || err == ENOTDIR || err == ELOOP || err == ENAMETOOLONG;
}

/* Why a source cannot be copied. */
enum source_refusal { source_opened, source_missing, source_denied };

/* Opens name for reading without waiting for a writer (the name may lead to a pipe) and
 * without becoming a controlling terminal (or a device); a file another process holds a
 * lease on is waited for, as any open of it waits until the lease is let go. */
static int open_for_reading(const char *name) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  int fd = open_file(name, flags | O_NONBLOCK, 0);
  if (fd < 0 && errno == EWOULDBLOCK) fd = open_file(name, flags, 0);
  return fd;
}

/*
 * Opens the file a source name means for reading, its state taken from the descriptor,
 * so that what is copied is the file looked at: the name as written, or, only when
 * nothing is there under it, the one entry of its folder that differs from it in ASCII
 * letter case alone. Anything but a regular file (a pipe, a device, a folder) is refused
 * unread. Sets *in and the source's name into found.
 */
static enum source_refusal open_source(const struct line *l, const char *written, char *found,
                                       size_t room, struct stat *st, int *in) {
  *in = open_for_reading(written);
  if (*in < 0 && errno == ENOENT) {
    int err = dos_resolve_source(written, true, found, room, st);
    if (err != 0) tell_refusal(l, doscmd_source_name, err, NULL);
    if (err == EACCES) return source_denied;
    if (err != 0) return source_missing;
    *in = open_for_reading(found);
  } else if (*in >= 0 && !dos_join_name(found, room, "", 0, written)) {
    close(*in);
    tell_refusal(l, doscmd_source_name, ENAMETOOLONG, NULL);
    return source_denied;
  }
  if (*in < 0) {
    tell_refusal(l, doscmd_source_name, errno, NULL);
    return names_nothing(errno) ? source_missing : source_denied;
  }
  if (fstat(*in, st) == 0 && S_ISREG(st->st_mode)) return source_opened;
  if (S_ISREG(st->st_mode))
    tell_refusal(l, doscmd_source_name, errno, NULL); /* the fstat failed */
  else
    tell_not_a_file(l, doscmd_source_name, st);
  close(*in);
  return source_denied;
}

/* Looks at the target as written: a folder receives the source under its own name, as
 * DOS does. The name into target; whether a file is there under it (with its state),
 * or -1 when the name does not fit. */
static int look_at_target(const char *written, const char *source, char *target, size_t room,
                          struct stat *st) {
  size_t written_len = strlen(written);
  bool there = stat(written, st) == 0;
  if ((there && S_ISDIR(st->st_mode)) || names_a_folder(written)) {
    if (!dos_join_name(target, room, written, written_len, dos_base_name(source))) return -1;
    return stat(target, st) == 0;
  }
  if (!dos_join_name(target, room, "", 0, written)) return -1;
  return there;
}

/* Looks at the target as written (look_at_target) and judges it: false when the line
 * ends there, with its result in *ended (refused, or kept under no clobbering); else the
 * target's name is in target and what was found in *known. */
static bool judge_target(const struct line *l, const char *written, const char *source,
                         const struct stat *source_st, char *target, size_t room,
                         enum target_known *known, enum doscmd_result *ended) {
  struct stat target_st;
  int there = look_at_target(written, source, target, room, &target_st);
  if (there < 0) {
    *ended = target_name_too_long(l);
    return false;
  }
  *known = there ? target_there : target_absent;
  tell_target(l, target);
  if (there) tell_target_seen(l, &target_st);
  const char *refusal = there ? target_refusal(l, target, &target_st, source_st) : NULL;
  if (refusal) {
    *ended = copy_refused(l, refusal);
    return false;
  }
  if (there && l->context->no_clobber) {
    /* Claiming no name, it removes the stale ones as a copy over the target would. */
    doscmd_remove_stale_temp_names(target);
    *ended = copy_kept(l);
    return false;
  }
  return true;
}

/* A copy put in place at a target looked at once the name as written turned out to be a
 * folder: the copy already made (open as `copy`) where there is one, else a new one. */
static struct placing place_copy_again(const struct line *l, int in, int copy,
                                       const struct stat *source, const char *target,
                                       enum target_known known, struct stat *made) {
  if (copy < 0) {
    if (lseek(in, 0, SEEK_SET) != 0) return failed_with(errno);
    return replace_with_copy(l, in, source, target, known, made);
  }
  return place_whole_copy(l, in, copy, source, target, known, made);
}

/* Copies the source open as in, seen as source_st, to the target as written. Under no
 * clobbering, and for a name that is a folder by its form, the target is looked at
 * before anything is copied; otherwise the link that names the copy finds out whether
 * it exists, and a folder found there gets the copy already made. */
static enum doscmd_result copy_opened(const struct line *l, int in, const struct stat *source_st,
                                      const char *source, const char *target_written) {
  char target[PATH_MAX + NAME_MAX + 2];
  enum target_known known = target_not_looked_at;
  enum doscmd_result ended;
  if (l->context->no_clobber || names_a_folder(target_written)) {
    if (!judge_target(l, target_written, source, source_st, target, sizeof target, &known, &ended))
      return ended;
  } else if (!dos_join_name(target, sizeof target, "", 0, target_written)) {
    return target_name_too_long(l);
  }
  tell_target(l, target);

  struct stat made;
  struct placing placed = replace_with_copy(l, in, source_st, target, known, &made);
  if (placed.how == placed_in_folder) {
    if (!judge_target(l, target_written, source, source_st, target, sizeof target, &known,
                      &ended)) {
      if (placed.copy >= 0) close(placed.copy);
      return ended;
    }
    placed = place_copy_again(l, in, placed.copy, source_st, target, known, &made);
  }
  if (placed.how == placed_stopped) return doscmd_stopped;
  if (placed.how == placed_kept) return copy_kept(l);
  if (placed.how != placed_whole) {
    if (placed.error != 0) tell_refusal(l, doscmd_target_name, placed.error, NULL);
    return copy_refused(l, placed.refusal);
  }
  /* A target found before the copy was renamed over; one the link found taken is told
   * where it is found (place_over_existing_target), as is one the named way found. */
  if (known == target_there) tell_replaced(l);
  if (l->report) *l->report = (struct doscmd_copy_report){true, *source_st, made};
  if (facts_of(l)) look_at_file(target, &facts_of(l)->made);
  say(l, copied_one);
  return doscmd_done;
}

static enum doscmd_result copy_file(const struct line *l, char *source_written,
                                    char *target_written) {
  if (has_wildcard(source_written)) {
    tell_refusal(l, doscmd_source_name, 0, wildcard_refused);
    return copy_source_missing(l, source_written);
  }
  if (has_wildcard(target_written)) {
    tell_refusal(l, doscmd_target_name, 0, wildcard_refused);
    return copy_refused(l, bad_command);
  }

  char shown_source[PATH_MAX]; /* the name as the user wrote it, for the message */
  size_t shown_len = strlen(source_written);
  if (shown_len >= sizeof shown_source) shown_len = sizeof shown_source - 1;
  memcpy(shown_source, source_written, shown_len);
  shown_source[shown_len] = '\0';
  dos_to_slashes(source_written);
  dos_to_slashes(target_written);
  tell_source(l, source_written);
  tell_target(l, target_written);

  char source[PATH_MAX + NAME_MAX + 2];
  struct stat source_st;
  int in = -1;
  switch (open_source(l, source_written, source, sizeof source, &source_st, &in)) {
    case source_missing:
      /* A stop that came while the open waited (a lease) ends the line as it is. */
      if (stop_asked(l)) return doscmd_stopped;
      return copy_source_missing(l, shown_source);
    case source_denied:
      if (stop_asked(l)) return doscmd_stopped;
      return copy_refused(l, access_denied);
    case source_opened:
      tell_source(l, source);
      break;
  }
  enum doscmd_result result = copy_opened(l, in, &source_st, source, target_written);
  close(in);
  return result;
}

static enum doscmd_result delete_refused(const struct line *l, const char *reason) {
  say(l, reason);
  return doscmd_refused;
}

/* A DEL refused for the errno err (0: for `reason`), which the caller is told. */
static enum doscmd_result delete_refused_for(const struct line *l, const char *message, int err,
                                             const char *reason) {
  tell_refusal(l, doscmd_source_name, err, reason);
  return delete_refused(l, message);
}

static enum doscmd_result delete_file(const struct line *l, char *name_written) {
  if (has_wildcard(name_written)) return delete_refused_for(l, not_found, 0, wildcard_refused);
  dos_to_slashes(name_written);
  tell_source(l, name_written);
  char name[PATH_MAX + NAME_MAX + 2];
  struct stat st;
  int err = dos_resolve_source(name_written, false, name, sizeof name, &st);
  if (err == 0) tell_source(l, name);
  if (err == EACCES) return delete_refused_for(l, access_denied, err, NULL);
  if (err != 0) return delete_refused_for(l, not_found, err, NULL);
  if (S_ISDIR(st.st_mode)) return delete_refused_for(l, access_denied, EISDIR, NULL);
  /* A symbolic link is removed itself, and has no write protection of its own. */
  if (!S_ISLNK(st.st_mode) && doscmd_write_protected(name, &st))
    return delete_refused_for(l, access_denied, errno, NULL);
  if (unlink(name) != 0)
    return delete_refused_for(l, errno == ENOENT ? not_found : access_denied, errno, NULL);
  if (facts_of(l)) facts_of(l)->removed = st;
  return doscmd_done;
}

/* --- The command line ------------------------------------------------------------- */

static enum doscmd_result carry_out(const struct line *l, char *text) {
  struct doscmd_command c = doscmd_read_command(text);
  switch (c.verb) {
    case doscmd_nothing:
      return doscmd_done;
    case doscmd_copy: {
      /* One name: the copy goes to the current directory under the source's own name. */
      char here[] = ".";
      return copy_file(l, c.source, c.target ? c.target : here);
    }
    case doscmd_del:
      return delete_file(l, c.source);
    case doscmd_not_a_command:
      break;
  }
  tell_refusal(l, doscmd_no_name, 0, c.refusal);
  say(l, c.refusal);
  return doscmd_refused;
}

int doscmd_exit_status(enum doscmd_result result) {
  switch (result) {
    case doscmd_done:
      return doscmd_status_done;
    case doscmd_kept:
      return doscmd_status_kept;
    case doscmd_stopped:
      return doscmd_status_stopped;
    case doscmd_refused:
      break;
  }
  return doscmd_status_refused;
}

enum doscmd_result doscmd_run_line(char *text, const struct doscmd_context *context,
                                   struct doscmd_copy_report *report) {
  if (report) report->made = false;
  clear_outcome(context);
  const struct line l = {context, report};
  enum doscmd_result result = carry_out(&l, text);
  /* A stop asked at any moment of the line ends it as a break would end a process. */
  return stop_asked(&l) ? doscmd_stopped : result;
}

/* --- A frame's COPY and DEL as one rename ------------------------------------------ */

/* The flag of renameat2 that fails with EEXIST where the new name exists, for C
 * libraries whose headers lack it. */
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

/* Reads the COPY line and the DEL line into the names they give COPY and DEL; false
 * unless they are "COPY source target" and "DEL source", the same source as written,
 * with no wildcard (which both commands refuse). The names are read as "/" separates. */
static bool read_move_lines(char *copy_line, char *delete_line, char **source, char **target) {
  struct doscmd_command copy = doscmd_read_command(copy_line);
  struct doscmd_command del = doscmd_read_command(delete_line);
  if (copy.verb != doscmd_copy || copy.target == NULL || del.verb != doscmd_del) return false;
  if (strcmp(copy.source, del.source) != 0) return false;
  if (has_wildcard(copy.source) || has_wildcard(copy.target)) return false;
  dos_to_slashes(copy.source);
  dos_to_slashes(copy.target);
  *source = copy.source;
  *target = copy.target;
  return true;
}

/* The effective user, which the kernel checks a file's write permission for: learnt
 * once, as the programs never change it. */
static uid_t effective_user(void) {
  static uid_t user;
  static bool known = false;
  if (!known) {
    user = geteuid();
    known = true;
  }
  return user;
}

/* DEL's write protection of a source, without asking the kernel where the file's state
 * answers alone: the kernel lets an owner whose own write bit is set write the file (no
 * access list narrows the owner's bits), short of a read-only file system or an
 * immutable file, which refuse the rename too and so send the frame to the lines, whose
 * DEL asks. Anyone else is asked about as DEL asks. */
static bool source_write_protected(const char *name, const struct stat *st) {
  if (st->st_uid == effective_user() && (st->st_mode & S_IWUSR) != 0) return false;
  return doscmd_write_protected(name, st);
}

/* Opens the source found for COPY and DEL as DEL finds it, a link as itself, and takes
 * its state from the descriptor: the name as written, or, only when nothing is there
 * under it, the one entry of its folder that differs from it in letter case alone. The
 * descriptor into move->source_fd; false when there is none. */
static bool open_source_to_move(const char *source_written, struct doscmd_move *move) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  move->source_fd = open_file(source_written, flags, 0);
  if (move->source_fd >= 0) {
    if (!dos_join_name(move->source, sizeof move->source, "", 0, source_written)) return false;
  } else if (errno == ENOENT) {
    if (dos_resolve_source(source_written, false, move->source, sizeof move->source,
                           &move->source_st) != 0 ||
        !S_ISREG(move->source_st.st_mode))
      return false;
    move->source_fd = open_file(move->source, flags, 0);
  }
  return move->source_fd >= 0 && fstat(move->source_fd, &move->source_st) == 0;
}

/* Whether the source found for COPY and DEL is a file DEL removes and a rename keeps
 * whole: DEL's finding (a link as itself, which the open refuses) of a regular file is
 * also COPY's, which follows links; one link only; not write-protected. */
static bool source_movable(const char *source_written, struct doscmd_move *move) {
  if (!open_source_to_move(source_written, move)) return false;
  const struct stat *st = &move->source_st;
  return S_ISREG(st->st_mode) && st->st_nlink == 1 && !source_write_protected(move->source, st);
}

/* Whether the target, as written, is a name COPY would fill in place of itself by its
 * form: no separator at its end (COPY copies into a folder under the source's own
 * name). What is there under it is learnt from the rename (rename_onto_target). */
static bool target_named(const char *target_written, struct doscmd_move *move) {
  size_t length = strlen(target_written);
  if (length == 0 || target_written[length - 1] == '/') return false;
  move->target_exists = false;
  return dos_join_name(move->target, sizeof move->target, "", 0, target_written);
}

/* Whether the target's folder is on the source's file system: a target named in the
 * source's own folder is, without a look. */
static bool on_one_file_system(const struct doscmd_move *move) {
  char dir[PATH_MAX], source_dir[PATH_MAX];
  if (!dos_directory_of(move->target, dir, sizeof dir)) return false;
  if (dos_directory_of(move->source, source_dir, sizeof source_dir) && strcmp(dir, source_dir) == 0)
    return true;
  struct stat dir_st;
  return stat(dir, &dir_st) == 0 && dir_st.st_dev == move->source_st.st_dev;
}

bool doscmd_plan_move(char *copy_line, char *delete_line, const struct doscmd_context *context,
                      struct doscmd_move *move) {
  (void)context; /* what the rules make of the target is learnt at the rename */
  move->source_fd = -1;
  char *source, *target;
  bool planned = read_move_lines(copy_line, delete_line, &source, &target) &&
                 source_movable(source, move) && target_named(target, move) &&
                 on_one_file_system(move);
  if (!planned) doscmd_end_move(move);
  return planned;
}

void doscmd_end_move(struct doscmd_move *move) {
  if (move->source_fd >= 0) close(move->source_fd);
  move->source_fd = -1;
}

/* With the sync rule, the source's bytes on disk before it takes the target's name, as a
 * copy's are before it is named. 0 or the errno. */
static int sync_file(const struct doscmd_context *context, const struct doscmd_move *move) {
  if (!context->sync) return 0;
  return fsync(move->source_fd) == 0 ? 0 : errno;
}

/* What a move did, for its caller: the names, the file replaced and its backup. */
static void tell_move(const struct line *l, const struct doscmd_move *move, const char *backup) {
  clear_outcome(l->context);
  tell_source(l, move->source);
  tell_target(l, move->target);
  if (move->target_exists) {
    tell_replaced(l);
    tell_target_seen(l, &move->target_st);
  }
  tell_backup(l, backup);
}

static int rename_source(const struct doscmd_move *move, unsigned flags) {
  return (int)syscall(SYS_renameat2, AT_FDCWD, move->source, AT_FDCWD, move->target, flags);
}

/* Renames the source onto the target as COPY would fill it: onto no file at first, so
 * that what is there is learnt from the rename itself (EEXIST); a file found there is
 * replaced only where COPY would replace it (a regular file, not write-protected, not
 * the source itself) and not under no clobbering (COPY keeps it), and gets its backup
 * first, as a COPY's target does (its name into `backup`, taken back when the rename
 * fails). Whether one was replaced goes into move->target_exists, the file as found into
 * move->target_st. Nothing is told. 0, or -1 when nothing was renamed. */
static int rename_onto_target(const struct line *l, struct doscmd_move *move,
                              backup_name backup) {
  if (rename_source(move, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EEXIST || l->context->no_clobber) return -1;
  /* A link to nothing is replaced, as COPY replaces it: nothing is there to refuse. */
  move->target_exists = stat(move->target, &move->target_st) == 0;
  if (!move->target_exists && errno != ENOENT) return -1;
  struct doscmd_context untold = *l->context;
  untold.outcome = NULL;
  const struct line quiet = {&untold, NULL};
  if (move->target_exists &&
      (target_refusal(&quiet, move->target, &move->target_st, &move->source_st) != NULL ||
       keep_backup(l, move->target, backup) != 0))
    return -1;
  if (rename_source(move, 0) == 0) return 0;
  take_back_backup(move->target, backup);
  return -1;
}

enum doscmd_move_result doscmd_carry_out_move(struct doscmd_move *move,
                                              const struct doscmd_context *context) {
  const struct line l = {context, NULL};
  if (stop_asked(&l)) return doscmd_move_stopped;
  if (sync_file(context, move) != 0) return doscmd_move_refused;
  backup_name backup = "";
  if (rename_onto_target(&l, move, backup) != 0) return doscmd_move_refused;
  tell_move(&l, move, backup);
  struct stat target_st;
  if (lstat(move->target, &target_st) != 0 || !dos_same_file(&target_st, &move->source_st) ||
      sync_folder_of(&l, move->target) != 0)
    return doscmd_move_unconfirmed;
  if (facts_of(&l)) facts_of(&l)->made = target_st;
  if (move->target_exists) doscmd_remove_stale_temp_names(move->target);
  say(&l, copied_one);
  return doscmd_move_done;
}
