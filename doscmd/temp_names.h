/*
 * The temporary names a copy gives its file beside the target, inside the interpreter
 * (and its tests). A name belongs to the target, not to a process: number n of target
 * "dir/LEAF" is "dir/.doscmd-<h>-<n>.tmp", h the 64-bit FNV-1a hash of LEAF in 16
 * lower-case hex digits, n from 0 to 99.
 *
 * A copy holds an exclusive flock() on its file for as long as the file has the name:
 * an unnamed file is locked before it is linked under it, a file made under the name is
 * locked at once and then checked to be still the file the name holds; the lock goes
 * only after the name is gone (renamed over the target, or removed). So a name whose
 * file nobody holds locked is stale (its copy was killed), and the next copy to that
 * target removes it, with no scan of the directory; a running copy's name is never
 * taken, and the name a copy renames always holds the file it wrote.
 *
 * Where the file system has no locks at all, no name is ever taken for stale.
 */
#ifndef SEQ_DOSCMD_TEMP_NAMES_H
#define SEQ_DOSCMD_TEMP_NAMES_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { doscmd_temp_names = 100 };

/* Name number n of target into name (room bytes); false when it does not fit. The
 * longest is the target's directory part plus 31 bytes and the NUL. */
bool doscmd_temp_name(const char *target, unsigned n, char *name, size_t room);

/* Gives the file open as fd `name`: 0, EEXIST when the name exists, or another errno. */
typedef int (*temp_linker)(int fd, const char *name);

/*
 * The two ways of putting a copy's file under the first free temporary name of target,
 * removing the stale names they meet there and those that follow it. The name is then
 * the current temporary name, until doscmd_temp_name_done or doscmd_drop_temp_name.
 * Failures set errno: ENAMETOOLONG when no name fits, EEXIST when every name is held by
 * a running copy, or the errno of the link or the open.
 *
 * doscmd_link_temp_name: the copy's own new unnamed file, open as fd, is locked and then
 * linked with link_as. doscmd_make_temp_file: a new file (write-only, close-on-exec,
 * mode `mode`) is made under the name and locked; its descriptor, or -1.
 */
bool doscmd_link_temp_name(const char *target, int fd, temp_linker link_as);
int doscmd_make_temp_file(const char *target, mode_t mode);

/* Removes the stale temporary names of target, from the first on while they go on: for
 * a copy that leaves its target alone and so claims none. */
void doscmd_remove_stale_temp_names(const char *target);

/* The name claimed last. */
const char *doscmd_current_temp_name(void);
/* Whether the current name still holds the copy's file as far as this process knows:
 * not gone with a signal's doscmd_remove_temporary_name. */
bool doscmd_temp_name_held(void);
/* The file no longer has the temporary name (it was renamed). Before the file's
 * descriptor is closed. */
void doscmd_temp_name_done(void);
/* Removes the temporary name, when it still holds the copy's file, and is done with it.
 * Before the file's descriptor is closed. */
void doscmd_drop_temp_name(void);

#ifdef __cplusplus
}
#endif

#endif
