// An in-memory display for unit tests: a grid of code page 437 cells, the cursor's
// position and look, and counts of beeps, cursor reads and follow_terminal calls. Every
// call that reaches outside the grid is recorded in `outside`; the cells it names outside
// are not touched.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "screen/display.hpp"

namespace seq::testing {

class memory_screen : public platform::display {
 public:
  memory_screen(int columns = 80, int rows = 25)
      : columns_(columns), rows_(rows), cells_(rows, std::string(columns, ' ')) {}

  bool present() const override { return true; }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  // A resize shows in columns() and rows(); a continue is none of its.
  bool follow_terminal() override {
    ++follows;
    return false;
  }

  void write_cells(int row, int column, std::string_view bytes) override {
    bool run_inside =
        inside_row(row) && column >= 1 && column - 1 + static_cast<long>(bytes.size()) <= columns_;
    if (!bytes.empty() && !run_inside)
      note_outside("write_cells", row, column, static_cast<int>(bytes.size()));
    for (char b : bytes) {
      if (row >= 1 && row <= rows_ && column >= 1 && column <= columns_)
        cells_[row - 1][column - 1] = b;
      ++column;
    }
  }
  void clear_rows(int first, int last) override {
    if (first <= last && !(inside_row(first) && inside_row(last)))
      note_outside("clear_rows", first, last);
    for (int r = std::max(first, 1); r <= std::min(last, rows_); ++r)
      cells_[r - 1].assign(columns_, ' ');
  }
  void scroll_up(int first, int last) override {
    if (!(inside_row(first) && inside_row(last) && first <= last)) {
      note_outside("scroll_up", first, last);
      first = std::max(first, 1);
      last = std::min(last, rows_);
      if (first > last) return;
    }
    for (int r = first; r < last; ++r) cells_[r - 1] = cells_[r];
    cells_[last - 1].assign(columns_, ' ');
    ++scrolls;
  }
  void show_cursor(platform::cell_position at, platform::cursor_look look) override {
    if (!inside(at)) note_outside("show_cursor", at.row, at.column);
    cursor_shown = true;
    cursor = at;
    this->look = look;
  }
  void hide_cursor() override { cursor_shown = false; }
  std::optional<platform::cell_position> read_cursor() override {
    ++cursor_reads;
    return terminal_cursor;
  }
  void beep() override { ++beeps; }
  void flush() override {}
  void hand_over(platform::cell_position at) override {
    if (at.row != 0 && !inside(at)) note_outside("hand_over", at.row, at.column);
    handed_over = true;
    cursor = at;
    cursor_shown = true;
  }
  void take_back() override {
    handed_over = false;
    cursor_shown = false;
  }
  void restore() override { restored = true; }

  // Row r (1-based) as text; trailing blanks kept.
  const std::string& row(int r) const { return cells_[r - 1]; }
  // Row r without trailing blanks.
  std::string row_text(int r) const {
    std::string s = cells_[r - 1];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // Simulates a resize of the terminal: the size the next follow_terminal finds. The
  // cells keep their places; rows and columns that are new are blank.
  void resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.resize(rows, std::string(columns, ' '));
    for (auto& row : cells_) row.resize(columns, ' ');
  }
  // Simulates another program's output in the cells (the interpreter).
  void put(int row, int column, std::string_view bytes) { write_cells(row, column, bytes); }

  platform::cell_position cursor{1, 1};
  platform::cursor_look look = platform::cursor_look::underline;
  bool cursor_shown = false;
  bool handed_over = false;
  bool restored = false;
  int beeps = 0;
  int scrolls = 0;
  int cursor_reads = 0;
  int follows = 0;
  // What read_cursor answers: where the interpreter left the terminal's cursor.
  std::optional<platform::cell_position> terminal_cursor;
  // The calls that reached outside the grid, one line each ("write_cells 3 79 5": the
  // call and its numbers); empty while everything stayed inside.
  std::vector<std::string> outside;

 private:
  bool inside_row(int r) const { return r >= 1 && r <= rows_; }
  bool inside(platform::cell_position at) const {
    return inside_row(at.row) && at.column >= 1 && at.column <= columns_;
  }
  void note_outside(const char* call, int a, int b, int c = -1) {
    std::string note = std::string(call) + " " + std::to_string(a) + " " + std::to_string(b);
    if (c >= 0) note += " " + std::to_string(c);
    outside.push_back(note);
  }

  int columns_;
  int rows_;
  std::vector<std::string> cells_;
};

}  // namespace seq::testing
