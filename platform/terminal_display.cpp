// The display on a VT100-compatible terminal (xterm and its kin).
//
// The program's state: scroll region rows 1 to R-1, so the last row never scrolls;
// autowrap off, so every wrap is the console's; light grey on black for attribute 07h,
// and erasing with that background; the cursor hidden. Output is collected in memory
// and sent by flush().
//
// The sequences it sends, and what each does:
//
//   ESC 7              save the cursor position (DECSC)
//   ESC 8              restore the saved cursor position (DECRC)
//   ESC [ t ; b r      scroll region rows t to b (DECSTBM); the cursor goes home
//   ESC [ r            scroll region reset to the whole screen
//   ESC [ ? 7 l / h    autowrap off / on (DECAWM)
//   ESC [ 0;37;40 m    attributes reset, then light grey on black (SGR): attribute 07h
//   ESC [ 0 m          attributes reset to the terminal's default
//   ESC [ ? 25 l / h   cursor hidden / shown (DECTCEM)
//   ESC [ 4 SP q       cursor shape: steady underline (DECSCUSR), overwrite mode
//   ESC [ 2 SP q       cursor shape: steady block, insert mode
//   ESC [ 0 SP q       cursor shape: the terminal's default
//   ESC [ 2 J          erase the whole screen with the current background
//   ESC [ 2 K          erase the cursor's row with the current background
//   ESC [ S            scroll the scroll region up one row (SU)
//   ESC [ r ; c H      cursor to row r, column c (CUP)
//   ESC [ 6 n          ask for the cursor position; answered ESC [ r ; c R (DSR/CPR)
//   BEL                the beep
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>

#include "platform/cp437.hpp"
#include "platform/display.hpp"
#include "platform/terminal.hpp"

namespace seq::platform {
namespace {

constexpr std::string_view esc_save_cursor =
    "\x1b"
    "7";
constexpr std::string_view esc_restore_cursor =
    "\x1b"
    "8";
constexpr std::string_view esc_reset_scroll_region = "\x1b[r";
constexpr std::string_view esc_autowrap_off = "\x1b[?7l";
constexpr std::string_view esc_autowrap_on = "\x1b[?7h";
constexpr std::string_view esc_attribute_07 = "\x1b[0;37;40m";
constexpr std::string_view esc_attributes_reset = "\x1b[0m";
constexpr std::string_view esc_cursor_hide = "\x1b[?25l";
constexpr std::string_view esc_cursor_show = "\x1b[?25h";
constexpr std::string_view esc_cursor_underline = "\x1b[4 q";
constexpr std::string_view esc_cursor_block = "\x1b[2 q";
constexpr std::string_view esc_cursor_default = "\x1b[0 q";
constexpr std::string_view esc_erase_screen = "\x1b[2J";
constexpr std::string_view esc_erase_row = "\x1b[2K";
constexpr std::string_view esc_scroll_up = "\x1b[S";
constexpr std::string_view esc_ask_cursor = "\x1b[6n";

// How long a terminal gets to answer the cursor-position request.
constexpr auto answer_wait = std::chrono::milliseconds(1500);

// Sends what is buffered past this size even before a flush point.
constexpr std::size_t buffer_limit = 1 << 16;

struct geometry {
  int columns = 80;
  int rows = 25;
};

geometry geometry_of(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_col, size.ws_row};
}

// A cursor-position answer "ESC [ row ; column R" found in bytes read from the terminal.
struct cursor_answer {
  std::size_t start = 0;
  std::size_t end = 0;  // one past its final "R"
  cell_position at{};
};

// Parses decimal digits at bytes[i...]; returns the index after them, or i if none.
std::size_t parse_number(std::string_view bytes, std::size_t i, int& value) {
  std::size_t j = i;
  while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9' && j - i < 6) ++j;
  if (j == i) return i;
  std::from_chars(bytes.data() + i, bytes.data() + j, value);
  return j;
}

std::optional<cursor_answer> find_cursor_answer(std::string_view bytes) {
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    cursor_answer a{i};
    std::size_t j = parse_number(bytes, i + 2, a.at.row);
    if (j == i + 2 || j >= bytes.size() || bytes[j] != ';') continue;
    std::size_t k = parse_number(bytes, j + 1, a.at.column);
    if (k == j + 1 || k >= bytes.size() || bytes[k] != 'R') continue;
    a.end = k + 1;
    return a;
  }
  return std::nullopt;
}

class vt_display : public display {
 public:
  explicit vt_display(int fd) : fd_(fd), size_(geometry_of(fd)) {
    set_display_states(program_state(), user_state());
    enter_program_state();
  }

  bool present() const override { return true; }
  int columns() const override { return size_.columns; }
  int rows() const override { return size_.rows; }

  void write_cells(int row, int column, std::string_view cp437) override {
    if (cp437.empty()) return;
    move_to(row, column);
    for (char c : cp437) out_ += cp437_glyph(static_cast<unsigned char>(c));
    int after = column + static_cast<int>(cp437.size());
    // With autowrap off the terminal's cursor stops at its last column.
    at_ = after <= size_.columns ? std::optional<cell_position>({row, after}) : std::nullopt;
    flush_when_full();
  }

  void clear_rows(int first, int last) override {
    if (first <= 1 && last >= size_.rows) {
      out_ += esc_erase_screen;
    } else {
      for (int r = first; r <= last; ++r) {
        move_to(r, 1);
        out_ += esc_erase_row;
      }
    }
    flush_when_full();
  }

  void scroll_up(int first, int last) override {
    if (first == 1 && last == size_.rows - 1) {
      out_ += esc_scroll_up;
    } else {
      // Another region only for this scroll; the program's region is put back.
      out_ += esc_save_cursor;
      out_ += "\x1b[" + std::to_string(first) + ";" + std::to_string(last) + "r";
      out_ += esc_scroll_up;
      append_scroll_region();
      out_ += esc_restore_cursor;
    }
    flush_when_full();
  }

  void show_cursor(cell_position at, cursor_look look) override {
    move_to(at.row, at.column);
    out_ += look == cursor_look::block ? esc_cursor_block : esc_cursor_underline;
    out_ += esc_cursor_show;
  }

  void hide_cursor() override { out_ += esc_cursor_hide; }

  std::optional<cell_position> read_cursor() override;

  void beep() override { out_ += '\a'; }

  void flush() override {
    std::string_view left = out_;
    while (!left.empty()) {
      ssize_t n = write(fd_, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && wait_writable()) continue;
      if (n <= 0) break;  // the screen has no failure path: what cannot be sent is lost
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    out_.clear();
  }

  void hand_over(cell_position at) override {
    // Resetting the region homes the cursor, so it is kept around the reset.
    out_ += esc_save_cursor;
    out_ += esc_reset_scroll_region;
    out_ += esc_restore_cursor;
    out_ += esc_attributes_reset;
    out_ += esc_autowrap_on;
    if (at.row > 0) move_to(at.row, at.column);
    out_ += esc_cursor_underline;
    out_ += esc_cursor_show;
    at_.reset();
    flush();
  }

  void take_back() override {
    // The interpreter's cursor stays where it is until the console asks for it.
    out_ += esc_save_cursor;
    append_scroll_region();
    out_ += esc_restore_cursor;
    out_ += esc_autowrap_off;
    out_ += esc_attribute_07;
    out_ += esc_cursor_hide;
    at_.reset();
    note_display_in_program_state();
  }

  void restore() override {
    out_ += user_state();
    flush();
    note_display_restored();
    at_.reset();
  }

 private:
  std::string program_state() const {
    std::string s;
    s += esc_save_cursor;
    append_scroll_region(s);
    s += esc_restore_cursor;
    s += esc_autowrap_off;
    s += esc_attribute_07;
    s += esc_cursor_hide;
    return s;
  }

  static std::string user_state() {
    std::string s;
    s += esc_save_cursor;
    s += esc_reset_scroll_region;
    s += esc_restore_cursor;
    s += esc_attributes_reset;
    s += esc_autowrap_on;
    s += esc_cursor_default;
    s += esc_cursor_show;
    return s;
  }

  void enter_program_state() {
    out_ += program_state();
    note_display_in_program_state();
  }

  void append_scroll_region(std::string& s) const {
    // A one-row terminal has no text area to keep apart from its last row.
    int bottom = size_.rows > 1 ? size_.rows - 1 : 1;
    s += "\x1b[1;" + std::to_string(bottom) + "r";
  }
  void append_scroll_region() { append_scroll_region(out_); }

  void move_to(int row, int column) {
    if (column > size_.columns) column = size_.columns;
    if (at_ && at_->row == row && at_->column == column) return;
    out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    at_ = cell_position{row, column};
  }

  void flush_when_full() {
    if (out_.size() >= buffer_limit) flush();
  }

  bool wait_writable() const {
    pollfd p{fd_, POLLOUT, 0};
    return poll(&p, 1, 1000) > 0;
  }

  int fd_;
  geometry size_;
  std::string out_;
  // Where the terminal's cursor stands after what is buffered, when that is known.
  std::optional<cell_position> at_;
};

std::optional<cell_position> vt_display::read_cursor() {
  out_ += esc_ask_cursor;
  flush();
  int in = terminal_input_fd();
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + answer_wait;
  for (;;) {
    if (auto answer = find_cursor_answer(got)) {
      // Whatever came around the answer was typed: it belongs to the keyboard.
      hold_input(std::string_view(got).substr(0, answer->start));
      hold_input(std::string_view(got).substr(answer->end));
      at_ = answer->at;
      return answer->at;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    ssize_t n = read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  hold_input(got);
  return std::nullopt;
}

class absent_screen : public display {
 public:
  bool present() const override { return false; }
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  void write_cells(int, int, std::string_view) override {}
  void clear_rows(int, int) override {}
  void scroll_up(int, int) override {}
  void show_cursor(cell_position, cursor_look) override {}
  void hide_cursor() override {}
  std::optional<cell_position> read_cursor() override { return std::nullopt; }
  void beep() override {}
  void flush() override {}
  void hand_over(cell_position) override {}
  void take_back() override {}
  void restore() override {}
};

}  // namespace

display& absent_display() {
  static absent_screen nothing_shown;
  return nothing_shown;
}

display& terminal_display() {
  static display* const opened = []() -> display* {
    int fd = terminal_fd();
    if (fd < 0) return &absent_display();
    return new vt_display(fd);
  }();
  return *opened;
}

}  // namespace seq::platform
