// Command lines run from a program on a terminal: where the interpreter's output
// appears, the terminal's mode while it runs and after, breaks, and which interpreter
// is started. The program is command_driver (tests/tools), which runs its command
// lines with run_command_line inside run_program, between "BEFORE" and "OK"/"FAILED".
#include <sys/stat.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "support/held_file.hpp"
#include "support/interpreter_record.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::pty_options;
using e2e::pty_session;

using environment = std::vector<std::pair<std::string, std::string>>;

std::string driver() { return e2e::tool_path("command_driver"); }
std::string recorder() { return e2e::tool_path("record_interpreter"); }

// The recording interpreter as COMSPEC, printing `print`, recording into dir/record.
environment recording(const e2e::scratch_dir& dir, const std::string& print) {
  return {{"COMSPEC", recorder()},
          {"SEQ_RECORD_FILE", dir.file("record")},
          {"SEQ_RECORD_PRINT", print}};
}

pty_options driver_run(const e2e::scratch_dir& dir, environment env,
                       std::vector<std::string> args) {
  return {.program = driver(), .args = std::move(args), .cwd = dir.path(), .env = std::move(env)};
}

// The terminal's mode each run of the recording interpreter found, in the order they ran.
std::vector<std::string> recorded_modes(const e2e::scratch_dir& dir) {
  std::vector<std::string> modes;
  for (const auto& run : seq::testing::read_interpreter_record(dir.file("record")))
    modes.push_back(run.terminal);
  return modes;
}

TEST(CommandOnTerminal, InterpreterOutputStartsAtTheConsoleCursorAndTheProgramFollowsIt) {
  struct placement_case {
    std::string print;
    std::vector<std::string> rows;  // rows 1.. after the command line
  } cases[] = {
      {"INTERP", {"BEFOREINTERPOK", "NEXT?"}},
      {"ONE\r\nTWO", {"BEFOREONE", "TWOOK", "NEXT?"}},
      {"ONE\r\n", {"BEFOREONE", "OK", "NEXT?"}},
  };
  for (const auto& c : cases) {
    e2e::scratch_dir dir;
    pty_session s(driver_run(dir, recording(dir, c.print), {"0", "COPY A B"}));
    ASSERT_TRUE(s.wait_for_text("NEXT?")) << e2e::show_bytes(c.print);
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(s.row(static_cast<int>(i) + 1), c.rows[i]) << e2e::show_bytes(c.print);
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(CommandOnTerminal, OutputLeftOnTheLastRowScrollsTheTextAreaOnce) {
  e2e::scratch_dir dir;
  // 22 lines and BEFORE on row 23; the interpreter ends its output on row 25, the
  // row below the text area, which never scrolls.
  pty_session s(driver_run(dir, recording(dir, "\r\nONE\r\nTWO"), {"22", "COPY A B"}));
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  // The take-back scrolls once and OK starts row 24; the question's line end scrolls
  // again.
  EXPECT_EQ(s.row(1), "LINE 3");
  EXPECT_EQ(s.row(21), "BEFORE");
  EXPECT_EQ(s.row(22), "ONE");
  EXPECT_EQ(s.row(23), "OK");
  EXPECT_EQ(s.row(24), "NEXT?");
  EXPECT_EQ(s.row(25), "TWO");
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

// As the user starts the program its lines are carried out in its own process; the
// suite's second run names doscmd by COMSPEC: the same screen either way.
TEST(CommandOnTerminal, TheBundledInterpreterWritesOnTheScreenAndTheProgramCarriesOn) {
  e2e::scratch_dir dir;
  dir.write("ANIM0001.TGA", "frame");
  pty_session s(
      driver_run(dir, {}, {"0", "COPY ANIM0001.TGA REVS0100.TGA", "COPY NOPE.TGA X.TGA"}));
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  EXPECT_EQ(s.row(1), "BEFORE        1 file(s) copied");
  EXPECT_EQ(s.row(2), "OKFile not found - NOPE.TGA");
  EXPECT_EQ(s.row(3), "        0 file(s) copied");
  EXPECT_EQ(s.row(4), "FAILED");
  EXPECT_EQ(dir.read("REVS0100.TGA"), "frame");
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 1) << "a failed command line makes the end unsuccessful";
}

TEST(CommandOnTerminal, TheUsersModeWhileTheInterpreterRunsAndRawModeAfter) {
  struct mode_case {
    const char* name;
    std::function<void(termios&)> adjust;
    const char* while_running;
  } cases[] = {
      {"cooked", nullptr, "ICANON=1 ECHO=1 ISIG=1 OPOST=1"},
      // A user who had echo off gets exactly that back, not some fixed cooked mode.
      {"no echo", [](termios& t) { t.c_lflag &= ~ECHO; }, "ICANON=1 ECHO=0 ISIG=1 OPOST=1"},
  };
  for (const auto& c : cases) {
    e2e::scratch_dir dir;
    pty_options options = driver_run(dir, recording(dir, ""), {"0", "DEL A", "DEL B"});
    options.adjust_mode = c.adjust;
    pty_session s(options);
    ASSERT_TRUE(s.wait_for_text("NEXT?")) << c.name;
    EXPECT_EQ(recorded_modes(dir), (std::vector<std::string>{c.while_running, c.while_running}))
        << c.name;
    // Back at the question: the program's raw mode.
    termios now = s.mode();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 0) << c.name;
    EXPECT_TRUE(e2e::same_mode(s.initial_mode(), s.mode())) << c.name;
  }
}

TEST(CommandOnTerminal, ABreakWhileTheInterpreterRunsIsTheInterpretersAlone) {
  e2e::scratch_dir dir;
  environment env = recording(dir, "WAITING");
  env.emplace_back("SEQ_RECORD_WAIT", "1");
  pty_session s(driver_run(dir, env, {"0", "COPY A B"}));
  ASSERT_TRUE(s.wait_for_text("BEFOREWAITING"));
  // In the user's mode the terminal turns Ctrl-C into SIGINT (and echoes it as ^C) for
  // the program and the interpreter alike; only the interpreter ends.
  s.send_ctrl('c');
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  EXPECT_EQ(s.row(1), "BEFOREWAITING^CFAILED");
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 1);
}

// --- A line of the bundled interpreter while it runs ----------------------------------
// These tests stop a line inside its COPY: a write lease on the source keeps the copy's
// open of it waiting until the test lets go. They leave COMSPEC alone, so they run as
// the user starts the program (the line carried out in its own process) and, in the
// suite's second run, with a doscmd process per line: the same either way.

struct held_copy {
  e2e::scratch_dir dir;
  seq::testing::held_file source;
  held_copy() : source((write_sources(dir), dir.file("ANIM0001.TGA"))) {}
  static void write_sources(const e2e::scratch_dir& d) {
    d.write("ANIM0001.TGA", "frame 1");
    d.write("ANIM0002.TGA", "frame 2");
  }
};

const std::vector<std::string> two_copies = {"0", "COPY ANIM0001.TGA REVS0001.TGA",
                                             "COPY ANIM0002.TGA REVS0002.TGA"};

std::vector<std::string> temporary_names(const e2e::scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (name.starts_with(".doscmd-")) found.push_back(name);
  return found;
}

TEST(CommandLineRunning, TheTerminalIsTheUsersAndTheCursorShows) {
  held_copy held;
  if (!held.source.held()) GTEST_SKIP() << "no file leases here";
  pty_session s(driver_run(held.dir, {}, two_copies));
  ASSERT_TRUE(s.wait_until([&] { return held.source.opened(); }));
  s.pump();
  const termios during = s.mode();
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(s.cursor().row, 1);
  EXPECT_EQ(s.cursor().col, 7);  // after BEFORE, where the line's messages come
  held.source.let_go();
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  EXPECT_EQ(s.row(1), "BEFORE        1 file(s) copied");
  EXPECT_EQ(s.row(2), "OK        1 file(s) copied");
  EXPECT_EQ(s.row(3), "OK");
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Ctrl-C or Ctrl-\ while a line runs ends that line: it fails, leaves no partial target
// and no temporary name, and the next line runs.
TEST(CommandLineRunning, ABreakEndsTheLineThatRunsAndTheNextRuns) {
  for (char key : {'c', '\\'}) {
    SCOPED_TRACE(std::string("Ctrl-") + key);
    held_copy held;
    if (!held.source.held()) GTEST_SKIP() << "no file leases here";
    pty_session s(driver_run(held.dir, {}, two_copies));
    ASSERT_TRUE(s.wait_until([&] { return held.source.opened(); }));
    s.send_ctrl(key);
    ASSERT_TRUE(s.wait_for_text(key == 'c' ? "^C" : "^\\"));
    held.source.let_go();
    ASSERT_TRUE(s.wait_for_text("NEXT?"));
    EXPECT_EQ(s.row(1), std::string("BEFORE^") + (key == 'c' ? "C" : "\\") +
                            "FAILED        1 file(s) copied");
    EXPECT_EQ(s.row(2), "OK");
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_FALSE(held.dir.exists("REVS0001.TGA"));
    EXPECT_EQ(held.dir.read("REVS0002.TGA"), "frame 2");
    EXPECT_TRUE(temporary_names(held.dir).empty());
  }
}

// Ctrl-Z while a line runs stops the program (job control); continued, the line goes on.
TEST(CommandLineRunning, AStopWhileALineRunsStopsTheProgramAndFgGoesOn) {
  held_copy held;
  if (!held.source.held()) GTEST_SKIP() << "no file leases here";
  pty_options options = driver_run(held.dir, {}, two_copies);
  options.as_job = true;
  pty_session s(options);
  ASSERT_TRUE(s.wait_until([&] { return held.source.opened(); }));
  s.send_ctrl('z');
  ASSERT_TRUE(s.wait_stopped());
  ASSERT_TRUE(s.continue_job());
  held.source.let_go();
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(held.dir.read("REVS0001.TGA"), "frame 1");
  EXPECT_EQ(held.dir.read("REVS0002.TGA"), "frame 2");
}

// A file-size limit makes each copy fail with DOS's full-disk message; it never ends the
// program, which reports the frames that failed.
TEST(CommandRedirected, AFileSizeLimitFailsTheCopiesAndTheProgramGoesOn) {
  e2e::scratch_dir dir;
  for (const char* name : {"ANIM0001.TGA", "ANIM0002.TGA"})
    dir.write(name, std::string(16384, 'f'));
  auto r = e2e::run_redirected(
      {.program = "/usr/bin/prlimit",
       .args = {"--fsize=4096", "--", e2e::bin_path("flipsq"), "ANIM", "TGA", "REVS", "1", "2"},
       .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 1) << r.errors;
  EXPECT_NE(r.output.find("Insufficient disk space\r\n        0 file(s) copied\r\n"),
            std::string::npos)
      << e2e::show_bytes(r.output);
  EXPECT_NE(r.output.find("              FRAMES FAILED 2 \r\n"), std::string::npos)
      << e2e::show_bytes(r.output);
  EXPECT_FALSE(dir.exists("REVS0001.TGA"));
  EXPECT_TRUE(temporary_names(dir).empty());
}

TEST(CommandRedirected, TheInterpretersOutputFallsBetweenTheProgramsInTheStream) {
  e2e::scratch_dir dir;
  auto r = e2e::run_redirected({.program = driver(),
                                .args = {"0", "COPY A B", "DEL A"},
                                .cwd = dir.path(),
                                .env = recording(dir, "INTERP\r\n"),
                                .input = "\n"});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_TRUE(r.output.starts_with("BEFOREINTERP\r\nOKINTERP\r\nOK\r\nNEXT? "))
      << e2e::show_bytes(r.output);
  EXPECT_EQ(recorded_modes(dir), (std::vector<std::string>{"none", "none"}));
}

// Without COMSPEC the program carries out its lines itself: an interpreter beside it,
// or one named by an environment string "comspec=" in small letters, never runs, and the
// bundled interpreter's messages come where a process of it would write them.
TEST(CommandRedirected, WithoutComspecTheProgramCarriesOutTheLineItself) {
  e2e::scratch_dir dir;
  fs::create_directory(dir.file("bin"));
  const std::string program = dir.file("bin/command_driver");
  fs::copy_file(driver(), program);
  fs::copy_file(recorder(), dir.file("bin/doscmd"));
  dir.write("ANIM0001.TGA", "frame");
  auto r = e2e::run_redirected({.program = program,
                                .args = {"0", "COPY ANIM0001.TGA WALK0001.TGA"},
                                .cwd = dir.path(),
                                .env = {{"comspec", recorder()},
                                        {"SEQ_RECORD_FILE", dir.file("record")},
                                        {"SEQ_RECORD_PRINT", "RECORDER"}},
                                .unset_env = {"COMSPEC"},
                                .input = "\n"});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_TRUE(r.output.starts_with("BEFORE        1 file(s) copied\r\nOK"))
      << e2e::show_bytes(r.output);
  EXPECT_FALSE(dir.exists("record")) << "an interpreter ran";
  EXPECT_EQ(dir.read("WALK0001.TGA"), "frame");
}

}  // namespace
