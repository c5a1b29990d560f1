#define _GNU_SOURCE
#include "doscmd/temp_names.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doscmd/interpreter.h"
#include "dos_names/dos_names.h"

/* The temporary name claimed last, for doscmd_remove_temporary_name in a handler. */
static char current[PATH_MAX + 32];
static volatile sig_atomic_t current_named = 0;

static uint64_t fnv1a(const char *s) {
  uint64_t h = 0xcbf29ce484222325u;
  for (; *s; ++s) h = (h ^ (unsigned char)*s) * 0x100000001b3u;
  return h;
}

bool doscmd_temp_name(const char *target, unsigned n, char *name, size_t room) {
  static const char hex[] = "0123456789abcdef";
  size_t dir_len = dos_directory_length(target);
  if (n >= doscmd_temp_names || dir_len + 32 > room) return false;
  memcpy(name, target, dir_len);
  char *p = name + dir_len;
  memcpy(p, ".doscmd-", 8);
  p += 8;
  uint64_t h = fnv1a(target + dir_len);
  for (int shift = 60; shift >= 0; shift -= 4) *p++ = hex[(h >> shift) & 0xf];
  *p++ = '-';
  if (n >= 10) *p++ = (char)('0' + n / 10);
  *p++ = (char)('0' + n % 10);
  memcpy(p, ".tmp", 5);
  assert((size_t)(p + 5 - name) <= dir_len + 32); /* the room asked for above */
  return true;
}

/* Removes name when its file is stale: a regular file nobody holds locked. True when the
 * name is free afterwards (removed, or gone already). The lock taken here keeps any other
 * copy from judging the same file meanwhile, and the name is checked to be that file
 * before it goes; a file that cannot be opened is left alone. */
static bool remove_if_stale(const char *name) {
  int fd = openat(AT_FDCWD, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat opened, named;
  bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
               flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name, &named) == 0 &&
               named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  bool removed = stale && unlink(name) == 0;
  close(fd);
  return removed;
}

static bool name_exists(const char *name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

bool doscmd_claim_temp_name(const char *target, temp_claimer claim, void *copy) {
  for (unsigned n = 0; n < doscmd_temp_names; ++n) {
    if (!doscmd_temp_name(target, n, current, sizeof current)) {
      errno = ENAMETOOLONG;
      return false;
    }
    enum temp_claim got = claim(current, copy);
    if (got == temp_name_taken && remove_if_stale(current)) got = claim(current, copy);
    if (got == temp_claim_failed) return false;
    if (got == temp_name_taken) continue;
    current_named = 1;
    /* Stale names that a killed copy left above this one, while such names go on. */
    char next[sizeof current];
    for (unsigned m = n + 1; doscmd_temp_name(target, m, next, sizeof next) && name_exists(next);
         ++m)
      remove_if_stale(next);
    return true;
  }
  errno = EEXIST;
  return false;
}

const char *doscmd_current_temp_name(void) { return current; }

void doscmd_temp_name_done(void) { current_named = 0; }

void doscmd_remove_temporary_name(void) {
  if (current_named) unlink(current);
}
