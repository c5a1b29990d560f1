#include "keys/key_decoder.hpp"

#include <cassert>

#include "cp437/cp437.hpp"

namespace seq::platform {
namespace {

constexpr unsigned char esc = 27;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes a character needs, from its lead byte; 0 for a byte that cannot lead one
// (a continuation byte, an overlong lead C0 or C1, or F5 and above).
int utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The second byte's range is narrower after some leads: it rules out overlong forms,
// the surrogates and code points above 10FFFFh.
bool valid_second(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return is_continuation(b);
  }
}

char32_t code_point(const unsigned char* bytes, int length) {
  static constexpr unsigned char lead_mask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t cp = bytes[0] & lead_mask[length];
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (bytes[i] & 0x3F);
  return cp;
}

key cp437_key(char32_t cp) {
  auto code = cp437_from_unicode(cp);
  // Codes below 32 and 127 are keys (Enter, Backspace, the break...): a glyph typed as
  // a character must not act as one.
  if (!code || *code < 32 || *code == 127) return key::special(extended_key::refused);
  return key::character(*code);
}

// xterm's modifier parameter is 1 plus the bits shift 1, alt 2, ctrl 4, meta 8.
struct modifiers {
  bool shift = false, alt = false, ctrl = false;
  bool any() const { return shift || alt || ctrl; }
};

modifiers modifiers_from(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & (2 | 8)) != 0, (bits & 4) != 0};
}

// The Ctrl forms the key table knows; Ctrl with any other cursor key gives no key.
extended_key ctrl_form(extended_key plain) {
  switch (plain) {
    case extended_key::left:
      return extended_key::ctrl_left;
    case extended_key::right:
      return extended_key::ctrl_right;
    case extended_key::home:
      return extended_key::ctrl_home;
    case extended_key::end:
      return extended_key::ctrl_end;
    case extended_key::page_up:
      return extended_key::ctrl_page_up;
    case extended_key::page_down:
      return extended_key::ctrl_page_down;
    default:
      return extended_key::silent;
  }
}

// A cursor or editing key with modifiers: Shift alone changes nothing (as on the PC's
// grey keys), Ctrl gives the Ctrl form, Alt gives a key the editor ignores.
key editing_key(extended_key plain, modifiers m) {
  if (m.alt) return key::special(extended_key::silent);
  if (m.ctrl) return key::special(ctrl_form(plain));
  return key::special(plain);
}

key function_key(int number, modifiers m) {
  return key::special(m.any() ? extended_key::modified_function : extended_key::function, number);
}

key silent_key() { return key::special(extended_key::silent); }

// "ESC [ n ~" keys: the editing block and the function keys (F13 to F20 are the
// shifted F1 to F8 on terminals that send them so).
key tilde_key(int number, modifiers m) {
  switch (number) {
    case 1:
    case 7:
      return editing_key(extended_key::home, m);
    case 2:
      return editing_key(extended_key::insert, m);
    case 3:
      return editing_key(extended_key::del, m);
    case 4:
    case 8:
      return editing_key(extended_key::end, m);
    case 5:
      return editing_key(extended_key::page_up, m);
    case 6:
      return editing_key(extended_key::page_down, m);
    default:
      break;
  }
  struct range {
    int first_code, last_code, first_key;
    bool shifted;
  };
  static constexpr range function_ranges[] = {
      {11, 15, 1, false}, {17, 21, 6, false}, {23, 24, 11, false},
      {25, 26, 1, true},  {28, 29, 3, true},  {31, 34, 5, true},
  };
  for (const auto& r : function_ranges) {
    if (number >= r.first_code && number <= r.last_code) {
      if (r.shifted) m.shift = true;
      return function_key(r.first_key + number - r.first_code, m);
    }
  }
  return silent_key();
}

// Final letters shared by CSI and SS3: the cursor keys and F1 to F4.
std::optional<key> letter_key(unsigned char final_byte, modifiers m) {
  switch (final_byte) {
    case 'A':
      return editing_key(extended_key::up, m);
    case 'B':
      return editing_key(extended_key::down, m);
    case 'C':
      return editing_key(extended_key::right, m);
    case 'D':
      return editing_key(extended_key::left, m);
    case 'H':
      return editing_key(extended_key::home, m);
    case 'F':
      return editing_key(extended_key::end, m);
    case 'P':
      return function_key(1, m);
    case 'Q':
      return function_key(2, m);
    case 'R':
      return function_key(3, m);
    case 'S':
      return function_key(4, m);
    default:
      return std::nullopt;
  }
}

// SS3 keys of the keypad in application mode, and rxvt's Ctrl with the arrows.
key ss3_key(unsigned char final_byte, modifiers m) {
  if (auto k = letter_key(final_byte, m)) return *k;
  if (final_byte >= 'p' && final_byte <= 'y') return key::character('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M':
      return key::character(13);
    case 'j':
      return key::character('*');
    case 'k':
      return key::character('+');
    case 'l':
      return key::character(',');
    case 'm':
      return key::character('-');
    case 'n':
      return key::character('.');
    case 'o':
      return key::character('/');
    case 'X':
      return key::character('=');
    case 'c':
      return key::special(extended_key::ctrl_right);
    case 'd':
      return key::special(extended_key::ctrl_left);
    default:
      return silent_key();
  }
}

bool alt_key_character(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '=';
}

}  // namespace

// --- UTF-8 ----------------------------------------------------------------------------

bool utf8_keys::feed(unsigned char byte, std::deque<key>& out) {
  if (have_ > 0) {
    bool fits = have_ == 1 ? valid_second(bytes_[0], byte) : is_continuation(byte);
    if (fits) {
      bytes_[have_++] = byte;
      if (have_ == need_) {
        out.push_back(cp437_key(code_point(bytes_, need_)));
        have_ = 0;
      }
      return true;
    }
    finish(out);  // the character broke off: its bytes stand for themselves
  }
  if (byte < 0x80) return false;
  need_ = utf8_length(byte);
  if (need_ == 0) {
    out.push_back(key::character(byte));
  } else {
    bytes_[0] = byte;
    have_ = 1;
  }
  return true;
}

void utf8_keys::finish(std::deque<key>& out) {
  for (int i = 0; i < have_; ++i) out.push_back(key::character(bytes_[i]));
  have_ = 0;
}

// --- The terminal ---------------------------------------------------------------------

void terminal_key_decoder::feed(unsigned char byte) {
  switch (state_) {
    case state::ground:
      feed_ground(byte);
      break;
    case state::escape:
      feed_escape(byte);
      break;
    case state::csi:
      feed_csi(byte);
      break;
    case state::ss3:
      feed_ss3(byte);
      break;
    case state::linux_function:
      feed_linux_function(byte);
      break;
  }
}

void terminal_key_decoder::feed_ground(unsigned char byte) {
  if (utf8_.feed(byte, keys_)) return;
  if (byte == esc) {
    state_ = state::escape;
  } else if (byte == 127) {
    emit(key::character(8));  // the Backspace key
  } else {
    emit(key::character(byte));
  }
}

void terminal_key_decoder::feed_escape(unsigned char byte) {
  param_count_ = 0;
  private_marker_ = false;
  params_[0] = 0;
  if (byte == '[') {
    state_ = state::csi;
  } else if (byte == 'O') {
    state_ = state::ss3;
  } else if (byte == esc) {
    emit(key::character(esc));  // Esc pressed twice; the second may start a sequence
  } else if (alt_key_character(byte)) {
    emit(key::special(extended_key::alt_key));
    state_ = state::ground;
  } else if (byte < 0x20 || byte >= 0x80) {
    // Not an Alt combination: Esc, then the byte as itself (a break must not be lost).
    emit(key::character(esc));
    state_ = state::ground;
    feed_ground(byte);
  } else {
    emit(silent_key());  // Alt-Backspace, Alt with punctuation
    state_ = state::ground;
  }
}

void terminal_key_decoder::feed_csi(unsigned char byte) {
  if (byte >= '0' && byte <= '9') {
    if (param_count_ == 0) param_count_ = 1;
    assert(param_count_ >= 1 && param_count_ <= 4);
    int& p = params_[param_count_ - 1];
    if (p < 10000) p = p * 10 + (byte - '0');
  } else if (byte == ';' || byte == ':') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ < 4) params_[param_count_++] = 0;
  } else if (byte >= '<' && byte <= '?') {
    private_marker_ = true;  // mouse reports and other answers the editor does not use
  } else if (byte == '[' && param_count_ == 0 && !private_marker_) {
    state_ = state::linux_function;
  } else if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
    finish_csi(byte);
  } else if (byte >= 0x20 && byte <= 0x2F) {
    private_marker_ = true;  // an intermediate byte: no key of ours has one
  } else {
    // A control byte or a character breaks the sequence off; it counts on its own.
    state_ = state::ground;
    emit(silent_key());
    feed_ground(byte);
  }
}

void terminal_key_decoder::finish_csi(unsigned char final_byte) {
  state_ = state::ground;
  int first = param_count_ > 0 ? params_[0] : 0;
  modifiers m = modifiers_from(param_count_ > 1 ? params_[1] : 1);
  if (private_marker_) return emit(silent_key());
  // A late answer to a cursor-position request looks like a modified F3 (ESC [ 1 ; 5 R):
  // while one is due, the first such sequence is the answer, and no key.
  if (final_byte == 'R' && param_count_ == 2 && cursor_answer_due_) {
    cursor_answer_due_ = false;
    return;
  }
  if (auto k = letter_key(final_byte, m)) return emit(*k);
  switch (final_byte) {
    case 'Z':
      return emit(key::special(extended_key::shift_tab));
    case '~':
      return emit(tilde_key(first, m));
    case '^':
      m.ctrl = true;
      return emit(tilde_key(first, m));  // rxvt
    case '$':
      m.shift = true;
      return emit(tilde_key(first, m));  // rxvt
    case '@':
      m.ctrl = m.shift = true;
      return emit(tilde_key(first, m));  // rxvt
    case 'a':
      return emit(key::special(extended_key::up));  // rxvt Shift-arrows
    case 'b':
      return emit(key::special(extended_key::down));
    case 'c':
      return emit(key::special(extended_key::right));
    case 'd':
      return emit(key::special(extended_key::left));
    default:
      return emit(silent_key());
  }
}

void terminal_key_decoder::feed_ss3(unsigned char byte) {
  if (byte >= '0' && byte <= '9') {
    params_[0] = params_[0] * 10 % 100000 + (byte - '0');
    param_count_ = 1;
    return;
  }
  if (byte == ';') return;
  state_ = state::ground;
  if (byte < 0x20 || byte >= 0x7F) {
    emit(silent_key());
    return feed_ground(byte);
  }
  emit(ss3_key(byte, modifiers_from(param_count_ > 0 ? params_[0] : 1)));
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
void terminal_key_decoder::feed_linux_function(unsigned char byte) {
  state_ = state::ground;
  if (byte >= 'A' && byte <= 'E') return emit(function_key(byte - 'A' + 1, {}));
  emit(silent_key());
  if (byte < 0x20) feed_ground(byte);
}

void terminal_key_decoder::no_more_bytes() {
  switch (state_) {
    case state::ground:
      break;
    case state::escape:
      emit(key::character(esc));
      break;
    case state::ss3:
      // ESC O with nothing after it was Alt-O.
      emit(param_count_ == 0 ? key::special(extended_key::alt_key) : silent_key());
      break;
    case state::csi:
    case state::linux_function:
      emit(silent_key());
      break;
  }
  state_ = state::ground;
  utf8_.finish(keys_);
}

bool terminal_key_decoder::unfinished() const {
  return state_ != state::ground || utf8_.unfinished();
}

key terminal_key_decoder::take_key() {
  key k = keys_.front();
  keys_.pop_front();
  return k;
}

bool terminal_key_decoder::holds_character(std::size_t from, unsigned char code) const {
  for (std::size_t i = from; i < keys_.size(); ++i)
    if (keys_[i].type == key::kind::character && keys_[i].code == code) return true;
  return false;
}

void terminal_key_decoder::reset() {
  state_ = state::ground;
  utf8_ = utf8_keys{};
  keys_.clear();
}

// --- Redirected input -----------------------------------------------------------------

void redirected_byte_decoder::feed(unsigned char byte) {
  bool cr_before = after_cr_;
  after_cr_ = false;
  if (utf8_.feed(byte, keys_)) return;
  if (byte == '\n') {
    if (!cr_before) keys_.push_back(key::character(13));  // LF ends the answer like CR
  } else {
    keys_.push_back(key::character(byte));
    after_cr_ = byte == '\r';
  }
}

void redirected_byte_decoder::end_of_input() { utf8_.finish(keys_); }

key redirected_byte_decoder::take_key() {
  key k = keys_.front();
  keys_.pop_front();
  return k;
}

void redirected_byte_decoder::reset() {
  after_cr_ = false;
  utf8_ = utf8_keys{};
  keys_.clear();
}

}  // namespace seq::platform
