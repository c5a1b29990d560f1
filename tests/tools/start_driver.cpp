// A test-only program that starts another the way the programs start their interpreter,
// from the signal state it was itself started with:
//
//   start_driver [--repeat N] [--block SIG,SIG...] [--no-pipe-handler] PROGRAM ARG...
//   start_driver --in-process [...] LINE
//
// installs the handlers a program installs (catch_signal for the terminal's and job
// control's signals, catch_broken_pipe unless --no-pipe-handler), blocks the listed
// signals (numbers), starts PROGRAM with spawn_and_wait N times (default 1), or with
// --in-process carries out LINE N times with the bundled interpreter's commands in this
// process, and prints
//
//   status S error E handled H elsewhere X kept K
//
// S: the last exit status; E: the last start's errno; H: how often a handler ran in
// this process; X: how often one ran in any other (a started child before its exec,
// which must never happen); K: 1 when this process's own dispositions and mask were the
// same after every start (or line) as before.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "doscmd/bundled_interpreter.hpp"
#include "proc/process.hpp"
#include "tty/signals.hpp"

namespace {

pid_t driver_pid = 0;
volatile sig_atomic_t handled_here = 0, handled_elsewhere = 0;

void on_signal(int) {
  if (getpid() == driver_pid)
    handled_here = handled_here + 1;
  else
    handled_elsewhere = handled_elsewhere + 1;
}

struct signal_state {
  std::vector<void (*)(int)> handlers;
  sigset_t mask;
};

signal_state current_state() {
  signal_state state;
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction now {};
    sigaction(s, nullptr, &now);
    state.handlers.push_back(now.sa_handler);
  }
  sigprocmask(SIG_BLOCK, nullptr, &state.mask);
  return state;
}

bool same(const signal_state& a, const signal_state& b) {
  if (a.handlers != b.handlers) return false;
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&a.mask, s) != sigismember(&b.mask, s)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  driver_pid = getpid();
  long repeat = 1;
  bool pipe_handler = true, in_process = false;
  sigset_t block;
  sigemptyset(&block);
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
      for (char* s = std::strtok(argv[++i], ","); s; s = std::strtok(nullptr, ","))
        sigaddset(&block, std::atoi(s));
    } else if (std::strcmp(argv[i], "--no-pipe-handler") == 0) {
      pipe_handler = false;
    } else if (std::strcmp(argv[i], "--in-process") == 0) {
      in_process = true;
    } else {
      return 2;
    }
  }
  if (i >= argc || (in_process && i + 1 != argc)) return 2;
  const std::string program = argv[i];
  const std::vector<std::string> args(argv + i + 1, argv + argc);
  auto run_line = [&] {
    return seq::platform::spawn_outcome{
        seq::platform::sys_error{}, seq::interpreter::run_bundled_line(program, {}, true).exit_status.value};
  };

  sigset_t none;
  sigemptyset(&none);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    seq::platform::catch_signal(s, on_signal, none, SA_RESTART);
  if (pipe_handler) seq::platform::catch_broken_pipe();
  sigprocmask(SIG_BLOCK, &block, nullptr);

  const signal_state before = current_state();
  bool kept = true;
  seq::platform::spawn_outcome outcome{};
  for (long n = 0; n < repeat; ++n) {
    outcome = in_process ? run_line() : seq::platform::spawn_and_wait(program, args);
    kept = kept && same(before, current_state());
  }
  std::printf("status %d error %d handled %d elsewhere %d kept %d\n", outcome.exit_status,
              outcome.spawn_error.value, static_cast<int>(handled_here),
              static_cast<int>(handled_elsewhere), kept ? 1 : 0);
  return 0;
}
