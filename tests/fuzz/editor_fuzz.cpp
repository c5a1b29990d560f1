// The answer line editor and the questions on a memory screen of any size, with any
// keys.
//
// The input's first bytes set the scene: the screen's columns and rows, whether output
// and input are the console, which question is asked, whether the screen is cleared
// first, where the terminal says its cursor stands, and how long the prompt is. The
// rest are the keys: a byte is the character key with that code, except that FF
// starts a pair: FF n is extended key n (in the order of platform::extended_key), FF FE
// switches typing ahead on or off (keys typed ahead are waiting when the editor looks
// for one), FF FD c r resizes the screen to 1 + c % 200 columns and 1 + r % 80 rows,
// which the editor takes in as it waits for a key (the screen drawn again), and FF with
// anything else is character FF. After the last key the input ends. Questions are asked
// one after another until it does.
//
// Properties: nothing is written outside the screen (no cell, run, cursor, clear or
// scroll outside its rows and columns); no answer holds more than 255 characters; a
// break key ends the run through the break's ending (status 130), and the end of input
// raises failure 62 "Input past end of file", nothing else; every text value is given
// back to the text store.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "console/console.hpp"
#include "console/key_input.hpp"
#include "console/text_store.hpp"
#include "console/text_value.hpp"
#include "dialogue/answers_internal.hpp"
#include "keys/keyboard.hpp"
#include "support/memory_screen.hpp"
#include "walk/ending.hpp"

namespace {

using seq::platform::extended_key;
using seq::platform::key;

constexpr std::size_t longest_answer = 255;
constexpr unsigned char break_code = 3;
constexpr unsigned char pair_byte = 0xFF;
constexpr unsigned char switch_typing_ahead = 0xFE;
constexpr unsigned char resize_screen = 0xFD;
constexpr int extended_key_count = static_cast<int>(extended_key::refused) + 1;

struct ended {
  int status;
};

[[noreturn]] void end_by_throwing(seq::exit_status status) { throw ended{status.value}; }

// The keys of the input, handed out one at a time; after them, the end of input.
class input_keys : public seq::platform::key_source {
 public:
  using resizer = std::function<void(int columns, int rows)>;
  input_keys(const std::uint8_t* data, std::size_t size, bool typing_ahead, resizer resize)
      : data_(data), size_(size), typing_ahead_(typing_ahead), resize_(std::move(resize)) {}

  key next_key() override {
    key k = decode_next();
    if (k.type == key::kind::end_of_input) end_given = true;
    if (k.type == key::kind::character && k.code == break_code) break_given = true;
    return k;
  }
  bool key_waiting() override {
    skip_switches();
    return typing_ahead_ && at_ < size_;
  }
  void discard_typed_ahead() override {
    while (key_waiting()) (void)decode_next();
  }

  bool end_given = false;
  bool break_given = false;

 private:
  bool at_switch() const {
    return at_ + 1 < size_ && data_[at_] == pair_byte && data_[at_ + 1] == switch_typing_ahead;
  }
  void skip_switches() {
    for (; at_switch(); at_ += 2) typing_ahead_ = !typing_ahead_;
  }
  key decode_next() {
    skip_switches();
    if (at_ == size_) return key::end();
    unsigned char b = data_[at_++];
    if (b != pair_byte || at_ == size_) return key::character(b);
    unsigned char n = data_[at_];
    if (n == resize_screen && at_ + 2 < size_) {
      resize_(1 + data_[at_ + 1] % 200, 1 + data_[at_ + 2] % 80);
      at_ += 3;
      return key::terminal_changed();
    }
    if (n >= extended_key_count) return key::character(b);
    ++at_;
    return key::special(static_cast<extended_key>(n), 1 + n % 12);
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool typing_ahead_;
  resizer resize_;
};

// Stands in for the keys between inputs, once an input's own source is gone.
class no_keys : public seq::platform::key_source {
 public:
  key next_key() override { return key::end(); }
  bool key_waiting() override { return false; }
  void discard_typed_ahead() override {}
};

enum class question { answer_line, text_answer, number_answer };

struct scene {
  int columns, rows;
  bool output_is_screen, input_is_console;
  question asked;
  bool cleared_first, cursor_answered, typing_ahead;
  int cursor_row, cursor_column;
  std::size_t prompt_length;
};

constexpr std::size_t scene_size = 6;

// Bytes 0 and 1 are the columns and rows, byte 2 holds the choices, bytes 3 and 4 are
// where the terminal says its cursor stands (the console clamps it), byte 5 is the
// prompt's length.
scene scene_of(const std::uint8_t* d) {
  static constexpr question questions[] = {question::answer_line, question::text_answer,
                                           question::number_answer, question::answer_line};
  auto chosen = [choices = d[2]](unsigned bit) { return (choices & bit) != 0; };
  return {.columns = 1 + d[0] % 200,
          .rows = 1 + d[1] % 80,
          .output_is_screen = chosen(1),
          .input_is_console = chosen(2),
          .asked = questions[(d[2] >> 2) & 3],
          .cleared_first = chosen(16),
          .cursor_answered = chosen(32),
          .typing_ahead = chosen(64),
          .cursor_row = d[3],
          .cursor_column = d[4],
          .prompt_length = d[5]};
}

void ask(question q, const seq::text& prompt) {
  switch (q) {
    case question::answer_line: {
      seq::put_bytes(prompt.bytes());
      seq::put_bytes("? ");
      FUZZ_REQUIRE(seq::read_answer_line().size() <= longest_answer);
      return;
    }
    case question::text_answer:
      FUZZ_REQUIRE(seq::ask_text(prompt).size() <= longest_answer);
      return;
    case question::number_answer:
      FUZZ_REQUIRE(std::isfinite(seq::ask_number(prompt)));
      return;
  }
}

// Asks until the input ends or a break ends the run, and checks which of the two it was.
void run_questions(const scene& s, const input_keys& keys) {
  seq::text prompt(std::string(s.prompt_length, 'P'));
  try {
    if (s.cleared_first) seq::clear_screen();
    for (;;) ask(s.asked, prompt);
  } catch (const ended& e) {
    FUZZ_REQUIRE(keys.break_given && e.status == seq::exit_break.value);
  } catch (const seq::failure& f) {
    FUZZ_REQUIRE(f.code() == seq::input_past_end_of_file);
    FUZZ_REQUIRE(keys.end_given && !keys.break_given);
  }
}

// The console takes at least two rows, the last kept apart from the text area; on a
// screen of one row its clear reaches the second row that is not there. That known
// call is left out, and only on such a screen.
void check_inside(const seq::testing::memory_screen& screen) {
  bool inside = true;
  for (const std::string& note : screen.outside) {
    std::fprintf(stderr, "outside the screen: %s\n", note.c_str());
    inside = false;
  }
  FUZZ_REQUIRE(inside);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < scene_size) return 0;
  scene s = scene_of(data);
  seq::testing::memory_screen screen(s.columns, s.rows);
  if (s.cursor_answered)
    screen.terminal_cursor = seq::platform::cell_position{s.cursor_row, s.cursor_column};
  input_keys keys(data + scene_size, size - scene_size, s.typing_ahead,
                  [&screen](int columns, int rows) { screen.resize(columns, rows); });
  std::size_t store_before = seq::text_store_in_use();

  // The quarter-second pause of a break's ending would let the fuzzer try four inputs a
  // second.
  const seq::program_run run("", {.end = end_by_throwing,
                                  .pause_before_key_wait = std::chrono::milliseconds(0)});
  static no_keys none;  // once the run is over: no keys at all
  const seq::key_source_in_use no_keys_after(none);
  const seq::key_source_in_use keys_in_use(keys);
  seq::console_start(
      {&screen, s.output_is_screen, s.input_is_console, [](std::string_view) { return seq::platform::sys_error{}; }});
  run_questions(s, keys);

  check_inside(screen);
  FUZZ_REQUIRE(seq::text_store_in_use() == store_before);
  return 0;
}
