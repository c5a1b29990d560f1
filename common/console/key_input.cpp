#include "console/key_input.hpp"

#include "screen/display.hpp"
#include "tty/streams.hpp"

namespace seq {
namespace {

// The source put in place of standard input's keys; none: standard input's.
key_source_in_use* current = nullptr;

// The terminal's keys in raw mode only where the display drives the terminal; on a
// terminal it cannot drive (TERM=dumb and co.) the terminal keeps its own mode and
// standard input is read as redirected bytes: lines, each ended by a line feed. Chosen
// the first time keys are asked for, which may be before the console starts.
platform::key_source& standard_input_keys() {
  static platform::key_source& keys =
      platform::standard_input_is_terminal() && platform::terminal_display().present()
          ? static_cast<platform::key_source&>(platform::terminal_keys())
          : static_cast<platform::key_source&>(platform::redirected_keys());
  return keys;
}

}  // namespace

key_source_in_use::key_source_in_use(platform::key_source& keys) : keys_(keys), before_(current) {
  current = this;
}

key_source_in_use::~key_source_in_use() { current = before_; }

platform::key_source& key_input() {
  return current != nullptr ? current->keys_ : standard_input_keys();
}

}  // namespace seq
