/*
 * Preloaded into a program under test (LD_PRELOAD): when a read from a terminal brings
 * the byte FS (Ctrl-\, 0x1C), the program makes a genuine fault there, of the kind
 * SEQ_FAULT names, before it returns:
 *
 *   segv  a write through a null pointer (SIGSEGV)
 *   bus   a read of a mapped page past the end of its file (SIGBUS)
 *   fpe   an integer division by zero (SIGFPE)
 *   ill   an undefined instruction (SIGILL)
 *
 * The kernel raises the signal, as for a bug of the program's own. Without SEQ_FAULT
 * reads are left alone.
 *
 * With SEQ_FAULT_WATCH set it also stands in for a sanitizer's runtime, which has its
 * handlers in place before the program's main: a handler for each of those signals and
 * SIGABRT that writes "previous action: signal N, code C" (the siginfo's si_code) on
 * standard error and then ends the program by the signal.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static void segv(void) {
  volatile int* volatile nowhere = 0;
  *nowhere = 1;
}

static void bus(void) {
  int fd = memfd_create("fault_on_key", 0);
  if (fd < 0 || ftruncate(fd, 4096) != 0) return;
  volatile char* page = mmap(0, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED || ftruncate(fd, 0) != 0) return;
  (void)page[0];
}

static void fpe(void) {
  volatile int dividend = 7, zero = 0; /* neither known to the compiler: a real division */
  volatile int quotient = dividend / zero;
  (void)quotient;
}

static void ill(void) { __builtin_trap(); }

static void fault(const char* kind) {
  static const struct {
    const char* name;
    void (*make)(void);
  } faults[] = {{"segv", segv}, {"bus", bus}, {"fpe", fpe}, {"ill", ill}};
  for (size_t i = 0; i < sizeof faults / sizeof faults[0]; ++i)
    if (strcmp(kind, faults[i].name) == 0) faults[i].make();
}

ssize_t read(int fd, void* buffer, size_t size) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) *(void**)&real = dlsym(RTLD_NEXT, "read"); /* the POSIX idiom */
  ssize_t got = real(fd, buffer, size);
  const char* kind = getenv("SEQ_FAULT");
  if (kind != NULL && got > 0 && memchr(buffer, 0x1C, (size_t)got) != NULL && isatty(fd))
    fault(kind);
  return got;
}

static void write_text(const char* text) {
  if (write(2, text, strlen(text)) < 0) return;
}

/* A number as text, without stdio (not async-signal-safe). */
static void write_number(int number) {
  char digits[16];
  char* at = digits + sizeof digits;
  unsigned magnitude = number < 0 ? 0u - (unsigned)number : (unsigned)number;
  *--at = '\0';
  do *--at = (char)('0' + magnitude % 10);
  while ((magnitude /= 10) != 0);
  if (number < 0) *--at = '-';
  write_text(at);
}

/* The stand-in's handler: the default action back, and the signal again where returning
 * would not bring it (one that was sent). */
static void watch(int signal_number, siginfo_t* info, void* context) {
  (void)context;
  write_text("previous action: signal ");
  write_number(signal_number);
  write_text(", code ");
  write_number(info->si_code);
  write_text("\r\n");
  signal(signal_number, SIG_DFL);
  if (info->si_code <= 0) raise(signal_number);
}

__attribute__((constructor)) static void install_watch(void) {
  if (getenv("SEQ_FAULT_WATCH") == NULL) return;
  static const int watched[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  for (size_t i = 0; i < sizeof watched / sizeof watched[0]; ++i) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = watch;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(watched[i], &action, NULL);
  }
}
