/* Does nothing and ends, with no C library at all: no start-up code runs before the
 * exit system call, so each start costs what the kernel alone needs to start a process
 * (execve, the first page faults, exit and wait), the floor of any interpreter. */
#if defined(__x86_64__)
__attribute__((naked, noreturn)) void _start(void) {
  __asm__ volatile("mov $60, %eax\n\t" /* exit */
                   "xor %edi, %edi\n\t"
                   "syscall");
}
#elif defined(__aarch64__)
__attribute__((naked, noreturn)) void _start(void) {
  __asm__ volatile("mov x8, #93\n\t" /* exit */
                   "mov x0, #0\n\t"
                   "svc #0");
}
#else
#error "bench_noop_bare knows the exit system call of x86-64 and AArch64 only"
#endif
