/*
 * Names as the DOS command interpreter reads them: "\" and "/" both separate
 * directories, and a source that does not exist as written is the one entry of its
 * directory that differs from it only in ASCII letter case. Plain C, so the bundled
 * interpreter links it without the C++ runtime.
 */
#ifndef SEQ_PLATFORM_DOS_NAMES_H
#define SEQ_PLATFORM_DOS_NAMES_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DOS's "\" becomes "/", in place. */
void dos_to_slashes(char *name);
bool dos_equal_ignoring_case(const char *a, const char *b);
/* The final component of a name ("a/b/c" -> "c"). */
const char *dos_base_name(const char *name);
/* The length of the directory part of a name, its last "/" included ("a/b/c" -> 4). */
size_t dos_directory_length(const char *name);
/* The directory part of a name into dir (room bytes), its last "/" included, or "." when
 * it has none ("a/b/c" -> "a/b/", "c" -> "."); false when it does not fit. */
bool dos_directory_of(const char *name, char *dir, size_t room);
/* Joins dir (its first dir_len bytes), "/" and leaf into out; false when it does not
 * fit. An empty dir gives the leaf alone. */
bool dos_join_name(char *out, size_t room, const char *dir, size_t dir_len, const char *leaf);
/* The entry a source name means, into found (with its stat in st): the name as written
 * when it exists (follow: a symbolic link counts by what it points to), else the one
 * entry of its directory that matches it in all but ASCII letter case. Returns 0, or why
 * there is none: the errno of the stat of the name as written when that is not ENOENT
 * (EACCES for a directory on the way that may not be searched, ENOTDIR, ...); otherwise
 * ENOENT, also when the directory cannot be read, when no entry or two entries match,
 * and ENAMETOOLONG when the found name does not fit in room. */
int dos_resolve_source(const char *name, bool follow, char *found, size_t room, struct stat *st);
/* Whether two stats are of one file: the same device and inode, whatever their names. */
bool dos_same_file(const struct stat *a, const struct stat *b);

#ifdef __cplusplus
}
#endif

#endif
