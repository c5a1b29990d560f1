// A walk's signal state: set once, noting the signals instead of acting on them, put back
// as it was; a termination acted on at once when it comes again or is left waiting. Each
// case runs in a child of its own, as the notes last for the process's life.
#include "proc/walk_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace seq::platform {
namespace {

// Runs body in a child; how the child ended: its exit status, or 128 + the signal.
int in_child(const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void programs_own(int) {}

using handler = void (*)(int);

handler action_of(int signal_number) {
  struct sigaction now {};
  sigaction(signal_number, nullptr, &now);
  return now.sa_handler;
}

// The notes, which signal stops the walk, and the actions put back: a handler of the
// program's own, an ignored signal (left ignored throughout), the default action.
TEST(WalkSignals, NoteTheSignalsAndAreThenPutBackAsTheyWere) {
  EXPECT_EQ(in_child([] {
              signal(SIGINT, programs_own);
              signal(SIGHUP, SIG_IGN);
              set_walk_signals();
              if (!walk_signals_set()) return 1;
              if (action_of(SIGINT) == programs_own || action_of(SIGQUIT) == SIG_DFL) return 2;
              if (action_of(SIGHUP) != SIG_IGN) return 3;
              if (walk_stop() != 0 || *walk_stop_flag() != 0) return 4;
              raise(SIGQUIT);
              raise(SIGINT);
              if (walk_stop() != SIGQUIT || *walk_stop_flag() == 0) return 5;  // the first
              raise(SIGTERM);
              if (walk_stop() != SIGTERM) return 6;  // a termination before a break
              put_back_walk_signals();
              if (walk_signals_set()) return 7;
              if (action_of(SIGINT) != programs_own || action_of(SIGHUP) != SIG_IGN) return 8;
              if (action_of(SIGQUIT) != SIG_DFL || action_of(SIGTERM) != SIG_DFL) return 9;
              return 0;
            }),
            0);
}

// A termination that comes again ends the program by the first one at once; one that is
// left waiting does so a few seconds later.
TEST(WalkSignals, ATerminationIsActedOnWhenItComesAgainOrIsLeftWaiting) {
  EXPECT_EQ(in_child([] {
              set_walk_signals();
              raise(SIGHUP);
              raise(SIGTERM);
              return 0;
            }),
            128 + SIGHUP);
  EXPECT_EQ(in_child([] {
              set_walk_signals();
              raise(SIGTERM);
              for (int i = 0; i < 20; ++i) sleep(1);  // ended before the loop does
              return 0;
            }),
            128 + SIGTERM);
}

// What the walk gives to go before an end at once (a copy's temporary name removed) runs
// in the handler that ends the program, before the end; an end that waits for the
// program to end by itself does not run it.
int told_before_ending = -1;
void tell_before_ending() {
  const char said = 'x';
  if (write(told_before_ending, &said, 1) != 1) _exit(99);
}

TEST(WalkSignals, AnEndAtOnceRunsWhatMustGoBeforeIt) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  told_before_ending = pipe_fds[1];
  EXPECT_EQ(in_child([] {
              set_walk_signals(tell_before_ending);
              raise(SIGTERM);
              raise(SIGTERM);
              return 0;
            }),
            128 + SIGTERM);
  close(pipe_fds[1]);
  char said[2] = {};
  EXPECT_EQ(read(pipe_fds[0], said, sizeof said), 1);
  EXPECT_EQ(said[0], 'x');
  close(pipe_fds[0]);
}

}  // namespace
}  // namespace seq::platform
