/*
 * Names as the DOS command interpreter reads them, shared by the bundled interpreter
 * and by the programs' own checks, so both find the same file for the same name.
 */
#include "dos_names/dos_names.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

/* DOS's "\" becomes "/"; the name is used in place. */
void dos_to_slashes(char *name) {
  for (char *p = name; *p; ++p)
    if (*p == '\\') *p = '/';
}

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool dos_equal_ignoring_case(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}

/* The final component of a name ("a/b/c" -> "c"). */
const char *dos_base_name(const char *name) {
  const char *slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

/* Joins dir (its first dir_len bytes), "/" and leaf into out; false when the result
 * would not fit. An empty dir gives the leaf alone. */
bool dos_join_name(char *out, size_t room, const char *dir, size_t dir_len, const char *leaf) {
  size_t leaf_len = strlen(leaf);
  size_t slash = dir_len > 0 && dir[dir_len - 1] != '/';
  if (dir_len + slash + leaf_len + 1 > room) return false;
  memcpy(out, dir, dir_len);
  if (slash) out[dir_len] = '/';
  memcpy(out + dir_len + slash, leaf, leaf_len + 1);
  return true;
}

/* The length of the directory part of a name, its last "/" included ("a/b/c" -> 4). */
size_t dos_directory_length(const char *name) { return (size_t)(dos_base_name(name) - name); }

bool dos_directory_of(const char *name, char *dir, size_t room) {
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

/*
 * Finds the entry that a source name means and puts its name into found: the name as
 * written when it exists (follow: a symbolic link counts by what it points to), else
 * the one entry of its directory that matches it in all but ASCII letter case.
 * Returns 0, or why there is none (see dos_names.h). Two entries that both match leave
 * the name ambiguous, which counts as not found; so does a directory that cannot be
 * read, as the interpreter then cannot see the entry either.
 */
int dos_resolve_source(const char *name, bool follow, char *found, size_t room, struct stat *st) {
  if ((follow ? stat(name, st) : lstat(name, st)) == 0)
    return dos_join_name(found, room, "", 0, name) ? 0 : ENAMETOOLONG;
  if (errno != ENOENT) return errno;

  const char *leaf = dos_base_name(name);
  size_t dir_len = dos_directory_length(name);
  if (*leaf == '\0') return ENOENT;
  char dir[PATH_MAX];
  if (!dos_directory_of(name, dir, sizeof dir)) return ENAMETOOLONG;

  DIR *d = opendir(dir);
  if (!d) return ENOENT;
  int matches = 0;
  bool fits = true;
  for (struct dirent *e; matches < 2 && (e = readdir(d)) != NULL;) {
    if (!dos_equal_ignoring_case(e->d_name, leaf)) continue;
    ++matches;
    fits = dos_join_name(found, room, name, dir_len, e->d_name);
  }
  closedir(d);
  if (matches != 1) return ENOENT;
  if (!fits) return ENAMETOOLONG;
  return (follow ? stat(found, st) : lstat(found, st)) == 0 ? 0 : errno;
}

bool dos_same_file(const struct stat *a, const struct stat *b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}
