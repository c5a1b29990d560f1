// What standard error says at the end of a run, after the terminal is given back: the
// operand answer that was refused, the question at which input ended, the interpreter
// that could not be started, and which frames failed. Standard output stays what it was.
#include <sys/stat.h>

#include <map>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

// --- An operand answer that is refused ends the run there ------------------------------

struct refused_case {
  const char* name;
  std::string program;
  std::vector<std::string> files;
  std::vector<std::string> args;
  std::string errors;  // the one line on standard error
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class RefusedOperand : public testing::TestWithParam<refused_case> {};

// Ends with status 2 before the walk: nothing run, nothing changed, no answer asked again
// and no later operand taken for another question.
TEST_P(RefusedOperand, EndsTheRunNamingTheOperandAndWhy) {
  const refused_case& c = GetParam();
  scratch_dir dir;
  write_frames(dir, c.files);
  auto before = files_of(dir);
  run_result r =
      run_redirected({.program = bin_path(c.program), .args = c.args, .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.errors, c.errors);
  EXPECT_EQ(files_of(dir), before);
  EXPECT_EQ(r.output.find("Redo from start"), std::string::npos) << show_bytes(r.output);
  EXPECT_EQ(r.output.find("file(s) copied"), std::string::npos) << show_bytes(r.output);
  EXPECT_EQ(r.output.find("COPY ANIM"), std::string::npos) << show_bytes(r.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOperand,
    testing::Values(
        refused_case{"NotANumber",
                     "flipsq",
                     frame_names("ANIM", 1, 5),
                     {"ANIM", "TGA", "REVS", "abc", "1", "5"},
                     "flipsq: operand 4 'abc' is not a number: the first frame to reverse\n"},
        // A dry run refuses as the walk would: the same stem, in another letter case.
        refused_case{"TheOldStemAgain",
                     "seqmover",
                     frame_names("ANIM", 1, 5),
                     {"-n", "ANIM", "TGA", "anim", "1", "2", "5"},
                     "seqmover: operand 3 'anim' names the same files as the old stem: first "
                     "four letters of the new files (the new stem, not the old one)\n"},
        refused_case{"TooLargeANumber",
                     "flipsq",
                     frame_names("ANIM", 1, 2),
                     {"ANIM", "TGA", "REVS", "1", "1E39"},
                     "flipsq: operand 5 '1E39' is too large a number: the last frame to "
                     "reverse (a frame above 999 counts as 999)\n"},
        refused_case{"TwoItems",
                     "dummy",
                     {"BLNK.TGA"},
                     {"ANIM", "BL,NK", "TGA", "1", "2"},
                     "dummy: operand 2 'BL,NK' is more than one item: the name of the image to "
                     "replicate, without its extension\n"},
        // The operand is shown as usage errors show what they echo: escaped.
        refused_case{"QuotedAsUsageErrorsQuote",
                     "dummy",
                     {"BLNK.TGA"},
                     {"--", "ANIM", "BLNK", "TGA", "\x1b[2J", "2"},
                     "dummy: operand 4 '\\e[2J' is not a number: the first dummy frame\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same answers typed or piped are asked again, as before: only operands end the run.
TEST(RefusedAnswer, PipedIsAskedAgainAndSaysNothingOnStandardError) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result r =
      run_redirected(redirected_program_in("flipsq", dir, "ANIM\nTGA\nREVS\nabc\n1\n2\n"));
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.output.find("Redo from start"), std::string::npos);
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));
}

// On the terminal the line comes after the terminal is given back: after the last
// sequence the program sends, in the user's own mode.
TEST(RefusedOperandOnATerminal, TheCauseFollowsTheRestore) {
  scratch_dir dir;
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "REVS", "abc"};
  pty_session s(options);
  EXPECT_EQ(s.wait_exit(), 2);
  const std::string cause =
      "flipsq: operand 4 'abc' is not a number: the first frame to reverse\r\n";
  ASSERT_TRUE(s.output().ends_with(cause)) << show_bytes(s.output());
  EXPECT_LT(s.output().rfind('\x1b'), s.output().size() - cause.size());
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  EXPECT_TRUE(s.modes().autowrap);
  EXPECT_TRUE(s.modes().scroll_region_full(s.rows()));
}

// --- Input that ends before the last answer -------------------------------------------

TEST(InputEnded, NamesTheQuestionAndLeavesTheReportAsItWas) {
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string input;
    std::string errors;
  } cases[] = {
      {"flipsq",
       {},
       "ANIM\nTGA\n",
       "flipsq: input ended at the question 'Enter First Four Letters for the REVERSED Frame "
       "Sequence'\n"},
      {"seqmover",
       {"ANIM", "TGA", "WALK"},
       "1\n",
       "seqmover: input ended at the question 'Enter the Last Frame to Copy'\n"},
      {"dummy",
       {},
       "",
       "dummy: input ended at the question '( Should have same name as Animation file.)'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    scratch_dir dir;
    run_result r = run_redirected(
        {.program = bin_path(c.program), .args = c.args, .cwd = dir.path(), .input = c.input});
    EXPECT_EQ(r.exit_status, 62);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_NE(r.output.find("\r\nInput past end of file in module "), std::string::npos)
        << show_bytes(r.output);
    EXPECT_TRUE(r.output.ends_with("\r\n")) << show_bytes(r.output);
  }
}

// --- An interpreter that cannot be started ------------------------------------------------

TEST(InterpreterNotStarted, NamesItsPathAndTheReason) {
  scratch_dir dir, tools;
  write_frames(dir, frame_names("ANIM", 1, 2));
  tools.write("not-executable", "#!/bin/sh\n");
  ASSERT_EQ(chmod(tools.file("not-executable").c_str(), 0644), 0);
  const struct {
    std::string comspec;
    std::string reason;
  } cases[] = {
      {tools.file("missing"), "No such file or directory"},
      {tools.file("not-executable"), "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comspec);
    run_result r = run_redirected({.program = bin_path("flipsq"),
                                   .args = {"ANIM", "TGA", "REVS", "1", "2"},
                                   .cwd = dir.path(),
                                   .env = {{"COMSPEC", c.comspec}}});
    EXPECT_EQ(r.exit_status, 5);
    EXPECT_EQ(r.errors, "flipsq: the interpreter '" + c.comspec +
                            "' could not be started: " + c.reason + "\n");
    EXPECT_NE(r.output.find("\r\nIllegal function call in module FLIPSQ   at address 0001:"),
              std::string::npos)
        << show_bytes(r.output);
  }
}

// --- Frames that failed ----------------------------------------------------------------

// Which frames failed, as ranges of consecutive frames of the walk, by their number texts,
// after one line for each failed frame with its cause.
TEST(FramesFailed, AreNamedAsRangesOfTheWalk) {
  struct missing {
    std::string frame, source, target;
  };
  const struct {
    const char* name;
    std::vector<std::string> present;
    std::vector<std::string> args;
    std::vector<missing> failed;
    std::string summary;
  } cases[] = {
      {"RangesAndSingles",
       [] {
         auto names = frame_names("ANIM", 1, 24);
         std::erase_if(names, [](const std::string& n) {
           return n == "ANIM0005.TGA" || n == "ANIM0006.TGA" || n == "ANIM0017.TGA";
         });
         return names;
       }(),
       {"ANIM", "TGA", "REVS", "1", "24"},
       {{"5", "ANIM0005.TGA", "REVS0020.TGA"},
        {"6", "ANIM0006.TGA", "REVS0019.TGA"},
        {"17", "ANIM0017.TGA", "REVS0008.TGA"}},
       "flipsq: 3 of 24 frames failed: 5-6, 17\n"},
      {"Fractions",
       {"ANIM0002.5.TGA", "ANIM0005.5.TGA"},
       {"ANIM", "TGA", "REVS", "2.5", "5.5"},
       {{"3.5", "ANIM0003.5.TGA", "REVS0004.5.TGA"}, {"4.5", "ANIM0004.5.TGA", "REVS0003.5.TGA"}},
       "flipsq: 2 of 4 frames failed: 3.5-4.5\n"},
      {"Every",
       {},
       {"ANIM", "TGA", "REVS", "1", "2"},
       {{"1", "ANIM0001.TGA", "REVS0002.TGA"}, {"2", "ANIM0002.TGA", "REVS0001.TGA"}},
       "flipsq: 2 of 2 frames failed: 1-2\n"},
      {"None", frame_names("ANIM", 1, 2), {"ANIM", "TGA", "REVS", "1", "2"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_frames(dir, c.present);
    run_result r =
        run_redirected({.program = bin_path("flipsq"), .args = c.args, .cwd = dir.path()});
    std::string errors;
    for (const missing& m : c.failed)
      errors += failed_frame_line("flipsq", m.frame, "COPY " + m.source + " " + m.target,
                                  m.source + ": No such file or directory");
    EXPECT_EQ(r.exit_status, c.summary.empty() ? 0 : 1);
    EXPECT_EQ(r.errors, errors + c.summary);
  }
}

// SEQMOVER's frame whose copy did not land failed though no command line did; why its
// source was kept is said on its frame's line before the count.
TEST(FramesFailed, CountTheFrameWhoseSourceStays) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  ASSERT_EQ(mkdir(dir.file("WALK0002.TGA").c_str(), 0755), 0);
  run_result r = run_redirected({.program = bin_path("seqmover"),
                                 .args = {"ANIM", "TGA", "WALK", "1", "3"},
                                 .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.errors,
            "seqmover: frame 2: ANIM0002.TGA kept: its target is not a copy made of it\n"
            "seqmover: 1 of 3 frames failed: 2\n");
  EXPECT_TRUE(dir.exists("ANIM0002.TGA"));
}

}  // namespace
