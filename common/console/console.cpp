// The console: the screen's text area with its own cursor, and the byte stream.
//
// The console cursor is the console's alone; the display's cursor stays hidden and is
// not moved per byte. Bytes go to the display in runs, one run per row.
#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console_internal.hpp"

#include "console/number_text.hpp"
#include "console_text.hpp"
#include "cp437/cp437.hpp"
#include "failures/failure_raise.hpp"
#include "tty/streams.hpp"
#include "tty/terminal.hpp"

namespace seq {
namespace {

// The widest text area the programs use; a wider terminal keeps its extra columns.
constexpr int widest_screen = 80;
constexpr int field_width = 8;

struct console_state {
  platform::display* screen = &platform::absent_display();  // until console_start
  int width = 80;
  int height = 25;
  bool output_is_terminal = true;
  bool input_is_terminal = true;
  bool answers_echoed_by_terminal = false;
  std::function<platform::sys_error(std::string_view)> stream_sink;
  std::function<platform::sys_error()> stream_flush;

  // The console cursor; column width+1 is the pending wrap.
  int row = 1;
  int column = 1;
  // False from the start and after the interpreter until the display is asked.
  bool cursor_known = false;
  // Bytes written to the stream since its last line end, plus 1.
  long output_column = 1;

  // What the program wrote into the text area, where a display shows it, so that it can
  // be drawn again after a resize or a continue. The interpreter's output is not in it.
  kept_text kept;
  bool keeping = false;
  // The terminal changed (a resize, a continue after a stop) since the screen was last
  // drawn whole: at a question it is drawn again.
  bool redraw_due = false;

  bool function_key_row = false;
  bool stream_errors_ignored = false;
  bool screen_kept = false;
  bool started = false;
};

// The terminal's screen and the process's output stream: one a process, whichever run writes.
console_state console;

// --- The screen -----------------------------------------------------------------------

int text_area_bottom() { return console.height - 1; }

// W and R from the display's size.
void adopt_screen_size() {
  console.width = std::clamp(console.screen->columns(), 1, widest_screen);
  // Row R is kept apart from the text area, so at least two rows are needed.
  console.height = std::max(console.screen->rows(), 2);
}

// The console cursor at a new size: where the kept text puts it, as if everything had
// been written at that size. Where nothing is kept, or the cursor is not known yet (after
// the interpreter), it is only kept inside the new text area.
void place_cursor() {
  if (console.keeping && console.cursor_known) {
    platform::cell_position at = console.kept.cursor_at(console.width, text_area_bottom());
    console.row = at.row;
    console.column = at.column;
  }
  console.row = std::clamp(console.row, 1, text_area_bottom());
  console.column = std::clamp(console.column, 1, console.width + 1);
}

// Before each operation: what the terminal went through since the last one is taken in.
// A resize gives W and R anew and keeps the console cursor inside the new text area;
// nothing on the screen moves until it is drawn again (at a question).
void follow_screen() {
  if (console.screen->follow_terminal()) console.redraw_due = true;
  int width = console.width;
  int height = console.height;
  adopt_screen_size();
  if (width == console.width && height == console.height) return;
  console.redraw_due = true;
  place_cursor();
}

// Nothing kept: the text area starts empty at the console cursor.
void forget_text() {
  console.keeping = console.screen->present();
  if (console.keeping)
    console.kept.restart(console.row, static_cast<std::size_t>(console.column - 1),
                         console.column > console.width);
}

// The console cursor to column 1 of the next row; on the bottom row of the text area the
// area scrolls up one row instead.
void move_down_a_row() {
  if (console.row >= text_area_bottom()) {
    console.screen->scroll_up(1, text_area_bottom());
    console.row = text_area_bottom();
  } else {
    ++console.row;
  }
  console.column = 1;
}

// A line end on the screen: the next row, where the kept text starts a line.
void next_screen_row() {
  move_down_a_row();
  if (console.keeping) console.kept.end_line();
}

// Learns where the terminal's cursor stands, the first time the console needs its own
// cursor after the start or after the interpreter. A cursor on the last row ends the
// line once, which scrolls the text area; without an answer the cursor stays as it was.
void know_cursor() {
  if (console.cursor_known) return;
  console.cursor_known = true;
  std::optional<platform::cell_position> at = console.screen->read_cursor();
  if (!at) return;
  console.row = std::clamp(at->row, 1, console.height);
  console.column = std::clamp(at->column, 1, console.width + 1);
  // Whatever the interpreter left on the screen is not kept: the text starts here.
  if (console.row == console.height) move_down_a_row();
  forget_text();
}

// Bytes into the cells at the console cursor, row by row: a byte that meets the pending
// wrap first moves the cursor to the next row.
void write_screen(std::string_view cp437) {
  know_cursor();
  while (!cp437.empty()) {
    if (console.column > console.width) move_down_a_row();
    std::size_t room = static_cast<std::size_t>(console.width - console.column + 1);
    std::string_view run = cp437.substr(0, room);
    // The console cursor stays on the text area: a row of it, up to the pending wrap.
    assert(console.row >= 1 && console.row <= text_area_bottom() && console.column >= 1);
    console.screen->write_cells(console.row, console.column, run);
    if (console.keeping) console.kept.write(run);
    console.column += static_cast<int>(run.size());
    cp437.remove_prefix(run.size());
  }
}

std::string function_key_row_text() {
  std::string row;
  for (int key = 1; key <= console.width / field_width; ++key) {
    std::string field = std::to_string(key);
    field.resize(field_width, ' ');
    row += field;
  }
  return row;
}

// --- The byte stream ------------------------------------------------------------------

// Bytes into the byte stream as UTF-8, counted in the output column; a write error is the
// failure its errno maps to, except while the ending writes.
void write_stream(std::string_view cp437) {
  console.output_column += static_cast<long>(cp437.size());
  if (!console.stream_sink || cp437.empty()) return;
  const std::optional<failure_code> code =
      failure_of_device_error(console.stream_sink(platform::cp437_to_utf8(cp437)).value);
  if (code && !console.stream_errors_ignored) raise_failure(*code);
}

// What the byte stream's sink holds is written, with the write's error as write_stream's.
void flush_stream() {
  if (!console.stream_flush) return;
  const std::optional<failure_code> code = failure_of_device_error(console.stream_flush().value);
  if (code && !console.stream_errors_ignored) raise_failure(*code);
}

void write_stream_line_end() {
  write_stream("\r\n");
  console.output_column = 1;
}

// --- Items ----------------------------------------------------------------------------

// The column the fit rule looks at: the console cursor's, or the stream's output column.
long destination_column() {
  if (console.output_is_terminal) {
    know_cursor();
    return console.column;
  }
  return console.output_column;
}

// An item that does not fit in what is left of the row starts on the next one.
void put_item(std::string_view cp437) {
  long c = destination_column();
  long n = static_cast<long>(cp437.size());
  if (c > 1 && n > console.width - c + 1) end_line();
  put_bytes(cp437);
}

// Blanks the whole screen; the function-key row again when it is on.
void blank_screen() {
  // A one-row terminal has a text row and no last row for the function keys.
  bool last_row_shown = console.height <= console.screen->rows();
  console.screen->clear_rows(1, last_row_shown ? console.height : console.screen->rows());
  if (console.function_key_row && last_row_shown)
    console.screen->write_cells(console.height, 1, function_key_row_text());
  console.redraw_due = false;
}

}  // namespace

// --- For the programs -----------------------------------------------------------------

void clear_screen(call_site where) {
  statement_scope scope(where);
  if (console.screen_kept) return;
  follow_screen();
  blank_screen();
  console.row = 1;
  console.column = 1;
  forget_text();
  console.cursor_known = true;
  console.screen->hide_cursor();
}

void print_text(const text& item, call_site where) {
  statement_scope scope(where);
  follow_screen();
  put_item(item.bytes());
}

void print_line(const text& item, call_site where) {
  statement_scope scope(where);
  follow_screen();
  put_item(item.bytes());
  end_line();
}

void print_number(float x, call_site where) {
  statement_scope scope(where);
  follow_screen();
  put_item(printed_number_text(x).bytes());
}

void print_number_line(float x, call_site where) {
  statement_scope scope(where);
  follow_screen();
  put_item(printed_number_text(x).bytes());
  end_line();
}

// --- For the rest of the shared operations --------------------------------------------

// A terminal the display cannot drive (TERM=dumb and co.) is no screen and no console:
// output is the byte stream and questions read lines in the terminal's own mode, whose
// echo already shows each answer where the stream would write it again.
void console_start() {
  platform::display& screen = platform::terminal_display();
  bool output_is_terminal = platform::standard_output_is_terminal();
  bool input_is_terminal = platform::standard_input_is_terminal();
  console_start({&screen, output_is_terminal && screen.present(),
                 input_is_terminal && screen.present(), platform::put_standard_output,
                 !screen.present() && output_is_terminal && platform::standard_input_echoes(),
                 platform::flush_standard_output});
}

void console_start(const console_devices& devices) {
  console = console_state{};
  if (devices.screen != nullptr) console.screen = devices.screen;
  adopt_screen_size();
  console.output_is_terminal = devices.output_is_terminal;
  console.input_is_terminal = devices.input_is_terminal;
  console.answers_echoed_by_terminal = devices.answers_echoed_by_terminal;
  console.stream_sink = devices.stream_sink;
  console.stream_flush = devices.stream_flush;
  forget_text();
  console.started = true;
}

bool console_started() { return console.started; }
bool console_on_display() { return console.screen->present(); }

int screen_width() {
  follow_screen();
  return console.width;
}
bool output_is_screen() { return console.output_is_terminal; }
bool input_is_console() { return console.input_is_terminal; }

void switch_function_key_row() { console.function_key_row = !console.function_key_row; }
bool function_key_row_on() { return console.function_key_row; }

platform::cell_position console_cursor() {
  follow_screen();
  know_cursor();
  return {console.row, console.column};
}

void put_bytes(std::string_view cp437) {
  follow_screen();
  if (console.output_is_terminal)
    write_screen(cp437);
  else
    write_stream(cp437);
}

void end_line() {
  follow_screen();
  if (console.output_is_terminal) {
    echo_line_end();
  } else {
    write_stream_line_end();
  }
}

void echo(std::string_view cp437) {
  follow_screen();
  write_screen(cp437);
}

void echo_line_end() {
  follow_screen();
  know_cursor();
  next_screen_row();
}

void echo_cursor_left() {
  follow_screen();
  know_cursor();
  if (console.column > 1) {
    --console.column;
  } else if (console.row > 1) {
    --console.row;
    console.column = console.width;
  } else {
    return;  // the top of the text area: the cursor stays
  }
  // The editor steps back only over the cells of its own line, which its prompt starts.
  if (console.keeping) console.kept.step_back();
}

void echo_rest(char there) {
  follow_screen();
  know_cursor();
  if (console.column > console.width) {
    write_screen(std::string_view(&there, 1));
    echo_cursor_left();
  }
  if (console.keeping) console.kept.rest();
}

void transcribe(std::string_view cp437) {
  if (console.answers_echoed_by_terminal) {
    console.output_column += static_cast<long>(cp437.size());
    return;
  }
  if (!console.output_is_terminal) write_stream(cp437);
}

void transcribe_line_end() {
  if (console.answers_echoed_by_terminal) {
    console.output_column = 1;
    return;
  }
  if (!console.output_is_terminal) write_stream_line_end();
}

void show_cursor(platform::cursor_look look) {
  follow_screen();
  know_cursor();
  console.screen->show_cursor({console.row, std::min(console.column, console.width)}, look);
}

void hide_cursor() {
  follow_screen();
  console.screen->hide_cursor();
}

void beep() { console.screen->beep(); }

void flush_screen() {
  follow_screen();
  console.screen->flush();
  flush_stream();
}

void draw_screen_again_if_changed() {
  follow_screen();
  if (!console.redraw_due) return;
  blank_screen();
  if (!console.keeping) return;
  std::vector<std::string> rows = console.kept.rows_shown(console.width, text_area_bottom());
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (!rows[r].empty()) console.screen->write_cells(static_cast<int>(r) + 1, 1, rows[r]);
}

terminal_lent::terminal_lent() {
  platform::enter_user_mode();
  follow_screen();
  // Right after the interpreter the terminal's cursor is already where the console's
  // would be asked from: it is handed over as it stands.
  platform::cell_position at{0, 0};
  if (console.cursor_known) at = {console.row, std::min(console.column, console.width)};
  console.screen->hand_over(at);
  console.screen->flush();
}

terminal_lent::~terminal_lent() {
  follow_screen();
  console.screen->take_back();
  console.cursor_known = false;
  platform::enter_program_mode();
}

void restore_screen() {
  follow_screen();
  if (console.cursor_known)
    console.screen->show_cursor({console.row, std::min(console.column, console.width)},
                                platform::cursor_look::underline);
  console.screen->restore();
  console.screen->flush();
  flush_stream();
}

void ignore_stream_errors() { console.stream_errors_ignored = true; }

void keep_screen() { console.screen_kept = true; }

}  // namespace seq
