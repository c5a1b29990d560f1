// The console and the ends of a program, seen on a terminal and with redirected output.
#include <csignal>
#include <regex>
#include <string>

#include "harness.hpp"

namespace {

using e2e::pty_options;
using e2e::pty_session;

// ---------------------------------------------------------------------------------
// The console

// A user's mode the program cannot guess: it has to give back the one it found.
void unusual_user_mode(termios& t) {
  t.c_cc[VERASE] = 8;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
}

pty_options driver(std::string scene, std::string module = "FLIPSQ") {
  return {.program = e2e::tool_path("console_driver"),
          .args = {std::move(scene), std::move(module)},
          .adjust_mode = unusual_user_mode};
}

std::string line(int n) { return "LINE " + std::to_string(n); }

// 30 lines on 24 rows of text area: LINE 8 to LINE 30 on rows 1 to 23, row 24 blank
// where the cursor stands.
void expect_thirty_lines_scrolled(const pty_session& s) {
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.row(r), line(r + 7)) << "row " << r;
  EXPECT_EQ(s.row(24), "");
}

TEST(ConsoleOnTerminal, ScrollingKeepsTheLastRowBlank) {
  pty_session s(driver("scroll"));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  expect_thirty_lines_scrolled(s);
  EXPECT_EQ(s.row(25), "");
  // Every cell written, cleared or scrolled in is light grey on black.
  for (int r : {1, 23, 24, 25})
    for (int c : {1, 7, 80}) EXPECT_TRUE(s.cell_at(r, c).grey_on_black()) << r << "," << c;
  auto at = s.cursor();
  EXPECT_EQ(at.row, 24);
  EXPECT_EQ(at.col, 1);
  EXPECT_TRUE(at.visible);
}

TEST(ConsoleOnTerminal, FunctionKeyRowAfterTheFlagAndAClearStaysWhileTheTextScrolls) {
  pty_session s(driver("fkeys"));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  expect_thirty_lines_scrolled(s);
  EXPECT_EQ(s.row(25, e2e::trim::none),
            "1       2       3       4       5       6       7       8       9       10      ");
  EXPECT_TRUE(s.cell_at(25, 1).grey_on_black());
  EXPECT_TRUE(s.cell_at(25, 80).grey_on_black());
}

// ---------------------------------------------------------------------------------
// The ends of a program

const std::regex report_row("Illegal function call in module FLIPSQ   at address 0001:[0-9A-F]{4}");

TEST(EndOnTerminal, FailureReportThenPromptThenAKeyEndsIt) {
  pty_session s(driver("failure"));
  ASSERT_TRUE(s.wait_for_row(5, "Hit any key to return to system"));
  EXPECT_EQ(s.row(1), "BEFORE THE FAILURE");
  EXPECT_EQ(s.row(2), "");
  EXPECT_TRUE(std::regex_match(s.row(3), report_row)) << s.row(3);
  EXPECT_EQ(s.row(4), "");

  EXPECT_EQ(s.press_until_exit(), 5);
  EXPECT_EQ(s.row(5), "Hit any key to return to system");  // the key is not echoed
  EXPECT_EQ(s.row(6), "");
  EXPECT_EQ(s.cursor().row, 6);
  EXPECT_EQ(s.cursor().col, 1);
}

struct ending_case {
  const char* scene;
  int signal;  // sent once "WAITING" shows; 0 for none
  bool press_key;
  int status;
};
void PrintTo(const ending_case& c, std::ostream* os) {
  *os << c.scene << (c.signal ? " signal " + std::to_string(c.signal) : "")
      << (c.press_key ? " key" : "");
}

class TerminalGivenBack : public testing::TestWithParam<ending_case> {};

TEST_P(TerminalGivenBack, ModeCursorRegionAutowrapAndAttributes) {
  const auto& c = GetParam();
  pty_session s(driver(c.scene));
  if (c.signal) {
    ASSERT_TRUE(s.wait_for_text("WAITING"));
    s.kill(c.signal);
  }
  int status = c.press_key ? s.press_until_exit() : s.wait_exit();
  ASSERT_EQ(status, c.status) << s.screen_dump();

  EXPECT_TRUE(e2e::same_mode(s.initial_mode(), s.mode()));
  auto at = s.cursor();
  EXPECT_TRUE(at.visible);
  EXPECT_EQ(at.shape, e2e::cursor_block) << "the default look: a blinking block";
  EXPECT_TRUE(at.blink);
  auto m = s.modes();
  EXPECT_TRUE(m.scroll_region_full(s.rows())) << m.scroll_top << ";" << m.scroll_bottom;
  EXPECT_TRUE(m.autowrap);
  EXPECT_TRUE(m.pen_default);
}

INSTANTIATE_TEST_SUITE_P(Ends, TerminalGivenBack,
                         testing::Values(ending_case{"normal", 0, false, 0},
                                         ending_case{"failure", 0, true, 5},
                                         ending_case{"wait", SIGTERM, false, 128 + SIGTERM},
                                         ending_case{"wait", SIGHUP, false, 128 + SIGHUP}),
                         [](const testing::TestParamInfo<ending_case>& info) {
                           std::string name = info.param.scene;
                           if (info.param.signal == SIGTERM) name += "_sigterm";
                           if (info.param.signal == SIGHUP) name += "_sighup";
                           return name;
                         });

// A signal that arrives right as the program enters raw mode is held until the switch is
// recorded, so the ending it causes still knows to give the user's mode back.
TEST(EndOnTerminal, ASignalRightAfterRawModeStillGivesTheModeBack) {
  auto options = driver("wait");
  options.env = {{"LD_PRELOAD", e2e::tool_path("term_signal_after_raw_mode.so")},
                 {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
  pty_session s(options);
  ASSERT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();
  EXPECT_TRUE(e2e::same_mode(s.initial_mode(), s.mode()));
  EXPECT_TRUE(s.cursor().visible);
}

// ---------------------------------------------------------------------------------
// Redirected output

struct module_case {
  const char* module;
  const char* padded;
};
void PrintTo(const module_case& c, std::ostream* os) { *os << c.module; }

class RedirectedReport : public testing::TestWithParam<module_case> {};

TEST_P(RedirectedReport, GoesIntoTheStreamWithoutPrompt) {
  auto r = e2e::run_redirected(
      {.program = e2e::tool_path("console_driver"), .args = {"failure", GetParam().module}});
  EXPECT_EQ(r.exit_status, 5);
  const std::regex expected(
      std::string("BEFORE THE FAILURE\r\n\r\nIllegal function call in module ") +
      GetParam().padded + " at address 0001:[0-9A-F]{4}\r\n");
  EXPECT_TRUE(std::regex_match(r.output, expected)) << e2e::show_bytes(r.output);
  EXPECT_EQ(r.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Modules, RedirectedReport,
                         testing::Values(module_case{"FLIPSQ", "FLIPSQ  "},
                                         module_case{"SEQMOVER", "SEQMOVER"},
                                         module_case{"DUMMY", "DUMMY   "}),
                         [](const auto& info) { return std::string(info.param.module); });

TEST(EndRedirected, NormalEndAsBytes) {
  struct {
    const char* scene;
    std::string output;
    int status;
  } cases[] = {
      {"normal", "FIRST LINE\r\nSECOND LINE\r\n", 0},
  };
  for (const auto& c : cases) {
    auto r = e2e::run_redirected({.program = e2e::tool_path("console_driver"), .args = {c.scene}});
    EXPECT_EQ(e2e::show_bytes(r.output), e2e::show_bytes(c.output)) << c.scene;
    EXPECT_EQ(r.exit_status, c.status) << c.scene;
  }
}

TEST(EndRedirected, OutputToAFileWithInputFromTheTerminalHasNoPrompt) {
  e2e::scratch_dir dir;
  auto options = driver("failure");
  options.stdout_path = dir.file("out.txt");
  pty_session s(options);
  ASSERT_EQ(s.wait_exit(), 5) << s.screen_dump();  // no key needed
  EXPECT_FALSE(s.screen_contains("Hit any key"));
  auto report = dir.read("out.txt");
  EXPECT_TRUE(std::regex_match(
      report, std::regex("BEFORE THE FAILURE\r\n\r\nIllegal function call in module FLIPSQ   "
                         "at address 0001:[0-9A-F]{4}\r\n")))
      << e2e::show_bytes(report);
  EXPECT_TRUE(e2e::same_mode(s.initial_mode(), s.mode()));
}

// A full disk loses the bytes and the program goes on; a stream nobody reads is a
// device fault, and the report written to that same stream must not keep the program
// from ending. Either way standard error says, once, that standard output lost bytes.
TEST(EndRedirected, FullDiskGoesOnAndABrokenPipeIsADeviceFaultBothNamed) {
  auto full = e2e::run_redirected({.program = e2e::tool_path("console_driver"),
                                   .args = {"normal"},
                                   .stdout_path = "/dev/full"});
  EXPECT_EQ(full.exit_status, 0);
  EXPECT_EQ(full.errors, "standard output could not be written: No space left on device\n");

  auto broken = e2e::run_redirected(
      {.program = e2e::tool_path("console_driver"), .args = {"normal"}, .stdout_unread = true});
  EXPECT_EQ(broken.exit_status, 25);
  EXPECT_EQ(broken.errors, "standard output could not be written: Broken pipe\n");
}

}  // namespace
