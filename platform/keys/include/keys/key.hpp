// Keys, as the PC keyboard gives them: a character code (control codes included) or an
// extended key. The terminal keyboard decodes the terminal's key sequences into these;
// redirected standard input gives one character key per byte.
#pragma once

namespace seq::platform {

// clang-format off
enum class extended_key {
  none,
  up, down, left, right, home, end, insert, del, page_up, page_down,
  ctrl_left, ctrl_right, ctrl_home, ctrl_end, ctrl_page_up, ctrl_page_down,
  function,           // F1 to F12 (number in `function_number`)
  modified_function,  // F1 to F12 with Shift, Ctrl or Alt
  shift_tab,
  alt_key,            // Alt with a letter, a top-row digit, minus or equals
  silent,             // a key that gives no character and does nothing
  refused,            // a character code page 437 lacks: a key press; the editor beeps
};
// clang-format on

struct key {
  // terminal_changed: no key, but a signal that came while a key was awaited (a resize,
  // a continue after a stop): the caller takes in what changed and waits again.
  enum class kind { character, extended, end_of_input, terminal_changed } type;
  unsigned char code = 0;  // character: its code page 437 code; Enter 13, Backspace 8
  extended_key extended = extended_key::none;
  int function_number = 0;

  static key character(unsigned char c) { return {kind::character, c}; }
  static key special(extended_key e, int number = 0) { return {kind::extended, 0, e, number}; }
  static key end() { return {kind::end_of_input}; }
  static key terminal_changed() { return {kind::terminal_changed}; }
};

class key_source {
 public:
  virtual ~key_source() = default;
  // Waits for the next key; end_of_input when redirected input has no more bytes.
  // Throws the errno of a failed read as read_error.
  virtual key next_key() = 0;
  // Whether another key is already waiting (typed ahead, or redirected input).
  virtual bool key_waiting() = 0;
  // Forgets every key typed ahead.
  virtual void discard_typed_ahead() = 0;

  // For a stretch of the run that reads no key (a walk): the keys typed from now on are
  // those typed_break looks at; every key stays typed ahead, for whoever reads keys next.
  virtual void mark_typed_ahead() {}
  // Reads, without waiting, what the keyboard has, keeping every key typed ahead: 3 when
  // Ctrl-C (a break) was typed since mark_typed_ahead, else 28 for Ctrl-\ (a quit), else
  // 0. Redirected input's bytes are answers, not keys typed meanwhile: it has none.
  virtual unsigned char typed_break() { return 0; }
};

struct read_error {
  int error_number;
};

}  // namespace seq::platform
