// The console's kept text: its lines, and their layout at a size.
#include "console_text.hpp"

#include <algorithm>
#include <iterator>

namespace seq {
namespace {

// Lines older than these are let go: no text area is tall enough to show them at a
// question (a dry run keeps a line a frame on its screen, and no question follows it).
constexpr std::size_t lines_kept = 1000;

}  // namespace

// The lines let go keep their strings for the lines to come: a clear a frame, and the
// lines written after it, allocate nothing once the strings are there.
void kept_text::start_line() {
  if (used_ == lines_.size()) lines_.emplace_back();
  line& l = lines_[used_++];
  l.cells.clear();
  l.end_at = 0;
  l.end_after_write = false;
  l.rested_at_end = false;
}

void kept_text::restart(int row, std::size_t at, bool after_write) {
  used_ = 0;
  start_line();
  lines_.front().end_at = at;
  lines_.front().end_after_write = after_write;
  first_row_ = std::max(row, 1) - 1;
}

void kept_text::write(std::string_view cp437) {
  if (cp437.empty()) return;
  line& l = last_line();
  const std::size_t from = l.end_at;
  if (l.cells.size() < from + cp437.size()) {
    l.cells.resize(from + cp437.size(), ' ');
    l.rested_at_end = false;
  }
  l.cells.replace(from, cp437.size(), cp437);
  l.end_at = from + cp437.size();
  l.end_after_write = true;
}

void kept_text::end_line() {
  if (used_ >= 2 * lines_kept) {
    // The first line kept starts on row 0 as well as any: only the rows below matter.
    std::rotate(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(used_ - lines_kept),
                lines_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ = lines_kept;
    first_row_ = 0;
  }
  start_line();
}

void kept_text::step_back() {
  line& l = last_line();
  if (l.end_at == 0) return;
  --l.end_at;
  l.end_after_write = false;
}

void kept_text::rest() {
  line& l = last_line();
  l.end_after_write = false;
  if (l.end_at >= l.cells.size()) l.rested_at_end = true;
}

int kept_text::row_in_line(std::size_t at, bool after_write, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (after_write && at > 0 && at % w == 0) return static_cast<int>(at / w) - 1;
  return static_cast<int>(at / w);
}

template <typename Paint>
kept_text::layout kept_text::lay_out(int width, int rows, Paint&& paint) const {
  const auto w = static_cast<std::size_t>(width);
  layout out;
  int start = first_row_;
  out.reached = start;
  const auto end = lines_.begin() + static_cast<std::ptrdiff_t>(used_);
  for (auto l = lines_.begin(); l != end; ++l) {
    const std::size_t size = l->cells.size();
    for (std::size_t k = 0; k < size; ++k)
      paint(start + static_cast<int>(k / w), static_cast<int>(k % w), l->cells[k]);
    if (size > 0) out.reached = std::max(out.reached, start + static_cast<int>((size - 1) / w));
    if (l->rested_at_end && size > 0 && size % w == 0) {
      // The cursor rested in column 1 of the row after the last cell: a blank there.
      paint(start + static_cast<int>(size / w), 0, ' ');
      out.reached = std::max(out.reached, start + static_cast<int>(size / w));
    }
    const int end_row = start + row_in_line(l->end_at, l->end_after_write, width);
    out.reached = std::max(out.reached, end_row);
    if (std::next(l) == end) {
      out.cursor_row = end_row;
      break;
    }
    start = end_row + 1;
    out.reached = std::max(out.reached, start);
  }
  out.top = std::min(std::max(0, out.reached - rows + 1), out.cursor_row);
  return out;
}

kept_text::layout kept_text::lay_out(int width, int rows) const {
  return lay_out(width, rows, [](int, int, char) {});
}

platform::cell_position kept_text::cursor_at(int width, int rows) const {
  const layout at = lay_out(width, rows);
  const line& l = lines_[used_ - 1];
  const auto w = static_cast<std::size_t>(width);
  int column = static_cast<int>(l.end_at % w) + 1;
  if (l.end_after_write && l.end_at > 0 && l.end_at % w == 0) column = width + 1;
  return {at.cursor_row - at.top + 1, column};
}

std::vector<std::string> kept_text::rows_shown(int width, int rows) const {
  const int top = lay_out(width, rows).top;
  std::vector<std::string> shown(static_cast<std::size_t>(rows));
  lay_out(width, rows, [&](int row, int column, char byte) {
    if (row < top || row >= top + rows) return;
    std::string& cells = shown[static_cast<std::size_t>(row - top)];
    const auto c = static_cast<std::size_t>(column);
    if (cells.size() <= c) cells.resize(c + 1, ' ');
    cells[c] = byte;
  });
  return shown;
}

}  // namespace seq
