// Decoding the bytes of standard input into keys: small state machines over bytes,
// with no file descriptors and no clock, so that every sequence can be tried in a test.
//
// A terminal sends a key as one byte, a UTF-8 character, or an escape sequence (CSI or
// SS3, with xterm's modifier parameter). ESC is also a key of its own, so a sequence's
// first byte is told from a lone Esc by the pause after it: the reader calls
// no_more_bytes() when no further byte came within about 30 ms.
//
// Redirected input is plain bytes: each is the key with that code (UTF-8 decoded into
// code page 437), except that LF ends an answer like CR and CR LF counts once.
#pragma once

#include <deque>

#include "keys/key.hpp"

namespace seq::platform {

// UTF-8 characters into code page 437 character keys. A character the code page lacks,
// or one whose code page 437 code is a control code (those codes are keys of their own),
// gives extended_key::refused. A byte that is not part of valid UTF-8 is the character
// with that code.
class utf8_keys {
 public:
  // Takes a byte of 80h or above (or any byte while a character is unfinished, which
  // then ends it); returns false for an ASCII byte that the caller is to handle itself.
  bool feed(unsigned char byte, std::deque<key>& out);
  // An unfinished character gives its bytes as codes.
  void finish(std::deque<key>& out);
  bool unfinished() const { return have_ > 0; }

 private:
  unsigned char bytes_[4] = {};
  int have_ = 0;
  int need_ = 0;
};

class terminal_key_decoder {
 public:
  void feed(unsigned char byte);
  // No further byte came within the wait: a lone ESC is the Esc key, an unfinished
  // sequence is dropped, an unfinished UTF-8 character gives its bytes as codes.
  void no_more_bytes();
  // The bytes so far stop inside a sequence or a character: a key is still to come.
  bool unfinished() const;

  bool has_key() const { return !keys_.empty(); }
  key take_key();
  // How many keys are decoded and not yet taken.
  std::size_t key_count() const { return keys_.size(); }
  // Whether a character key with this code is among the keys not yet taken, from the one
  // at `from` (0: the next to be taken) on.
  bool holds_character(std::size_t from, unsigned char code) const;

  // Forgets decoded keys and any unfinished sequence.
  void reset();

  // The terminal still owes the answer to a cursor-position request: the next
  // "ESC [ row ; column R" is taken as that answer and dropped.
  void expect_cursor_answer() { cursor_answer_due_ = true; }

 private:
  enum class state { ground, escape, csi, ss3, linux_function };

  void feed_ground(unsigned char byte);
  void feed_escape(unsigned char byte);
  void feed_csi(unsigned char byte);
  void feed_ss3(unsigned char byte);
  void feed_linux_function(unsigned char byte);
  void finish_csi(unsigned char final_byte);
  void emit(key k) { keys_.push_back(k); }

  state state_ = state::ground;
  int params_[4] = {};
  int param_count_ = 0;
  bool private_marker_ = false;
  bool cursor_answer_due_ = false;
  utf8_keys utf8_;
  std::deque<key> keys_;
};

class redirected_byte_decoder {
 public:
  void feed(unsigned char byte);
  // The input ended: an unfinished UTF-8 character gives its bytes as codes.
  void end_of_input();

  bool has_key() const { return !keys_.empty(); }
  key take_key();
  void reset();

 private:
  bool after_cr_ = false;
  utf8_keys utf8_;
  std::deque<key> keys_;
};

}  // namespace seq::platform
