/*
 * Checks how a program body's end turns into an exit status, console output and a wait for a key,
 * and what a run keeps in force while it lives. Bodies go to run_program_status as plain
 * functions, so they take no arguments from the test and share the failing line through a
 * namespace variable. The fixture starts a console over a memory screen, recorded keys and a byte
 * string, and the tests read these after the body has ended. The last two tests work without the
 * fixture: one nests runs and looks at the settings on either side, the other raises a failure
 * under two statement scopes.
 */
#include "walk/ending.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "failures/call_site.hpp"
#include "failures/causes.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/failures.hpp"
#include "support/memory_screen.hpp"
#include "support/scratch_dir.hpp"
#include "walk/frame_cap.hpp"
#include "walk/frame_count.hpp"
#include "walk/run_options.hpp"
#include "walk/run_record.hpp"

namespace seq {
namespace {

using testing::location_of_line;
using testing::run_program_status;

// Runs program bodies on a memory screen and a captured byte stream.
class Ending : public ::testing::Test {
 protected:
  void SetUp() override { start(true, true); }

  // A test may call this again to change the redirection in mid-test. It empties the written bytes
  // but not keys.calls, so a loop that checks the keys must clear those itself.
  void start(bool input_is_terminal, bool output_is_terminal) {
    written.clear();
    console_start({&screen, output_is_terminal, input_is_terminal,
                   testing::capture_stream(written, write_error)});
  }

  testing::endings_throw endings;
  testing::memory_screen screen;
  testing::recording_keys keys;
  testing::keys_in_use keys_used{keys};
  std::string written;
  // An errno value that the captured stream reports for its writes; 0 lets them succeed. It can be
  // set after start(), which is how a test makes a console fail that is already running.
  int write_error = 0;
  // What would go to standard error at the ends (frame_count_test.cpp looks at it).
  std::string errors;
  // Declared after errors because its callback appends there: members are destroyed in reverse
  // order, so the string outlives the list.
  cause_list causes{"", [this](std::string_view line) { errors += line; }};
};

// Set by the body just before it fails and read by the test once the run is over, to build the
// expected address.
unsigned failing_line = 0;

// Stands for a shared operation that cannot go on (an interpreter that cannot start).
void operation_that_fails(seq::call_site where = {__builtin_LINE()}) {
  // The default argument's __builtin_LINE() is evaluated where the function is called, so the
  // scope carries the caller's line and not this one.
  statement_scope scope(where);
  raise_failure(illegal_function_call);
}

void title_then_illegal_function_call() {
  clear_screen();
  print_line("TITLE");
  // Must stay directly above the call: the + 1 names the next line, and a line put between them
  // would make the expected address wrong.
  failing_line = __LINE__ + 1;
  operation_that_fails();
}

TEST_F(Ending, ReportNamesTheModuleAndTheStatement) {
  struct module_case {
    const char* module;
    const char* shown;
  };
  // The module name is padded with blanks to eight columns: DUMMY gets three, FLIPSQ two, and
  // SEQMOVER fills the field.
  const module_case cases[] = {
      {"FLIPSQ", "FLIPSQ  "}, {"SEQMOVER", "SEQMOVER"}, {"DUMMY", "DUMMY   "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    start(false, false);
    EXPECT_EQ(run_program_status(c.module, title_then_illegal_function_call),
              illegal_function_call);
    EXPECT_EQ(written, "TITLE\r\n\r\nIllegal function call in module " + std::string(c.shown) +
                           " at address " + location_of_line(failing_line) + "\r\n");
    EXPECT_TRUE(keys.calls.empty()) << "no prompt with redirected input and output";
  }
}

TEST_F(Ending, NumberedFailureAtTheConsoleWaitsForAKey) {
  EXPECT_EQ(run_program_status("FLIPSQ", title_then_illegal_function_call), illegal_function_call);
  EXPECT_EQ(screen.row_text(1), "TITLE");
  EXPECT_EQ(screen.row_text(2), "");
  // The report leaves row 2 blank after the title, and row 4 blank before the prompt, which leaves
  // the cursor on row 6.
  EXPECT_EQ(screen.row_text(3), "Illegal function call in module FLIPSQ   at address " +
                                    location_of_line(failing_line));
  EXPECT_EQ(screen.row_text(4), "");
  EXPECT_EQ(screen.row_text(5), "Hit any key to return to system");
  EXPECT_EQ(console_cursor().row, 6);
  // The order matters: the discard comes before the wait, so that keys typed ahead do not answer
  // the prompt.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"discard", "next"}));
  EXPECT_TRUE(screen.restored);
}

TEST_F(Ending, PromptOnlyWhenInputAndOutputAreBothTerminals) {
  struct redirect_case {
    bool input_is_terminal, output_is_terminal;
  };
  for (auto c : {redirect_case{false, true}, redirect_case{true, false}}) {
    start(c.input_is_terminal, c.output_is_terminal);
    // Both cases share one fixture, so calls and rows left by the first could be taken for the
    // second's.
    keys.calls.clear();
    clear_screen();
    EXPECT_EQ(run_program_status("DUMMY", title_then_illegal_function_call), illegal_function_call);
    EXPECT_TRUE(keys.calls.empty());
    // Row 5 is where the prompt stands when both ends are terminals, as in the test above.
    EXPECT_EQ(screen.row_text(5), "");
  }
}

void break_at_a_question() {
  clear_screen();
  print_text("Enter the first frame? 12");
  end_on_break();
}

TEST_F(Ending, BreakFollowsTheTypedTextAndThePromptComesNext) {
  EXPECT_EQ(run_program_status("DUMMY", break_at_a_question), exit_break.value);
  EXPECT_EQ(screen.row_text(1), "Enter the first frame? 12*Break*");
  EXPECT_EQ(screen.row_text(2), "Hit any key to return to system");
  // One discard more than after a numbered failure, still with a single wait at the end.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"discard", "discard", "next"}));
}

// With 0 the loop counts no frame and the run ends successfully; with 3 it counts frames 1, 2 and
// 3 as failed, which gives the FRAMES FAILED 3 line and the unsuccessful status.
void report_then_end(int failed_frames) {
  clear_screen();
  print_line("REPORT");
  for (int frame = 1; frame <= failed_frames; ++frame)
    count_frame(static_cast<float>(frame), false);
  report_frames();
  end_program();
}

TEST_F(Ending, NormalEndWritesNothingAndTellsWhetherEveryFrameSucceeded) {
  struct normal_case {
    void (*body)();
    int status;
    std::string written;
  };
  const normal_case cases[] = {
      {[] { report_then_end(0); }, 0, "REPORT\r\n"},
      {[] { report_then_end(3); }, exit_unsuccessful.value,
       "REPORT\r\n              FRAMES FAILED 3 \r\n"},
      {[] {
         // A failed command alone makes the status unsuccessful: no frame is counted, so the
         // report gets no count line.
         print_line("REPORT");
         note_command_failed();
         end_program();
       },
       exit_unsuccessful.value, "REPORT\r\n"},
  };
  for (const auto& c : cases) {
    start(false, false);
    EXPECT_EQ(run_program_status("SEQMOVER", c.body), c.status);
    EXPECT_EQ(written, c.written);
  }
  // A run that follows starts with no failed command line.
  start(false, false);
  EXPECT_EQ(run_program_status("SEQMOVER", [] { report_then_end(0); }), 0);
}

TEST_F(Ending, NormalEndAtTheConsoleHasNoPromptAndShowsTheCursorBelowTheReport) {
  EXPECT_EQ(run_program_status("FLIPSQ", [] { report_then_end(0); }), 0);
  EXPECT_TRUE(keys.calls.empty());
  EXPECT_TRUE(screen.restored);
  EXPECT_TRUE(screen.cursor_shown);
  // REPORT takes row 1 and its line end moves the cursor to the start of row 2.
  EXPECT_EQ(screen.cursor.row, 2);
  EXPECT_EQ(screen.cursor.column, 1);
}

TEST_F(Ending, DeviceErrorWhileWritingItsOwnReportStillEnds) {
  start(false, false);
  // Set after start(), so the first write to fail is the body's own. The report of that failure
  // meets the same error, and the run must still end with the device error's status.
  write_error = EIO;
  EXPECT_EQ(run_program_status("FLIPSQ", [] { print_line("TITLE"); }), device_io_error);
  EXPECT_TRUE(screen.restored);
}

TEST_F(Ending, UnexpectedExceptionEndsUnsuccessfullyAndRestores) {
  // The fixture's console has terminals at both ends here, yet this end does not wait for a key,
  // unlike a numbered failure.
  EXPECT_EQ(run_program_status("DUMMY", [] { throw std::runtime_error("unexpected"); }),
            exit_unsuccessful.value);
  EXPECT_TRUE(screen.restored);
  EXPECT_TRUE(keys.calls.empty());
}

TEST_F(Ending, ABodyThatReturnsWithoutEndingIsAnUnsuccessfulEnd) {
  EXPECT_EQ(run_program_status("DUMMY", [] { print_line("REPORT"); }), exit_unsuccessful.value);
  EXPECT_TRUE(screen.restored);
}

// --- What a run holds ------------------------------------------------------------------

// A run holds what its command line asked, from the run's making to its going: the
// command its causes are told under, the options (and the environment that hands them
// to the interpreter), the cap, the record and the answers ahead of the keys. A run
// made inside it stands in for it; gone, what was in use before is in use again.
TEST(ProgramRun, HoldsWhatWasAskedOfItForAsLongAsItLives) {
  testing::scratch_dir dir;
  testing::recording_keys typed;
  testing::keys_in_use keys_used{typed};
  std::string errors;
  cause_list outer{"", [&](std::string_view line) { errors += line; }};
  {
    auto answers = std::make_unique<testing::recording_keys>();
    // Taken before the answers are moved into the request. The run owns them afterwards, so this
    // reference may be used only inside the run's block.
    const testing::recording_keys& answer_keys = *answers;
    run_request request;
    request.command = "flipsq";
    request.options.dry_run = true;
    request.options.no_clobber = true;
    request.last_frame_cap = 1100;
    request.record = open_run_record(dir.file("run.log"), "flipsq");
    request.answers = std::move(answers);
    // Checked before the request is moved into the run, since its record is not to be read from
    // here afterwards.
    ASSERT_EQ(request.record.why_not, "");
    const program_run run("FLIPSQ", std::move(request));
    EXPECT_TRUE(dry_run());
    EXPECT_TRUE(no_clobber());
    EXPECT_NE(std::getenv(no_clobber_variable), nullptr);
    EXPECT_EQ(cap_last_frame(5000), 1100);
    record_walk_begins();
    EXPECT_TRUE(record_wanted());
    key_input().next_key();
    EXPECT_EQ(answer_keys.calls, std::vector<std::string>{"next"});
    note_cause("a cause");
    // Written while the run lives, so that the line is told under its command.
    write_causes();
    {
      const program_run inner("DUMMY");
      EXPECT_FALSE(dry_run());
      // A run made without a request has its own cap of 999, not the 1100 of the run around it:
      // 5000 is cut to 999 here and to 1100 again after this block.
      EXPECT_EQ(cap_last_frame(5000), 999);
      EXPECT_FALSE(record_wanted());
    }
    EXPECT_TRUE(dry_run());
    EXPECT_EQ(cap_last_frame(5000), 1100);
    EXPECT_TRUE(record_wanted());
  }
  // The run's command heads the line, but the text still arrives through the outer list's
  // callback.
  EXPECT_EQ(errors, "flipsq: a cause\n");
  EXPECT_FALSE(dry_run());
  EXPECT_EQ(std::getenv(no_clobber_variable), nullptr);
  EXPECT_EQ(cap_last_frame(5000), 999);
  EXPECT_FALSE(record_wanted());
  key_input().next_key();
  // A single call: the key asked for during the run went to its answers and never reached these
  // keys.
  EXPECT_EQ(typed.calls, std::vector<std::string>{"next"});
  // The record got its first line, and nothing once its run was gone.
  record_walk_begins();
  const std::string record = dir.read("run.log");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
}

// --- The failure location -------------------------------------------------------------

TEST(FailureLocation, NamesTheOutermostStatementInHexadecimal) {
  // Counts down to the outer scope's line, so the two must keep their distance. The inner scope
  // sits one line further and would give another address if it were the one reported.
  const unsigned line = __LINE__ + 2;
  failure f = testing::failure_raised_by([] {
    statement_scope outer({__builtin_LINE()});  // this line is reported
    statement_scope inner({__builtin_LINE()});
    raise_failure(illegal_function_call);
  });
  EXPECT_EQ(f.location(), location_of_line(line));
  EXPECT_EQ(f.message(), "Illegal function call");
}

}  // namespace
}  // namespace seq
