// Questions and the answer line editor.
//
// A question writes its prompt, lets the user type one line with the editor, and takes
// one item from the line; a line that does not hold exactly one item of the wanted kind
// is answered with "Redo from start" and the question is asked again.
//
// The editor keeps the line, the cursor index in it and where the console cursor stands
// (also as an index: the console cursor is always somewhere on the line's cells, which
// start right after the prompt). Moving the console cursor left steps back over the
// cells; moving it right writes the characters again, so wrapping and scrolling come
// from the console's own byte-by-byte rules.
#include <algorithm>
#include <string>

#include "answers_internal.hpp"
#include "console/console.hpp"
#include "console/key_input.hpp"
#include "console/number_text.hpp"
#include "cp437/cp437.hpp"
#include "failures/causes.hpp"
#include "failures/quoted.hpp"
#include "operand_answers.hpp"
#include "walk/ending.hpp"
#include "walk/run_record.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_answer = 255;
// Typed characters wait in a pending group of at most this many before they go into the
// line together: a group that would make the line too long is refused whole, with one
// beep, as a keyboard's buffer of typed keys was taken in at once.
constexpr std::size_t longest_group = 16;
constexpr unsigned char blank = ' ';
constexpr std::string_view redo_from_start = "Redo from start";

// --- The key table --------------------------------------------------------------------

// clang-format off
enum class action {
  // The first group: insert mode goes off before each acts.
  enter, left, right, home, end, word_left, word_right, erase_line, erase_to_end,
  nothing_first, user_break,
  // The second group: the insert flag stays as it is.
  character, backspace, del, tab, switch_insert, switch_function_keys, nothing, beep,
  // Not keys at all: the pending group stays as it is.
  refused, ignored,
};
// clang-format on

bool in_first_group(action a) { return a <= action::user_break; }

// The control codes 0 to 31, as the keys Ctrl-@ to Ctrl-_ give them.
constexpr action control_actions[32] = {
    action::beep,                  // 0 Ctrl-2
    action::character,             // 1 Ctrl-A
    action::word_left,             // 2 Ctrl-B
    action::user_break,            // 3 Ctrl-C
    action::character,             // 4 Ctrl-D
    action::erase_to_end,          // 5 Ctrl-E
    action::word_right,            // 6 Ctrl-F
    action::beep,                  // 7 Ctrl-G
    action::backspace,             // 8 Backspace, Ctrl-H
    action::tab,                   // 9 Tab, Ctrl-I
    action::nothing_first,         // 10 Ctrl-Enter, Ctrl-J
    action::home,                  // 11 Ctrl-K
    action::beep,                  // 12 Ctrl-L
    action::enter,                 // 13 Enter, Ctrl-M
    action::end,                   // 14 Ctrl-N
    action::character,             // 15 Ctrl-O
    action::character,             // 16 Ctrl-P
    action::character,             // 17 Ctrl-Q
    action::switch_insert,         // 18 Ctrl-R
    action::character,             // 19 Ctrl-S
    action::switch_function_keys,  // 20 Ctrl-T
    action::erase_line,            // 21 Ctrl-U
    action::character,             // 22 Ctrl-V
    action::character,             // 23 Ctrl-W
    action::character,             // 24 Ctrl-X
    action::character,             // 25 Ctrl-Y
    action::character,             // 26 Ctrl-Z
    action::erase_line,            // 27 Esc
    action::right,                 // 28 Ctrl-Backslash
    action::left,                  // 29 Ctrl-]
    action::beep,                  // 30 Ctrl-6
    action::beep,                  // 31 Ctrl-minus
};

// Code 253 typed at the keyboard is ignored; read from redirected input it is a character.
constexpr unsigned char keyboard_only_code = 253;

action extended_action(platform::extended_key k) {
  using platform::extended_key;
  switch (k) {
    case extended_key::left:
      return action::left;
    case extended_key::right:
      return action::right;
    case extended_key::home:
      return action::home;
    case extended_key::end:
      return action::end;
    case extended_key::ctrl_left:
      return action::word_left;
    case extended_key::ctrl_right:
      return action::word_right;
    case extended_key::ctrl_end:
      return action::erase_to_end;
    case extended_key::insert:
      return action::switch_insert;
    case extended_key::del:
      return action::del;
    case extended_key::up:
    case extended_key::down:
    case extended_key::page_up:
    case extended_key::page_down:
    case extended_key::ctrl_home:
    case extended_key::ctrl_page_up:
    case extended_key::ctrl_page_down:
    case extended_key::shift_tab:
    case extended_key::alt_key:
    case extended_key::modified_function:
      return action::beep;
    case extended_key::refused:
      return action::refused;
    case extended_key::function:
    case extended_key::silent:
    case extended_key::none:
      break;
  }
  return action::nothing;
}

action action_of(const platform::key& k) {
  if (k.type == platform::key::kind::extended) return extended_action(k.extended);
  if (k.code < 32) return control_actions[k.code];
  if (k.code == keyboard_only_code && input_is_console()) return action::ignored;
  return action::character;
}

bool letter_or_digit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// --- The editor -----------------------------------------------------------------------

class answer_editor {
 public:
  // shown: whether the line is echoed on the screen while it is typed.
  explicit answer_editor(bool shown) : shown_(shown) {}

  std::string run() {
    come_to_rest();
    for (;;) {
      platform::key k = wait_for_key();
      if (k.type == platform::key::kind::end_of_input) end_of_input();
      action a = action_of(k);
      if (a == action::character) {
        add_to_group(k.code);
        continue;
      }
      if (a == action::ignored) continue;
      if (a == action::refused) {
        beep();
        continue;
      }
      put_group();
      if (in_first_group(a)) insert_ = false;
      if (a == action::enter) return line_;
      act(a);
    }
  }

 private:
  platform::key wait_for_key() {
    platform::key_source& keys = key_input();
    bool cursor_shown = false;
    if (!keys.key_waiting()) {
      put_group();
      cursor_shown = shown_;
      show_screen_for_key();
    }
    platform::key k = platform::key::end();
    try {
      // A resize or a continue that comes while the key is awaited is taken in at once.
      while ((k = keys.next_key()).type == platform::key::kind::terminal_changed) {
        if (cursor_shown)
          show_screen_for_key();
        else
          flush_screen();
      }
    } catch (const platform::read_error& e) {
      if (cursor_shown) hide_cursor();
      raise_failure(failure_of_device_error(e.error_number).value_or(device_io_error));
    }
    if (cursor_shown) hide_cursor();
    return k;
  }

  // The screen as a key is awaited: drawn again after a resize or a continue, the cursor
  // shown where the answer is typed, everything sent.
  void show_screen_for_key() {
    if (shown_) {
      draw_screen_again_if_changed();
      show_cursor(insert_ ? platform::cursor_look::block : platform::cursor_look::underline);
    }
    flush_screen();
  }

  void act(action a) {
    switch (a) {
      case action::left:
        return move_cursor(cursor_ > 0 ? cursor_ - 1 : 0);
      case action::right:
        // At the end of the line Right types a blank.
        if (cursor_ == line_.size()) return add_to_group(blank);
        return move_cursor(cursor_ + 1);
      case action::home:
        return move_cursor(0);
      case action::end:
        return move_cursor(line_.size());
      case action::word_left:
        return move_cursor(start_of_word_before());
      case action::word_right:
        return move_cursor(start_of_next_word());
      case action::erase_line:
        return erase(0, line_.size(), 0);
      case action::erase_to_end:
        return erase(cursor_, line_.size() - cursor_, cursor_);
      case action::user_break:
        return break_off();
      case action::backspace:
        return backspace();
      case action::del:
        if (cursor_ < line_.size()) erase(cursor_, 1, cursor_);
        return;
      case action::tab:
        return put_in(std::string(8 - cursor_ % 8, blank));
      case action::switch_insert:
        insert_ = !insert_;
        return;
      case action::switch_function_keys:
        return switch_function_key_row();
      case action::beep:
        return beep();
      default:
        return;
    }
  }

  // --- Changing the line ---

  void add_to_group(unsigned char c) {
    if (group_.size() == longest_group) put_group();
    group_.push_back(static_cast<char>(c));
  }

  void put_group() {
    if (group_.empty()) return;
    std::string group;
    group.swap(group_);
    put_in(group);
  }

  // Puts characters in at the cursor, inserting or overwriting; refused as a whole, with
  // one beep, when the line would pass 255 characters.
  void put_in(const std::string& chars) {
    std::size_t old_length = line_.size();
    std::size_t c = cursor_;
    std::size_t new_length =
        insert_ ? old_length + chars.size() : std::max(old_length, c + chars.size());
    if (new_length > longest_answer) return beep();
    if (insert_)
      line_.insert(c, chars);
    else
      line_.replace(c, std::min(chars.size(), old_length - c), chars);
    cursor_ = c + chars.size();
    redraw(c, old_length);
  }

  void erase(std::size_t from, std::size_t count, std::size_t new_cursor) {
    std::size_t old_length = line_.size();
    line_.erase(from, count);
    cursor_ = new_cursor;
    redraw(from, old_length);
  }

  // Deletes the character before the cursor; at the start, the one under it.
  void backspace() {
    if (line_.empty()) return;
    if (cursor_ == 0) return erase(0, 1, 0);
    erase(cursor_ - 1, 1, cursor_ - 1);
  }

  std::size_t start_of_word_before() const {
    std::size_t c = cursor_;
    while (c > 0 && !letter_or_digit(at(c - 1))) --c;
    while (c > 0 && letter_or_digit(at(c - 1))) --c;
    return c;
  }

  std::size_t start_of_next_word() const {
    std::size_t c = cursor_;
    while (c < line_.size() && letter_or_digit(at(c))) ++c;
    while (c < line_.size() && !letter_or_digit(at(c))) ++c;
    return c;
  }

  unsigned char at(std::size_t i) const { return static_cast<unsigned char>(line_[i]); }

  // --- The ends that are no answer ---

  // Ctrl-C: the typed text stays, the cursor goes after it, and the break ends the run.
  [[noreturn]] void break_off() {
    bring_console_cursor_to(line_.size());
    end_on_break();
  }

  [[noreturn]] void end_of_input() {
    group_.clear();
    bring_console_cursor_to(line_.size());
    raise_failure(input_past_end_of_file);
  }

  // --- The screen ---

  void move_cursor(std::size_t to) {
    cursor_ = to;
    bring_console_cursor_to(cursor_);
    come_to_rest();
  }

  // Writes the line again from the first changed index, blanks over what is left of a
  // longer line, and puts the console cursor back at the cursor index.
  void redraw(std::size_t first_changed, std::size_t old_length) {
    if (!shown_) return;
    bring_console_cursor_to(first_changed);
    echo(std::string_view(line_).substr(first_changed));
    console_at_ = line_.size();
    if (old_length > line_.size()) {
      echo(std::string(old_length - line_.size(), blank));
      console_at_ = old_length;
    }
    bring_console_cursor_to(cursor_);
    come_to_rest();
  }

  // Left steps back one cell (from column 1 to column W of the row above); right writes
  // the characters it passes again.
  void bring_console_cursor_to(std::size_t index) {
    if (!shown_) return;
    for (; console_at_ > index; --console_at_) echo_cursor_left();
    if (console_at_ < index) {
      echo(std::string_view(line_).substr(console_at_, index - console_at_));
      console_at_ = index;
    }
  }

  // A cursor that stops in the pending wrap is shown in column 1 of the next row: the
  // character that belongs there (a blank at the end of the line) is written there,
  // which may scroll, and the cursor steps back onto it.
  void come_to_rest() {
    if (!shown_) return;
    echo_rest(cursor_ < line_.size() ? line_[cursor_] : static_cast<char>(blank));
  }

  bool shown_;
  std::string line_;
  std::size_t cursor_ = 0;
  std::size_t console_at_ = 0;
  bool insert_ = false;
  std::string group_;
};

// --- The question cycle ---------------------------------------------------------------

// The row of the answer ends; where output is a byte stream the finished answer goes
// there once, with its own line end.
void finish_answer_row(const std::string& line) {
  if (output_is_screen()) return end_line();
  if (input_is_console()) echo_line_end();
  transcribe(line);
  transcribe_line_end();
}

// The prompt as a cause names it: without its blanks around it, as UTF-8, quoted.
std::string prompt_named(const text& prompt) {
  std::string_view bytes = prompt.bytes();
  std::size_t first = bytes.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  bytes = bytes.substr(first, bytes.find_last_not_of(' ') - first + 1);
  return seq::quoted(platform::cp437_to_utf8(bytes));
}

// Input that ends before the answer names the question on standard error at the end.
std::string answer_line_for(const text& prompt) {
  put_bytes(prompt.bytes());
  put_bytes("? ");
  std::string line;
  try {
    line = read_answer_line();
  } catch (const failure& f) {
    if (f.code() == input_past_end_of_file)
      note_cause("input ended at the question '" + prompt_named(prompt) + "'");
    throw;
  }
  finish_answer_row(line);
  return line;
}

// Why a line is not a number, by the failure its reading raised (none: it raised none).
std::string_view why_not_a_number(std::optional<failure_code> code) {
  if (code == overflow) return "is too large a number";
  if (code == type_mismatch) return "does not fit its type";
  return "is not a number";
}

// A number as its number text, without the sign column's blank: "2.5", "-5".
text number_answer_text(float x) {
  text shown = number_text(x);
  return shown[0] == blank ? text(shown.bytes().substr(1)) : shown;
}

// An empty row, the conversion's message when there was one, "Redo from start".
void ask_again(std::string_view message) {
  end_line();
  if (!message.empty()) {
    put_bytes(message);
    end_line();
  }
  put_bytes(redo_from_start);
  end_line();
}

// An answer's blanks are the character 32 alone: a tab is part of the answer.
bool is_blank(char c) { return static_cast<unsigned char>(c) == blank; }

std::size_t skip_blanks(std::string_view line, std::size_t i) {
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

}  // namespace

std::string read_answer_line() {
  // Without the console on either side nothing of the answer is shown while it is typed.
  answer_editor editor(output_is_screen() || input_is_console());
  return editor.run();
}

taken_text take_text_answer(std::string_view line) {
  std::size_t start = skip_blanks(line, 0);
  if (start < line.size() && line[start] == '"') {
    std::size_t close = line.find('"', start + 1);
    if (close == std::string_view::npos) return {text(line.substr(start + 1)), true};
    std::string_view quoted = line.substr(start + 1, close - start - 1);
    return {text(quoted), skip_blanks(line, close + 1) == line.size()};
  }
  std::size_t comma = line.find(',', start);
  std::string_view item =
      line.substr(start, comma == std::string_view::npos ? comma : comma - start);
  while (!item.empty() && is_blank(item.back())) item.remove_suffix(1);
  return {text(item), comma == std::string_view::npos};
}

text ask_text_unrecorded(const text& prompt, call_site where) {
  statement_scope scope(where);
  for (;;) {
    taken_text taken = take_text_answer(answer_line_for(prompt));
    if (taken.accepted) return taken.value;
    end_if_answered_by_operand("is more than one item");
    ask_again({});
  }
}

text ask_text(const text& prompt, call_site where) {
  text answer = ask_text_unrecorded(prompt, where);
  record_answer(answer);
  return answer;
}

float ask_number(const text& prompt, call_site where) {
  statement_scope scope(where);
  for (;;) {
    std::string line = answer_line_for(prompt);
    std::string message;
    std::optional<failure_code> refused_by;
    try {
      scan_result r = scan_number(line, precision::single);
      if (r.terminator == -1) {
        const auto answer = static_cast<float>(r.value);
        record_answer(number_answer_text(answer));
        return answer;
      }
    } catch (const failure& f) {
      // Overflow and Type mismatch are no failures here: shown, and the question again.
      if (f.code() != overflow && f.code() != type_mismatch) throw;
      message = f.message();
      refused_by = f.code();
    }
    end_if_answered_by_operand(why_not_a_number(refused_by));
    ask_again(message);
  }
}

}  // namespace seq
