#include "console/key_input.hpp"

#include "screen/display.hpp"
#include "tty/streams.hpp"

namespace seq {
namespace {
platform::key_source* chosen = nullptr;
}

void use_key_source(platform::key_source& keys) { chosen = &keys; }

// The terminal's keys in raw mode only where the display drives the terminal; on a
// terminal it cannot drive (TERM=dumb and co.) the terminal keeps its own mode and
// standard input is read as redirected bytes: lines, each ended by a line feed. Chosen
// the first time keys are asked for, which may be before the console starts.
platform::key_source& key_input() {
  if (chosen == nullptr) {
    bool keyboard =
        platform::standard_input_is_terminal() && platform::terminal_display().present();
    chosen = keyboard ? &platform::terminal_keys() : &platform::redirected_keys();
  }
  return *chosen;
}

}  // namespace seq
