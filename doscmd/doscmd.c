/*
 * doscmd: the bundled command interpreter as a program, for COMSPEC. It carries out one
 * command line, "doscmd /C <command line>", and ends: exit status 0 when the command
 * did what it says, 2 when COPY left an existing target alone for no clobbering, else 1.
 * The commands and their messages are those of doscmd/interpreter.h; the words after /C
 * are the line (several are joined by blanks).
 *
 * No clobbering: with DOSCMD_NO_CLOBBER set (and not empty) in the environment, COPY
 * replaces no target that exists: "File exists", exit status 2.
 *
 * Flushing: with DOSCMD_SYNC set (and not empty), COPY flushes the copy to disk before
 * it gets the target's name, and the target's folder after.
 *
 * Backups: with DOSCMD_BACKUP set to a version control ("none", "off", "simple",
 * "never", "existing", "nil", "numbered", "t", or an unambiguous abbreviation), a COPY
 * that replaces a target keeps the old file under its backup name first; DOSCMD_SUFFIX
 * is a simple backup's suffix ("~" when unset or empty). A DOSCMD_BACKUP that names no
 * control is said on standard error, and nothing is carried out (exit status 1).
 *
 * A break, a quit, a termination or a hang-up during a copy removes the temporary name
 * the copy has given its file, if any (from the moment the name appears), before the
 * program ends the way the signal says; a signal it was started with ignored stays
 * ignored. A file-size limit makes the copy
 * fail instead of ending the program.
 *
 * It is started once per command line, so it is kept lean: no stdio, no allocation on
 * the usual path, and only the system calls the command needs.
 */
#define _GNU_SOURCE
#include <signal.h>
#include <stdbool.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "dos_names/dos_names.h"
#include "doscmd/interpreter.h"
#include "signal_rules/signal_rules.h"

/* Whether the environment variable is set and not empty. */
static bool asked(const char *variable) {
  const char *value = getenv(variable);
  return value != NULL && *value != '\0';
}

static void remove_temp_and_die(int sig) {
  doscmd_remove_temporary_name();
  signal(sig, SIG_DFL);
  raise(sig);
}

static void guard_temporary_names(void) {
  static const int ending[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  struct sigaction remove = {0};
  remove.sa_handler = remove_temp_and_die;
  sigfillset(&remove.sa_mask);
  for (size_t i = 0; i < sizeof ending / sizeof ending[0]; ++i)
    catch_unless_ignored(ending[i], &remove, NULL);
  signal(SIGXFSZ, SIG_IGN);
}

/* The command line: the one word after /C as it stands, or several joined by blanks. */
static char *command_line(int count, char **words) {
  if (count == 1) return words[0];
  size_t length = 1;
  for (int i = 0; i < count; ++i) length += strlen(words[i]) + 1;
  char *line = malloc(length);
  if (line == NULL) return NULL;
  char *end = line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) *end++ = ' ';
    size_t n = strlen(words[i]);
    memcpy(end, words[i], n);
    end += n;
  }
  *end = '\0';
  return line;
}

static int invalid_backup(void) {
  static const char text[] = "doscmd: DOSCMD_BACKUP names no backup control\r\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  return 1;
}

/* The backup control DOSCMD_BACKUP asks for (none when unset or empty); false when it
 * names none. */
static bool backup_asked(enum doscmd_backup *control) {
  *control = doscmd_no_backup;
  const char *value = getenv("DOSCMD_BACKUP");
  return value == NULL || *value == '\0' || doscmd_read_backup_control(value, control) == 1;
}

static int usage(void) {
  static const char text[] =
      "Usage: doscmd /C \"COPY source target\" or doscmd /C \"DEL name\"\r\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 2 || !dos_equal_ignoring_case(argv[1], "/C")) return usage();
  char empty[] = "";
  char *line = argc > 2 ? command_line(argc - 2, argv + 2) : empty;
  if (line == NULL) return 1;
  enum doscmd_backup backup;
  if (!backup_asked(&backup)) return invalid_backup();
  const struct doscmd_context context = {
      .messages = STDOUT_FILENO,
      .no_clobber = asked("DOSCMD_NO_CLOBBER"),
      .sync = asked("DOSCMD_SYNC"),
      .put_message = NULL,
      .outcome = NULL,
      .backup = backup,
      .backup_suffix = getenv("DOSCMD_SUFFIX"),
      .facts = false,
  };
  guard_temporary_names();
  return doscmd_exit_status(doscmd_run_line(line, &context, NULL));
}
