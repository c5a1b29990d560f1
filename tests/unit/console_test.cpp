/*
 * Runs the console's free functions against a screen held in memory or a captured byte stream,
 * then compares rows, cursor and written bytes with worked-out results. The functions take no
 * console argument: console_start sets the state that later calls share, so a test has to start
 * the console on its own screen before it prints. Two fixtures do this, one with the screen as
 * destination and one with the stream; the tests outside them call console_start themselves. Rows
 * and columns count from 1, and a cursor column one past the width means that a wrap is pending.
 */
#include "console/console.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/console_setup.hpp"
#include "support/failures.hpp"
#include "support/memory_screen.hpp"
#include "support/positions.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

using platform::cell_position;
using testing::fill_to_row;

// The console on an 80 by 25 memory screen, the destination being the screen; a clear
// first, as every program does.
class ScreenConsole : public ::testing::Test {
 protected:
  // The console keeps using the screen it is given here, and googletest makes a new fixture for
  // each test, so the start has to be repeated. The clear puts the cursor at {1, 1}, from which
  // the expected positions are counted.
  void SetUp() override {
    console_start({&screen, true, true, nullptr});
    clear_screen();
  }

  testing::memory_screen screen;
};

TEST_F(ScreenConsole, LineOfExactlyTheWidthLeavesNoEmptyRow) {
  // The 80th character leaves the wrap pending at column 81, so the line end goes straight to row
  // 2. Wrapping first and then ending the line would leave row 2 empty and put "B" on row 3.
  print_line(text(std::string(80, 'A')));
  print_line("B");
  EXPECT_EQ(screen.row(1), std::string(80, 'A'));
  EXPECT_EQ(screen.row_text(2), "B");
  EXPECT_EQ(console_cursor(), (cell_position{3, 1}));
}

TEST_F(ScreenConsole, ItemThatDoesNotFitTheRestOfTheRowStartsOnTheNext) {
  const std::string lead = "FRAME SEQUENCE REVERSED TO IMAGE SEQENCE ";
  ASSERT_EQ(lead.size(), 41u);
  struct row_case {
    std::size_t stem_length;
    std::string row1, row2;
    cell_position after;
  };
  // The lead takes 41 cells. 41 + 39 = 80 just fits; 41 + 40 = 81 does not, so the whole item
  // moves to row 2. The lead's 41st character is a blank, which row_text drops, hence the 40
  // characters expected on row 1.
  const row_case cases[] = {
      {39, lead + std::string(39, 'S'), "", {2, 1}},
      {40, lead.substr(0, 40), std::string(40, 'S'), {3, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem_length);
    // The cursor carries over from one case to the next; without the clear the second case would
    // not start on row 1.
    clear_screen();
    print_text(text(lead));
    print_line(text(std::string(c.stem_length, 'S')));
    EXPECT_EQ(screen.row_text(1), c.row1);
    EXPECT_EQ(screen.row_text(2), c.row2);
    EXPECT_EQ(console_cursor(), c.after);
  }
}

TEST_F(ScreenConsole, LongLineWrapsOntoTheNextRow) {
  fill_to_row(5);
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  // An item wider than a whole row cannot be helped by moving it down, so it starts at once in
  // column 1 and splits 80 and 20 over rows 5 and 6.
  print_line(text(hundred));
  EXPECT_EQ(screen.row(5), hundred.substr(0, 80));
  EXPECT_EQ(screen.row_text(6), hundred.substr(80));
  EXPECT_EQ(console_cursor(), (cell_position{7, 1}));
}

TEST_F(ScreenConsole, EmptyItemsAndBlankLines) {
  print_text("ABC");
  print_text("");
  EXPECT_EQ(console_cursor(), (cell_position{1, 4}));
  print_line("");
  EXPECT_EQ(console_cursor(), (cell_position{2, 1}));
  print_line(text(std::string(50, ' ')));
  // row_text leaves out trailing blanks, so the 50 printed blanks read as an empty row; the cursor
  // shows that the line was ended.
  EXPECT_EQ(screen.row_text(2), "");
  EXPECT_EQ(console_cursor(), (cell_position{3, 1}));
  // An empty item at the very end of a row causes no line end either.
  print_text(text(std::string(80, 'x')));
  print_text("");
  EXPECT_EQ(console_cursor(), (cell_position{3, 81}));
}

TEST_F(ScreenConsole, LineEndOnTheBottomRowScrollsTheTextAreaOnly) {
  screen.put(25, 1, "LAST ROW");
  fill_to_row(24);
  print_line("L24");
  // Rows 1 to 24 scroll and row 25 stands still. The line end on row 24 pushes "L1" off the top,
  // moves "L24" up to row 23 and leaves the cursor on the blanked row 24.
  EXPECT_EQ(screen.row_text(1), "L2");
  EXPECT_EQ(screen.row_text(23), "L24");
  EXPECT_EQ(screen.row_text(24), "");
  EXPECT_EQ(screen.row_text(25), "LAST ROW");
  EXPECT_EQ(console_cursor(), (cell_position{24, 1}));
}

TEST_F(ScreenConsole, WrapOffTheBottomRowScrollsToo) {
  fill_to_row(24);
  // Two scrolls happen here: the wrap after 80 characters and the line end after the other five.
  // The full row therefore ends on row 22 and the rest on row 23.
  print_line(text(std::string(85, 'w')));
  EXPECT_EQ(screen.row(22), std::string(80, 'w'));
  EXPECT_EQ(screen.row_text(23), "wwwww");
  EXPECT_EQ(screen.row_text(24), "");
  EXPECT_EQ(screen.row_text(25), "");
  EXPECT_EQ(console_cursor(), (cell_position{24, 1}));
}

TEST_F(ScreenConsole, ClearBlanksEveryRowAndHomesTheCursor) {
  print_line("TITLE");
  // Put on the screen directly, behind the console's back, and on the row that scrolling spares:
  // the clear has to blank it all the same.
  screen.put(25, 1, "C:\\>");  // the interpreter wrote on the last row
  clear_screen();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), "") << "row " << r;
  EXPECT_EQ(console_cursor(), (cell_position{1, 1}));
  EXPECT_FALSE(screen.cursor_shown);
}

TEST_F(ScreenConsole, FunctionKeyRowShowsAtTheNextClear) {
  switch_function_key_row();
  EXPECT_EQ(screen.row_text(25), "") << "switching alone draws nothing";
  clear_screen();
  // Ten fields of eight cells, exactly the 80 columns.
  const std::string fields =
      "1       2       3       4       5       6       7       8       9       10      ";
  EXPECT_EQ(screen.row(25), fields);
  EXPECT_EQ(console_cursor(), (cell_position{1, 1}));
  // The row is kept apart from scrolling.
  fill_to_row(24);
  print_line("scrolls");
  EXPECT_EQ(screen.row(25), fields);

  // The same call switches the row off again, so the clear that follows leaves row 25 blank.
  switch_function_key_row();
  clear_screen();
  EXPECT_EQ(screen.row_text(25), "");
}

TEST_F(ScreenConsole, NumberIsFittedWithItsWholePrintedForm) {
  print_text(text(std::string(78, '.')));
  print_number(5);  // " 5 " needs three cells, two are left
  EXPECT_EQ(screen.row_text(1), std::string(78, '.'));
  EXPECT_EQ(screen.row(2).substr(0, 3), " 5 ");
  // A minus sign takes the place of the leading blank, so "-2.5 " needs five cells and follows " 5
  // " in columns 4 to 8.
  print_number_line(-2.5f);
  EXPECT_EQ(screen.row(2).substr(0, 8), " 5 -2.5 ");
  EXPECT_EQ(console_cursor(), (cell_position{3, 1}));
}

TEST_F(ScreenConsole, BytesWithoutFitRuleWrapMidItem) {
  print_text(text(std::string(77, '.')));
  // Three cells are left after 77. print_text would move all five bytes to row 2; put_bytes fills
  // the row with "ABC" and carries on with "DE".
  put_bytes("ABCDE");
  EXPECT_EQ(screen.row(1).substr(77), "ABC");
  EXPECT_EQ(screen.row_text(2), "DE");
  EXPECT_EQ(console_cursor(), (cell_position{2, 3}));
}

TEST_F(ScreenConsole, CursorLeftCrossesToTheRowAbove) {
  print_text(text(std::string(80, 'x')));
  EXPECT_EQ(console_cursor(), (cell_position{1, 81}));
  // The first step left only undoes the pending wrap, from column 81 to 80, so 'y' overwrites the
  // last 'x' and 'z' lands on row 2. Going back from {2, 1} leads to column 80, not to 81.
  echo_cursor_left();
  EXPECT_EQ(console_cursor(), (cell_position{1, 80}));
  echo("yz");  // the pending wrap, then the next row
  EXPECT_EQ(console_cursor(), (cell_position{2, 2}));
  echo_cursor_left();
  echo_cursor_left();
  EXPECT_EQ(console_cursor(), (cell_position{1, 80}));
  EXPECT_EQ(screen.row(1).back(), 'y');
}

TEST_F(ScreenConsole, CursorIsShownAtTheConsoleCursorWithItsLook) {
  print_text("Prompt? ");
  show_cursor(platform::cursor_look::block);
  EXPECT_TRUE(screen.cursor_shown);
  EXPECT_EQ(screen.cursor, (cell_position{1, 9}));
  EXPECT_EQ(screen.look, platform::cursor_look::block);
  hide_cursor();
  EXPECT_FALSE(screen.cursor_shown);
}

// --- Around the interpreter ----------------------------------------------------------

TEST_F(ScreenConsole, HandOverShowsTheCursorWhereOutputStopped) {
  print_text("COPY");
  // The object's lifetime is the loan: its constructor hands the terminal over and its destructor
  // takes it back, which is why the tests below put it in a block of its own.
  terminal_lent lent;
  EXPECT_TRUE(screen.handed_over);
  EXPECT_EQ(screen.cursor, (cell_position{1, 5}));
}

TEST_F(ScreenConsole, TakeBackContinuesWhereTheInterpreterStopped) {
  {
    terminal_lent lent;
    // Stands in for the interpreter's output: text the console did not write, and the place where
    // the terminal's cursor was left.
    screen.put(1, 1, "        1 file(s) copied");
    screen.terminal_cursor = cell_position{2, 1};
  }
  EXPECT_FALSE(screen.cursor_shown);
  print_line("NEXT");
  // The terminal is asked for its cursor once, when output needs the place, and not at the
  // take-back itself.
  EXPECT_EQ(screen.cursor_reads, 1);
  EXPECT_EQ(screen.row_text(2), "NEXT");
  EXPECT_EQ(console_cursor(), (cell_position{3, 1}));
}

TEST_F(ScreenConsole, TakeBackOnTheLastRowScrollsTheTextArea) {
  print_line("FIRST");
  {
    terminal_lent lent;
    screen.put(24, 1, "line above");
    // Row 25 lies outside the text area, so the next output cannot go on there: the area scrolls
    // by one and "X" starts in column 1 of row 24. Column 12 is dropped.
    screen.terminal_cursor = cell_position{25, 12};
  }
  print_text("X");
  EXPECT_EQ(screen.cursor_reads, 1);
  EXPECT_EQ(screen.row_text(1), "") << "the text area scrolled up one row";
  EXPECT_EQ(screen.row_text(23), "line above");
  EXPECT_EQ(screen.row_text(24), "X");
  EXPECT_EQ(console_cursor(), (cell_position{24, 2}));
}

TEST_F(ScreenConsole, TakeBackAsksNothingWhenAClearOrTheNextCommandFollows) {
  {
    terminal_lent lent;
    screen.terminal_cursor = cell_position{3, 1};
  }
  {
    // SEQMOVER's second command line of the frame: handed over as the cursor stands.
    terminal_lent lent;
    // Rows count from 1, so row 0 names no place: the console has not asked where the first
    // command left the cursor and gives no position of its own.
    EXPECT_EQ(screen.cursor.row, 0);
  }
  clear_screen();
  print_line("after");
  // The clear sets the cursor to {1, 1} itself, which makes the terminal's answer needless.
  EXPECT_EQ(screen.cursor_reads, 0);
  EXPECT_EQ(screen.row_text(1), "after");
}

TEST_F(ScreenConsole, TakeBackWithoutAnAnswerKeepsTheConsoleCursor) {
  print_text("AB");
  { terminal_lent lent; }  // terminal_cursor is empty: the terminal does not answer
  print_text("C");
  EXPECT_EQ(screen.row_text(1), "ABC");
}

TEST(ConsoleStart, FirstOutputStartsAtTheTerminalsCursor) {
  struct start_case {
    cell_position terminal;
    int columns;
    cell_position written_at;
  };
  const start_case cases[] = {
      {{7, 4}, 80, {7, 4}},
      {{25, 1}, 80, {24, 1}},  // on the last row: the text area scrolls first
      {{3, 95}, 100, {4, 1}},  // past the 80 columns used: the pending wrap
  };
  for (const auto& c : cases) {
    testing::memory_screen screen(c.columns, 25);
    screen.put(2, 1, "old");
    screen.terminal_cursor = c.terminal;
    // No clear follows, unlike in the fixtures, since it would home the cursor and hide where the
    // first output goes.
    console_start({&screen, true, true, nullptr});
    EXPECT_EQ(screen_width(), 80);
    print_text("X");
    EXPECT_EQ(screen.row(c.written_at.row)[c.written_at.column - 1], 'X')
        << "terminal cursor " << c.terminal.row << "," << c.terminal.column;
    // "old" marks whether the screen scrolled: it moves from row 2 to row 1 only in the case that
    // starts on row 25.
    EXPECT_EQ(screen.row_text(c.terminal.row == 25 ? 1 : 2), "old");
  }
}

TEST(ConsoleStart, NarrowTerminalIsUsedAtItsWidth) {
  testing::memory_screen screen(40, 25);
  console_start({&screen, true, true, nullptr});
  clear_screen();
  EXPECT_EQ(screen_width(), 40);
  switch_function_key_row();
  clear_screen();
  // Five fields of eight cells fill the 40 columns; the blanks after the 5 are dropped by
  // row_text.
  EXPECT_EQ(screen.row_text(25), "1       2       3       4       5");
  switch_function_key_row();
  print_line(text(std::string(45, 'n')));
  EXPECT_EQ(screen.row(1), std::string(40, 'n'));
  EXPECT_EQ(screen.row_text(2), "nnnnn");
}

// --- The byte stream -----------------------------------------------------------------

class StreamConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument, false here, makes the stream the destination. The capture appends to
    // `written` and looks at `error` as bytes are written, so both have to outlive the console's
    // use of them.
    console_start({&screen, false, true, testing::capture_stream(written, error)});
    clear_screen();
  }

  testing::memory_screen screen;
  std::string written;
  // 0 lets writes succeed; a test sets an errno value after the start to make the following writes
  // fail.
  int error = 0;
};

TEST_F(StreamConsole, LinesEndWithCarriageReturnAndLineFeedWithoutWrapping) {
  print_line("TITLE");
  std::string hundred(100, 'h');
  print_line(text(hundred));
  print_text("A");
  print_number_line(42);
  EXPECT_EQ(written, "TITLE\r\n" + hundred + "\r\nA 42 \r\n");
  EXPECT_EQ(screen.row_text(1), "") << "the screen gets none of it";
}

TEST_F(StreamConsole, FitRuleCountsTheOutputColumnPastTheWidth) {
  print_text(text(std::string(100, 'h')));
  print_text("X");
  // After 100 characters "X" no longer fits 80 columns and gets a line end first. "X" and 41
  // letters make 42, and 42 + 40 = 82 is again too wide, so the last item starts a new line as
  // well.
  print_text(text(std::string(41, 'a')));
  print_line(text(std::string(40, 'b')));
  EXPECT_EQ(written, std::string(100, 'h') + "\r\nX" + std::string(41, 'a') + "\r\n" +
                         std::string(40, 'b') + "\r\n");
}

TEST_F(StreamConsole, ClearWritesNothingButClearsTheDisplay) {
  screen.put(3, 1, "interpreter output");
  print_text("AB");
  clear_screen();
  print_text("CD");
  EXPECT_EQ(written, "ABCD");
  EXPECT_EQ(screen.row_text(3), "");
}

TEST_F(StreamConsole, CodePageBytesAreWrittenAsUtf8) {
  // In code page 437 byte 82 is an e with acute accent and byte e9 a capital theta, each two bytes
  // in UTF-8; the plain 't' stays one. It also ends the first hex escape, not being a hex digit.
  print_line("\x82t\xe9");
  EXPECT_EQ(written, "\xc3\xa9t\xce\x98\r\n");
}

TEST_F(StreamConsole, DeviceErrorsEndWithTheirFailure) {
  struct error_case {
    int error_number;
    int code;  // 0: the bytes are lost and the program goes on
    const char* message;
  };
  const error_case cases[] = {
      {EIO, 57, "Device I/O error"},
      {EACCES, 70, "Permission denied"},
      {EPERM, 70, "Permission denied"},
      {EROFS, 70, "Permission denied"},
      {ENXIO, 68, "Device unavailable"},
      {ENODEV, 68, "Device unavailable"},
      {ETIMEDOUT, 24, "Device timeout"},
      {EPIPE, 25, "Device fault"},
      {EFBIG, 57, "Device I/O error"},  // any other error
      {ENOSPC, 0, ""},
      {EDQUOT, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_number);
    // The console is not started again between cases, so a failure raised by one write must not
    // carry over into the next.
    error = c.error_number;
    std::optional<failure> raised = testing::raised_failure([] { print_line("REPORT"); });
    EXPECT_EQ(raised ? raised->code() : 0, c.code);
    EXPECT_EQ(raised ? raised->message() : "", c.message);
  }
}

TEST_F(StreamConsole, DeviceErrorIsReportedAtTheProgramsStatement) {
  error = EIO;
  // The call has to stay on the line right after this one, because the expected location is
  // computed from it.
  const unsigned line = __LINE__ + 1;
  failure f = testing::failure_raised_by([] { print_line("REPORT"); });
  EXPECT_EQ(f.location(), testing::location_of_line(line));
}

TEST_F(StreamConsole, IgnoredErrorsLetTheWritesGoOn) {
  error = EIO;
  ignore_stream_errors();
  EXPECT_NO_THROW(print_line("REPORT"));
  EXPECT_NO_THROW(end_line());
}

TEST_F(StreamConsole, EchoOpsSplitBetweenScreenAndStream) {
  echo("typed");
  transcribe("answer");
  transcribe_line_end();
  echo_line_end();
  // With the stream as destination, echo reaches the screen alone and transcribe the stream alone,
  // so neither text shows up in the other place.
  EXPECT_EQ(screen.row_text(1), "typed");
  EXPECT_EQ(written, "answer\r\n");
  EXPECT_EQ(console_cursor(), (cell_position{2, 1}));
}

TEST(ScreenDestination, StreamOnlyOpsWriteNothing) {
  testing::memory_screen screen;
  std::string written;
  console_start({&screen, true, true, testing::capture_stream(written)});
  clear_screen();
  transcribe("x");
  transcribe_line_end();
  print_line("shown");
  EXPECT_EQ(written, "");
  // "shown" starts in column 1 of row 1, so the transcribe calls did not move the cursor either.
  EXPECT_EQ(screen.row_text(1), "shown");
}

// A terminal of one row has a text row and no last row: a clear, with the function-key
// row on or off, and a scroll stay on the screen.
TEST(OneRowConsole, StaysOnTheScreen) {
  testing::memory_screen screen(80, 1);
  console_start({&screen, true, true, nullptr});
  clear_screen();
  print_line("FIRST");
  switch_function_key_row();
  clear_screen();
  print_line("SECOND");
  // Writes that miss the screen are collected in `outside`. The message is evaluated only on
  // failure, so front() is not called on an empty collection.
  EXPECT_TRUE(screen.outside.empty()) << screen.outside.front();
  EXPECT_EQ(screen.row_text(1), "");
}

// A long run of lines (a dry run's, a line a frame), then a resize: drawn again, the text
// area shows the last of them as printed at the new size, however many went before.
TEST(KeptText, AfterThousandsOfLinesAResizeShowsTheLastAsPrintedAtTheNewSize) {
  auto print_lines = [] {
    // 2601 is divisible by 3, so the last line is a long one: 5 + 45 = 50 characters, one row at
    // 80 columns but 40 + 10 at 40. The count exceeds the 1199 text rows twice over, so early
    // lines have long scrolled off.
    for (int i = 1; i <= 2601; ++i) {
      std::string line = "L" + std::to_string(i);
      if (i % 3 == 0) line += std::string(45, 'x');  // two rows at 40 columns
      print_line(text(line));
    }
  };
  // Tall enough that the lines let go would show if the wrong ones went.
  constexpr int rows = 1200;
  testing::memory_screen resized(80, rows);
  console_start({&resized, true, true, nullptr});
  clear_screen();
  print_lines();
  resized.resize(40, rows);
  draw_screen_again_if_changed();
  // Taken now, because the second console_start below replaces the state it is read from.
  const cell_position resized_cursor = console_cursor();

  testing::memory_screen printed(40, rows);
  console_start({&printed, true, true, nullptr});
  clear_screen();
  print_lines();
  // The second screen, printed at 40 columns from the start, is the model for the redrawn one.
  // ASSERT stops at the first differing row instead of reporting up to 1200.
  for (int r = 1; r <= rows; ++r) ASSERT_EQ(resized.row(r), printed.row(r)) << "row " << r;
  EXPECT_EQ(printed.row_text(rows - 1), "");
  // Row 1199 holds the cursor after the last line end, so the last line's two pieces stand on rows
  // 1197 and 1198.
  EXPECT_EQ(printed.row_text(rows - 3), "L2601" + std::string(35, 'x'));
  EXPECT_EQ(printed.row_text(rows - 2), std::string(10, 'x'));
  EXPECT_EQ(resized_cursor, console_cursor());
  EXPECT_TRUE(resized.outside.empty());
}

}  // namespace
}  // namespace seq
