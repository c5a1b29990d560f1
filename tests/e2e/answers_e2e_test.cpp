// Questions on a real terminal (xterm's key sequences, an 80 by 25 screen read through
// libvterm) and with redirected standard input and output.
#include <regex>
#include <string>

#include "harness.hpp"

namespace {

using e2e::pty_options;
using e2e::pty_session;

pty_options driver(std::string scene, std::string cwd = {}) {
  return {.program = e2e::tool_path("answers_driver"), .args = {std::move(scene)}, .cwd = cwd};
}

std::string stem_prompt() {
  std::string p = "ENTER THE STEM ";
  // The 15 letters and blanks are filled with dots to 67 columns and the question mark takes
  // column 68. After one blank the answer starts in column 70, which leaves 11 columns of the row
  // for it.
  p.resize(67, '.');
  return p + "?";
}

// Waits for the position instead of reading it once, because the program's output reaches the
// screen some time after the keys are sent. Rows and columns count from 1.
testing::AssertionResult cursor_at(pty_session& s, int row, int col) {
  return s.wait_until([&] { return s.cursor().row == row && s.cursor().col == col; },
                      e2e::default_timeout,
                      "cursor at " + std::to_string(row) + "," + std::to_string(col));
}

// Just the last four hex digits are left open. The tests use regex_match, so the rest has to agree
// exactly, down to the two blanks after ANSWERS.
const std::regex end_of_input_report(
    "Input past end of file in module ANSWERS  at address 0001:[0-9A-F]{4}");

TEST(QuestionsOnTerminal, AnAnswerRunsPastColumn80AndLeftGoesBackUp) {
  pty_session s(driver("questions"));
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt()));
  ASSERT_TRUE(cursor_at(s, 2, 70));
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(s.cursor().shape, e2e::cursor_underline);

  s.send("ABCDEFGHIJKLMNO");
  ASSERT_TRUE(s.wait_for_row(3, "LMNO"));
  // Columns 70 to 80 hold the 11 characters A to K; L to O wrap to row 3 and leave the cursor in
  // column 5.
  EXPECT_EQ(s.row(2), stem_prompt() + " ABCDEFGHIJK");
  EXPECT_TRUE(cursor_at(s, 3, 5));
  // Four steps lead from column 5 back to L in column 1; the fifth has to cross to K in column 80
  // of the row above.
  for (int i = 0; i < 4; ++i) s.send_key(e2e::key::left);
  EXPECT_TRUE(cursor_at(s, 3, 1));
  s.send_key(e2e::key::left);
  EXPECT_TRUE(cursor_at(s, 2, 80));
  s.send_key(e2e::key::insert);
  EXPECT_TRUE(s.wait_until([&] { return s.cursor().shape == e2e::cursor_block; }));
  s.send_key(e2e::key::end, e2e::ctrl);  // erases from K on, and insert mode is off
  ASSERT_TRUE(s.wait_for_row(3, ""));
  EXPECT_TRUE(s.wait_until([&] { return s.cursor().shape == e2e::cursor_underline; }));

  // K ends the answer in column 80: the cursor shows in column 1 of the next row, and the
  // line end is made from there.
  s.send("K");
  EXPECT_TRUE(cursor_at(s, 3, 1));
  // The first CR ends the stem. As the cursor was already on row 3, that row stays empty and the
  // next question lands on row 4.
  s.send("\r42\rTGA\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(2), stem_prompt() + " ABCDEFGHIJK");
  EXPECT_EQ(s.row(3), "");
  EXPECT_EQ(s.row(4), "ENTER THE FIRST FRAME? 42");
  EXPECT_EQ(s.row(6), "[ABCDEFGHIJK]");
  // The number is printed with a blank before it. The blank after it, which the redirected runs
  // below do see, is not part of a row's text here.
  EXPECT_EQ(s.row(7), " 42");
  EXPECT_EQ(s.row(8), "[TGA]");
}

TEST(QuestionsOnTerminal, EscBackspaceAndCodePage437Characters) {
  pty_session s(driver("questions"));
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt()));
  s.send("AB");
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt() + " AB"));
  s.send_key(e2e::key::escape);
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt()));
  // é is in code page 437, the euro sign is not: it beeps and leaves the line alone.
  s.send("C\u00e9D");
  // Takes back the D, so C and é are left when the euro sign arrives.
  s.send_key(e2e::key::backspace);
  s.send("\u20ac");
  // The bell shows that the euro sign has been dealt with; without this wait the row could be read
  // too early and pass for the wrong reason.
  ASSERT_TRUE(s.wait_until([&] { return s.bells() == 1; }));
  EXPECT_EQ(s.row(2), stem_prompt() + " C\u00e9");
  s.send("\r7\rX\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(5), "[C\u00e9]");
}

TEST(QuestionsOnTerminal, CtrlCEndsTheProgramAfterTheTypedText) {
  pty_session s(driver("questions"));
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt()));
  s.send("AB");
  s.send_key(e2e::key::home);
  s.send_ctrl('c');
  ASSERT_TRUE(s.wait_for_row(3, "Hit any key to return to system"));
  // Home had put the cursor on A, yet *Break* comes after B: the typed text is left whole and not
  // written over.
  EXPECT_EQ(s.row(2), stem_prompt() + " AB*Break*");
  EXPECT_EQ(s.press_until_exit(), 130);
}

TEST(QuestionsOnTerminal, CtrlTShowsTheFunctionKeyRowAtTheNextClear) {
  pty_session s(driver("fkeys"));
  ASSERT_TRUE(s.wait_for_row(1, "SWITCH?"));
  s.send_ctrl('t');
  // Keys are taken in order, so once X is on the screen the Ctrl-T before it has been taken too,
  // and the check of row 25 means something.
  s.send("X");
  ASSERT_TRUE(s.wait_for_row(1, "SWITCH? X"));
  EXPECT_EQ(s.row(25), "");  // nothing changes until the clear
  s.send("\r");
  ASSERT_TRUE(s.wait_for_row(2, "AGAIN?"));
  EXPECT_EQ(s.row(1), "CLEARED");
  EXPECT_EQ(s.row(25),
            "1       2       3       4       5       6       7       8       9       10");
  EXPECT_TRUE(s.cell_at(25, 1).grey_on_black());

  // A second Ctrl-T switches the row off again, and this too shows only at the next clear.
  s.send_ctrl('t');
  s.send("\r");
  ASSERT_TRUE(s.wait_for_row(2, "END?"));
  EXPECT_EQ(s.row(1), "CLEARED AGAIN");
  EXPECT_EQ(s.row(25), "");
  s.send("\r");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(QuestionsOnTerminal, KeysTypedBeforeTheQuestionAreTakenInOrder) {
  e2e::scratch_dir dir;
  pty_session s(driver("ahead", dir.path()));
  ASSERT_TRUE(s.wait_for_row(1, "WAITING"));
  s.send("XY");
  s.send_key(e2e::key::left);
  // Written after the keys, as the cue for the question, so that they are already waiting when it
  // is asked.
  dir.write("go", "");
  ASSERT_TRUE(s.wait_for_row(2, "NAME? XY"));
  // NAME? and its blank fill columns 1 to 6, X is in 7 and Y in 8. The early left key has put the
  // cursor on Y, so Z replaces it and the answer is XZ.
  ASSERT_TRUE(cursor_at(s, 2, 8));
  s.send("Z\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(3), "[XZ]");
}

TEST(QuestionsOnTerminal, CtrlCTypedBeforeTheQuestionBreaksAtIt) {
  e2e::scratch_dir dir;
  pty_session s(driver("ahead", dir.path()));
  ASSERT_TRUE(s.wait_for_row(1, "WAITING"));
  s.send_ctrl('c');
  dir.write("go", "");
  ASSERT_TRUE(s.wait_for_row(3, "Hit any key to return to system"));
  // The early Ctrl-C does not stop the program while it waits: the question is still printed, and
  // the break follows it with no answer between.
  EXPECT_EQ(s.row(2), "NAME? *Break*");
  EXPECT_EQ(s.press_until_exit(), 130);
}

// --- Redirected input -----------------------------------------------------------------

std::string transcript(std::string_view stem, std::string_view number, std::string_view ext) {
  // The answers are echoed, and the output's lines end in CR LF whichever line end the input used,
  // so one expected text serves all the cases.
  return "ANSWERS\r\n" + stem_prompt() + " " + std::string(stem) + "\r\nENTER THE FIRST FRAME? " +
         std::string(number) + "\r\nENTER THE EXTENSION? " + std::string(ext) + "\r\n";
}

TEST(QuestionsRedirected, EachLineAnswersOneQuestion) {
  const struct {
    std::string_view name;
    std::string_view input;
  } cases[] = {
      {"CR LF", "ANIM\r\n42\r\nTGA\r\n"},
      {"LF", "ANIM\n42\nTGA\n"},
      {"no line end after the last", "ANIM\n42\nTGA\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = e2e::run_redirected({.program = e2e::tool_path("answers_driver"),
                                  .args = {"questions"},
                                  .input = std::string(c.input)});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, transcript("ANIM", "42", "TGA") + "[ANIM]\r\n 42 \r\n[TGA]\r\n")
        << e2e::show_bytes(r.output);
  }
}

// A pipe left non-blocking by whoever started the program, empty for a while: the
// question waits for its bytes instead of reading again at once. Busy, the program would
// spend most of the wait on the processor.
TEST(QuestionsRedirected, ANonBlockingInputThatIsEmptyIsWaitedFor) {
  auto r = e2e::run_redirected({.program = e2e::tool_path("answers_driver"),
                                .args = {"questions"},
                                .input = "ANIM\n42\nTGA\n",
                                .input_delay = std::chrono::milliseconds(800),
                                .stdin_nonblocking = true});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, transcript("ANIM", "42", "TGA") + "[ANIM]\r\n 42 \r\n[TGA]\r\n")
      << e2e::show_bytes(r.output);
  // Half of the 800 ms delay: a program that kept reading through it would go over, one that
  // sleeps stays well below.
  EXPECT_LT(r.cpu_time, std::chrono::milliseconds(400));
}

TEST(QuestionsRedirected, InputEndingBeforeTheLastQuestionIsReported) {
  auto r = e2e::run_redirected(
      {.program = e2e::tool_path("answers_driver"), .args = {"questions"}, .input = "ANIM\n4"});
  EXPECT_EQ(r.exit_status, 62);
  const std::string asked = "ANSWERS\r\n" + stem_prompt() + " ANIM\r\nENTER THE FIRST FRAME? ";
  // Has to stop the test on failure, since the substr after it throws when the output is shorter
  // than the expected start.
  ASSERT_EQ(r.output.substr(0, asked.size()), asked) << e2e::show_bytes(r.output);
  std::string rest = r.output.substr(asked.size());
  ASSERT_GE(rest.size(), 4u);
  // The 4 had no line end before the input ran out, so it is neither echoed nor taken as an
  // answer; the report's line follows the question directly.
  EXPECT_EQ(rest.substr(0, 2), "\r\n");
  EXPECT_EQ(rest.substr(rest.size() - 2), "\r\n");
  EXPECT_TRUE(std::regex_match(rest.substr(2, rest.size() - 4), end_of_input_report))
      << e2e::show_bytes(rest);
}

// Standard input from a file, the screen a terminal: the answers are echoed there, and
// the end of the input is reported without the hit-any-key prompt.
TEST(QuestionsRedirected, FromAFileTheScreenShowsTheAnswers) {
  e2e::scratch_dir dir;
  // 1E39 is above the largest float, about 3.4E38, so the frame is asked again and the next line,
  // 42, answers it. That leaves no line for the extension.
  dir.write("in.txt", "ANIM\r\n1E39\r\n42\r\n");
  auto options = driver("questions");
  options.stdin_path = dir.file("in.txt");
  pty_session s(options);
  // No key is sent, so a program that stopped at a prompt for one would not get to its exit here.
  EXPECT_EQ(s.wait_exit(), 62) << s.screen_dump();
  EXPECT_EQ(s.row(2), stem_prompt() + " ANIM");
  EXPECT_EQ(s.row(3), "ENTER THE FIRST FRAME? 1E39");
  EXPECT_EQ(s.row(4), "");
  EXPECT_EQ(s.row(5), "Overflow");
  EXPECT_EQ(s.row(6), "Redo from start");
  EXPECT_EQ(s.row(7), "ENTER THE FIRST FRAME? 42");
  EXPECT_EQ(s.row(8), "ENTER THE EXTENSION?");
  EXPECT_TRUE(std::regex_match(s.row(9), end_of_input_report)) << s.row(9);
  EXPECT_FALSE(s.screen_contains("Hit any key"));
}

}  // namespace
