// Questions and the answer line editor, driven by scripted keys on an in-memory screen.
#include "common/answers_internal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_internal.hpp"
#include "common/failure_internal.hpp"
#include "common/key_input.hpp"
#include "support/memory_screen.hpp"

namespace seq {
namespace {

using platform::cursor_look;
using platform::extended_key;
using platform::key;

struct ended {
  int status;
};

[[noreturn]] void end_by_throwing(int status) { throw ended{status}; }

// What the editor showed each time it asked for a key.
struct wait_view {
  int row, column;  // the console cursor
  bool cursor_shown;
  cursor_look look;
  std::vector<std::string> rows;  // the screen's rows, trailing blanks trimmed
};

// Keys as a script. A key typed "ahead" is already waiting when the editor looks for
// the next one; the others come one at a time, after the editor has had to wait. After
// the script: the end of input.
class scripted_keys : public platform::key_source {
 public:
  explicit scripted_keys(const testing::memory_screen& screen) : screen_(screen) {}

  scripted_keys& type(std::string_view chars) { return add_chars(chars, false); }
  scripted_keys& type_ahead(std::string_view chars) { return add_chars(chars, true); }
  scripted_keys& press(extended_key k, int times = 1) {
    for (int i = 0; i < times; ++i) script_.push_back({key::special(k), false, 0});
    return *this;
  }
  // The end of redirected input, read while every byte before it was waiting.
  scripted_keys& end_of_input() {
    script_.push_back({key::end(), true, 0});
    return *this;
  }
  scripted_keys& fail_with(int error_number) {
    script_.push_back({key::end(), false, error_number});
    return *this;
  }

  key next_key() override {
    std::vector<std::string> rows;
    for (int r = 1; r <= screen_.rows(); ++r) rows.push_back(screen_.row_text(r));
    waits.push_back(
        {console_cursor().row, console_cursor().column, screen_.cursor_shown, screen_.look, rows});
    if (next_ == script_.size()) return key::end();
    const step& s = script_[next_++];
    if (s.error_number != 0) throw platform::read_error{s.error_number};
    return s.k;
  }
  bool key_waiting() override { return next_ < script_.size() && script_[next_].ahead; }
  void discard_typed_ahead() override {
    while (key_waiting()) ++next_;
  }

  void reset() {
    script_.clear();
    next_ = 0;
    waits.clear();
  }

  std::vector<wait_view> waits;

 private:
  struct step {
    key k;
    bool ahead;
    int error_number;
  };
  scripted_keys& add_chars(std::string_view chars, bool ahead) {
    for (char c : chars)
      script_.push_back({key::character(static_cast<unsigned char>(c)), ahead, 0});
    return *this;
  }

  const testing::memory_screen& screen_;
  std::vector<step> script_;
  std::size_t next_ = 0;
};

// Stands in for the keys once a test is over.
class no_keys : public platform::key_source {
 public:
  key next_key() override { return key::end(); }
  bool key_waiting() override { return false; }
  void discard_typed_ahead() override {}
};

const std::string long_prompt(67, 'P');  // the answer starts in column 70

// The console on an 80 by 25 memory screen, cleared as a program's first step, with the
// byte stream captured.
class Answers : public ::testing::Test {
 protected:
  void SetUp() override {
    set_process_end(end_by_throwing);
    start(true, true);
  }
  void TearDown() override {
    set_process_end(nullptr);
    static no_keys none;
    use_key_source(none);
  }

  void start(bool input_is_console, bool output_is_screen) {
    console_start({&screen, output_is_screen, input_is_console, [this](std::string_view b) {
                     stream += b;
                     return 0;
                   }});
    clear_screen();
    keys.reset();
    use_key_source(keys);
  }

  // The prompt as a question writes it, then the editor alone.
  std::string edit(std::string_view prompt = "N") {
    put_bytes(prompt);
    put_bytes("? ");
    return read_answer_line();
  }

  void fill_to_row(int row) {
    for (int r = console_cursor().row; r < row; ++r) {
      std::string line = "L";
      line += std::to_string(r);
      print_line(text(line));
    }
  }

  // The failure a question ended with.
  template <typename Question>
  failure failure_of(Question question) {
    try {
      question();
    } catch (const failure& f) {
      return f;
    }
    ADD_FAILURE() << "no failure";
    return failure(0, "", "");
  }

  testing::memory_screen screen;
  scripted_keys keys{screen};
  std::string stream;
};

// --- Taking the item ------------------------------------------------------------------

TEST(TakeTextAnswer, OneItemUpToTheEndOfTheLine) {
  const struct {
    std::string_view line;
    std::string_view value;
    bool accepted;
  } cases[] = {
      {"", "", true},
      {"     ", "", true},
      {"  anim 01  ", "anim 01", true},
      {"ANIM", "ANIM", true},
      {"AN,IM", "AN", false},
      {"ANIM,", "ANIM", false},
      {"\"AN,IM\"", "AN,IM", true},
      {"  \"AN,IM\"   ", "AN,IM", true},
      {"\"AN,IM\"x", "AN,IM", false},
      {"\"AN,IM\"  ,", "AN,IM", false},
      {"\" open, quote  ", " open, quote  ", true},  // no closing quote: the rest of the line
      {"\"\"", "", true},
      {"AN\"IM\"", "AN\"IM\"", true},  // a quote later on is an ordinary character
      {"\tA", "\tA", true},            // only the blank is a blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    taken_text t = take_text_answer(c.line);
    EXPECT_EQ(t.value.bytes(), c.value);
    EXPECT_EQ(t.accepted, c.accepted);
  }
}

TEST_F(Answers, TextQuestionAsksAgainUntilTheLineHoldsOneItem) {
  keys.type("AN,IM\r").type("\"AN,IM\" x\r").type("  \"AN,IM\"  \r");
  EXPECT_EQ(ask_text("STEM").bytes(), "AN,IM");
  const char* expected[] = {"STEM? AN,IM",       "", "Redo from start",
                            "STEM? \"AN,IM\" x", "", "Redo from start",
                            "STEM?   \"AN,IM\"", ""};
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(screen.row_text(r), expected[r - 1]) << "row " << r;
  EXPECT_EQ(console_cursor().row, 8);
  EXPECT_EQ(console_cursor().column, 1);
}

TEST_F(Answers, NumberAnswers) {
  const struct {
    std::string_view typed;
    float value;               // when accepted at once
    std::string_view message;  // "" for none; "redo" for a refusal without a message
  } cases[] = {
      {"", 0, ""},
      {"   ", 0, ""},
      {"12   ", 12, ""},
      {" -7.5", -7.5f, ""},
      {"3.4028235E+38", 3.4028235e38f, ""},
      {"12,5", 0, "redo"},
      {"1,000", 0, "redo"},
      {"abc", 0, "redo"},
      {"12abc", 0, "redo"},
      {"3.4028236E+38", 0, "Overflow"},
      {"5.5%", 0, "Type mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    start(true, true);
    keys.type(std::string(c.typed) + "\r").type("1\r");
    float got = ask_number("FIRST FRAME");
    std::string row1 = "FIRST FRAME? " + std::string(c.typed);
    EXPECT_EQ(screen.row_text(1), row1.substr(0, row1.find_last_not_of(' ') + 1));
    if (c.message.empty()) {
      EXPECT_EQ(got, c.value);
      EXPECT_EQ(screen.row_text(2), "");
      EXPECT_EQ(console_cursor().row, 2);
      continue;
    }
    EXPECT_EQ(got, 1);
    std::vector<std::string> rows = {"", "Redo from start", "FIRST FRAME? 1"};
    if (c.message != "redo") rows.insert(rows.begin() + 1, std::string(c.message));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(screen.row_text(2 + i), rows[i]);
  }
}

// The rows after a refused answer, as the second prompt waits for its answer; also
// where they pass the bottom of the text area.
TEST_F(Answers, RowsAfterARefusedAnswer) {
  const struct {
    int row;
    std::string_view typed;
    int first_row;  // where the answer row is by then
    std::vector<std::string_view> rows;
  } cases[] = {
      {20, "abc", 20, {"N? abc", "", "Redo from start", "N?"}},
      {20, "1E39", 20, {"N? 1E39", "", "Overflow", "Redo from start", "N?"}},
      {21, "1E39", 20, {"N? 1E39", "", "Overflow", "Redo from start", "N?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " " + std::string(c.typed));
    start(true, true);
    fill_to_row(c.row);
    keys.type(std::string(c.typed) + "\r").type("5\r");
    EXPECT_EQ(ask_number("N"), 5);
    const wait_view& second = keys.waits[c.typed.size() + 1];
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(second.rows[c.first_row - 1 + i], c.rows[i]) << "row " << c.first_row + i;
    EXPECT_EQ(second.rows[19 - 1], c.row == 20 ? "L19" : "L20");
    EXPECT_EQ(second.row, c.first_row + static_cast<int>(c.rows.size()) - 1);
    EXPECT_EQ(second.column, 4);  // right after the prompt's blank
    EXPECT_EQ(second.rows[25 - 1], "");
  }
}

// --- The editor -----------------------------------------------------------------------

TEST_F(Answers, EditingKeysChangeTheLine) {
  const struct {
    std::string_view name;
    std::vector<key> keys;
    std::string_view line;
    int cursor_index;  // at the last wait, before Enter
  } cases[] = {
      {"backspace at the start deletes the first character",
       {key::character('A'), key::character('B'), key::character('C'),
        key::special(extended_key::home), key::character(8)},
       "BC",
       0},
      {"backspace on an empty line does nothing", {key::character(8)}, "", 0},
      {"backspace before the cursor",
       {key::character('A'), key::character('B'), key::character('C'),
        key::special(extended_key::left), key::character(8)},
       "AC",
       1},
      {"right at the end adds a blank",
       {key::character('A'), key::character('B'), key::special(extended_key::right)},
       "AB ",
       3},
      {"tab to the next multiple of 8",
       {key::character('A'), key::character('B'), key::character(9), key::character('C')},
       "AB      C",
       9},
      {"tab at a multiple of 8 types eight blanks", {key::character(9)}, "        ", 8},
      {"esc erases the line",
       {key::character('A'), key::character('B'), key::character(27), key::character('D')},
       "D",
       1},
      {"ctrl-u erases the line", {key::character('A'), key::character(21)}, "", 0},
      {"ctrl-end erases to the end",
       {key::character('A'), key::character('B'), key::character('C'),
        key::special(extended_key::left), key::special(extended_key::left),
        key::special(extended_key::ctrl_end)},
       "A",
       1},
      {"ctrl-e erases to the end",
       {key::character('A'), key::character('B'), key::special(extended_key::home),
        key::character(5)},
       "",
       0},
      {"del deletes under the cursor; nothing at the end",
       {key::character('A'), key::character('B'), key::special(extended_key::del),
        key::special(extended_key::home), key::special(extended_key::del)},
       "B",
       0},
      {"ctrl-j ends nothing",
       {key::character('A'), key::character(10), key::character('B')},
       "AB",
       2},
      {"control characters of the table go into the line",
       {key::character(1), key::character(26), key::character(127), key::character(0xE9)},
       "\x01\x1a\x7f\xe9",
       4},
      {"code 253 typed at the keyboard is ignored",
       {key::character(253), key::character('A')},
       "A",
       1},
      {"keys that beep or do nothing leave the line alone",
       {key::character('A'), key::special(extended_key::up),
        key::special(extended_key::function, 1), key::special(extended_key::silent),
        key::special(extended_key::alt_key), key::character(7),
        key::special(extended_key::refused)},
       "A",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(true, true);
    for (const key& k : c.keys) {
      if (k.type == key::kind::character)
        keys.type(std::string(1, static_cast<char>(k.code)));
      else
        keys.press(k.extended);
    }
    keys.type("\r");
    EXPECT_EQ(edit(), c.line);
    EXPECT_EQ(keys.waits.back().column, 4 + c.cursor_index);
    // What is shown is the line, and blanks where it was longer.
    EXPECT_EQ(screen.row(1).substr(3, c.line.size()), c.line);
    EXPECT_EQ(screen.row(1).substr(3 + c.line.size()), std::string(77 - c.line.size(), ' '));
  }
}

TEST_F(Answers, WordMovesStopAtTheStartsOfWords) {
  keys.type("ab  cd,ef")
      .press(extended_key::ctrl_left)
      .press(extended_key::ctrl_left)
      .type("\x02")  // Ctrl-B
      .press(extended_key::ctrl_left)
      .press(extended_key::ctrl_right)
      .type("\x06")  // Ctrl-F
      .press(extended_key::ctrl_right)
      .press(extended_key::ctrl_right)
      .type("\r");
  EXPECT_EQ(edit(), "ab  cd,ef");
  std::vector<int> indexes;
  for (std::size_t i = 9; i < keys.waits.size(); ++i) indexes.push_back(keys.waits[i].column - 4);
  EXPECT_EQ(indexes, (std::vector<int>{9, 7, 4, 0, 0, 4, 7, 9, 9}));
}

TEST_F(Answers, InsertModeEndsWithLeftAndTheNextCharacterOverwrites) {
  keys.type("ABCD").press(extended_key::home).press(extended_key::insert).type("XY");
  keys.press(extended_key::left).type("Z\r");
  EXPECT_EQ(edit(), "XZABCD");
  EXPECT_EQ(screen.row_text(1), "N? XZABCD");
  // The look while waiting: underline, then a block in insert mode, then underline.
  const auto& w = keys.waits;
  EXPECT_EQ(w[5].look, cursor_look::underline);  // the wait for Ins
  EXPECT_EQ(w[6].look, cursor_look::block);
  EXPECT_EQ(w[8].look, cursor_look::block);      // the wait for Left
  EXPECT_EQ(w[9].look, cursor_look::underline);  // the wait for Z
  for (const auto& v : w) EXPECT_TRUE(v.cursor_shown);
  EXPECT_FALSE(screen.cursor_shown);  // hidden once the answer is taken
}

// Seen in the cursor's look at the wait after the key.
TEST_F(Answers, KeysOfTheFirstGroupEndInsertModeAndTheOthersKeepIt) {
  const struct {
    key k;
    bool still_inserting;
  } cases[] = {
      {key::special(extended_key::right), false},
      {key::special(extended_key::home), false},
      {key::special(extended_key::end), false},
      {key::special(extended_key::ctrl_left), false},
      {key::special(extended_key::ctrl_right), false},
      {key::character(10), false},
      {key::character(27), false},
      {key::special(extended_key::ctrl_end), false},
      {key::character(8), true},
      {key::special(extended_key::del), true},
      {key::character(9), true},
      {key::special(extended_key::function, 1), true},
      {key::special(extended_key::up), true},
      {key::character('x'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k.type == key::kind::character ? c.k.code : static_cast<int>(c.k.extended));
    start(true, true);
    keys.type("AB").press(extended_key::left).press(extended_key::insert);
    if (c.k.type == key::kind::character)
      keys.type(std::string(1, static_cast<char>(c.k.code)));
    else
      keys.press(c.k.extended);
    keys.type("\r");
    edit();
    ASSERT_EQ(keys.waits.size(), 6u);
    EXPECT_EQ(keys.waits[4].look, cursor_look::block);
    EXPECT_EQ(keys.waits[5].look, c.still_inserting ? cursor_look::block : cursor_look::underline);
  }
}

TEST_F(Answers, AnAnswerWrapsAndLeftGoesBackToTheRowAbove) {
  keys.type("ABCDEFGHIJKLMNO").press(extended_key::left, 4);
  keys.press(extended_key::left).type("Q\r");
  EXPECT_EQ(edit(long_prompt), "ABCDEFGHIJQLMNO");
  EXPECT_EQ(screen.row(1).substr(67), "? ABCDEFGHIJQ");
  EXPECT_EQ(screen.row_text(2), "LMNO");
  const auto& w = keys.waits;
  ASSERT_EQ(w.size(), 22u);
  EXPECT_EQ(w[15].row, 2);  // after the 15th character
  EXPECT_EQ(w[15].column, 5);
  EXPECT_EQ(w[19].row, 2);  // four Lefts: column 1 of the second row
  EXPECT_EQ(w[19].column, 1);
  EXPECT_EQ(w[20].row, 1);  // one more: column 80 of the row above
  EXPECT_EQ(w[20].column, 80);
}

TEST_F(Answers, RightEdgeRuleShowsTheCursorOnTheNextRow) {
  keys.type("ABCDEFGHIJK\r");
  EXPECT_EQ(ask_text(text(long_prompt)).bytes(), "ABCDEFGHIJK");
  const wait_view& enter = keys.waits.back();
  EXPECT_EQ(enter.row, 2);
  EXPECT_EQ(enter.column, 1);
  EXPECT_EQ(screen.cursor.row, 2);
  EXPECT_EQ(screen.cursor.column, 1);
  // The line end is made from the second row: the next output starts below an empty row.
  print_line("NEXT");
  EXPECT_EQ(screen.row(1).substr(67), "? ABCDEFGHIJK");
  EXPECT_EQ(screen.row_text(2), "");
  EXPECT_EQ(screen.row_text(3), "NEXT");
}

TEST_F(Answers, RightEdgeRuleAtTheBottomRowScrolls) {
  fill_to_row(24);
  keys.type("ABCDEFGHIJK\r");
  ask_text(text(long_prompt));
  // Scrolled once for the cursor on the next row, once more for the line end from there.
  EXPECT_EQ(screen.row(22).substr(67), "? ABCDEFGHIJK");
  EXPECT_EQ(screen.row_text(23), "");
  EXPECT_EQ(screen.row_text(24), "");
  EXPECT_EQ(screen.row_text(25), "");
  EXPECT_EQ(console_cursor().row, 24);
}

TEST_F(Answers, EnterOnTheFirstRowOfATwoRowAnswer) {
  keys.type("ABCDEFGHIJKLMNOPQ").press(extended_key::home).type("\r");
  EXPECT_EQ(ask_text(text(long_prompt)).bytes(), "ABCDEFGHIJKLMNOPQ");
  // The row ended is the first: the next output writes over the answer's second part.
  print_line("NEXT");
  EXPECT_EQ(screen.row(1).substr(67), "? ABCDEFGHIJK");
  EXPECT_EQ(screen.row_text(2), "NEXTPQ");
  EXPECT_EQ(console_cursor().row, 3);
}

TEST_F(Answers, AShorterLineIsBlankedAcrossTheWrap) {
  keys.type("ABCDEFGHIJKLMNO").press(extended_key::home).type("\x05Z\r");
  EXPECT_EQ(edit(long_prompt), "Z");
  EXPECT_EQ(screen.row_text(1).substr(67), "? Z");
  EXPECT_EQ(screen.row_text(2), "");
}

TEST_F(Answers, TheLineHoldsAtMost255Characters) {
  const std::string full(255, 'x');
  const struct {
    std::string_view name;
    std::string before;  // typed ahead first, in groups
    std::vector<key> then;
    std::string line;
    int beeps;
  } cases[] = {
      {"the 256th character", full, {key::character('A')}, full, 1},
      {"the 256th character in insert mode",
       full,
       {key::special(extended_key::home), key::special(extended_key::insert), key::character('A')},
       full,
       1},
      {"overwriting inside a full line",
       full,
       {key::special(extended_key::home), key::character('A')},
       std::string(1, 'A').append(full, 1),
       0},
      {"a tab past 255", std::string(250, 'x'), {key::character(9)}, std::string(250, 'x'), 1},
      {"a tab up to 248 fits",
       std::string(247, 'x'),
       {key::character(9)},
       std::string(247, 'x') + " ",
       0},
      {"right at the end of a full line", full, {key::special(extended_key::right)}, full, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(true, true);
    keys.type_ahead(c.before);
    for (const key& k : c.then) {
      if (k.type == key::kind::character)
        keys.type(std::string(1, static_cast<char>(k.code)));
      else
        keys.press(k.extended);
    }
    keys.type("\r");
    int beeps_before = screen.beeps;
    EXPECT_EQ(edit(), c.line);
    EXPECT_EQ(screen.beeps - beeps_before, c.beeps);
  }
}

// Keys already waiting go in as groups of up to 16, each refused as a whole past 255.
TEST_F(Answers, TypedAheadCharactersGoInAsGroups) {
  const std::string start_line(250, 'x');
  const struct {
    bool ahead;
    std::string line;
    int beeps;
  } cases[] = {
      {true, start_line, 1},             // one group of 8: refused as a whole
      {false, start_line + "abcde", 3},  // one at a time: five fit, three beep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead);
    start(true, true);
    keys.type_ahead(start_line).press(extended_key::end);
    if (c.ahead)
      keys.type_ahead("abcdefgh");
    else
      keys.type("abcdefgh");
    keys.type("\r");
    int beeps_before = screen.beeps;
    EXPECT_EQ(edit(), c.line);
    EXPECT_EQ(screen.beeps - beeps_before, c.beeps);
  }
}

TEST_F(Answers, TypedAheadTextIsShownOnceTheGroupIsIn) {
  keys.type_ahead("ABCDEFGHIJKLMNOPQRST").type("\r");
  EXPECT_EQ(edit(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(screen.row_text(1), "N? ABCDEFGHIJKLMNOPQRST");
  // Only the wait for Enter showed the cursor: the typed-ahead keys were taken at once.
  EXPECT_EQ(keys.waits.back().column, 24);
  EXPECT_TRUE(keys.waits.back().cursor_shown);
  EXPECT_FALSE(keys.waits.front().cursor_shown);
}

TEST_F(Answers, CtrlTSwitchesTheFunctionKeyRowWithoutShowingIt) {
  bool before = function_key_row_on();
  keys.type(
      "\x14"
      "A\r");
  EXPECT_EQ(edit(), "A");
  EXPECT_NE(function_key_row_on(), before);
  EXPECT_EQ(screen.row_text(25), "");
  if (function_key_row_on()) switch_function_key_row();
}

// --- The ends that are no answer ------------------------------------------------------

TEST_F(Answers, BreakPutsTheGroupInAndEndsAfterTheTypedText) {
  keys.type("AB").press(extended_key::home).type_ahead("CD").type_ahead("\x03");
  try {
    ask_text("NAME");
    ADD_FAILURE() << "the question returned";
  } catch (const ended& e) {
    EXPECT_EQ(e.status, exit_break);
  }
  EXPECT_EQ(screen.row_text(1), "NAME? CD*Break*");
  EXPECT_EQ(screen.row_text(2), "Hit any key to return to system");
}

TEST_F(Answers, EndOfRedirectedInputDropsThePendingGroup) {
  start(false, true);
  // Redirected bytes are all waiting: the group goes in only at a key that is no character.
  keys.type_ahead("AB").press(extended_key::left).type_ahead("CD").end_of_input();
  unsigned line = __LINE__ + 1;
  failure f = failure_of([] { ask_text("NAME"); });
  EXPECT_EQ(f.code(), input_past_end_of_file);
  char location[16];
  std::snprintf(location, sizeof location, "0001:%04X", line);
  EXPECT_EQ(f.location(), location);
  EXPECT_EQ(screen.row_text(1), "NAME? AB");
  EXPECT_EQ(console_cursor().column, 9);  // at the end of the line as typed
}

TEST_F(Answers, ReadErrorsEndLikeDeviceErrors) {
  const struct {
    int error_number;
    int code;
  } cases[] = {
      {EIO, device_io_error},      {EACCES, permission_denied},  {EPERM, permission_denied},
      {ENXIO, device_unavailable}, {ENODEV, device_unavailable}, {ETIMEDOUT, device_timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    start(false, true);
    keys.type_ahead("A").fail_with(c.error_number);
    EXPECT_EQ(failure_of([] { ask_number("N"); }).code(), c.code);
  }
}

// --- Standard input and output not at the console -------------------------------------

TEST_F(Answers, OutputRedirectedTheAnswerGoesToTheStreamOnce) {
  start(true, false);
  keys.type("AN,IM").press(extended_key::home).type("\r").type("ANIM").press(extended_key::left, 2);
  keys.type("\r");
  EXPECT_EQ(ask_text("STEM").bytes(), "ANIM");
  EXPECT_EQ(stream, "STEM? AN,IM\r\n\r\nRedo from start\r\nSTEM? ANIM\r\n");
  // The screen showed the answers being typed, each ended with a line end of its own.
  EXPECT_EQ(screen.row_text(1), "AN,IM");
  EXPECT_EQ(screen.row_text(2), "ANIM");
  EXPECT_EQ(console_cursor().row, 3);
}

TEST_F(Answers, NeitherAtTheConsoleNothingIsShown) {
  start(false, false);
  keys.type_ahead("1E39\r7\r");
  EXPECT_EQ(ask_number("N"), 7);
  EXPECT_EQ(stream, "N? 1E39\r\n\r\nOverflow\r\nRedo from start\r\nN? 7\r\n");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), "");
  for (const auto& w : keys.waits) EXPECT_FALSE(w.cursor_shown);
}

TEST_F(Answers, InputRedirectedTheAnswerIsEchoed) {
  start(false, true);
  keys.type_ahead("ANIM\r");
  EXPECT_EQ(ask_text("STEM").bytes(), "ANIM");
  EXPECT_EQ(screen.row_text(1), "STEM? ANIM");
  EXPECT_EQ(stream, "");
  EXPECT_EQ(console_cursor().row, 2);
}

TEST_F(Answers, Code253FromRedirectedInputIsACharacter) {
  start(false, true);
  keys.type_ahead("\xfd\r");
  EXPECT_EQ(edit(), "\xfd");
}

}  // namespace
}  // namespace seq
