// Watching a program end without ending the test: a process end that throws the exit
// status instead of exiting, the exit status of run_program with a body, and key
// sources for the hit-any-key wait and for after a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_input.hpp"
#include "keys/keyboard.hpp"
#include "walk/ending.hpp"

namespace seq::testing {

// What a process end would have exited with.
struct ended {
  int status;
};

[[noreturn]] inline void end_by_throwing(exit_status status) { throw ended{status.value}; }

// A run whose ending throws `ended` instead of exiting.
inline constexpr run_settings throwing_ends{.end = end_by_throwing};

// While it lives, a run is there whose every ending throws `ended` instead of exiting: a
// member of a fixture, for endings called outside run_program.
class endings_throw {
 public:
  endings_throw() = default;
  endings_throw(const endings_throw&) = delete;
  endings_throw& operator=(const endings_throw&) = delete;

 private:
  program_run run_{"", throwing_ends};
};

// The exit status of the ending a call ran into; -1, and a test failure, when the call
// returned instead. Needs endings_throw.
template <typename Call>
int ending_status(Call&& call) {
  try {
    call();
  } catch (const ended& e) {
    return e.status;
  }
  ADD_FAILURE() << "the call returned instead of ending the program";
  return -1;
}

// The exit status of run_program with `body` and what is asked of the run, its endings
// throwing.
inline int run_program_status(std::string_view module, void (*body)(), run_request request) {
  return ending_status([&] { run_program(module, body, std::move(request), throwing_ends); });
}
inline int run_program_status(std::string_view module, void (*body)()) {
  return ending_status([&] { run_program(module, body, throwing_ends); });
}

// Keys for the hit-any-key wait: a blank each time, and a record of what the ending
// asked of them ("discard", "next").
class recording_keys : public platform::key_source {
 public:
  platform::key next_key() override {
    calls.push_back("next");
    return platform::key::character(' ');
  }
  bool key_waiting() override { return false; }
  void discard_typed_ahead() override { calls.push_back("discard"); }

  std::vector<std::string> calls;
};

// No key at all: the end of input. Stands in for a test's keys once the test is over.
class no_keys : public platform::key_source {
 public:
  platform::key next_key() override { return platform::key::end(); }
  bool key_waiting() override { return false; }
  void discard_typed_ahead() override {}
};

// While it lives, `keys` is the key source; afterwards no keys at all, so that nothing
// reads from the keys of a test that is over. Declare it after the keys it names.
class keys_in_use {
 public:
  explicit keys_in_use(platform::key_source& keys) : used_(keys) {}
  keys_in_use(const keys_in_use&) = delete;
  keys_in_use& operator=(const keys_in_use&) = delete;

 private:
  // No keys, beneath every test's keys from the first test's on.
  static const key_source_in_use& none_after_tests() {
    static no_keys none;
    static const key_source_in_use none_in_use(none);
    return none_in_use;
  }

  const key_source_in_use& after_ = none_after_tests();
  const key_source_in_use used_;
};

}  // namespace seq::testing
