// The console: the only output channel of the programs. Each print operation prints one
// item; an item that does not fit in what is left of the row starts on the next one.
// On a terminal the items go to the screen's text area (rows 1 to R-1); otherwise to
// standard output as a byte stream with CR LF line ends.
#pragma once

#include <functional>
#include <string_view>

#include "console/text_value.hpp"
#include "failures/call_site.hpp"
#include "screen/display.hpp"
#include "sys_error/sys_error.hpp"

namespace seq {

// Blanks the screen and puts the cursor at row 1, column 1 (nothing goes to the stream).
void clear_screen(call_site where = {__builtin_LINE()});
void print_text(const text& item, call_site where = {__builtin_LINE()});
// The item, then the line ends.
void print_line(const text& item, call_site where = {__builtin_LINE()});
// A number in its printed form: its number text and one blank.
void print_number(float x, call_site where = {__builtin_LINE()});
void print_number_line(float x, call_site where = {__builtin_LINE()});

// --------------------------------------------------------------------------------------
// For the rooms above: the console's devices, its bytes and its cursor.
//
// What the console runs on. console_start() opens the real ones; tests pass their own.
struct console_devices {
  platform::display* screen = nullptr;
  bool output_is_terminal = true;  // the destination is the screen, else the byte stream
  bool input_is_terminal = true;
  // The byte stream's sink: returns none or the errno of a failed write.
  std::function<platform::sys_error(std::string_view)> stream_sink;
  // The stream is the terminal whose own echo showed each typed answer (no display, the
  // terminal in its own mode): the finished answer is not written again.
  bool answers_echoed_by_terminal = false;
  // Writes what the sink holds (a sink that writes in blocks); 0 or the errno. None: the
  // sink holds nothing.
  std::function<platform::sys_error()> stream_flush = {};
};
void console_start();
void console_start(const console_devices& devices);
// Whether either console_start has run.
bool console_started();
// Whether the console drives a display (a terminal it can draw on), not only a stream.
bool console_on_display();

int screen_width();   // W
bool output_is_screen();
bool input_is_console();

void switch_function_key_row();

// The console cursor (column W+1 is the pending wrap).
platform::cell_position console_cursor();

// Bytes at the console cursor with the byte-by-byte rules (pending wrap, line ends,
// scrolling; no fit rule), to the destination: the screen, or the byte stream.
void put_bytes(std::string_view cp437);
void end_line();

// The answer editor's echo: bytes and a line end on the screen alone, whatever the
// destination, and the console cursor one column left (from column 1 to column W of the
// row above).
void echo(std::string_view cp437);
void echo_line_end();
void echo_cursor_left();
// The editor's cursor comes to rest (after each key it acts on): in the pending wrap it
// is shown in column 1 of the next row instead, where `there` (the character of the line
// that belongs there, a blank at its end) is written, which may scroll. Drawn again at
// another width, a cursor at rest stands where it would have come to rest there.
void echo_rest(char there);
// The finished answer into the byte stream alone (nothing when the destination is the
// screen, which the echo already showed it on, or the terminal that echoed it itself).
void transcribe(std::string_view cp437);
void transcribe_line_end();

void show_cursor(platform::cursor_look look);
void hide_cursor();
void beep();
// Sends buffered screen output and what the byte stream holds; before a key is awaited,
// and wherever another writer or a reader is to find the output written.
void flush_screen();
// At a question: when the terminal was resized, or continued after a stop, since the
// screen was last drawn whole, blanks it and draws again what the program wrote into the
// text area (not what an interpreter wrote) as if it had been written at the new size:
// each line wrapped at the new width, the rows that scrolling would have taken gone, the
// cursor's row in view; the console cursor stays on its text. Does nothing otherwise. The
// caller shows the cursor again.
void draw_screen_again_if_changed();

// The terminal lent to the command interpreter for as long as the object lives: the
// user's own terminal mode, the cursor shown where the console's stands (as the terminal
// left it, right after another line), the whole screen scrolling; then the program's
// raw mode and screen again, the cursor hidden where the interpreter left it, which the
// console asks of the terminal only when its next output needs it.
class terminal_lent {
 public:
  terminal_lent();
  ~terminal_lent();
  terminal_lent(const terminal_lent&) = delete;
  terminal_lent& operator=(const terminal_lent&) = delete;
};
// At the end: the cursor shown again with the terminal's default look, and the byte
// stream written out.
void restore_screen();

// While the ending writes the report of a device error, further write errors are
// ignored so the program still ends.
void ignore_stream_errors();

// From now on clear_screen clears nothing and leaves the cursor where it is: what is on
// the screen stays there to be read (a dry run's command lines).
void keep_screen();

}  // namespace seq
