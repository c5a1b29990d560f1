// The keyboard: standard input as keys (key.hpp).
#pragma once

#include <string_view>

#include "keys/key.hpp"

namespace seq::platform {

// Standard input as keys: the terminal's keyboard in raw mode, for a terminal the display
// drives; or redirected bytes (a line feed ends an answer like CR; CR LF counts once),
// also from a terminal in its own mode.
key_source& terminal_keys();
key_source& redirected_keys();

// The keys typed ahead that someone else read from the terminal: those that came while
// the display awaited the terminal's answer to a cursor-position request, in the order
// they came. The terminal's keys take them before they read the terminal again.
void keep_typed_ahead(std::string_view bytes);
// A cursor-position request went unanswered in time: its answer ("ESC [ row ; column R"),
// when it comes, is no key and is dropped, once.
void expect_late_cursor_answer();

}  // namespace seq::platform
