#include "command_words.h"

#include <stdbool.h>
#include <stddef.h>

#include "dos_names/dos_names.h"

static const char parameter_missing[] = "Required parameter missing";
static const char too_many[] = "Too many parameters";
static const char bad_command[] = "Bad command or file name";

enum { most_words = 3 }; /* COPY source target */

static int separates_words(char c) { return c == ' ' || c == '\t'; }

/* The word that starts at p: up to the next blank (which split_words then overwrites),
 * or, when p is a double quote, from there to the next one, which ends it and is
 * overwritten here (the quotes left out; unclosed, to the end of the line). Returns where
 * the rest of the line starts. */
static char *take_word(char *p, char **word) {
  if (*p != '"') {
    *word = p;
    while (*p && !separates_words(*p)) ++p;
    return p;
  }
  *word = ++p;
  while (*p && *p != '"') ++p;
  if (*p) *p++ = '\0';
  return p;
}

/* Splits line into words, in place; keeps the first most_words + 1 and returns how many
 * there were, at most most_words + 1 (one too many is all a refusal needs to know). */
static int split_words(char *line, char **words) {
  int n = 0;
  for (char *p = line; *p;) {
    while (separates_words(*p)) *p++ = '\0';
    if (!*p) break;
    char *word;
    p = take_word(p, &word);
    if (n <= most_words) words[n++] = word;
  }
  return n;
}

/* A name in quotes with nothing in them names nothing: the parameter is missing. */
static bool any_empty(char **words, int n) {
  for (int i = 1; i < n; ++i)
    if (words[i][0] == '\0') return true;
  return false;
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
    if (any_empty(words, n)) return refused(parameter_missing);
    c.verb = doscmd_copy;
    c.source = words[1];
    c.target = n == 3 ? words[2] : NULL;
    return c;
  }
  if (dos_equal_ignoring_case(words[0], "DEL")) {
    if (n < 2) return refused(parameter_missing);
    if (n > 2) return refused(too_many);
    if (any_empty(words, n)) return refused(parameter_missing);
    c.verb = doscmd_del;
    c.source = words[1];
    return c;
  }
  return refused(bad_command);
}
