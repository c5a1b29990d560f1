// Keys as a script, with the expectations among them: a script reads like what a user
// does and sees,
//
//   keys.type("AB").expect(cursor_at(1, 6)).press(extended_key::left).expect(...).type("\r");
//
// and each expectation runs when the code under test asks for the key after it, that is
// while it waits for that key, seeing the screen as the user would. An expectation the
// code never got to is a test failure (at reset() or finish()).
//
// A key typed "ahead" is already waiting when the code looks for the next one; the others
// come one at a time, after it has had to wait. After the script: the end of input.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "keys/keyboard.hpp"

namespace seq::testing {

class scripted_keys : public platform::key_source {
 public:
  using check = std::function<void()>;

  scripted_keys() = default;
  scripted_keys(const scripted_keys&) = delete;
  scripted_keys& operator=(const scripted_keys&) = delete;

  scripted_keys& type(std::string_view chars) { return add_chars(chars, false); }
  scripted_keys& type_ahead(std::string_view chars) { return add_chars(chars, true); }
  scripted_keys& press(platform::extended_key k, int times = 1) {
    for (int i = 0; i < times; ++i) add_key(platform::key::special(k), false);
    return *this;
  }
  // Any keys, characters and extended ones, one at a time.
  scripted_keys& keys(const std::vector<platform::key>& ks) {
    for (const platform::key& k : ks) add_key(k, false);
    return *this;
  }
  // The end of redirected input, read while every byte before it was waiting.
  scripted_keys& end_of_input() { return add_key(platform::key::end(), true); }
  // A read that fails with this errno.
  scripted_keys& fail_with(int error_number) {
    steps_.push_back({platform::key::end(), false, error_number, {}, "", 0});
    return *this;
  }

  // Runs `what` while the code waits for the next key of the script (or for a key past
  // its end); its failures name the script's line.
  scripted_keys& expect(check what, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE()) {
    steps_.push_back({platform::key::end(), false, 0, std::move(what), file, line});
    return *this;
  }
  // Runs `what` at every wait for a key, from now on.
  void expect_at_every_wait(check what) { every_wait_ = std::move(what); }

  platform::key next_key() override {
    if (every_wait_) every_wait_();
    while (!steps_.empty() && steps_.front().is_check()) {
      step s = std::move(steps_.front());
      steps_.pop_front();
      ::testing::ScopedTrace trace(s.file, s.line, "expected at this step of the script");
      s.what();
    }
    if (steps_.empty()) return platform::key::end();
    step s = steps_.front();
    steps_.pop_front();
    if (s.error_number != 0) throw platform::read_error{s.error_number};
    return s.k;
  }
  bool key_waiting() override {
    for (const step& s : steps_)
      if (!s.is_check()) return s.ahead;
    return false;
  }
  void discard_typed_ahead() override {
    for (auto it = steps_.begin(); it != steps_.end();) {
      if (it->is_check()) {
        ++it;
      } else if (it->ahead) {
        it = steps_.erase(it);
      } else {
        break;
      }
    }
  }

  // Every expectation left in the script is one the code never waited at: each is a
  // test failure. The script is then empty.
  void finish() {
    for (const step& s : steps_)
      if (s.is_check())
        ADD_FAILURE_AT(s.file, s.line)
            << "this expectation of the script was never reached: no wait for a key came there";
    steps_.clear();
  }
  // finish(), and no check at every wait.
  void reset() {
    finish();
    every_wait_ = nullptr;
  }

 private:
  struct step {
    platform::key k;
    bool ahead;
    int error_number;
    check what;  // set for an expectation, which is no key
    const char* file;
    int line;
    bool is_check() const { return static_cast<bool>(what); }
  };
  scripted_keys& add_key(platform::key k, bool ahead) {
    steps_.push_back({k, ahead, 0, {}, "", 0});
    return *this;
  }
  scripted_keys& add_chars(std::string_view chars, bool ahead) {
    for (char c : chars) add_key(platform::key::character(static_cast<unsigned char>(c)), ahead);
    return *this;
  }

  std::deque<step> steps_;
  check every_wait_;
};

}  // namespace seq::testing
