#include "doscmd/command_words.h"

#include <stddef.h>

#include "dos_names/dos_names.h"

static const char parameter_missing[] = "Required parameter missing";
static const char too_many[] = "Too many parameters";
static const char bad_command[] = "Bad command or file name";

enum { most_words = 3 }; /* COPY source target */

static int is_blank(char c) { return c == ' ' || c == '\t'; }

/* Splits line into words, in place; keeps the first most_words + 1 and returns how many
 * there were, at most most_words + 1 (one too many is all a refusal needs to know). */
static int split_words(char *line, char **words) {
  int n = 0;
  for (char *p = line; *p;) {
    while (is_blank(*p)) *p++ = '\0';
    if (!*p) break;
    if (n <= most_words) words[n++] = p;
    while (*p && !is_blank(*p)) ++p;
  }
  return n;
}

static struct doscmd_command refused(const char *message) {
  struct doscmd_command c = {doscmd_not_a_command, NULL, NULL, message};
  return c;
}

struct doscmd_command doscmd_read_command(char *line) {
  char *words[most_words + 1];
  int n = split_words(line, words);
  struct doscmd_command c = {doscmd_nothing, NULL, NULL, NULL};
  if (n == 0) return c;
  if (dos_equal_ignoring_case(words[0], "COPY")) {
    if (n < 2) return refused(parameter_missing);
    if (n > 3) return refused(too_many);
    c.verb = doscmd_copy;
    c.source = words[1];
    c.target = n == 3 ? words[2] : NULL;
    return c;
  }
  if (dos_equal_ignoring_case(words[0], "DEL")) {
    if (n < 2) return refused(parameter_missing);
    if (n > 2) return refused(too_many);
    c.verb = doscmd_del;
    c.source = words[1];
    return c;
  }
  return refused(bad_command);
}
