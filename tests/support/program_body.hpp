// What a test of a program body needs: a memory screen, a captured byte stream, keys that
// record, endings that throw, and standard error's lines captured. A fixture takes it as
// a base and calls start() in its SetUp and stop() in its TearDown.
#pragma once

#include <string>
#include <string_view>

#include "failures/causes.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/memory_screen.hpp"

namespace seq::testing {

class program_body_run {
 protected:
  void start(std::string_view program) {
    console_start({&screen, false, false, capture_stream(written)});
    name_causes(program);
    set_cause_writer([this](std::string_view line) { errors += line; });
  }
  void stop() { set_cause_writer(nullptr); }

  endings_throw endings;
  memory_screen screen;
  recording_keys keys;
  keys_in_use keys_used{keys};
  std::string written, errors;
};

}  // namespace seq::testing
