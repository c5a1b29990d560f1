/*
 * A number written in decimal for the interpreter's names (a descriptor's /proc path,
 * a numbered backup's ".~N~"), without the C library's formatting, which the
 * interpreter otherwise does without. Internal to doscmd.
 */
#ifndef SEQ_DOSCMD_DECIMAL_H
#define SEQ_DOSCMD_DECIMAL_H

/* Writes v in decimal at out (at most 20 digits, no NUL); returns the end. */
static inline char *put_decimal(char *out, unsigned long v) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while ((v /= 10) != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

#endif
