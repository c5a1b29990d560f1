/*
 * The names a replaced target is kept under (doscmd/interpreter.h): GNU's version
 * controls and their words, the simple suffix, and the number of a numbered backup,
 * found by reading the target's folder with no allocation.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "decimal.h"
#include "dos_names/dos_names.h"
#include "doscmd/interpreter.h"

/* An entry as getdents64 gives it (the C library's own struct need not be there). */
struct folder_entry {
  uint64_t inode;
  int64_t next;
  unsigned short length;
  unsigned char type;
  char name[];
};

static const struct {
  const char *word;
  enum doscmd_backup control;
} control_words[] = {
    {"none", doscmd_no_backup},           {"off", doscmd_no_backup},
    {"simple", doscmd_simple_backup},     {"never", doscmd_simple_backup},
    {"existing", doscmd_existing_backup}, {"nil", doscmd_existing_backup},
    {"numbered", doscmd_numbered_backup}, {"t", doscmd_numbered_backup},
};
enum { control_word_count = sizeof control_words / sizeof control_words[0] };

int doscmd_read_backup_control(const char *word, enum doscmd_backup *control) {
  size_t length = strlen(word);
  int found = 0;
  enum doscmd_backup first = doscmd_no_backup;
  for (int i = 0; i < control_word_count; ++i) {
    if (strcmp(word, control_words[i].word) == 0) {
      *control = control_words[i].control;
      return 1;
    }
    if (length == 0 || strncmp(word, control_words[i].word, length) != 0) continue;
    /* Abbreviations of several words that mean one control are that control. */
    if (found > 0 && control_words[i].control != first) found = -1;
    if (found == 0) {
      first = control_words[i].control;
      found = 1;
    }
  }
  if (found == 1) *control = first;
  return found;
}

const char *doscmd_backup_suffix(const char *suffix) {
  return suffix != NULL && *suffix != '\0' && strchr(suffix, '/') == NULL ? suffix : "~";
}

/* The number N of a numbered backup of `leaf` named `entry` ("leaf.~N~", N from 1, no
 * leading zero), or 0 when it is none. */
static unsigned long backup_number(const char *entry, const char *leaf, size_t leaf_length) {
  if (strncmp(entry, leaf, leaf_length) != 0) return 0;
  const char *p = entry + leaf_length;
  if (p[0] != '.' || p[1] != '~' || p[2] < '1' || p[2] > '9') return 0;
  unsigned long n = 0;
  for (p += 2; *p >= '0' && *p <= '9'; ++p) {
    if (n > (ULONG_MAX - 9) / 10) return 0; /* no name ever needs more */
    n = n * 10 + (unsigned long)(*p - '0');
  }
  return p[0] == '~' && p[1] == '\0' ? n : 0;
}

/* The highest number of a numbered backup of target in its folder into *highest (0 for
 * none): 0, or the errno of the folder's reading. */
static int highest_backup_number(const char *target, unsigned long *highest) {
  char dir[PATH_MAX];
  if (!dos_directory_of(target, dir, sizeof dir)) return ENAMETOOLONG;
  int fd = openat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const char *leaf = dos_base_name(target);
  const size_t leaf_length = strlen(leaf);
  static _Alignas(8) char entries[32 * 1024];
  *highest = 0;
  int err = 0;
  for (;;) {
    long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got <= 0) {
      if (got < 0) err = errno;
      break;
    }
    for (long at = 0; at < got;) {
      const struct folder_entry *entry = (const struct folder_entry *)(entries + at);
      unsigned long n = backup_number(entry->name, leaf, leaf_length);
      if (n > *highest) *highest = n;
      at += entry->length;
    }
  }
  close(fd);
  return err;
}

/* target followed by `tail`, into name; false when it does not fit. */
static bool name_with(const char *target, const char *tail, char *name, size_t room) {
  size_t length = strlen(target), tail_length = strlen(tail);
  if (length + tail_length + 1 > room) return false;
  memcpy(name, target, length);
  memcpy(name + length, tail, tail_length + 1);
  return true;
}

int doscmd_backup_name(const char *target, enum doscmd_backup control, const char *suffix,
                       char *name, size_t room) {
  unsigned long highest = 0;
  if (control == doscmd_numbered_backup || control == doscmd_existing_backup) {
    int err = highest_backup_number(target, &highest);
    if (err != 0) return err;
  }
  if (control == doscmd_numbered_backup || highest > 0) {
    char tail[32] = ".~";
    char *end = put_decimal(tail + 2, highest + 1);
    end[0] = '~';
    end[1] = '\0';
    return name_with(target, tail, name, room) ? 0 : ENAMETOOLONG;
  }
  return name_with(target, doscmd_backup_suffix(suffix), name, room) ? 0 : ENAMETOOLONG;
}
