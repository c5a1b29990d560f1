// The end-to-end harness itself, checked against the shell, so that a fault in it is not
// mistaken for one in the programs.
#include <csignal>
#include <cstdlib>
#include <string>

#include "harness.hpp"

namespace {

using e2e::pty_options;
using e2e::pty_session;

// Runs `script` through sh -c and leaves the other options at their defaults, so tests built on it
// get a screen of 25 rows by 80 columns.
pty_options shell(std::string script) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(Harness, AnswersTheCursorPositionRequestWithItsCursor) {
  // Raw mode comes before the request: a cooked terminal would hold the reply back until a line
  // end, and echo it. The reply ESC [ 3 ; 5 R is six bytes, just what dd reads, and tr turns its
  // ESC into a printable E.
  pty_session s(
      shell("stty raw -echo; printf '\\033[3;5H\\033[6n'; reply=$(dd bs=1 count=6 2>/dev/null);"
            " stty sane; printf '\\r\\nreply=%s\\n' \"$reply\" | tr '\\033' E"));
  ASSERT_TRUE(s.wait_for_text("reply=E[3;5R"));
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Harness, ReportsExitCodesAndSignals) {
  EXPECT_EQ(pty_session(shell("exit 3")).wait_exit(), 3);

  // exec puts sleep in the shell's own process, so the signal sent to the program's pid ends sleep
  // itself and leaves no child behind.
  pty_session sleeper(shell("echo ready; exec sleep 60"));
  ASSERT_TRUE(sleeper.wait_for_row(1, "ready"));
  sleeper.kill(SIGTERM);
  EXPECT_EQ(sleeper.wait_exit(), 128 + SIGTERM);
}

TEST(Harness, ReadsAllOutputWrittenJustBeforeTheEnd) {
  pty_session s(shell("i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(24), "line 299");
  EXPECT_NE(s.output().find("line 299\r\n"), std::string::npos);
}

TEST(Harness, TimesOutWithTheScreenInTheMessage) {
  pty_session s(shell("echo something else; exec sleep 60"));
  ASSERT_TRUE(s.wait_for_text("something else"));
  auto result = s.wait_for_text("never shown", std::chrono::milliseconds(300));
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find(" 1|something else"), std::string::npos)
      << result.message();
}

TEST(Harness, StartsWithTheGivenSizeDirectoryAndEnvironment) {
  e2e::scratch_dir dir;
  // Set before the session starts, since the program's environment is made up then; the empty
  // first bracket in row 3 shows that the value was not passed on.
  setenv("COMSPEC", "/from/the/test", 1);
  pty_session s({.program = "/bin/sh",
                 .args = {"-c", "stty size; pwd; echo \"[$COMSPEC][$TERM][$EXTRA]\""},
                 .cwd = dir.path(),
                 .env = {{"EXTRA", "1"}, {"EXTRA", "2"}},
                 .rows = 30,
                 .cols = 100});
  unsetenv("COMSPEC");
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(1), "30 100");
  EXPECT_EQ(s.row(2), dir.path());
  EXPECT_EQ(s.row(3), "[][xterm][2]");
}

TEST(Harness, ReadsCellsColoursAndCursor) {
  // B keeps the black background set for A and adds bold and red. The reset comes before the three
  // bytes of U+263A, so the pen ends at its default.
  pty_session s(shell(
      "printf '\\033[37;40mA\\033[1;31mB\\033[0m\\342\\230\\272\\033[?25l\\033[4 q\\033[2;7H';"
      " exec sleep 60"));
  // The cursor move is the last sequence printed, so once row 2 is seen all the earlier ones have
  // taken effect.
  ASSERT_TRUE(s.wait_until([&] { return s.cursor().row == 2 && !s.cursor().visible; }));
  EXPECT_TRUE(s.cell_at(1, 1).grey_on_black());
  auto b = s.cell_at(1, 2);
  EXPECT_EQ(b.text, "B");
  EXPECT_TRUE(b.bold);
  EXPECT_TRUE(b.fg.is_index(1));
  EXPECT_FALSE(b.grey_on_black());
  EXPECT_EQ(s.cell_at(1, 3).text, "\u263A");
  EXPECT_EQ(s.row(1), "AB\u263A");
  EXPECT_TRUE(s.cell_at(1, 4).blank());
  EXPECT_EQ(s.cursor().col, 7);
  EXPECT_EQ(s.cursor().shape, e2e::cursor_underline);
  EXPECT_FALSE(s.cursor().blink);
  EXPECT_TRUE(s.modes().pen_default);
}

TEST(Harness, FollowsTheModesTheOutputSets) {
  // X is printed last and still in bold: seeing it means the modes before it are set, and the pen
  // is left changed. Rows 1 to 24 of 25 make a partial scroll region.
  pty_session s(shell("printf '\\033[?7l\\033[1;24r\\033[?1h\\033[1mX'; exec sleep 60"));
  ASSERT_TRUE(s.wait_for_text("X"));
  auto m = s.modes();
  EXPECT_FALSE(m.autowrap);
  EXPECT_EQ(m.scroll_top, 1);
  EXPECT_EQ(m.scroll_bottom, 24);
  EXPECT_FALSE(m.scroll_region_full(25));
  EXPECT_TRUE(m.application_cursor);
  EXPECT_FALSE(m.pen_default);
  EXPECT_EQ(e2e::xterm_key(e2e::key::up, e2e::none, true), "\x1bOA");

  s.send_key(e2e::key::up);  // reaches sleep's terminal as application-mode Up; ignored
  s.kill(SIGKILL);
  s.wait_exit();
}

TEST(Harness, SeesTheTerminalModeAProgramLeaves) {
  // The mode belongs to the terminal and not to the shell, so it can still be read after the exit.
  pty_session left_raw(shell("stty raw -echo"));
  ASSERT_EQ(left_raw.wait_exit(), 0);
  EXPECT_FALSE(e2e::same_mode(left_raw.initial_mode(), left_raw.mode()));

  pty_session restored({.program = "/bin/sh",
                        .args = {"-c", "saved=$(stty -g); stty raw -echo; stty \"$saved\""},
                        .adjust_mode = [](termios& t) { t.c_cc[VERASE] = 8; }});
  ASSERT_EQ(restored.wait_exit(), 0);
  EXPECT_EQ(restored.initial_mode().c_cc[VERASE], 8);
  EXPECT_TRUE(e2e::same_mode(restored.initial_mode(), restored.mode()));
}

TEST(Harness, RedirectsOneStreamAndKeepsTheTerminal) {
  e2e::scratch_dir dir;
  dir.write("in.txt", "typed\n");
  // /dev/tty opens the controlling terminal whatever the standard streams are, so "shown" reaches
  // the screen while "got typed" goes to the file.
  pty_session s({.program = "/bin/sh",
                 .args = {"-c", "read x; echo \"got $x\"; echo shown >/dev/tty"},
                 .stdin_path = dir.file("in.txt"),
                 .stdout_path = dir.file("out.txt")});
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(dir.read("out.txt"), "got typed\n");
  EXPECT_EQ(s.row(1), "shown");
}

TEST(Harness, RunsRedirectedWithoutATerminal) {
  // The subshell confines the failed redirection, which may end a shell when it is on the special
  // builtin ":", so the else branch still runs.
  auto r = e2e::run_redirected(
      {.program = "/bin/sh",
       .args = {"-c",
                "cat; echo err >&2; if ( : </dev/tty ) 2>/dev/null; then echo tty; "
                "else echo no tty; fi; exit 4"},
       .input = "abc\r\n"});
  EXPECT_EQ(r.output, "abc\r\nno tty\n");
  EXPECT_EQ(r.errors, "err\n");
  EXPECT_EQ(r.exit_status, 4);

  // A program that ends without reading its input.
  auto early = e2e::run_redirected(
      {.program = "/bin/sh", .args = {"-c", "exit 0"}, .input = std::string(1 << 20, 'x')});
  // The input of 1048576 bytes is more than a pipe holds by default, so the harness is still
  // writing when the reader goes away.
  EXPECT_EQ(early.exit_status, 0);
}

}  // namespace
