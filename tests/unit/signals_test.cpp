// The signals the program handles itself (platform/tty/signals.hpp): which are caught,
// what their handlers do, and that a signal the program was started with ignored (nohup,
// a background job) stays ignored. Each case in a child of its own, whose signal state
// it changes.
#include "tty/signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "support/child_output.hpp"
#include "support/sanitized.hpp"

namespace seq::platform {
namespace {

// Where a child says what it saw; also what the handlers' `first` writes to.
int said_fd = -1;

void say(std::string_view words) { (void)!write(said_fd, words.data(), words.size()); }

// Async-signal-safe: what a `first` given to the catchers does.
void first() { say("first "); }
void other_first() { say("other first "); }
void own_handler(int) {}

std::string name_of(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation ? std::string("SIG") + abbreviation
                      : "signal " + std::to_string(signal_number);
}

// What `body` said in a child, then how the child ended: "exited N" or "ended by SIGX".
std::string in_child(const std::function<void()>& body) {
  int said[2];
  if (pipe(said) != 0) return "no pipe";
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(said[0]);
    said_fd = said[1];
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  close(said[1]);
  std::string words = testing::read_all(said[0]);
  close(said[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return words + (WIFSIGNALED(status) ? "ended by " + name_of(WTERMSIG(status))
                                      : "exited " + std::to_string(WEXITSTATUS(status)));
}

void ignore(int signal_number) { ::signal(signal_number, SIG_IGN); }

// How a signal stands now: "ignored", "default", "caught" (a handler, and among
// caught_signals()) or "handled elsewhere" (a handler that is not among them).
std::string disposition(int signal_number) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  if (now.sa_handler == SIG_IGN) return "ignored";
  if (now.sa_handler == SIG_DFL && (now.sa_flags & SA_SIGINFO) == 0) return "default";
  const sigset_t caught = caught_signals();
  return sigismember(&caught, signal_number) == 1 ? "caught" : "handled elsewhere";
}

void say_dispositions(std::initializer_list<int> signal_numbers) {
  for (int s : signal_numbers) say(name_of(s) + " " + disposition(s) + ", ");
}

sigset_t just(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  return set;
}

TEST(CatchSignal, InstallsTheHandlerWithItsMaskAndFlagsUnlessTheSignalWasStartedIgnored) {
  EXPECT_EQ(in_child([] {
              ignore(SIGHUP);
              catch_signal(SIGHUP, own_handler, just(SIGINT), SA_RESTART);
              catch_signal(SIGTERM, own_handler, just(SIGINT), SA_RESTART);
              say_dispositions({SIGHUP, SIGTERM});
              struct sigaction now {};
              sigaction(SIGTERM, nullptr, &now);
              if (now.sa_handler == own_handler && sigismember(&now.sa_mask, SIGINT) == 1 &&
                  (now.sa_flags & SA_RESTART) != 0)
                say("as asked; ");
            }),
            "SIGHUP ignored, SIGTERM caught, as asked; exited 0");
}

// A broken pipe and a write past the file-size limit fail as writes (EPIPE, EFBIG)
// instead of ending the program.
TEST(CatchSignal, ABrokenPipeAndTheFileSizeLimitFailTheWriteAndEndNothing) {
  EXPECT_EQ(in_child([] {
              catch_broken_pipe();
              int ends[2];
              if (pipe(ends) != 0) return;
              close(ends[0]);
              say(write(ends[1], "x", 1) < 0 && errno == EPIPE ? "EPIPE, " : "written, ");
              ignore_file_size_limit();
              const rlimit one_byte{1, RLIM_INFINITY};
              setrlimit(RLIMIT_FSIZE, &one_byte);
              char name[] = "/tmp/seq-signals-XXXXXX";
              int file = mkstemp(name);
              unlink(name);
              say(write(file, "xy", 2) == 1 && write(file, "z", 1) < 0 && errno == EFBIG
                      ? "EFBIG, "
                      : "written, ");
            }),
            "EPIPE, EFBIG, exited 0");
}

// The broken pipe's handler is installed even where the program was started with it
// ignored, so that a program it starts gets the default action; SIGXFSZ ignored since
// the start stays so.
TEST(CatchSignal, ABrokenPipeIsCaughtEvenWhereIgnoredAndAFileSizeSignalStaysIgnored) {
  EXPECT_EQ(in_child([] {
              ignore(SIGPIPE);
              ignore(SIGXFSZ);
              catch_broken_pipe();
              ignore_file_size_limit();
              say_dispositions({SIGPIPE, SIGXFSZ});
            }),
            "SIGPIPE caught, SIGXFSZ ignored, exited 0");
}

const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A fatal signal sent (kill, abort) calls `first` once, and then ends the program by the
// signal, as it would have without the handler; or the sanitizer's handler it replaced
// gets the signal and ends the program its own way.
TEST(CatchFatalSignals, ASentOneCallsFirstAndEndsTheProgramByIt) {
  for (int signal_number : fatal_signals) {
    const std::string seen = in_child([signal_number] {
      catch_fatal_signals(first, just(SIGTERM));
      kill(getpid(), signal_number);
      say("lived on ");
    });
    if (testing::sanitizer_handles(signal_number)) {
      EXPECT_EQ(seen.substr(0, 6), "first ") << seen;
      EXPECT_EQ(seen.find("lived on"), std::string::npos) << seen;
    } else {
      EXPECT_EQ(seen, "first ended by " + name_of(signal_number));
    }
  }
}

// A fault the processor raised comes again as the handler returns, with the action the
// handler replaced back: here the default, which ends the program.
TEST(CatchFatalSignals, AFaultCallsFirstAndThenEndsTheProgramByItsSignal) {
  EXPECT_EQ(in_child([] {
              catch_fatal_signals(first, just(SIGTERM));
              __builtin_trap();
            }),
            "first ended by SIGILL");
}

TEST(CatchFatalSignals, OnesStartedIgnoredStayIgnoredAndOnlyTheFirstCallCounts) {
  EXPECT_EQ(in_child([] {
              ignore(SIGBUS);
              ignore(SIGFPE);
              catch_fatal_signals(first, just(SIGTERM));
              say_dispositions({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});
              kill(getpid(), SIGBUS);  // ignored: nothing happens
              catch_fatal_signals(other_first, just(SIGTERM));
              kill(getpid(), SIGABRT);
            }),
            "SIGSEGV caught, SIGBUS ignored, SIGFPE ignored, SIGILL caught, SIGABRT caught, "
            "first ended by SIGABRT");
}

// Every other signal whose default action ends the program: `first`, then the end by the
// signal. One not at its default action when they are caught is left as it is.
TEST(CatchEndingSignals, EachCallsFirstAndEndsTheProgramByIt) {
  for (int signal_number : {SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,
                            SIGSYS, SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
    EXPECT_EQ(in_child([signal_number] {
                catch_ending_signals(first, just(SIGTERM));
                kill(getpid(), signal_number);
                say("lived on ");
              }),
              "first ended by " + name_of(signal_number));
  }
}

TEST(CatchEndingSignals, OnesIgnoredOrHandledElsewhereAreLeftAsTheyAre) {
  EXPECT_EQ(in_child([] {
              ignore(SIGUSR2);
              ::signal(SIGALRM, own_handler);
              catch_ending_signals(first, just(SIGTERM));
              say_dispositions({SIGUSR1, SIGUSR2, SIGALRM});
              catch_ending_signals(other_first, just(SIGTERM));
              kill(getpid(), SIGUSR1);
            }),
            "SIGUSR1 caught, SIGUSR2 ignored, SIGALRM handled elsewhere, first ended by SIGUSR1");
}

// The set is the signals catch_ending_signals is for, and none of the terminal's, job
// control's or those with another use here.
TEST(CatchEndingSignals, TheirSetHoldsThemAndNoOther) {
  sigset_t set;
  sigemptyset(&set);
  add_ending_signals(set);
  for (int s : {SIGALRM, SIGUSR1, SIGUSR2, SIGIO, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR, SIGSYS,
                SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMAX})
    EXPECT_EQ(sigismember(&set, s), 1) << name_of(s);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGCHLD, SIGWINCH, SIGCONT,
                SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGSEGV, SIGABRT})
    EXPECT_EQ(sigismember(&set, s), 0) << name_of(s);
}

}  // namespace
}  // namespace seq::platform
