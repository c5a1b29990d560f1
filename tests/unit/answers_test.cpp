// Questions and the answer line editor, driven by scripted keys on an in-memory screen.
// A script says what the user types and, between the keys, what the user sees while the
// editor waits for the next one.
#include "dialogue/answers_internal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/console_internal.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/failures.hpp"
#include "support/memory_screen.hpp"
#include "support/positions.hpp"
#include "support/scripted_keys.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

using platform::cell_position;
using platform::cursor_look;
using platform::extended_key;
using platform::key;
using testing::fill_to_row;
using check = testing::scripted_keys::check;

const std::string long_prompt(67, 'P');  // the answer starts in column 70

// The console on an 80 by 25 memory screen, cleared as a program's first step, with the
// byte stream captured.
class Answers : public ::testing::Test {
 protected:
  void SetUp() override { start(true, true); }
  void TearDown() override { keys.finish(); }

  void start(bool input_is_console, bool output_is_screen) {
    keys.reset();
    console_start({&screen, output_is_screen, input_is_console, testing::capture_stream(stream)});
    clear_screen();
  }

  // The prompt as a question writes it, then the editor alone.
  std::string edit(std::string_view prompt = "N") {
    put_bytes(prompt);
    put_bytes("? ");
    return read_answer_line();
  }

  // What the user sees while the editor waits for a key, for keys.expect(...).
  static check cursor_at(int row, int column) {
    return [=] { EXPECT_EQ(console_cursor(), (cell_position{row, column})); };
  }
  // The cursor `index` characters into the answer to edit()'s prompt "N? ".
  static check cursor_at_index(int index) { return cursor_at(1, 4 + index); }
  check cursor_looks(cursor_look look) const {
    return [this, look] { EXPECT_EQ(screen.look, look); };
  }

  testing::endings_throw endings;
  testing::memory_screen screen;
  testing::scripted_keys keys;
  testing::keys_in_use keys_used{keys};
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

// The rows after a refused answer, while the second prompt waits for its answer; also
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
    const int last_row = c.first_row + static_cast<int>(c.rows.size()) - 1;
    keys.type(std::string(c.typed) + "\r")
        .expect([&] {
          for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(screen.row_text(c.first_row + static_cast<int>(i)), c.rows[i])
                << "row " << c.first_row + i;
          EXPECT_EQ(screen.row_text(19), c.row == 20 ? "L19" : "L20");
          EXPECT_EQ(console_cursor(), (cell_position{last_row, 4}));  // after the prompt's blank
          EXPECT_EQ(screen.row_text(25), "");
        })
        .type("5\r");
    EXPECT_EQ(ask_number("N"), 5);
    keys.finish();
  }
}

// --- The editor -----------------------------------------------------------------------

TEST_F(Answers, EditingKeysChangeTheLine) {
  const struct {
    std::string_view name;
    std::vector<key> keys;
    std::string_view line;
    int cursor_index;  // where the cursor stands before Enter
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
    keys.keys(c.keys).expect(cursor_at_index(c.cursor_index)).type("\r");
    EXPECT_EQ(edit(), c.line);
    // What is shown is the line, and blanks where it was longer.
    EXPECT_EQ(screen.row(1).substr(3, c.line.size()), c.line);
    EXPECT_EQ(screen.row(1).substr(3 + c.line.size()), std::string(77 - c.line.size(), ' '));
    keys.finish();
  }
}

TEST_F(Answers, WordMovesStopAtTheStartsOfWords) {
  keys.type("ab  cd,ef")
      .expect(cursor_at_index(9))
      .press(extended_key::ctrl_left)
      .expect(cursor_at_index(7))
      .press(extended_key::ctrl_left)
      .expect(cursor_at_index(4))
      .type("\x02")  // Ctrl-B
      .expect(cursor_at_index(0))
      .press(extended_key::ctrl_left)
      .expect(cursor_at_index(0))
      .press(extended_key::ctrl_right)
      .expect(cursor_at_index(4))
      .type("\x06")  // Ctrl-F
      .expect(cursor_at_index(7))
      .press(extended_key::ctrl_right)
      .expect(cursor_at_index(9))
      .press(extended_key::ctrl_right)
      .expect(cursor_at_index(9))
      .type("\r");
  EXPECT_EQ(edit(), "ab  cd,ef");
}

TEST_F(Answers, InsertModeEndsWithLeftAndTheNextCharacterOverwrites) {
  // The cursor shows while the editor waits: underline, a block in insert mode, underline.
  keys.expect_at_every_wait([&] { EXPECT_TRUE(screen.cursor_shown); });
  keys.type("ABCD")
      .press(extended_key::home)
      .expect(cursor_looks(cursor_look::underline))
      .press(extended_key::insert)
      .expect(cursor_looks(cursor_look::block))
      .type("XY")
      .expect(cursor_looks(cursor_look::block))
      .press(extended_key::left)
      .expect(cursor_looks(cursor_look::underline))
      .type("Z\r");
  EXPECT_EQ(edit(), "XZABCD");
  EXPECT_EQ(screen.row_text(1), "N? XZABCD");
  EXPECT_FALSE(screen.cursor_shown);  // hidden once the answer is taken
}

// Seen in the cursor's look while the editor waits for the key after it.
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
    keys.type("AB")
        .press(extended_key::left)
        .press(extended_key::insert)
        .expect(cursor_looks(cursor_look::block))
        .keys({c.k})
        .expect(cursor_looks(c.still_inserting ? cursor_look::block : cursor_look::underline))
        .type("\r");
    edit();
    keys.finish();
  }
}

TEST_F(Answers, AnAnswerWrapsAndLeftGoesBackToTheRowAbove) {
  keys.type("ABCDEFGHIJKLMNO")
      .expect(cursor_at(2, 5))
      .press(extended_key::left, 4)
      .expect(cursor_at(2, 1))  // column 1 of the second row
      .press(extended_key::left)
      .expect(cursor_at(1, 80))  // column 80 of the row above
      .type("Q\r");
  EXPECT_EQ(edit(long_prompt), "ABCDEFGHIJQLMNO");
  EXPECT_EQ(screen.row(1).substr(67), "? ABCDEFGHIJQ");
  EXPECT_EQ(screen.row_text(2), "LMNO");
}

TEST_F(Answers, RightEdgeRuleShowsTheCursorOnTheNextRow) {
  keys.type("ABCDEFGHIJK").expect(cursor_at(2, 1)).type("\r");
  EXPECT_EQ(ask_text(text(long_prompt)).bytes(), "ABCDEFGHIJK");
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
    keys.type_ahead(c.before).keys(c.then).type("\r");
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
  // The typed-ahead keys are taken at once, with no cursor shown; only the wait for Enter
  // shows it.
  keys.expect([&] { EXPECT_FALSE(screen.cursor_shown); })
      .type_ahead("ABCDEFGHIJKLMNOPQRST")
      .expect(cursor_at_index(20))
      .expect([&] { EXPECT_TRUE(screen.cursor_shown); })
      .type("\r");
  EXPECT_EQ(edit(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(screen.row_text(1), "N? ABCDEFGHIJKLMNOPQRST");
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
  EXPECT_EQ(testing::ending_status([] { ask_text("NAME"); }), exit_break.value);
  EXPECT_EQ(screen.row_text(1), "NAME? CD*Break*");
  EXPECT_EQ(screen.row_text(2), "Hit any key to return to system");
}

TEST_F(Answers, EndOfRedirectedInputDropsThePendingGroup) {
  start(false, true);
  // Redirected bytes are all waiting: the group goes in only at a key that is no character.
  keys.type_ahead("AB").press(extended_key::left).type_ahead("CD").end_of_input();
  const unsigned line = __LINE__ + 1;
  failure f = testing::failure_raised_by([] { ask_text("NAME"); });
  EXPECT_EQ(f.code(), input_past_end_of_file);
  EXPECT_EQ(f.location(), testing::location_of_line(line));
  EXPECT_EQ(screen.row_text(1), "NAME? AB");
  EXPECT_EQ(console_cursor().column, 9);  // at the end of the line as typed
}

TEST_F(Answers, ReadErrorsEndLikeDeviceErrors) {
  const struct {
    int error_number;
    int code;
    const char* message;
  } cases[] = {
      {EIO, 57, "Device I/O error"},      {EACCES, 70, "Permission denied"},
      {EPERM, 70, "Permission denied"},   {ENXIO, 68, "Device unavailable"},
      {ENODEV, 68, "Device unavailable"}, {ETIMEDOUT, 24, "Device timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    start(false, true);
    keys.type_ahead("A").fail_with(c.error_number);
    failure f = testing::failure_raised_by([] { ask_number("N"); });
    EXPECT_EQ(f.code(), c.code);
    EXPECT_EQ(f.message(), c.message);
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
  keys.expect_at_every_wait([&] { EXPECT_FALSE(screen.cursor_shown); });
  keys.type_ahead("1E39\r7\r");
  EXPECT_EQ(ask_number("N"), 7);
  EXPECT_EQ(stream, "N? 1E39\r\n\r\nOverflow\r\nRedo from start\r\nN? 7\r\n");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), "");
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

// --- Drawn again after a resize --------------------------------------------------------

// A terminal size: columns by rows.
struct size {
  int columns, rows;
};

// What the user sees while the editor waits for a key.
struct seen {
  std::vector<std::string> rows;
  cell_position cursor;
  bool operator==(const seen&) const = default;
};

void PrintTo(const seen& s, std::ostream* out) {
  for (std::size_t r = 0; r < s.rows.size(); ++r) *out << "\n" << r + 1 << "|" << s.rows[r];
  *out << "\ncursor " << s.cursor.row << "," << s.cursor.column;
}

// A dialogue as the programs write one: a title, an empty line, a line of 50 blanks, a
// line of 40, one longer than 80, a text answer, a number answer refused once, and the
// question at which the test types `answer`.
struct repaint_case {
  const char* name;
  size start;
  std::vector<size> resizes;  // at the last question, after `answer`, one after the other
  std::vector<key> answer;
  std::vector<key> first_answer = {};  // to the first question; "ANIM" and Enter if none
};

void PrintTo(const repaint_case& c, std::ostream* out) { *out << c.name; }

std::vector<key> typed(std::string_view chars) {
  std::vector<key> keys;
  for (char c : chars) keys.push_back(key::character(static_cast<unsigned char>(c)));
  return keys;
}

std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs the dialogue on a screen of `start`: at the last question, once `answer` is
// typed, the terminal takes each size of `resizes` in turn, each taken in while a key is
// awaited; then what the user sees, and again after Backspace and a Z.
std::pair<seen, seen> repaint_run(size start, const std::vector<size>& resizes,
                                  const std::vector<key>& answer,
                                  const std::vector<key>& first_answer) {
  testing::memory_screen screen(start.columns, start.rows);
  testing::scripted_keys keys;
  testing::keys_in_use keys_used{keys};
  std::pair<seen, seen> shown;
  auto see = [&](seen& into) {
    return [&] {
      into.rows.clear();
      for (int r = 1; r <= screen.rows(); ++r) into.rows.push_back(screen.row_text(r));
      into.cursor = screen.cursor;
      EXPECT_TRUE(screen.cursor_shown);
      EXPECT_EQ(console_cursor(), screen.cursor);
    };
  };
  if (first_answer.empty())
    keys.type("ANIM\r");
  else
    keys.keys(first_answer);
  keys.type("x\r").type("1\r").keys(answer);
  for (size s : resizes)
    keys.expect([&screen, s] { screen.resize(s.columns, s.rows); }).keys({key::terminal_changed()});
  keys.expect(see(shown.first)).type("\x08Z").expect(see(shown.second)).type("\r");

  console_start({&screen, true, true, nullptr});
  clear_screen();
  print_line("                             FLIPSQ");
  print_line("");
  print_line(text(std::string(50, ' ')));
  print_line(text(std::string(40, 'E')));
  print_line(text(std::string(100, 'H')));
  ask_text(text(long_prompt));
  ask_number("     Enter the First Frame to be REVERSED ");
  ask_text(text(long_prompt));
  keys.finish();
  EXPECT_TRUE(screen.outside.empty()) << screen.outside.front();
  return shown;
}

class DrawnAgain : public ::testing::TestWithParam<repaint_case> {};

// Resized at a question, the screen is what the same dialogue typed at the last size
// shows, and the answer is edited alike.
TEST_P(DrawnAgain, AsTheSameDialogueTypedAtTheNewSize) {
  const repaint_case& c = GetParam();
  std::pair<seen, seen> resized = repaint_run(c.start, c.resizes, c.answer, c.first_answer);
  std::pair<seen, seen> typed_there =
      repaint_run(c.resizes.back(), {}, c.answer, c.first_answer);
  EXPECT_EQ(resized.first, typed_there.first);
  EXPECT_EQ(resized.second, typed_there.second);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DrawnAgain,
    ::testing::Values(
        repaint_case{"Narrower", {80, 25}, {{40, 25}}, typed("3")},
        repaint_case{"Narrower50", {80, 25}, {{50, 25}}, typed("3")},
        repaint_case{"NarrowerAndBack", {80, 25}, {{40, 25}, {80, 25}}, typed("3")},
        repaint_case{"NarrowerAndShorter", {80, 25}, {{40, 10}}, typed("3")},
        repaint_case{"Wider", {40, 25}, {{80, 25}}, typed("3")},
        // The rows scrolled away at 10 rows come back, as typed at 25.
        repaint_case{"TallerAfterScrolling", {40, 10}, {{40, 25}}, typed("3")},
        repaint_case{"ShorterAndNarrowerAtOnce", {80, 25}, {{30, 8}}, typed("3")},
        repaint_case{"Narrowest", {80, 25}, {{1, 25}}, typed("3")},
        // An answer over two rows at 40 columns, the cursor back inside its first.
        repaint_case{"CursorInsideAWrappedAnswer", {80, 25}, {{40, 25}},
                     typed("ABCDEFGHIJKLMNOPQRSTUVWXYZ") +
                         std::vector<key>{key::special(extended_key::home),
                                          key::special(extended_key::right),
                                          key::special(extended_key::right)}},
        // 69 + 11 characters end the row at 80 columns (the cursor rests in column 1 of
        // the next), 69 + 51 the third row at 40: it rests in column 1 of the fourth.
        repaint_case{"AnswerEndingARowAtTheOldWidth", {80, 25}, {{50, 25}, {40, 25}},
                     typed("ABCDEFGHIJK")},
        repaint_case{"AnswerEndingARowAtTheNewWidth", {80, 25}, {{40, 25}},
                     typed(std::string(51, 'A'))},
        // The first answer over two rows, ended with the cursor on its first: the next
        // question writes over its second row, at each width where that row is.
        repaint_case{"LineEndedOnTheFirstRowOfAWrappedAnswer", {80, 25}, {{50, 25}, {40, 25}},
                     typed("3"),
                     typed("ANIMATIONSEQUENCE") +
                         std::vector<key>{key::special(extended_key::home), key::character(13)}},
        // Then moved home: the row the rest reached stays, and with it what scrolled.
        repaint_case{"AnswerEndingARowAtTheNewWidthThenHome", {80, 25}, {{40, 10}},
                     typed(std::string(51, 'A')) +
                         std::vector<key>{key::special(extended_key::home)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace seq
