/*
 * The temporary names a copy gives its file beside the target, inside the interpreter
 * (and its tests). A name belongs to the target, not to a process: number n of target
 * "dir/LEAF" is "dir/.doscmd-<h>-<n>.tmp", h the 64-bit FNV-1a hash of LEAF in 16
 * lower-case hex digits, n from 0 to 99. A copy holds an exclusive flock() on its file
 * for as long as it runs, so a name whose file nobody holds locked is stale (its copy
 * was killed), and the next copy to that target removes it: no scan of the directory,
 * and nothing of another copy's is touched.
 */
#ifndef SEQ_DOSCMD_TEMP_NAMES_H
#define SEQ_DOSCMD_TEMP_NAMES_H

#include <signal.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { doscmd_temp_names = 100 };

/* Name number n of target into name (room bytes); false when it does not fit. The
 * longest is the target's directory part plus 31 bytes and the NUL. */
bool doscmd_temp_name(const char *target, unsigned n, char *name, size_t room);

/* How an attempt to put a file under a temporary name went. */
enum temp_claim { temp_claimed, temp_name_taken, temp_claim_failed };

/* Puts the copy under `name` (a link of an unnamed file, or a new file); on failure
 * errno says why, and temp_name_taken is an existing name. */
typedef enum temp_claim (*temp_claimer)(const char *name, void *copy);

/* Claims the first free temporary name of target for the copy, removing the stale ones
 * it meets, and those that follow it; the name is then the current temporary name
 * (doscmd_current_temp_name). False with errno when none can be had: ENAMETOOLONG,
 * EEXIST when all are held by copies that run, or the claimer's errno. */
bool doscmd_claim_temp_name(const char *target, temp_claimer claim, void *copy);

/* The name claimed last, until doscmd_temp_name_done. */
const char *doscmd_current_temp_name(void);
/* The file no longer has the temporary name (renamed, or removed by the caller). */
void doscmd_temp_name_done(void);

#ifdef __cplusplus
}
#endif

#endif
