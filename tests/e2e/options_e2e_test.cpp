// The programs' command lines: --help, --version and a usage error touch nothing; the
// answers given as operands make the same screen and byte stream as typed or piped
// answers; the help and the manual page tell the same facts.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "common/version.hpp"
#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

std::string joined_lines(const std::vector<std::string>& answers) {
  std::string lines;
  for (const auto& a : answers) lines += a + "\n";
  return lines;
}

// A run's frames: what each program needs in its folder for a walk of frames 1 to 3.
struct program_case {
  std::string program;
  std::vector<std::string> files;
  std::vector<std::string> answers;  // a whole walk's
};

const std::vector<program_case> programs = {
    {"flipsq", frame_names("ANIM", 1, 3), {"ANIM", "TGA", "REVS", "1", "3"}},
    {"seqmover", frame_names("ANIM", 1, 3), {"ANIM", "TGA", "WALK", "1", "3"}},
    {"dummy", {"BLNK.TGA"}, {"ANIM", "BLNK", "TGA", "1", "3"}},
};

void PrintTo(const program_case& c, std::ostream* out) { *out << c.program; }

void make_files(const scratch_dir& dir, const std::vector<std::string>& names) {
  for (const auto& name : names) dir.write(name, frame_bytes(name));
}

// --- --help, --version and usage errors -------------------------------------------------

class EachProgram : public testing::TestWithParam<program_case> {};

TEST_P(EachProgram, HelpGoesToStandardOutputAsPlainText) {
  scratch_dir dir;
  run_result r = run_redirected({.program = bin_path(GetParam().program), .args = {"--help"},
                                 .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(r.output.starts_with("Usage: " + GetParam().program + " [OPTION]... [ANSWER]...\n"))
      << r.output;
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.output.find('\r'), std::string::npos);
  EXPECT_TRUE(dir.names().empty());
}

// -h is --help.
TEST_P(EachProgram, TheShortHelpIsTheHelp) {
  const std::string& name = GetParam().program;
  run_result help = run_redirected({.program = bin_path(name), .args = {"--help"}});
  for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"ANIM", "-nh"}}) {
    run_result r = run_redirected({.program = bin_path(name), .args = args});
    EXPECT_EQ(r.exit_status, 0) << args.back();
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output, help.output);
  }
}

TEST_P(EachProgram, VersionNamesTheProgramAndTheVersion) {
  run_result r = run_redirected({.program = bin_path(GetParam().program), .args = {"--version"}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  std::string first_line = r.output.substr(0, r.output.find('\n'));
  EXPECT_EQ(first_line,
            GetParam().program + " (" + std::string(seq::package_name) + ") " + std::string(seq::version));
}

TEST_P(EachProgram, AnUnknownOptionIsOneLineOnStandardErrorAndNothingStarts) {
  scratch_dir dir;
  make_files(dir, GetParam().files);
  auto before = files_of(dir);
  const std::string& name = GetParam().program;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--frob"}, {"ANIM", "--frob", "TGA"}, {"-x"}}) {
    run_result r = run_redirected(
        {.program = bin_path(name), .args = args, .cwd = dir.path(), .input = "ANIM\n"});
    EXPECT_EQ(r.exit_status, 2) << args[0];
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    EXPECT_TRUE(r.errors.starts_with(name + ": ")) << r.errors;
    EXPECT_TRUE(r.errors.ends_with("(try '" + name + " --help')\n")) << r.errors;
  }
  EXPECT_EQ(files_of(dir), before);
}

// A usage error echoes the command line quoted: bytes that would move the cursor, clear
// the screen or end the line go out escaped, and the error stays one line.
TEST_P(EachProgram, AUsageErrorQuotesWhatItEchoes) {
  const std::string& name = GetParam().program;
  const std::pair<std::string, std::string> cases[] = {
      {"--\x1b[2J", "unrecognized option '--\\e[2J'"},
      {"-\n", "invalid option -- '\\n'"},
      {"--a\\b\r", "unrecognized option '--a\\\\b\\r'"},
      {"--gr\xc3\xb6\xc3\x9f" "e=\x9b", "unrecognized option '--gr\xc3\xb6\xc3\x9f" "e=\\x9b'"},
  };
  for (const auto& [arg, error] : cases) {
    run_result r = run_redirected({.program = bin_path(name), .args = {"ANIM", arg}});
    EXPECT_EQ(r.exit_status, 2) << show_bytes(arg);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, name + ": " + error + " (try '" + name + " --help')\n");
  }
}

// On a terminal too, --help and a usage error leave the terminal as it was: no escape
// sequence, the mode untouched.
TEST_P(EachProgram, OnATerminalHelpAndUsageErrorsSendNoEscapeSequence) {
  const std::string& name = GetParam().program;
  for (std::string arg : {"--help", "--frob"}) {
    pty_session s({.program = bin_path(name), .args = {arg}});
    EXPECT_EQ(s.wait_exit(), arg == "--help" ? 0 : 2) << arg;
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << show_bytes(s.output());
    EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
    if (arg == "--frob") {
      EXPECT_EQ(s.output(), name + ": unrecognized option '--frob' (try '" + name + " --help')\r\n");
    }
  }
}

// The attack itself: an option that is an escape sequence reaches the terminal as text.
TEST(UsageErrorOnATerminal, ShowsAnEscapeSequenceInsteadOfSendingIt) {
  pty_session s({.program = bin_path("flipsq"), .args = {"--\x1b[2J\x1b[31m"}});
  EXPECT_EQ(s.wait_exit(), 2);
  EXPECT_EQ(s.output(),
            "flipsq: unrecognized option '--\\e[2J\\e[31m' (try 'flipsq --help')\r\n");
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
}

// The manual page as text: "\-" read as "-", the font changes left out.
std::string man_page_text(const std::string& program) {
  std::ifstream in(std::string(SEQ_BIN_DIR) + "/../man/" + program + ".1");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (text.compare(i, 2, "\\&") == 0) {
      ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// Each question, option and exit status of --help stands in the manual page too.
TEST_P(EachProgram, TheManualPageTellsWhatTheHelpTells) {
  const std::string& name = GetParam().program;
  std::string page = man_page_text(name);
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("\"frame-sequence-tools " + std::string(seq::version) + "\""),
            std::string::npos);
  std::string help = run_redirected({.program = bin_path(name), .args = {"--help"}}).output;
  std::istringstream lines(help);
  int questions = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 5 && line.starts_with("  ") && line[3] == '.') {
      ++questions;
      EXPECT_NE(page.find(".IP " + line.substr(2, 2) + " 4\n" + line.substr(5)), std::string::npos)
          << line;
    }
  }
  EXPECT_EQ(questions, 5);
  for (std::string option :
       {".BR -n \", \" --dry-run", ".B --no-clobber", ".B --sync", ".BI --log \" FILE\"",
        ".BI --max-frame \" N\"", ".BR -h \", \" --help", ".B --version", ".B --\n"})
    EXPECT_NE(page.find(option), std::string::npos) << option;
  for (std::string status : {"0", "1", "2", "130"}) {
    EXPECT_NE(help.find("\n  " + status + " "), std::string::npos) << status;
    EXPECT_NE(page.find(".B " + status + "\n"), std::string::npos) << status;
  }
  for (std::string variable : {"COMSPEC", "TERM", "NO_COLOR"}) {
    EXPECT_NE(help.find("\n  " + variable + " "), std::string::npos) << variable;
    EXPECT_NE(page.find(".B " + variable + "\n"), std::string::npos) << variable;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EachProgram, testing::ValuesIn(programs),
                         [](const auto& info) { return info.param.program; });

// --- --dry-run and --no-clobber ----------------------------------------------------------

// A walk of frames 1 to 3 with an option, and what it must do.
struct option_case {
  const char* name;
  program_case run;
  std::vector<std::string> command_lines;  // in the order run
  std::string existing_target;             // made beforehand, for --no-clobber
  std::vector<std::string> sources_kept;   // for --no-clobber: SEQMOVER's
};

void PrintTo(const option_case& c, std::ostream* out) { *out << c.name; }

const std::vector<option_case> option_cases = {
    {"Flipsq",
     programs[0],
     {"COPY ANIM0001.TGA REVS0003.TGA", "COPY ANIM0002.TGA REVS0002.TGA",
      "COPY ANIM0003.TGA REVS0001.TGA"},
     "REVS0002.TGA",
     {}},
    {"Seqmover",
     programs[1],
     {"COPY ANIM0001.TGA WALK0001.TGA", "DEL ANIM0001.TGA", "COPY ANIM0002.TGA WALK0002.TGA",
      "DEL ANIM0002.TGA", "COPY ANIM0003.TGA WALK0003.TGA", "DEL ANIM0003.TGA"},
     "WALK0002.TGA",
     {"ANIM0002.TGA"}},
    {"Dummy",
     programs[2],
     {"COPY BLNK.TGA ANIM0001.TGA", "COPY BLNK.TGA ANIM0002.TGA", "COPY BLNK.TGA ANIM0003.TGA"},
     "ANIM0002.TGA",
     {}},
};

class WalkOption : public testing::TestWithParam<option_case> {
 protected:
  run_result run_with(const scratch_dir& dir, const std::string& option,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> args = {option};
    args.insert(args.end(), GetParam().run.answers.begin(), GetParam().run.answers.end());
    return run_redirected({.program = bin_path(GetParam().run.program), .args = args,
                           .cwd = dir.path(), .env = std::move(env)});
  }

  // The frames whose COPY made its target, besides the one that existed.
  int targets_made(const scratch_dir& dir) {
    int made = 0;
    for (const auto& line : GetParam().command_lines) {
      if (!line.starts_with("COPY ")) continue;
      std::string copied_to = line.substr(line.rfind(' ') + 1);
      if (copied_to != GetParam().existing_target && dir.exists(copied_to)) ++made;
    }
    return made;
  }
};

TEST_P(WalkOption, ADryRunShowsEveryCommandLineAndTouchesNothing) {
  scratch_dir dir;
  make_files(dir, GetParam().run.files);
  auto before = files_of(dir);
  run_result r = run_with(dir, "--dry-run");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(files_of(dir), before);
  std::size_t at = 0;
  for (const auto& line : GetParam().command_lines) {
    at = r.output.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in order in\n" << show_bytes(r.output);
  }
}

// The bundled interpreter (as the user starts the program, and doscmd in the suite's
// second run) leaves an existing target alone under no clobbering, and the frame is kept.
TEST_P(WalkOption, NoClobberLeavesAnExistingTargetAloneAndCountsItsFrameKept) {
  scratch_dir dir;
  make_files(dir, GetParam().run.files);
  const std::string& target = GetParam().existing_target;
  dir.write(target, "an older frame\n");
  run_result r = run_with(dir, "--no-clobber");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.output.ends_with("\r\n              FRAMES KEPT 1 \r\n")) << show_bytes(r.output);
  EXPECT_EQ(r.output.find("FRAMES FAILED"), std::string::npos) << show_bytes(r.output);
  EXPECT_EQ(dir.read(target), "an older frame\n");
  for (const auto& source : GetParam().sources_kept) EXPECT_TRUE(dir.exists(source)) << source;
  EXPECT_EQ(targets_made(dir), 2);
}

// An interpreter that says "File exists" with status 2 under no clobbering (the bundled
// one's way) has kept the frame: counted on a line of its own, and no failure. Any other
// status of an interpreter named by COMSPEC fails the frame.
TEST_P(WalkOption, NoClobberCountsAFrameWhoseTargetExistsKept) {
  const struct {
    int status_when_exists;
    int exit_status;
    std::string counted, not_counted;
  } cases[] = {
      {2, 0, "\r\n              FRAMES KEPT 1 \r\n", "FRAMES FAILED"},
      {1, 1, "\r\n              FRAMES FAILED 1 \r\n", "FRAMES KEPT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_when_exists);
    scratch_dir dir, tools;
    make_files(dir, GetParam().run.files);
    const std::string& target = GetParam().existing_target;
    dir.write(target, "an older frame\n");
    run_result r = run_with(dir, "--no-clobber",
                            {{"COMSPEC", write_keeping_interpreter(tools, c.status_when_exists)}});
    EXPECT_EQ(r.exit_status, c.exit_status);
    ASSERT_TRUE(r.output.ends_with(c.counted)) << show_bytes(r.output);
    EXPECT_EQ(r.output.find(c.not_counted), std::string::npos) << show_bytes(r.output);
    EXPECT_EQ(dir.read(target), "an older frame\n");
    for (const auto& source : GetParam().sources_kept) EXPECT_TRUE(dir.exists(source)) << source;
    EXPECT_EQ(targets_made(dir), 2);
  }
}

// On the terminal a dry run keeps every line it shows: the command lines stand one below
// the other, then the report, and a last line says that nothing was changed.
TEST(DryRunOnTerminal, KeepsTheLinesReadableAndSaysNothingChanged) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  auto before = files_of(dir);
  pty_options options = program_in("flipsq", dir);
  options.args = {"--dry-run", "ANIM", "TGA", "REVS", "1", "3"};
  pty_session s(options);
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(files_of(dir), before);
  int report = 0;
  for (int row = 1; row <= s.rows(); ++row)
    if (s.row(row) == "FRAME SEQUENCE REVERSED TO IMAGE SEQENCE REVS") report = row;
  ASSERT_GT(report, 5) << s.screen_dump();
  EXPECT_EQ(s.row(report + 1), "Dry run: no file was created, changed or removed.");
  EXPECT_EQ(s.row(report - 1), "");
  EXPECT_EQ(s.row(report - 2), "");
  EXPECT_EQ(s.row(report - 5), "COPY ANIM0001.TGA REVS0003.TGA");
  EXPECT_EQ(s.row(report - 4), "COPY ANIM0002.TGA REVS0002.TGA");
  EXPECT_EQ(s.row(report - 3), "COPY ANIM0003.TGA REVS0001.TGA");
  EXPECT_TRUE(s.screen_contains("Enter the Last Frame to REVERSED ? 3")) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Programs, WalkOption, testing::ValuesIn(option_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The gaps of a sequence filled with the placeholder: the frames there are kept, and a run
// that fills every gap succeeds.
TEST(NoClobber, DummyFillsTheGapsOfASequence) {
  scratch_dir dir, tools;
  dir.write("BLNK.TGA", "placeholder\n");
  for (const auto& name : frame_names("WALK", 1, 24))
    if (name != "WALK0005.TGA" && name != "WALK0006.TGA" && name != "WALK0017.TGA")
      dir.write(name, frame_bytes(name));
  run_result r = run_redirected({.program = bin_path("dummy"),
                                 .args = {"--no-clobber", "WALK", "BLNK", "TGA", "1", "24"},
                                 .cwd = dir.path(),
                                 .env = {{"COMSPEC", write_keeping_interpreter(tools, 2)}}});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(r.output.ends_with(
      "              FRAMES  1 TO  24 \r\n              FRAMES KEPT 21 \r\n"))
      << show_bytes(r.output);
  for (const auto& name : frame_names("WALK", 1, 24)) {
    bool gap = name == "WALK0005.TGA" || name == "WALK0006.TGA" || name == "WALK0017.TGA";
    EXPECT_EQ(dir.read(name), gap ? "placeholder\n" : frame_bytes(name)) << name;
  }
}

// Frames failed and kept in one walk: the kept count follows the failed one.
TEST(NoClobber, TheKeptCountFollowsTheFailedCount) {
  scratch_dir dir, tools;
  make_files(dir, {"ANIM0001.TGA", "ANIM0002.TGA"});
  dir.write("REVS0002.TGA", "an older frame\n");
  run_result r = run_redirected({.program = bin_path("flipsq"),
                                 .args = {"--no-clobber", "ANIM", "TGA", "REVS", "1", "3"},
                                 .cwd = dir.path(),
                                 .env = {{"COMSPEC", write_keeping_interpreter(tools, 2)}}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(r.output.ends_with(
      "REVS\r\n              FRAMES FAILED 1 \r\n              FRAMES KEPT 1 \r\n"))
      << show_bytes(r.output);
  // The interpreter named tells nothing but its status.
  EXPECT_EQ(r.errors,
            "flipsq: frame 3: COPY ANIM0003.TGA REVS0001.TGA: the interpreter ended with status 1\n"
            "flipsq: 1 of 3 frames failed: 3\n");
}

// --- Frames past 999 -------------------------------------------------------------------

// A walk of frames 1001 to 1100, as film pipelines number them, and what it makes.
struct past_999_case {
  const char* name;
  std::string program;
  std::vector<std::string> files;
  std::vector<std::string> answers;
  std::vector<std::pair<std::string, std::string>> made;  // a few targets <- their source
  std::string made_prefix;                                 // 100 files start with it
  std::string report_end;  // the end of the byte stream without --max-frame
};

void PrintTo(const past_999_case& c, std::ostream* out) { *out << c.name; }

const std::vector<past_999_case> past_999_cases = {
    {"Flipsq",
     "flipsq",
     frame_names("ANIM", 1001, 1100),
     {"ANIM", "TGA", "REVS", "1001", "1100"},
     {{"REVS1100.TGA", "ANIM1001.TGA"}, {"REVS1050.TGA", "ANIM1051.TGA"},
      {"REVS1001.TGA", "ANIM1100.TGA"}},
     "REVS",
     "\r\n\r\nFRAME SEQUENCE REVERSED TO IMAGE SEQENCE REVS\r\n"},
    {"Seqmover",
     "seqmover",
     frame_names("ANIM", 1001, 1100),
     {"ANIM", "TGA", "WALK", "1001", "1100"},
     {{"WALK1001.TGA", "ANIM1001.TGA"}, {"WALK1100.TGA", "ANIM1100.TGA"}},
     "WALK",
     "              FRAMES  1001 TO  999 \r\n"},
    {"Dummy",
     "dummy",
     {"BLNK.TGA"},
     {"ANIM", "BLNK", "TGA", "1001", "1100"},
     {{"ANIM1001.TGA", "BLNK.TGA"}, {"ANIM1100.TGA", "BLNK.TGA"}},
     "ANIM",
     "              FRAMES  1001 TO  999 \r\n"},
};

class PastFrame999 : public testing::TestWithParam<past_999_case> {};

int files_starting_with(const scratch_dir& dir, const std::string& prefix) {
  const std::vector<std::string> names = dir.names();
  return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
    return n.starts_with(prefix);
  }));
}

// With --max-frame the frames past 999 are walked, named without a pad.
TEST_P(PastFrame999, MaxFrameWalksThemNamedWithoutAPad) {
  const past_999_case& c = GetParam();
  scratch_dir dir;
  make_files(dir, c.files);
  std::vector<std::string> args = {"--max-frame", "1100"};
  args.insert(args.end(), c.answers.begin(), c.answers.end());
  run_result r = run_redirected({.program = bin_path(c.program), .args = args, .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  for (const auto& [target, source] : c.made) EXPECT_EQ(dir.read(target), frame_bytes(source));
  EXPECT_EQ(files_starting_with(dir, c.made_prefix), 100);
  if (c.program == "seqmover") {
    EXPECT_EQ(files_starting_with(dir, "ANIM"), 0);
  }
  if (c.program != "flipsq") {
    EXPECT_TRUE(r.output.ends_with("              FRAMES  1001 TO  1100 \r\n"))
        << show_bytes(r.output);
  }
}

// Without it the last frame is 999: the walk takes no frame, touches nothing, and fails,
// standard error saying why; the report is as ever.
TEST_P(PastFrame999, WithoutMaxFrameNoFrameIsWalkedAndTheRunFails) {
  const past_999_case& c = GetParam();
  scratch_dir dir;
  make_files(dir, c.files);
  auto before = files_of(dir);
  run_result r =
      run_redirected({.program = bin_path(c.program), .args = c.answers, .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.errors, c.program +
                          ": no frame to walk: the first frame 1001 is past the last frame 999 "
                          "(the last frame is at most 999; --max-frame raises it)\n");
  EXPECT_EQ(files_of(dir), before);
  EXPECT_TRUE(r.output.ends_with(c.report_end)) << show_bytes(r.output);
}

INSTANTIATE_TEST_SUITE_P(Programs, PastFrame999, testing::ValuesIn(past_999_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A --max-frame that is no whole number from 1 to 9999999 is a usage error.
TEST(MaxFrame, OutsideOneTo9999999IsAUsageError) {
  scratch_dir dir;
  make_files(dir, frame_names("ANIM", 1, 3));
  auto before = files_of(dir);
  for (std::string n : {"0", "10000000", "1.5", "abc"}) {
    run_result r = run_redirected({.program = bin_path("flipsq"),
                                   .args = {"--max-frame", n, "ANIM", "TGA", "REVS", "1", "3"},
                                   .cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 2) << n;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "flipsq: invalid argument '" + n +
                            "' for '--max-frame': a whole number from 1 to 9999999 is wanted "
                            "(try 'flipsq --help')\n");
  }
  EXPECT_EQ(files_of(dir), before);
}

// On the terminal the screen keeps its report, and the cause follows the restore.
TEST(NoFrameToWalkOnATerminal, TheReportStaysAndTheCauseFollows) {
  scratch_dir dir;
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "REVS", "10", "5"};
  pty_session s(options);
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(3), "FRAME SEQUENCE REVERSED TO IMAGE SEQENCE REVS");
  EXPECT_EQ(s.row(4), "flipsq: no frame to walk: the first frame 10 is past the last frame 5")
      << s.screen_dump();
  EXPECT_TRUE(dir.names().empty());
}

// --- Answers as operands -------------------------------------------------------------

// A run with some answers as operands (after the options given) and the rest piped,
// against the same answers all piped.
struct operands_case {
  const char* name;
  std::string program;
  std::vector<std::string> files;
  std::vector<std::string> options;
  std::vector<std::string> operands;
  std::string rest_piped;
};

void PrintTo(const operands_case& c, std::ostream* out) { *out << c.name; }

class OperandAnswers : public testing::TestWithParam<operands_case> {};

TEST_P(OperandAnswers, GiveTheBytesAndFilesOfTheSameAnswersPiped) {
  const operands_case& c = GetParam();
  scratch_dir with_operands, piped;
  make_files(with_operands, c.files);
  make_files(piped, c.files);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), c.operands.begin(), c.operands.end());
  run_result r = run_redirected({.program = bin_path(c.program), .args = args,
                                 .cwd = with_operands.path(), .input = c.rest_piped});
  run_result expected = run_redirected({.program = bin_path(c.program), .cwd = piped.path(),
                                        .input = joined_lines(c.operands) + c.rest_piped});
  EXPECT_EQ(show_bytes(r.output), show_bytes(expected.output));
  EXPECT_EQ(r.errors, expected.errors);
  EXPECT_EQ(r.exit_status, expected.exit_status);
  EXPECT_EQ(files_of(with_operands), files_of(piped));
  EXPECT_NE(files_of(piped), [&] {
    scratch_dir untouched;
    make_files(untouched, c.files);
    return files_of(untouched);
  }()) << "the walk copied nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperandAnswers,
    testing::Values(
        operands_case{"Flipsq", "flipsq", frame_names("ANIM", 1, 3), {}, {"ANIM", "TGA", "REVS", "1", "3"}, ""},
        operands_case{"Seqmover", "seqmover", frame_names("ANIM", 1, 3), {}, {"ANIM", "TGA", "WALK", "1", "3"}, ""},
        operands_case{"Dummy", "dummy", {"BLNK.TGA"}, {}, {"ANIM", "BLNK", "TGA", "1", "3"}, ""},
        // After "--" a negative frame is an answer.
        operands_case{"NegativeFrames", "dummy", {"BLNK.TGA"}, {"--"}, {"ANIM", "BLNK", "TGA", "-2", "0"}, ""},
        // The questions not answered read standard input as usual.
        operands_case{"SomeOperandsThenPiped", "flipsq", frame_names("ANIM", 1, 3), {}, {"ANIM", "TGA"}, "REVS\n1\n3\n"},
        // A question asked again after the operands reads standard input: the same stem
        // refused, a number that is no number, both piped.
        operands_case{"QuestionsAskedAgain", "seqmover", frame_names("ANIM", 1, 3), {},
                      {"ANIM", "TGA"}, "anim\nWALK\none\n1\n3\n"},
        // UTF-8 answers decoded as piped ones: É is a code page 437 character, the euro
        // sign is refused with a beep.
        operands_case{"EncodedAnswers", "dummy", {"BLNK.TGA"}, {}, {"\xC3\x89TE\xE2\x82\xAC", "BLNK", "TGA", "1", "2"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// On the terminal the operands make the screen the typed answers make: at the last
// question, and at the end.
TEST(OperandAnswersOnATerminal, GiveTheScreenOfTheTypedAnswers) {
  const std::vector<std::string> answers = {"ANIM", "TGA", "REVS", "1"};
  const std::string last_prompt = "     Enter the Last Frame to REVERSED ? ";
  scratch_dir typed_dir, operand_dir;
  make_files(typed_dir, frame_names("ANIM", 1, 3));
  make_files(operand_dir, frame_names("ANIM", 1, 3));

  pty_session typed(program_in("flipsq", typed_dir));
  ASSERT_TRUE(answer_all(typed, {{"Frames #", "ANIM"},
                                 {"(3) Characters                 ", "TGA"},
                                 {"REVERSED Frame Sequence      ", "REVS"},
                                 {"First Frame to be REVERSED ", "1"}}));
  ASSERT_TRUE(typed.wait_for_text(last_prompt));

  pty_options with_operands = program_in("flipsq", operand_dir);
  with_operands.args = answers;
  pty_session given(with_operands);
  ASSERT_TRUE(given.wait_for_text(last_prompt));

  EXPECT_EQ(given.screen_text(), typed.screen_text());
  EXPECT_EQ(given.cursor().row, typed.cursor().row);
  EXPECT_EQ(given.cursor().col, typed.cursor().col);

  typed.send("3\r");
  given.send("3\r");
  EXPECT_EQ(typed.wait_exit(), 0);
  EXPECT_EQ(given.wait_exit(), 0);
  EXPECT_EQ(given.screen_text(), typed.screen_text());
  EXPECT_EQ(files_of(operand_dir), files_of(typed_dir));
}

}  // namespace
