// The display: a character-cell screen of code page 437 bytes with attribute 07h.
// terminal_display() drives the controlling terminal; tests give the console an
// in-memory screen instead. Rows and columns count from 1.
#pragma once

#include <optional>
#include <string_view>

namespace seq::platform {

enum class cursor_look { underline, block };

struct cell_position {
  int row;
  int column;
  friend bool operator==(const cell_position&, const cell_position&) = default;
};

class display {
 public:
  virtual ~display() = default;

  // Whether a terminal is behind it; without one every operation does nothing.
  virtual bool present() const = 0;
  // Geometry: the terminal's own size, as follow_terminal last found it.
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // Takes in what the terminal went through since the last call: a resize (the size
  // read again and, in the program's state, the scroll region set again for it) and a
  // stop and continue (whatever was known of the terminal's cursor forgotten). Returns
  // whether either happened, so that what is shown may be drawn again. Cheap when
  // nothing happened; the console calls it before each of its screen operations.
  virtual bool follow_terminal() = 0;

  // Cells from (row, column) onward on one row, each with attribute 07h.
  virtual void write_cells(int row, int column, std::string_view cp437) = 0;
  // Blanks rows first..last, all columns, attribute 07h.
  virtual void clear_rows(int first, int last) = 0;
  // Scrolls rows first..last up by one; the last of them becomes blank.
  virtual void scroll_up(int first, int last) = 0;

  virtual void show_cursor(cell_position at, cursor_look look) = 0;
  virtual void hide_cursor() = 0;
  // Where the terminal's own cursor stands (asks the terminal), if it answers.
  virtual std::optional<cell_position> read_cursor() = 0;

  virtual void beep() = 0;
  // Sends what is buffered. Called before a key is awaited, before the interpreter
  // starts and at the end.
  virtual void flush() = 0;

  // Around the interpreter: hand_over puts the terminal into the user's state (cursor
  // shown where the console cursor stands, autowrap on, the whole screen scrolling);
  // take_back returns it to the program's state (scroll region, autowrap off, cursor
  // hidden) and leaves the cursor where the interpreter left it. A row of 0 hands over
  // with the cursor where it stands (nothing has moved it since the last take_back).
  virtual void hand_over(cell_position at) = 0;
  virtual void take_back() = 0;
  // Puts back what the program changed (scroll region, autowrap, attributes, cursor
  // visible with the terminal's default look), leaving the cursor where it stands.
  virtual void restore() = 0;
};

// The controlling terminal: standard output when it is a terminal, else /dev/tty, driven
// with what the terminfo entry for TERM says it can do. A display that is not present
// (80 by 25) when there is no terminal, or TERM is unset, "dumb", unknown, or names a
// terminal that lacks any of cursor addressing (cup), a scroll region (csr), saving and
// restoring the cursor around a change of region (sc, rc) and erasing to the end of a
// row (el), or whose cup or csr cannot be formatted from two numbers (capabilities_for
// in terminfo.hpp says which entries pass). Opened on first use.
display& terminal_display();
// A display that is not present: every operation does nothing.
display& absent_display();

}  // namespace seq::platform
