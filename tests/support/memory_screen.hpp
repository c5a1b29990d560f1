// An in-memory display for unit tests: a grid of code page 437 cells, the cursor's
// position and look, and counts of beeps and cursor reads.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/display.hpp"

namespace seq::testing {

class memory_screen : public platform::display {
 public:
  memory_screen(int columns = 80, int rows = 25)
      : columns_(columns), rows_(rows), cells_(rows, std::string(columns, ' ')) {}

  bool present() const override { return true; }
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }

  void write_cells(int row, int column, std::string_view bytes) override {
    for (char b : bytes) {
      if (row >= 1 && row <= rows_ && column >= 1 && column <= columns_)
        cells_[row - 1][column - 1] = b;
      ++column;
    }
  }
  void clear_rows(int first, int last) override {
    for (int r = first; r <= last; ++r) cells_[r - 1].assign(columns_, ' ');
  }
  void scroll_up(int first, int last) override {
    for (int r = first; r < last; ++r) cells_[r - 1] = cells_[r];
    cells_[last - 1].assign(columns_, ' ');
    ++scrolls;
  }
  void show_cursor(platform::cell_position at, platform::cursor_look look) override {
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
  // What read_cursor answers: where the interpreter left the terminal's cursor.
  std::optional<platform::cell_position> terminal_cursor;

 private:
  int columns_;
  int rows_;
  std::vector<std::string> cells_;
};

}  // namespace seq::testing
