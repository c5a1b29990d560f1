// Command lines run by one interpreter that serves the whole run (no COMSPEC): the
// interpreter is serving_recorder (tests/tools) standing in for the doscmd beside the
// program, which is command_driver (tests/tools): it runs its command lines with
// run_command_line between "BEFORE" and "OK"/"FAILED". What the user sees and gets is
// what a process per line gives: the messages in their place, each line's success, the
// user's terminal mode while a line runs, a break that ends the line that runs, a stop
// that stops both; and nothing is left running after the program, however it ends.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "support/serving_record.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::pty_options;
using e2e::pty_session;
using environment = std::vector<std::pair<std::string, std::string>>;

// dir/bin holds command_driver and serving_recorder as the doscmd beside it; returns
// the driver there.
std::string driver_with_serving_interpreter(const e2e::scratch_dir& dir) {
  fs::create_directory(dir.file("bin"));
  fs::copy_file(e2e::tool_path("command_driver"), dir.file("bin/command_driver"));
  fs::copy_file(e2e::tool_path("serving_recorder"), dir.file("bin/doscmd"));
  return dir.file("bin/command_driver");
}

environment serving(const e2e::scratch_dir& dir, const std::string& print,
                    environment more = {}) {
  environment env{{"SEQ_SERVE_RECORD", dir.file("record")}, {"SEQ_SERVE_PRINT", print}};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

pty_options driver_run(const e2e::scratch_dir& dir, environment env,
                       std::vector<std::string> args) {
  return {.program = driver_with_serving_interpreter(dir),
          .args = std::move(args),
          .cwd = dir.path(),
          .env = std::move(env),
          .unset_env = {"COMSPEC"}};
}

std::vector<seq::testing::served_line> served(const e2e::scratch_dir& dir) {
  return seq::testing::read_serving_record(dir.file("record"));
}

// A process's state letter from /proc (R, S, T, Z ...); 0 when there is no such process.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  auto paren = all.rfind(')');
  return paren == std::string::npos || paren + 2 >= all.size() ? 0 : all[paren + 2];
}

// Ended: gone, or a zombie nobody has waited for yet.
bool ended(pid_t pid) {
  char state = process_state(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(ServingOnTerminal, OneInterpreterServesEveryLineInTheUsersModeAndEndsWithTheProgram) {
  struct mode_case {
    const char* name;
    std::function<void(termios&)> adjust;
    const char* while_running;
  } cases[] = {
      {"cooked", nullptr, "ICANON=1,ECHO=1,ISIG=1"},
      {"no echo", [](termios& t) { t.c_lflag &= ~ECHO; }, "ICANON=1,ECHO=0,ISIG=1"},
  };
  for (const auto& c : cases) {
    e2e::scratch_dir dir;
    pty_options options = driver_run(dir, serving(dir, "[S]"), {"0", "COPY A B", "DEL A", "DEL B"});
    options.adjust_mode = c.adjust;
    pty_session s(options);
    ASSERT_TRUE(s.wait_for_text("NEXT?")) << c.name;
    EXPECT_EQ(s.row(1), "BEFORE[S]OK[S]OK[S]OK") << c.name;
    const auto lines = served(dir);
    ASSERT_EQ(lines.size(), 3u) << c.name;
    for (const auto& line : lines) {
      EXPECT_EQ(line.pid, lines[0].pid) << c.name << ": " << line.line;
      EXPECT_EQ(line.terminal, c.while_running) << c.name << ": " << line.line;
    }
    EXPECT_EQ(lines[1].line, "DEL A");
    // Between the lines the interpreter waits, and the terminal is the program's.
    EXPECT_EQ(s.mode().c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name;
    EXPECT_FALSE(ended(lines[0].pid)) << c.name;
    s.send("\r");
    EXPECT_EQ(s.wait_exit(), 0) << c.name;
    EXPECT_TRUE(e2e::same_mode(s.initial_mode(), s.mode())) << c.name;
    EXPECT_TRUE(ended(lines[0].pid)) << c.name << ": the interpreter outlived the program";
  }
}

TEST(ServingOnTerminal, ABreakEndsTheRunningLineAndTheNextLineGetsANewInterpreter) {
  e2e::scratch_dir dir;
  pty_session s(driver_run(dir, serving(dir, "W", {{"SEQ_SERVE_WAIT_AT", "2"}}),
                           {"0", "DEL A", "DEL B", "DEL C"}));
  ASSERT_TRUE(s.wait_for_text("BEFOREWOKW"));
  s.send_ctrl('c');
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  // The new interpreter counts its lines from one: DEL C is its first, and it answers.
  EXPECT_EQ(s.row(1), "BEFOREWOKW^CFAILEDWOK");
  const auto lines = served(dir);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].pid, lines[0].pid);
  EXPECT_NE(lines[2].pid, lines[0].pid);
  EXPECT_EQ(lines[2].line, "DEL C");
  EXPECT_TRUE(ended(lines[0].pid));
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 1) << "a failed command line makes the end unsuccessful";
}

TEST(ServingOnTerminal, AStopWhileALineRunsStopsTheInterpreterTooAndTheContinueContinuesBoth) {
  e2e::scratch_dir dir;
  pty_options options = driver_run(dir, serving(dir, "W", {{"SEQ_SERVE_WAIT_AT", "2"}}),
                                   {"0", "DEL A", "DEL B", "DEL C"});
  options.as_job = true;
  pty_session s(options);
  ASSERT_TRUE(s.wait_for_text("BEFOREWOKW"));
  ASSERT_EQ(served(dir).size(), 2u);
  const pid_t interpreter = served(dir)[1].pid;
  s.send_ctrl('z');
  ASSERT_TRUE(s.wait_stopped());
  EXPECT_EQ(process_state(s.pid()), 'T');
  // The stop reaches both processes of the job; each takes it in its own time.
  EXPECT_TRUE(s.wait_until([&] { return process_state(interpreter) == 'T'; }, 5s, "stopped"));
  ASSERT_TRUE(s.continue_job());
  EXPECT_TRUE(s.wait_until([&] { return process_state(interpreter) != 'T'; }, 5s, "continued"));
  s.send_ctrl('c');  // ends the waiting line
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  EXPECT_TRUE(s.screen_contains("FAILEDWOK")) << s.screen_dump();
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 1) << s.screen_dump();
}

TEST(ServingOnTerminal, AProgramKilledLeavesAnIdleInterpreterThatEndsByItself) {
  e2e::scratch_dir dir;
  pty_session s(driver_run(dir, serving(dir, ""), {"0", "DEL A"}));
  ASSERT_TRUE(s.wait_for_text("NEXT?"));
  ASSERT_EQ(served(dir).size(), 1u);
  const pid_t interpreter = served(dir)[0].pid;
  s.kill(SIGKILL);
  EXPECT_EQ(s.wait_exit(), 128 + SIGKILL);
  EXPECT_TRUE(ends_within(interpreter, 5s)) << "the interpreter runs on without its program";
}

TEST(ServingRedirected, TheMessagesFallBetweenTheProgramsAndOneInterpreterServes) {
  e2e::scratch_dir dir;
  auto r = e2e::run_redirected({.program = driver_with_serving_interpreter(dir),
                                .args = {"0", "COPY A B", "DEL A"},
                                .cwd = dir.path(),
                                .env = serving(dir, "INTERP\r\n", {{"SEQ_SERVE_STATUS", "0"}}),
                                .unset_env = {"COMSPEC"},
                                .input = "\n"});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_TRUE(r.output.starts_with("BEFOREINTERP\r\nOKINTERP\r\nOK\r\nNEXT? "))
      << e2e::show_bytes(r.output);
  const auto lines = served(dir);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].pid, lines[1].pid);
  EXPECT_EQ(lines[0].terminal, "none");
}

TEST(ServingRedirected, EachLinesStatusIsItsOwnAndAFailedLineFailsTheRun) {
  e2e::scratch_dir dir;
  auto r = e2e::run_redirected({.program = driver_with_serving_interpreter(dir),
                                .args = {"0", "DEL A", "DEL B"},
                                .cwd = dir.path(),
                                .env = serving(dir, "", {{"SEQ_SERVE_STATUS", "1"}}),
                                .unset_env = {"COMSPEC"},
                                .input = "\n"});
  EXPECT_EQ(r.exit_status, 1) << r.errors;
  EXPECT_TRUE(r.output.starts_with("BEFOREFAILEDFAILED\r\n")) << e2e::show_bytes(r.output);
}

// One that does not end when its socket closes is killed after about a second: the
// program still ends, and leaves nothing running.
TEST(ServingRedirected, AnInterpreterThatStaysAfterTheEndIsKilledAndTheProgramEnds) {
  e2e::scratch_dir dir;
  const auto started = std::chrono::steady_clock::now();
  auto r = e2e::run_redirected({.program = driver_with_serving_interpreter(dir),
                                .args = {"0", "DEL A"},
                                .cwd = dir.path(),
                                .env = serving(dir, "", {{"SEQ_SERVE_STAY", "1"}}),
                                .unset_env = {"COMSPEC"},
                                .input = "\n"});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_EQ(served(dir).size(), 1u);
  EXPECT_TRUE(ended(served(dir)[0].pid));
}

}  // namespace
