/*
 * The bundled command interpreter's commands, COPY and DEL, carried out in the calling
 * process: by the doscmd program for an interpreter named by COMSPEC, and by the
 * programs themselves when COMSPEC names none. Plain C, no allocation, and only the
 * system calls the command needs.
 *
 * The line's words are separated by blanks, and a word that starts with a double quote
 * runs to the next one: one name without the quotes, blanks and all
 * (doscmd/command_words.h). The command word is COPY or DEL in any letter case.
 * Messages are DOS's own, each line ended by CR LF, written to the context's descriptor
 * (standard output) one line per write, or handed to its put_message; a write that
 * fails is lost, as there is nobody to tell:
 *   "        1 file(s) copied"          "        0 file(s) copied"
 *   "File not found - NAME" (COPY)      "File not found" (DEL)
 *   "File cannot be copied onto itself" "Insufficient disk space"
 *   "Access denied"                     "File exists" (no clobbering)
 *   "Path not found" (COPY's target is in a folder that is not there)
 *   "Required parameter missing"        "Too many parameters"
 *   "Bad command or file name"
 * The longest message line is "File not found - " and the source's name as written.
 *
 * Names: "\" and "/" both separate directories. A name holding "*" or "?" is refused
 * before anything is touched. A source name (COPY's first, DEL's name) that does not
 * exist as written is taken as the one entry of its directory that differs from it only
 * in ASCII letter case, as on a DOS disk; a target is used as written.
 *
 * COPY never leaves a partial target, and copies the bytes once: a reflink where the
 * file system shares blocks, else the kernel's copy, else reads and writes where the
 * kernel cannot copy between the two files; with the source's modification
 * time and permission bits. A write-protected file (one the user may not write; for
 * root, one without any write bit) is neither replaced by COPY nor removed by DEL:
 * "Access denied". A copy killed at any moment leaves the target as it was or whole,
 * and at most a temporary name beside it, which the next copy to that target removes;
 * with `sync`, a system crash does as well.
 *
 * Backups (GNU cp's -b): with a backup control other than none, a COPY that replaces an
 * existing target first gives the old file its backup name as a second name (a link),
 * and only then renames the copy over the target, so that a kill at any moment leaves
 * the old bytes under the target's name or the backup's. A file already under the
 * backup name is removed just before the link is made, as GNU's backup replaces it.
 */
#ifndef SEQ_DOSCMD_INTERPRETER_H
#define SEQ_DOSCMD_INTERPRETER_H

#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/uio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Which backup a COPY keeps of a target it replaces: GNU's version controls. */
enum doscmd_backup {
  doscmd_no_backup,       /* none, off: the old file is not kept */
  doscmd_simple_backup,   /* simple, never: the target's name and the suffix */
  doscmd_numbered_backup, /* numbered, t: the target's name and ".~N~", N one more than
                             the highest such backup there */
  doscmd_existing_backup, /* existing, nil: numbered where the target has numbered
                             backups, else simple */
};

/* The control a word names, GNU's words and unambiguous abbreviations of them
 * ("numbered", "num", "t", "nil", "never", ...): 1 when read into *control, 0 for a
 * word that names none, -1 for an abbreviation of several ("n"). */
int doscmd_read_backup_control(const char *word, enum doscmd_backup *control);

/* The suffix of a simple backup: `suffix` itself, or "~" where it is NULL, empty or
 * holds a "/" (as GNU takes it). */
const char *doscmd_backup_suffix(const char *suffix);

/* The name the file under `target` ("/" between folders) is kept under by `control`
 * and `suffix` (doscmd_backup_suffix), into name (room bytes): 0, or the errno of why
 * there is none (ENAMETOOLONG; the folder's for a numbered backup, whose number is
 * found by reading the target's folder). */
int doscmd_backup_name(const char *target, enum doscmd_backup control, const char *suffix,
                       char *name, size_t room);

/* How a command line ended. */
enum doscmd_result {
  doscmd_done,    /* the command did what it says (exit status 0) */
  doscmd_refused, /* it did not, and said why (exit status 1) */
  doscmd_stopped, /* *stop was set while it ran: it ended at the next safe point,
                     saying nothing more and leaving no partial target (the line
                     failed, as a process killed by the break) */
  doscmd_kept,    /* no clobbering: a COPY left its existing target alone, "File exists"
                     (exit status 2) */
};

/* Which of the line's names a refusal concerns. */
enum doscmd_name {
  doscmd_no_name,     /* none: the line itself (a command not understood) */
  doscmd_source_name, /* COPY's first name, DEL's name, as the line writes it */
  doscmd_target_name, /* COPY's second name, as the line writes it */
};

/* What a line's caller may tell afterwards, beyond the messages on the screen: why the
 * line was refused, naming the file, and whether a COPY replaced a file. */
struct doscmd_outcome {
  enum doscmd_name refused; /* the name the refusal concerns */
  int error;                /* the system's reason for it (an errno), or 0 */
  const char *reason;       /* with no errno, why, in plain words; else NULL */
  bool replaced;            /* a COPY's copy took the place of an existing file */

  /* The names and files the line concerns, for a record of what it did: filled in only
   * where the context asks for facts. Names as the file system has them: "/" between
   * folders, a source's letter case as found on disk, a target folder's copy under the
   * source's name; a source or target not found as written. A state whose st_ino is 0
   * was not seen. */
  char source[PATH_MAX + NAME_MAX + 2]; /* COPY's source, DEL's name */
  char target[PATH_MAX + NAME_MAX + 2]; /* COPY's target; empty for DEL */
  char backup[PATH_MAX + NAME_MAX + 2]; /* the replaced file's backup name, or empty */
  struct stat made;     /* a COPY done: the file under the target after the line */
  struct stat replaced_file; /* replaced: the file under the target before the line */
  struct stat kept;     /* with a backup: the file under the backup name after the line */
  struct stat removed;  /* a DEL done: the file removed, as it stood before */
};

struct doscmd_context {
  int messages;    /* the descriptor the messages go to */
  bool no_clobber; /* COPY replaces no target that exists: "File exists", doscmd_kept */
  /* Set (by a signal handler) to end the command early; NULL for never. A copy looks at
   * it between chunks of at most 8 MiB. */
  volatile sig_atomic_t *stop;
  /* Only tests set this: the way of file systems without unnamed files (O_TMPFILE),
   * where the copy is written under a temporary name beside the target. */
  bool named_temporary_file;
  /* COPY flushes the copy to disk (its bytes and times) before it gets the target's
   * name, and the target's folder after, so that a system crash too leaves the target
   * its old self or the whole copy; without it, that holds for a killed copy. */
  bool sync;
  /* NULL, or where each message line goes instead of `messages`: its pieces, CR LF
   * last, for a caller that keeps the messages in its own output's order (a buffer it
   * writes in blocks). */
  void (*put_message)(const struct iovec *pieces, int count);
  /* When not NULL, filled in for every line (doscmd_outcome). */
  struct doscmd_outcome *outcome;
  /* The backup a COPY keeps of a target it replaces, and the suffix of a simple one
   * (doscmd_backup_suffix). */
  enum doscmd_backup backup;
  const char *backup_suffix;
  /* Fill in the outcome's names and files (a system call or two more per line). */
  bool facts;
};

/* What the last COPY made, for a check of the copy before its source is deleted. */
struct doscmd_copy_report {
  bool made;          /* a copy was put in place under the target's name */
  struct stat source; /* the file the bytes were read from, as it stood when opened */
  struct stat target; /* the file put in place (its device and inode name it) */
};

/* The exit statuses a process ends a line with, each result's. */
enum doscmd_status {
  doscmd_status_done = 0,
  doscmd_status_refused = 1,
  doscmd_status_kept = 2,
  doscmd_status_stopped = 128 + SIGINT, /* the break's, as of a process it killed */
};
/* The exit status a process ends the line with: 0 done, 1 refused, 2 kept, and for a
 * line a stop ended the break's, 128 + SIGINT, as of a process it killed. */
int doscmd_exit_status(enum doscmd_result result);

/* Carries out one command line. `line` is NUL-terminated and is overwritten (the blanks
 * between words become NULs). `report`, when not NULL, tells what a COPY made. */
enum doscmd_result doscmd_run_line(char *line, const struct doscmd_context *context,
                                   struct doscmd_copy_report *report);

/* Whether the file `name`, seen as `st`, is write-protected, the Linux form of DOS's
 * read-only attribute: the user may not write it (the kernel's own check with the
 * effective IDs), or, for root, whom the kernel refuses nothing, none of its write bits
 * is set. When it is, errno says why (EACCES, EROFS). What COPY and DEL refuse. */
bool doscmd_write_protected(const char *name, const struct stat *st);

/*
 * A frame's COPY line and the DEL line of its source, carried out as one rename where
 * both lines would succeed, so that the frame keeps its file: the programs' in-process
 * move (SEQMOVER). The lines are read as doscmd_run_line reads them (and overwritten).
 *
 * doscmd_plan_move: whether one rename of the source onto the target may do what the
 * two lines would do, as far as the source and the names tell, nothing touched: the
 * lines are "COPY source target" and "DEL source" with the same source as written,
 * neither name holding "*" or "?"; the source, found as COPY and DEL find it (letter
 * case, "\" and "/"), is a regular file (not a link to one, which DEL would remove
 * instead) of one link only (a copy would leave the other names to the old file) and not
 * write-protected (DEL would refuse it); the target, as written, ends in no separator;
 * the source and the target's folder are on one file system (the same device; a target
 * in the source's own folder is, without a look). `move` is filled for
 * doscmd_carry_out_move: among it the source, open for reading (not followed, not
 * waiting for a writer), whose state is the descriptor's; doscmd_end_move closes it
 * once the move is done with (a plan that says no has closed it itself).
 *
 * doscmd_carry_out_move: the rename, which learns what is under the target's name from
 * the rename itself (renameat2 with RENAME_NOREPLACE first): an absent target is
 * renamed onto at once; an existing one only where COPY would replace it (a regular
 * file, not write-protected, not the source itself) and never under no clobbering
 * (where COPY keeps it); anything else, or a rename that fails (a folder not there,
 * another file system), is refused with nothing changed. Then the proof: the target's
 * name holds the source's file (device and inode). With the sync rule the file is
 * flushed before the rename and the target's folder after. Said on success: COPY's
 * "        1 file(s) copied"; stale temporary names of a target that was replaced go,
 * as a copy over it removes them. Nothing is said otherwise. A target replaced gets
 * its backup first, as a COPY's does; the context's outcome, when there is one, then
 * gets the backup's name and, with facts, its file and the one moved.
 */
struct doscmd_move {
  char source[PATH_MAX + NAME_MAX + 2]; /* the source as COPY and DEL find it */
  char target[PATH_MAX + NAME_MAX + 2]; /* the target as written, "\" read as "/" */
  struct stat source_st;                /* the source as opened (not followed) */
  int source_fd;                        /* the source, open for reading; -1 when closed */
  bool target_exists;                   /* a target that the rename replaces */
  struct stat target_st;                /* that target, as the rename found it */
};

enum doscmd_move_result {
  doscmd_move_done,        /* renamed, and the target's name holds the source's file */
  doscmd_move_refused,     /* the rename failed: nothing changed, the lines are to run */
  doscmd_move_stopped,     /* *stop was set before the rename: nothing changed */
  doscmd_move_unconfirmed, /* renamed, but the target's name does not hold the source's
                              file, or (sync) its folder could not be flushed */
};

bool doscmd_plan_move(char *copy_line, char *delete_line, const struct doscmd_context *context,
                      struct doscmd_move *move);
enum doscmd_move_result doscmd_carry_out_move(struct doscmd_move *move,
                                              const struct doscmd_context *context);
void doscmd_end_move(struct doscmd_move *move);

/* Removes the temporary name a copy has given its file so far, if any (and the name
 * still holds that file): for a signal handler that ends the process during a copy,
 * which finds the name from the moment it appears. Async-signal-safe. */
void doscmd_remove_temporary_name(void);

#ifdef __cplusplus
}
#endif

#endif
