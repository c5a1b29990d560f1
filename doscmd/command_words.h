/*
 * The command line the interpreter is given, read into a command and its names: the
 * words of the line are separated by blanks (space, tab), and the command word is COPY
 * or DEL in any letter case. A word that starts with a double quote runs to the next
 * double quote, which ends it, and is one name without the quotes, blanks and all;
 * unclosed, it runs to the end of the line. Any other double quote is a character of its
 * word. Plain C with no system calls, so that it can be tried on any bytes.
 */
#ifndef SEQ_DOSCMD_COMMAND_WORDS_H
#define SEQ_DOSCMD_COMMAND_WORDS_H

enum doscmd_verb {
  doscmd_nothing,       /* an empty line: nothing to do, and that succeeds */
  doscmd_copy,          /* COPY source [target]; target NULL: the current directory */
  doscmd_del,           /* DEL name */
  doscmd_not_a_command, /* a line that is no command: `refusal` holds DOS's message */
};

struct doscmd_command {
  enum doscmd_verb verb;
  char *source; /* COPY's first name, DEL's name */
  char *target; /* COPY's second name, or NULL */
  const char *refusal;
};

/* Reads the words of `line` into a command; the blanks between words and the quote that
 * closes a quoted word are overwritten with NUL in place. Every name it returns points
 * into `line` and is not empty (a quoted word with nothing in it is a missing parameter,
 * "Required parameter missing"); only a quoted name holds a blank. */
struct doscmd_command doscmd_read_command(char *line);

#endif
