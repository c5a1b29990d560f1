#define _GNU_SOURCE
#include "temp_names.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdint.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_names/dos_names.h"
#include "doscmd/interpreter.h"

/* The temporary name claimed last, and the copy's file that has it (or is about to
 * have it), -1 for none: what doscmd_remove_temporary_name looks at in a handler. The
 * name is written only while no file is noted. */
static char current[PATH_MAX + 32];
static volatile sig_atomic_t current_fd = -1;

static void note_file(int fd) {
  atomic_signal_fence(memory_order_seq_cst); /* the name is written before the note */
  current_fd = fd;
  atomic_signal_fence(memory_order_seq_cst);
}

/* The 64-bit FNV-1a hash: its offset basis and its prime. */
static const uint64_t fnv_offset_basis = 0xcbf29ce484222325u;
static const uint64_t fnv_prime = 0x100000001b3u;

static uint64_t fnv1a(const char *s) {
  uint64_t h = fnv_offset_basis;
  for (; *s; ++s) h = (h ^ (unsigned char)*s) * fnv_prime;
  return h;
}

/* ".doscmd-<16 hex digits>-<n>.tmp": the parts of a temporary name after its folder. */
static const char name_start[] = ".doscmd-";
static const char name_end[] = ".tmp";
_Static_assert(doscmd_temp_names <= 100, "n has at most two digits");
enum {
  hash_digits = 16, /* the hash, 4 bits a digit */
  number_digits = 2, /* n, below doscmd_temp_names */
  /* The longest leaf, its NUL included. */
  longest_leaf = sizeof name_start - 1 + hash_digits + 1 + number_digits + sizeof name_end,
};

bool doscmd_temp_name(const char *target, unsigned n, char *name, size_t room) {
  static const char hex[] = "0123456789abcdef";
  size_t dir_len = dos_directory_length(target);
  if (n >= doscmd_temp_names || dir_len + longest_leaf > room) return false;
  memcpy(name, target, dir_len);
  char *p = name + dir_len;
  memcpy(p, name_start, sizeof name_start - 1);
  p += sizeof name_start - 1;
  uint64_t h = fnv1a(target + dir_len);
  for (int shift = 4 * (hash_digits - 1); shift >= 0; shift -= 4) *p++ = hex[(h >> shift) & 0xf];
  *p++ = '-';
  if (n >= 10) *p++ = (char)('0' + n / 10);
  *p++ = (char)('0' + n % 10);
  memcpy(p, name_end, sizeof name_end);
  assert((size_t)(p + sizeof name_end - name) <= dir_len + longest_leaf); /* the room asked */
  return true;
}

/* Whether name holds the file open as fd. Async-signal-safe. */
static bool names_file(const char *name, int fd) {
  struct stat opened, named;
  return fstat(fd, &opened) == 0 && lstat(name, &named) == 0 && dos_same_file(&named, &opened);
}

/* Removes name when its file is stale: a regular file nobody holds locked. True when the
 * name is free afterwards (removed, or gone already). The lock taken here keeps any other
 * copy from judging the same file meanwhile, and the name is checked to be that file
 * before it goes; a file that cannot be opened is left alone. */
static bool remove_if_stale(const char *name) {
  int fd = openat(AT_FDCWD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat opened;
  bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
               flock(fd, LOCK_EX | LOCK_NB) == 0 && names_file(name, fd);
  bool removed = stale && unlink(name) == 0;
  close(fd);
  return removed;
}

static bool name_exists(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

static void remove_stale_from(const char *target, unsigned first) {
  char name[sizeof current];
  for (unsigned n = first; doscmd_temp_name(target, n, name, sizeof name) && name_exists(name); ++n)
    remove_if_stale(name);
}

void doscmd_remove_stale_temp_names(const char *target) { remove_stale_from(target, 0); }

/* How an attempt to put the copy's file under a name went. */
enum temp_claim { temp_claimed, temp_name_taken, temp_claim_failed };

/* Puts the copy under `name`, noting its file (note_file) from the moment the name
 * may hold it; on failure errno says why, and temp_name_taken is a name that exists. */
typedef enum temp_claim (*temp_claimer)(const char *name, void *copy);

static bool claim_first_free(const char *target, temp_claimer claim, void *copy) {
  for (unsigned n = 0; n < doscmd_temp_names; ++n) {
    if (!doscmd_temp_name(target, n, current, sizeof current)) {
      errno = ENAMETOOLONG;
      return false;
    }
    enum temp_claim got = claim(current, copy);
    if (got == temp_name_taken && remove_if_stale(current)) got = claim(current, copy);
    if (got == temp_claim_failed) return false;
    if (got == temp_name_taken) continue;
    /* Stale names that a killed copy left above this one, while such names go on. */
    remove_stale_from(target, n + 1);
    return true;
  }
  errno = EEXIST;
  return false;
}

struct linking {
  int fd;
  temp_linker link_as;
};

static enum temp_claim claim_by_link(const char *name, void *copy) {
  const struct linking *l = copy;
  /* Noted before the link: a signal at any moment after it finds the name. */
  note_file(l->fd);
  int err = l->link_as(l->fd, name);
  if (err == 0) return temp_claimed;
  note_file(-1);
  errno = err;
  return err == EEXIST ? temp_name_taken : temp_claim_failed;
}

bool doscmd_link_temp_name(const char *target, int fd, temp_linker link_as) {
  /* The copy's own new file, open nowhere else: the lock is had at once (where the file
   * system has locks), before any name holds the file. */
  flock(fd, LOCK_EX | LOCK_NB);
  struct linking l = {fd, link_as};
  return claim_first_free(target, claim_by_link, &l);
}

struct making {
  mode_t mode;
  int fd;
};

/* Whether the file just made under name is this copy's to keep: locked, and still the
 * file the name holds. Until it was locked another copy may have taken it for a stale one
 * and removed the name (or be removing it), which may then hold another copy's file. */
static bool locked_as_named(int fd, const char *name) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  return names_file(name, fd);
}

static enum temp_claim claim_by_making(const char *name, void *copy) {
  struct making *m = copy;
  /* The file and its note come together: no signal comes between them. */
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  int fd = openat(AT_FDCWD, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m->mode);
  int err = errno;
  if (fd >= 0) note_file(fd);
  sigprocmask(SIG_SETMASK, &before, NULL);
  if (fd < 0) {
    errno = err;
    return err == EEXIST ? temp_name_taken : temp_claim_failed;
  }
  if (!locked_as_named(fd, name)) {
    note_file(-1);
    close(fd);
    return temp_name_taken;
  }
  m->fd = fd;
  return temp_claimed;
}

int doscmd_make_temp_file(const char *target, mode_t mode) {
  struct making m = {mode, -1};
  return claim_first_free(target, claim_by_making, &m) ? m.fd : -1;
}

const char *doscmd_current_temp_name(void) { return current; }

bool doscmd_temp_name_held(void) { return current_fd >= 0; }

void doscmd_temp_name_done(void) { note_file(-1); }

void doscmd_drop_temp_name(void) { doscmd_remove_temporary_name(); }

void doscmd_remove_temporary_name(void) {
  int fd = current_fd;
  if (fd >= 0 && names_file(current, fd)) unlink(current);
  note_file(-1);
}
