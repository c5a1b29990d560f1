/* Does nothing and ends: linked statically, it is the cheapest process start there is,
 * the yardstick for the interpreter's start and the per-frame floor of a walk. */
int main(void) { return 0; }
