// The display on a VT100-class terminal, driven with what its terminfo entry says it can
// do (terminfo.hpp).
//
// The program's state: scroll region rows 1 to R-1, so the last row never scrolls;
// autowrap off, so every wrap is the console's; light grey on black for attribute 07h,
// and erasing with that background; the cursor hidden. Output is collected in memory
// and sent by flush(). Every string is formatted when the display opens or the terminal
// is resized; cursor addresses on first use, kept in a cache of fixed size (however
// large the terminal), so writing costs terminfo work only for a cell not addressed
// before or pushed out of the cache.
//
// What it sends, by terminfo name, with xterm's string, and what each does:
//
//   sc       ESC 7                 save the cursor position (DECSC)
//   rc       ESC 8                 restore the saved cursor position (DECRC)
//   csr      ESC [ t ; b r         scroll region rows t to b (DECSTBM); the cursor goes
//                                  home, so sc and rc keep it around a change. Rows 1 to
//                                  R-1 in the program's state, 1 to R (the whole screen)
//                                  in the user's
//   ind      LF                    on the region's bottom row: scroll the region up one row
//                                  (a line feed where the entry has no ind)
//   rmam     ESC [ ? 7 l           autowrap off (DECAWM); smam ESC [ ? 7 h: on
//   sgr0     ESC ( B ESC [ m       attributes reset to the terminal's default
//   setaf 7  ESC [ 37 m            light grey text; with setab 0, ESC [ 40 m, on black:
//                                  attribute 07h after sgr0. Without colours (no setaf
//                                  or setab, or NO_COLOR set) 07h is sgr0 alone
//   civis    ESC [ ? 25 l          cursor hidden; cnorm ESC [ ? 12 l ESC [ ? 25 h: shown
//   Ss 4     ESC [ 4 SP q          cursor shape (DECSCUSR): steady underline, overwrite
//   Ss 2     ESC [ 2 SP q          steady block, insert mode
//   Ss 0     ESC [ 0 SP q          the terminal's own default (the entry's Se names one
//                                  fixed shape instead)
//   clear    ESC [ H ESC [ 2 J     erase the whole screen with the current background and
//                                  home the cursor
//   el       ESC [ K               erase from the cursor to the end of its row
//   cup      ESC [ r ; c H         cursor to row r, column c
//   u7       ESC [ 6 n             ask for the cursor position; answered ESC [ r ; c R
//   bel      BEL                   the beep
//
// Where the entry lacks civis, cnorm, Ss, smam, rmam, u7 or bel, that part is not sent
// (the cursor stays as the terminal shows it, its position is not asked).
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cp437/cp437.hpp"
#include "keys/keyboard.hpp"
#include "screen/display.hpp"
#include "terminfo.hpp"
#include "tty/terminal.hpp"
#include "tty/wait.hpp"

namespace seq::platform {
namespace {

// How long a terminal gets to answer the cursor-position request.
constexpr auto answer_wait = std::chrono::milliseconds(1500);

// Sends what is buffered past this size even before a flush point.
constexpr std::size_t buffer_limit = 1 << 16;

struct geometry {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const geometry&, const geometry&) = default;
};

// The terminal's size from the kernel; else the entry's; else 80 by 25.
geometry geometry_of(int fd, const terminal_capabilities& caps) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
    return {size.ws_col, size.ws_row};
  geometry g;
  if (caps.columns > 0 && caps.lines > 0) g = {caps.columns, caps.lines};
  return g;
}

// NO_COLOR, set and not empty, asks for the terminal's own colours.
bool colours_wanted() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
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

// Cursor addresses (cup) as formatted for the cells they were asked for, in a fixed
// number of slots: the cells of rows 1 to 32 and columns 1 to 128 each have a slot of
// their own, so a walk on a screen of that size formats each address once. Beyond it
// cells share slots, each slot keeping the last of them asked for. Its memory does not
// depend on the terminal's size.
class cursor_address_cache {
 public:
  explicit cursor_address_cache(const std::string& cup)
      : cup_(cup), slots_(row_slots * column_slots) {}

  // cup for (row, column), counted from 1; what format_capability makes of it.
  const std::string& address(int row, int column) {
    slot& s = slots_[index(row, column)];
    if (s.bytes.empty() || s.row != row || s.column != column) {
      s.bytes = format_capability(cup_, row - 1, column - 1);
      s.row = row;
      s.column = column;
    }
    return s.bytes;
  }

 private:
  static constexpr unsigned row_slots = 32, column_slots = 128;

  struct slot {
    int row = 0, column = 0;
    std::string bytes;  // empty: not formatted yet
  };

  static std::size_t index(int row, int column) {
    auto r = static_cast<unsigned>(row - 1) % row_slots;
    auto c = static_cast<unsigned>(column - 1) % column_slots;
    return r * column_slots + c;
  }

  std::string cup_;
  std::vector<slot> slots_;
};

// The fixed strings the display sends, formatted once from the terminal's entry.
struct control_strings {
  std::string save_cursor, restore_cursor;
  std::string scroll;
  std::string autowrap_on, autowrap_off;
  std::string attributes_reset, attribute_07;
  std::string cursor_hide, cursor_show;
  std::string cursor_underline, cursor_block, cursor_default;
  std::string erase_row, erase_screen;
  std::string ask_cursor;
  std::string beep;

  control_strings(const terminal_capabilities& caps, bool colours)
      : save_cursor(caps.save_cursor),
        restore_cursor(caps.restore_cursor),
        scroll(caps.scroll_forward),
        autowrap_on(caps.autowrap_on),
        autowrap_off(caps.autowrap_off),
        attributes_reset(caps.attributes_off),
        attribute_07(caps.attributes_off),
        cursor_hide(caps.cursor_invisible),
        cursor_show(caps.cursor_normal),
        erase_row(caps.erase_to_line_end),
        erase_screen(caps.clear_whole_screen),
        ask_cursor(caps.cursor_position_request),
        beep(caps.bell) {
    if (colours && !caps.foreground.empty() && !caps.background.empty())
      attribute_07 += format_capability(caps.foreground, 7) + format_capability(caps.background, 0);
    if (!caps.cursor_style.empty()) {
      cursor_underline = format_capability(caps.cursor_style, 4);
      cursor_block = format_capability(caps.cursor_style, 2);
      cursor_default = format_capability(caps.cursor_style, 0);
    }
  }
};

class vt_display : public display {
 public:
  vt_display(int fd, const terminal_capabilities& caps)
      : fd_(fd), caps_(caps), s_(caps, colours_wanted()), cursor_addresses_(caps.cursor_address) {
    adopt_geometry(geometry_of(fd, caps));
    enter_program_state();
  }

  bool present() const override { return true; }
  int columns() const override { return size_.columns; }
  int rows() const override { return size_.rows; }

  bool follow_terminal() override {
    bool continued = take_continue_note();
    bool resized = take_resize_note();
    if (continued) at_.reset();  // the shell has had the terminal
    if (!continued && !resized) return false;
    geometry now = geometry_of(fd_, caps_);
    if (now == size_) return continued;
    adopt_geometry(now);
    // The terminal resets its scroll region as it changes size.
    if (program_state_) append_program_region();
    at_.reset();
    return true;
  }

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
    if (first <= 1 && last >= size_.rows && !s_.erase_screen.empty()) {
      out_ += s_.erase_screen;
      at_ = cell_position{1, 1};
    } else {
      // Sent as it fills: a terminal of many rows would otherwise hold them all here.
      for (int r = first; r <= last; ++r) {
        move_to(r, 1);
        out_ += s_.erase_row;
        flush_when_full();
      }
    }
    flush_when_full();
  }

  void scroll_up(int first, int last) override {
    if (first == 1 && last == program_region_bottom()) {
      move_to(last, 1);
      out_ += s_.scroll;
    } else {
      // Another region only for this scroll; the program's region is put back. Each
      // change of region homes the cursor.
      out_ += format_capability(caps_.scroll_region, first - 1, last - 1);
      at_.reset();
      move_to(last, 1);
      out_ += s_.scroll;
      append_program_region();
      at_.reset();
    }
    flush_when_full();
  }

  void show_cursor(cell_position at, cursor_look look) override {
    move_to(at.row, at.column);
    std::string shown = look == cursor_look::block ? s_.cursor_block : s_.cursor_underline;
    shown += s_.cursor_show;
    out_ += shown;
    note_cursor_state(cursor_addresses_.address(at.row, at.column) + shown);
  }

  void hide_cursor() override {
    out_ += s_.cursor_hide;
    note_cursor_state({});
  }

  std::optional<cell_position> read_cursor() override;

  void beep() override { out_ += s_.beep; }

  void flush() override {
    std::string_view left = out_;
    while (!left.empty()) {
      // Accepted race: a stop or continue handler between partial writes splits a sequence.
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
    out_ += s_.save_cursor;
    out_ += whole_region_;
    out_ += s_.restore_cursor;
    out_ += s_.attributes_reset;
    out_ += s_.autowrap_on;
    if (at.row > 0) move_to(at.row, at.column);
    out_ += s_.cursor_underline;
    out_ += s_.cursor_show;
    at_.reset();
    program_state_ = false;
    note_cursor_state({});
    flush();
  }

  void take_back() override {
    // The interpreter's cursor stays where it is until the console asks for it.
    out_ += program_state();
    at_.reset();
    program_state_ = true;
    note_display_in_program_state();
  }

  void restore() override {
    out_ += user_state();
    flush();
    note_display_restored();
    program_state_ = false;
    note_cursor_state({});
    at_.reset();
  }

 private:
  // Rows 1 to R-1; a one-row terminal has no text area to keep apart from its last row.
  int program_region_bottom() const { return size_.rows > 1 ? size_.rows - 1 : 1; }

  void adopt_geometry(geometry g) {
    size_ = g;
    program_region_ = format_capability(caps_.scroll_region, 0, program_region_bottom() - 1);
    whole_region_ = format_capability(caps_.scroll_region, 0, size_.rows - 1);
    set_display_states(program_state(), user_state());
  }

  std::string program_state() const {
    return s_.save_cursor + program_region_ + s_.restore_cursor + s_.autowrap_off +
           s_.attribute_07 + s_.cursor_hide;
  }

  // Cursor shown after the shape: cnorm may reset the blink that Ss 0 sets back.
  std::string user_state() const {
    return s_.save_cursor + whole_region_ + s_.restore_cursor + s_.attributes_reset +
           s_.autowrap_on + s_.cursor_show + s_.cursor_default;
  }

  void enter_program_state() {
    out_ += program_state();
    program_state_ = true;
    note_display_in_program_state();
  }

  void append_program_region() {
    out_ += s_.save_cursor;
    out_ += program_region_;
    out_ += s_.restore_cursor;
  }

  void move_to(int row, int column) {
    if (column > size_.columns) column = size_.columns;
    if (at_ && at_->row == row && at_->column == column) return;
    out_ += cursor_addresses_.address(row, column);
    at_ = cell_position{row, column};
  }

  // What SIGCONT puts back after the program's state, told to the handler when it changes.
  void note_cursor_state(const std::string& bytes) {
    if (bytes == cursor_state_) return;
    cursor_state_ = bytes;
    set_cursor_state(cursor_state_);
  }

  void flush_when_full() {
    if (out_.size() >= buffer_limit) flush();
  }

  bool wait_writable() const { return wait_ready(fd_, POLLOUT, 1000) == readiness::ready; }

  int fd_;
  terminal_capabilities caps_;
  control_strings s_;
  geometry size_;
  std::string program_region_;
  std::string whole_region_;
  cursor_address_cache cursor_addresses_;
  std::string out_;
  std::string cursor_state_;
  // Whether the program's state (region, autowrap, attributes) is in effect.
  bool program_state_ = false;
  // Where the terminal's cursor stands after what is buffered, when that is known.
  std::optional<cell_position> at_;
};

std::optional<cell_position> vt_display::read_cursor() {
  if (s_.ask_cursor.empty()) return std::nullopt;
  out_ += s_.ask_cursor;
  flush();
  int in = terminal_input_fd();
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + answer_wait;
  for (;;) {
    if (auto answer = find_cursor_answer(got)) {
      // Whatever came around the answer was typed: it belongs to the keyboard.
      keep_typed_ahead(std::string_view(got).substr(0, answer->start));
      keep_typed_ahead(std::string_view(got).substr(answer->end));
      at_ = answer->at;
      return answer->at;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (wait_ready(in, POLLIN, static_cast<int>(left.count())) != readiness::ready) break;
    char chunk[256];
    ssize_t n = read(in, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  keep_typed_ahead(got);
  expect_late_cursor_answer();  // no key, when it comes
  return std::nullopt;
}

class absent_screen : public display {
 public:
  bool present() const override { return false; }
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  bool follow_terminal() override { return false; }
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
    std::optional<terminal_capabilities> caps = capabilities_for(std::getenv("TERM"), fd);
    if (!caps) return &absent_display();
    return new vt_display(fd, *caps);
  }();
  return *opened;
}

}  // namespace seq::platform
