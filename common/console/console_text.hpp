// What the program wrote into the console's text area, kept so that it can be drawn
// again at another size as the same output written at that size shows it.
//
// It is kept as lines: the bytes written between two line ends, whatever width wrapped
// them, each with the place its line end left the cursor at. Laid out at a width, a line
// fills rows of that width from column 1 and the next line starts on the row below the
// one its line end came from; a later line writes over an earlier one where they meet
// (a line ended with the cursor on an upper row of a wrapped answer). The text area then
// shows the last rows reached, as scrolling would have left them, the cursor's row in
// view.
//
// The cursor is an offset into the last line. Where it came by writing it stands in the
// pending wrap when its offset ends a row; where it came to rest, or stepped back, it
// stands in column 1 of the next row instead (the answer editor's right-edge rule).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "screen/display.hpp"

namespace seq {

class kept_text {
 public:
  kept_text() { restart(1, 0, false); }

  // Nothing kept, the cursor `at` cells into a line that starts on `row` of the text
  // area (counted from 1); `after_write`: it came there by writing.
  void restart(int row, std::size_t at, bool after_write);
  // Bytes written at the cursor, which moves past them.
  void write(std::string_view cp437);
  // A line end: the next line starts at the cursor.
  void end_line();
  // The cursor one cell back; at the start of its line it stays.
  void step_back();
  // The cursor comes to rest where it stands.
  void rest();

  // Where the cursor stands, laid out `width` columns wide in a text area of `rows`
  // rows: row 1 to `rows`, column 1 to width+1 (the pending wrap).
  platform::cell_position cursor_at(int width, int rows) const;
  // The text area's rows laid out so: `rows` texts of at most `width` bytes, blanks
  // where nothing was written.
  std::vector<std::string> rows_shown(int width, int rows) const;

 private:
  struct line {
    std::string cells;  // blanks where nothing was written
    // Where the line end left the cursor (for the last line: where the cursor is).
    std::size_t end_at = 0;
    bool end_after_write = false;
    // The cursor came to rest just past the last cell: where that offset starts a row,
    // the row is reached (the editor writes a blank there).
    bool rested_at_end = false;
  };

  // The row a line's offset falls on at `width`, counted from the line's first row.
  static int row_in_line(std::size_t at, bool after_write, int width);
  // The last row of the layout reached, the cursor's row and the first row shown, counted
  // from the layout's first row; with `paint`, each cell given to it as well.
  struct layout {
    int reached = 0;
    int cursor_row = 0;
    int top = 0;
  };
  template <typename Paint>
  layout lay_out(int width, int rows, Paint&& paint) const;
  layout lay_out(int width, int rows) const;

  void start_line();
  line& last_line() { return lines_[used_ - 1]; }

  // The lines since the last restart are the first used_; the last of them holds the
  // cursor. Those after them are let go.
  std::vector<line> lines_;
  std::size_t used_ = 0;
  int first_row_ = 0;  // of lines_.front(), counted from 0
};

}  // namespace seq
