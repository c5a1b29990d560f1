// End-to-end harness: runs a real program under a pseudo-terminal whose screen is
// kept by libvterm, or with redirected standard input and output.
//
//   e2e::scratch_dir dir;
//   e2e::pty_session s({.program = e2e::bin_path("flipsq"), .cwd = dir.path()});
//   ASSERT_TRUE(s.wait_for_text("Enter the"));
//   s.send("ANIM\r");
//   s.send_key(e2e::key::left, e2e::ctrl);
//   EXPECT_EQ(s.row(3), "...");
//   EXPECT_EQ(s.wait_exit(), 0);
//
//   auto r = e2e::run_redirected({.program = e2e::bin_path("flipsq"), .cwd = dir.path(),
//                                 .input = "ANIM\r\nTGA\r\n"});
//   EXPECT_EQ(r.output, "...\r\n");
//
// The waits pump the program's output into the terminal and return a gtest
// AssertionResult whose failure message shows the screen, so ASSERT_TRUE(s.wait_...)
// explains itself. The terminal answers the cursor-position request (ESC [ 6 n) with
// its own cursor, as a real terminal does. Rows and columns count from 1.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_dir.hpp"

namespace e2e {

using namespace std::chrono_literals;

// Generous: sanitizer builds on a loaded machine are slow. A wait that succeeds
// returns as soon as its condition holds.
inline constexpr std::chrono::milliseconds default_timeout = 20s;

// Where the built programs, the test tools and the fixtures are.
std::string bin_path(std::string_view program);   // build/bin/NAME
std::string tool_path(std::string_view tool);     // build/tests/tools/NAME
std::string fixture_path(std::string_view name);  // tests/fixtures/NAME

// A fresh directory for one test, removed with everything in it at the end.
using scratch_dir = seq::testing::scratch_dir;

// A program's environment: the test's own without COMSPEC, LINES and COLUMNS, with
// TERM=xterm (and COMSPEC=$SEQ_E2E_COMSPEC when that is set and the test neither sets
// nor removes COMSPEC), then `env` applied in order (a later entry wins) and the names
// in `unset_env` removed.
struct pty_options {
  std::string program{};            // path of the executable
  std::vector<std::string> args{};  // argv[1]...
  std::string cwd{};                // working directory; empty: the test's
  std::vector<std::pair<std::string, std::string>> env{};
  std::vector<std::string> unset_env{};
  int rows = 25;
  int cols = 80;
  // The size the kernel reports for the terminal (TIOCGWINSZ) when it is not the size
  // of libvterm's screen (rows by cols): a program may be told of a terminal far larger
  // than the screen its output is drawn on. 0: rows and cols.
  int reported_rows = 0;
  int reported_cols = 0;
  // When set, standard input reads this file or standard output writes (truncates)
  // it instead of the terminal; the terminal stays the controlling terminal.
  std::string stdin_path{};
  std::string stdout_path{};
  // Adjusts the terminal's mode before the program starts (the "user's mode" the
  // program must give back).
  std::function<void(termios&)> adjust_mode{};
  // Runs the program as a job of a stand-in for a job-control shell: the session leader
  // puts it in a process group of its own in the terminal's foreground, so that stop
  // signals stop it (in the session leader's own group, which is orphaned, the kernel
  // discards them). When the job stops, the stand-in takes the terminal and writes
  // "[1]+  Stopped"; continue_job() writes "$ fg", gives the terminal back and continues
  // the job, as `fg` does. Its exit status is the program's.
  bool as_job = false;
};

// clang-format off
enum class key {
  up, down, right, left, home, end, insert, del, page_up, page_down,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  enter, tab, shift_tab, backspace, escape,
};
// clang-format on

// Modifier bits, as xterm counts them in its modifier parameter (1 + bits).
enum modifier : unsigned { none = 0, shift = 1, alt = 2, ctrl = 4 };

// The bytes xterm sends for a key (cursor keys in normal or application mode).
std::string xterm_key(key k, unsigned modifiers = none, bool application_cursor = false);

struct colour {
  enum class kind { default_colour, indexed, rgb } type = kind::default_colour;
  int index = -1;  // for indexed
  std::uint8_t red = 0, green = 0, blue = 0;

  bool is_index(int i) const { return type == kind::indexed && index == i; }
};

struct cell {
  std::string text;  // UTF-8; "" for an erased cell
  colour fg, bg;
  bool bold = false, underline = false, italic = false, blink = false, reverse = false;

  // Attribute 07h: light grey (index 7) on black (index 0), nothing else set.
  bool grey_on_black() const;
  bool blank() const { return text.empty() || text == " "; }
};

// Cursor shapes, as DECSCUSR sets them (libvterm's numbering).
inline constexpr int cursor_block = 1, cursor_underline = 2, cursor_bar = 3;

struct cursor_state {
  int row = 1, col = 1;
  bool visible = true;
  int shape = cursor_block;  // a terminal's default look: a blinking block
  bool blink = true;
};

// The display modes the output stream left behind. Autowrap and the scroll region
// come from the last sequences that set them in the raw output (libvterm does not
// report them); the pen comes from libvterm.
struct display_modes {
  bool autowrap = true;
  int scroll_top = 1, scroll_bottom = 0;  // 0: the last row
  bool pen_default = true;                // no SGR attribute or colour in effect
  bool application_cursor = false;

  bool scroll_region_full(int rows) const {
    return scroll_top == 1 && (scroll_bottom == 0 || scroll_bottom == rows);
  }
};

// Compares the parts of two terminal modes a program may change.
testing::AssertionResult same_mode(const termios& expected, const termios& actual);

enum class trim { trailing, none };

class pty_session {
 public:
  explicit pty_session(const pty_options& options);
  ~pty_session();
  pty_session(const pty_session&) = delete;
  pty_session& operator=(const pty_session&) = delete;

  pid_t pid() const { return program_; }  // the program (also with as_job)
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Keys, as the terminal's keyboard sends them. A lone Esc is told from the start of
  // a key sequence by the pause after it: wait for its effect before the next key.
  void send(std::string_view bytes);
  void send_key(key k, unsigned modifiers = none);
  void send_ctrl(char letter);  // Ctrl with a letter: its control code
  void send_alt(char c);        // Alt with a character: ESC then the character

  // Waits (pumping output) until the condition holds.
  testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                      std::chrono::milliseconds timeout = default_timeout,
                                      std::string_view what = "condition");
  testing::AssertionResult wait_for_text(std::string_view text,
                                         std::chrono::milliseconds timeout = default_timeout);
  // Row `row` (trailing blanks trimmed) becomes exactly `text`.
  testing::AssertionResult wait_for_row(int row, std::string_view text,
                                        std::chrono::milliseconds timeout = default_timeout);
  // Reads whatever output is already waiting, without blocking.
  void pump();

  // The screen as libvterm holds it now.
  std::string row(int row, trim how = trim::trailing) const;
  std::string screen_text() const;  // every row, trimmed, joined by '\n'
  std::string screen_dump() const;  // numbered rows and the cursor, for messages
  bool screen_contains(std::string_view text) const;
  cell cell_at(int row, int col) const;
  cursor_state cursor() const;
  int bells() const { return bells_; }

  // Everything the program wrote, raw.
  const std::string& output() const { return output_; }
  display_modes modes() const;

  // The exit status (the code, or 128 + signal); -1 when the program had not ended
  // within the timeout, after which it is killed. Reads the output to its end.
  int wait_exit(std::chrono::milliseconds timeout = default_timeout);
  bool exited() const { return reaped_; }
  void kill(int signal);  // to the program

  // The terminal's size changes to rows by cols, as a terminal window's does: the
  // program gets SIGWINCH; libvterm keeps the cells that still fit.
  void resize(int rows, int cols);
  // The size the kernel reports changes to rows by cols (the program gets SIGWINCH);
  // libvterm's screen keeps its own.
  void report_size(int rows, int cols);

  // With as_job: waits until the job has stopped and the stand-in shell has the
  // terminal; continue_job() then brings it back to the foreground (SIGCONT) and waits
  // until it is there.
  testing::AssertionResult wait_stopped(std::chrono::milliseconds timeout = default_timeout);
  testing::AssertionResult continue_job(std::chrono::milliseconds timeout = default_timeout);
  // For a program that discards keys typed before it waits for one ("Hit any key"):
  // sends `bytes` again every 200 ms until the program ends; then as wait_exit.
  int press_until_exit(std::string_view bytes = " ",
                       std::chrono::milliseconds timeout = default_timeout);

  // The terminal's mode now (also after the program ended) and before it started.
  termios mode() const;
  const termios& initial_mode() const { return initial_mode_; }

  struct vterm_parts;  // libvterm's objects and callbacks

 private:
  bool read_some(int timeout_ms);
  void reap(bool block);
  bool run_until_ended(std::chrono::steady_clock::time_point deadline);
  void kill_and_reap();

  int rows_, cols_;
  int master_ = -1;
  pid_t pid_ = -1;      // always a real child: the constructor throws when fork fails
  pid_t program_ = -1;  // pid_, or with as_job the job the stand-in started
  bool reaped_ = false;
  int status_ = -1;
  bool output_closed_ = false;
  termios initial_mode_{};
  std::string output_;
  int bells_ = 0;
  std::unique_ptr<vterm_parts> vt_;
};

struct redirected_options {
  std::string program{};
  std::vector<std::string> args{};
  std::string cwd{};
  std::vector<std::pair<std::string, std::string>> env{};
  std::vector<std::string> unset_env{};
  std::string input{};  // standard input's bytes, from a pipe that then ends
  // The input is written only after this long, into a pipe the program finds empty (and
  // non-blocking, when asked) until then.
  std::chrono::milliseconds input_delay{0};
  bool stdin_nonblocking = false;
  // Standard output is captured, unless it goes to this file instead (such as
  // "/dev/full") or into a pipe nobody reads (every write fails with EPIPE).
  std::string stdout_path{};
  bool stdout_unread = false;
  std::chrono::milliseconds timeout = default_timeout;
};

struct run_result {
  std::string output;                     // standard output, whole
  std::string errors;                     // standard error, whole
  int exit_status;                        // as pty_session::wait_exit; -1 after a timeout
  std::chrono::microseconds cpu_time{0};  // the program's own, user and system
};

// Runs a program with no controlling terminal (its own session), standard input from
// the given bytes and standard output and error captured.
run_result run_redirected(const redirected_options& options);

// Line ends made visible for messages: "\r\n" shows as "\\r\\n\n".
std::string show_bytes(std::string_view bytes);

}  // namespace e2e
