/*
 * walk_run: runs one program and reports what the run cost.
 *
 *   walk_run [--in FILE] [--out FILE] -- PROGRAM [ARG...]
 *       standard input from FILE and standard output to FILE (both /dev/null unless
 *       given; opened, the output truncated, before the clock starts), in a session of
 *       its own: the program has no controlling terminal, so it sees redirected streams
 *       and no display at all.
 *   walk_run --pty COLSxROWS --answers FILE [--prompt TEXT] -- PROGRAM [ARG...]
 *       on a new pseudo-terminal of that size, as its controlling terminal, standard
 *       input and output. Each line of FILE is typed, followed by CR, once TEXT
 *       (default "Enter") has shown up one more time in the output, the way a user
 *       answers each question when it appears. Everything the program writes is read
 *       at once; a cursor-position request (ESC [ 6 n) is answered with ESC [ 1 ; 1 R.
 *   walk_run --repeat N [--in FILE] [--out FILE] -- PROGRAM [ARG...]
 *       starts the program N times one after the other with posix_spawn, each waited
 *       for, and reports the time per start.
 *   walk_run --own-peak [--in FILE] [--out FILE] -- PROGRAM [ARG...]
 *       runs the program once, traced, and reports own_peak_kib: the peak resident
 *       memory of the program itself (VmHWM, read as it exits), which the figure wait4
 *       gives cannot show below the driver's own memory; maxrss_kib as in a plain run.
 *
 * Prints one line of name=value pairs: seconds (wall clock from start to end), status
 * (exit status, 128+N for signal N), maxrss_kib (the largest peak resident memory of
 * the program and everything it started; it also counts the memory of this driver at
 * the moment of the start, reported as driver_rss_kib, which is therefore the floor of
 * the figure). On the pseudo-terminal also: bytes (all output), walk_bytes (output
 * after the last answer was typed), cursor_requests. With --repeat: per_start_us.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { most_answers = 16, longest_answer = 256 };
/* With nothing written for this long the program is taken to be stuck. */
enum { idle_limit_ms = 60 * 1000 };

struct options {
  const char *in, *out, *answers, *prompt;
  int columns, rows; /* 0: no pseudo-terminal */
  long repeat;       /* 0: one run */
  bool own_peak;
  char **program;
};

static void usage(void) {
  fprintf(stderr,
          "usage: walk_run [--in FILE] [--out FILE] [--repeat N | --own-peak] -- PROGRAM [ARG...]\n"
          "       walk_run --pty COLSxROWS --answers FILE [--prompt TEXT] -- PROGRAM [ARG...]\n");
  exit(2);
}

static void die(const char *what, const char *name) {
  fprintf(stderr, "walk_run: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

static long driver_rss_kib(void) {
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  return self.ru_maxrss;
}

static struct options parse(int argc, char **argv) {
  struct options o = {.in = "/dev/null", .out = "/dev/null", .prompt = "Enter"};
  int i = 1;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--own-peak") == 0) {
      o.own_peak = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const char *value = argv[++i];
    if (strcmp(argv[i - 1], "--in") == 0) {
      o.in = value;
    } else if (strcmp(argv[i - 1], "--out") == 0) {
      o.out = value;
    } else if (strcmp(argv[i - 1], "--answers") == 0) {
      o.answers = value;
    } else if (strcmp(argv[i - 1], "--prompt") == 0) {
      o.prompt = value;
    } else if (strcmp(argv[i - 1], "--repeat") == 0) {
      o.repeat = strtol(value, NULL, 10);
      if (o.repeat < 1) usage();
    } else if (strcmp(argv[i - 1], "--pty") == 0) {
      if (sscanf(value, "%dx%d", &o.columns, &o.rows) != 2 || o.columns < 1 || o.rows < 1) usage();
    } else {
      usage();
    }
  }
  if (i + 1 >= argc || *o.prompt == '\0') usage();
  if (o.columns > 0 && (o.answers == NULL || o.repeat > 0 || o.own_peak)) usage();
  if (o.own_peak && o.repeat > 0) usage();
  o.program = argv + i + 1;
  return o;
}

/* --- Redirected streams ----------------------------------------------------------- */

/* The streams of a run, opened before its clock starts: truncating the output a run
 * before left costs ext4 up to a millisecond, which is the driver's work, not the
 * program's. */
struct streams {
  int in, out;
};

static struct streams open_streams(const struct options *o) {
  struct streams s = {open(o->in, O_RDONLY | O_CLOEXEC),
                      open(o->out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  if (s.in < 0) die("cannot open", o->in);
  if (s.out < 0) die("cannot open", o->out);
  return s;
}

static void close_streams(struct streams s) {
  close(s.in);
  close(s.out);
}

/* In the child: the streams as standard input and output (dup2 clears close-on-exec). */
static void redirect(struct streams s) {
  if (dup2(s.in, 0) < 0 || dup2(s.out, 1) < 0) _exit(126);
}

static void run_redirected(const struct options *o) {
  struct streams s = open_streams(o);
  double start = now();
  pid_t pid = fork();
  if (pid < 0) die("cannot start", o->program[0]);
  if (pid == 0) {
    setsid(); /* no controlling terminal: /dev/tty does not open */
    redirect(s);
    execvp(o->program[0], o->program);
    _exit(127);
  }
  int status;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) die("cannot wait for", o->program[0]);
  double seconds = now() - start;
  close_streams(s);
  printf("seconds=%.6f status=%d maxrss_kib=%ld driver_rss_kib=%ld\n", seconds, status_of(status),
         usage.ru_maxrss, driver_rss_kib());
}

static void run_repeated(const struct options *o) {
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, o->in, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 1, o->out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int worst = 0;
  double start = now();
  for (long i = 0; i < o->repeat; ++i) {
    pid_t pid;
    int err = posix_spawnp(&pid, o->program[0], &streams, NULL, o->program, environ);
    if (err != 0) {
      errno = err;
      die("cannot start", o->program[0]);
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) die("cannot wait for", o->program[0]);
    if (status_of(status) > worst) worst = status_of(status);
  }
  double seconds = now() - start;
  posix_spawn_file_actions_destroy(&streams);
  struct rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  printf("seconds=%.6f status=%d per_start_us=%.2f maxrss_kib=%ld driver_rss_kib=%ld\n", seconds,
         worst, seconds * 1e6 / (double)o->repeat, children.ru_maxrss, driver_rss_kib());
}

/* The VmHWM of a process, in KiB; -1 when it cannot be read. */
static long peak_of(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  long kib = -1;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  if (f) fclose(f);
  return kib;
}

/* Traced from its exec to its exit, where its memory is still there to be read; with
 * no controlling terminal, as in a redirected run. */
static void run_for_own_peak(const struct options *o) {
  struct streams s = open_streams(o);
  double start = now();
  pid_t pid = fork();
  if (pid < 0) die("cannot start", o->program[0]);
  if (pid == 0) {
    setsid();
    redirect(s);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(125);
    raise(SIGSTOP);
    execvp(o->program[0], o->program);
    _exit(127);
  }
  int status;
  long peak = -1;
  struct rusage usage = {0};
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) die("cannot trace", o->program[0]);
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
  ptrace(PTRACE_CONT, pid, NULL, NULL);
  while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
    int event = status >> 16, sig = WSTOPSIG(status);
    if (event == PTRACE_EVENT_EXIT) peak = peak_of(pid);
    /* Signals the program gets are passed on; the tracer's own stops are not. */
    ptrace(PTRACE_CONT, pid, NULL, (void *)(long)(event == 0 && sig != SIGTRAP ? sig : 0));
  }
  double seconds = now() - start;
  close_streams(s);
  printf("seconds=%.6f status=%d own_peak_kib=%ld maxrss_kib=%ld\n", seconds, status_of(status), peak,
         usage.ru_maxrss);
}

/* --- The pseudo-terminal ---------------------------------------------------------- */

/* Counts the appearances of a text in a stream that arrives in pieces: an appearance
 * may be split between two pieces, so the end of the previous piece is kept. */
struct counter {
  const char *text;
  size_t length;
  char tail[longest_answer];
  size_t tail_length;
};

static struct counter counter_of(const char *text) {
  struct counter c = {.text = text, .length = strlen(text)};
  if (c.length >= sizeof c.tail) {
    fprintf(stderr, "walk_run: the text to watch for is too long\n");
    exit(2);
  }
  return c;
}

/* The number of appearances that end in this piece. */
static long count_in(struct counter *c, const char *piece, size_t n) {
  char joined[longest_answer + 4096];
  long found = 0;
  while (n > 0) {
    size_t take = n < 4096 ? n : 4096;
    memcpy(joined, c->tail, c->tail_length);
    memcpy(joined + c->tail_length, piece, take);
    size_t total = c->tail_length + take;
    for (const char *at = joined;
         (at = memmem(at, (size_t)(joined + total - at), c->text, c->length)) != NULL; ++at)
      if ((size_t)(at - joined) + c->length > c->tail_length) ++found;
    c->tail_length = total < c->length - 1 ? total : c->length - 1;
    memcpy(c->tail, joined + total - c->tail_length, c->tail_length);
    piece += take;
    n -= take;
  }
  return found;
}

struct answers {
  char line[most_answers][longest_answer + 1];
  int count;
};

static struct answers read_answers(const char *path) {
  struct answers a = {.count = 0};
  FILE *f = fopen(path, "r");
  if (!f) die("cannot open", path);
  while (a.count < most_answers && fgets(a.line[a.count], longest_answer, f)) {
    a.line[a.count][strcspn(a.line[a.count], "\r\n")] = '\0';
    strcat(a.line[a.count], "\r");
    ++a.count;
  }
  fclose(f);
  return a;
}

static void write_all(int fd, const char *bytes, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return; /* the program is gone; its status tells */
    bytes += put;
    n -= (size_t)put;
  }
}

static void run_on_pty(const struct options *o) {
  struct answers answers = read_answers(o->answers);
  struct counter prompts = counter_of(o->prompt), requests = counter_of("\x1b[6n");
  struct winsize size = {.ws_row = (unsigned short)o->rows, .ws_col = (unsigned short)o->columns};
  static const char cursor_answer[] = "\x1b[1;1R";

  int master;
  double start = now();
  pid_t pid = forkpty(&master, NULL, NULL, &size);
  if (pid < 0) die("cannot open a pseudo-terminal for", o->program[0]);
  if (pid == 0) {
    execvp(o->program[0], o->program);
    _exit(127);
  }

  long bytes = 0, walk_start = -1, prompts_seen = 0, cursor_requests = 0;
  int typed = 0;
  bool stuck = false;
  for (;;) {
    struct pollfd ready = {master, POLLIN, 0};
    int r = poll(&ready, 1, idle_limit_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      stuck = true;
      kill(pid, SIGKILL);
      break;
    }
    char piece[4096];
    ssize_t n = read(master, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO: every holder of the terminal has ended */
    bytes += n;
    prompts_seen += count_in(&prompts, piece, (size_t)n);
    for (long k = count_in(&requests, piece, (size_t)n); k > 0; --k, ++cursor_requests)
      write_all(master, cursor_answer, sizeof cursor_answer - 1);
    for (; typed < answers.count && typed < prompts_seen; ++typed) {
      write_all(master, answers.line[typed], strlen(answers.line[typed]));
      if (typed + 1 == answers.count) walk_start = bytes;
    }
  }
  int status;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) die("cannot wait for", o->program[0]);
  double seconds = now() - start;
  close(master);
  if (stuck) fprintf(stderr, "walk_run: %s wrote nothing for a minute; ended\n", o->program[0]);
  printf(
      "seconds=%.6f status=%d maxrss_kib=%ld driver_rss_kib=%ld bytes=%ld walk_bytes=%ld "
      "cursor_requests=%ld\n",
      seconds, stuck ? 124 : status_of(status), usage.ru_maxrss, driver_rss_kib(), bytes,
      walk_start < 0 ? 0 : bytes - walk_start, cursor_requests);
}

int main(int argc, char **argv) {
  struct options o = parse(argc, argv);
  if (o.columns > 0)
    run_on_pty(&o);
  else if (o.repeat > 0)
    run_repeated(&o);
  else if (o.own_peak)
    run_for_own_peak(&o);
  else
    run_redirected(&o);
  return 0;
}
