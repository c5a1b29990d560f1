// What a build with the sanitizers (SEQ_SANITIZE, which defines SEQ_SANITIZED for the
// tests) changes of what a test sees.
#pragma once

#include <signal.h>

namespace seq::testing {

// Whether the sanitizers' runtime has a handler of its own for the signal (ASan's for
// SIGSEGV, SIGBUS and SIGFPE), which the program's passes it on to: the process then
// ends in its report and exit status 1 instead of by the signal.
inline bool sanitizer_handles(int signal_number) {
#ifdef SEQ_SANITIZED
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
#else
  (void)signal_number;
  return false;
#endif
}

}  // namespace seq::testing
