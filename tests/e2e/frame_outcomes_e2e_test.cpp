// What a run tells of its frames afterwards, on standard error and in its record: each
// failed frame with its cause, the existing files it replaced, and what a dry run foresees
// the run would meet. The screen stays as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "harness.hpp"
#include "record_lines.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Each line without its time, a command line's in its short form.
std::vector<std::string> record_lines(const scratch_dir& dir) {
  return short_forms(record_lines_of(dir.exists("run.log") ? dir.read("run.log") : ""));
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

run_result run_in(const scratch_dir& dir, const std::string& program,
                  std::vector<std::string> args) {
  return run_redirected({.program = bin_path(program), .args = std::move(args), .cwd = dir.path()});
}

void write_protect(const scratch_dir& dir, const std::string& name) {
  ASSERT_EQ(chmod(dir.file(name).c_str(), 0444), 0);
}

// --- Each failed frame's cause ----------------------------------------------------------

struct cause_case {
  const char* name;
  std::string program;
  std::function<void(const scratch_dir&)> files;
  std::vector<std::string> answers;
  std::string frame, line;  // the failed frame and the command line that failed it
  std::string cause;        // as the program's own process tells it
  std::string recorded;     // that line's outcome in the record, in the program's process
  std::string summary;
};

void PrintTo(const cause_case& c, std::ostream* out) { *out << c.name; }

class FailedFrameCause : public testing::TestWithParam<cause_case> {};

// One line for the failed frame, naming the file and the system's reason, before the
// summary; the record holds the same cause on the failed line.
TEST_P(FailedFrameCause, NamesTheFileAndTheReason) {
  const cause_case& c = GetParam();
  scratch_dir dir;
  c.files(dir);
  std::vector<std::string> args = {"--log", "run.log"};
  args.insert(args.end(), c.answers.begin(), c.answers.end());
  run_result r = run_in(dir, c.program, args);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.errors, failed_frame_line(c.program, c.frame, c.line, c.cause) + c.summary);
  const std::string recorded =
      lines_run_by_comspec() ? c.line + "\tfailed (status 1)" : c.line + "\t" + c.recorded;
  EXPECT_TRUE(has_line(record_lines(dir), recorded)) << dir.read("run.log");
  EXPECT_EQ(r.output.find(c.cause), std::string::npos) << show_bytes(r.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedFrameCause,
    testing::Values(cause_case{"ASourceThatIsAFolder",
                               "flipsq",
                               [](const scratch_dir& d) {
                                 write_frames(d, {"ANIM0001.TGA", "ANIM0003.TGA"});
                                 fs::create_directory(d.file("ANIM0002.TGA"));
                               },
                               {"ANIM", "TGA", "REVS", "1", "3"},
                               "2",
                               "COPY ANIM0002.TGA REVS0002.TGA",
                               "ANIM0002.TGA: Is a directory",
                               "failed (status 1): ANIM0002.TGA: Is a directory",
                               "flipsq: 1 of 3 frames failed: 2\n"},
                    // "Access denied" on the screen; the file and why, here.
                    cause_case{"AWriteProtectedTarget",
                               "dummy",
                               [](const scratch_dir& d) {
                                 d.write("BLNK.TGA", "placeholder\n");
                                 d.write("ANIM0002.TGA", "a frame kept from writing\n");
                                 write_protect(d, "ANIM0002.TGA");
                               },
                               {"ANIM", "BLNK", "TGA", "1", "3"},
                               "2",
                               "COPY BLNK.TGA ANIM0002.TGA",
                               "ANIM0002.TGA: Permission denied",
                               "failed (status 1): ANIM0002.TGA: Permission denied",
                               "dummy: 1 of 3 frames failed: 2\n"},
                    cause_case{"AFolderThatIsNotThere",
                               "flipsq",
                               [](const scratch_dir& d) { write_frames(d, {"ANIM0001.TGA"}); },
                               {"ANIM", "TGA", "nodir/REVS", "1", "1"},
                               "1",
                               "COPY ANIM0001.TGA nodir/REVS0001.TGA",
                               "nodir/REVS0001.TGA: No such file or directory",
                               "failed (status 1): nodir/REVS0001.TGA: No such file or directory",
                               "flipsq: 1 of 1 frames failed: 1\n"},
                    // The copy is made; the source stays.
                    cause_case{"ASourceThatCannotBeDeleted",
                               "seqmover",
                               [](const scratch_dir& d) {
                                 write_frames(d, frame_names("ANIM", 1, 3));
                                 write_protect(d, "ANIM0002.TGA");
                               },
                               {"ANIM", "TGA", "WALK", "1", "3"},
                               "2",
                               "DEL ANIM0002.TGA",
                               "ANIM0002.TGA not deleted: Permission denied",
                               "failed (status 1): ANIM0002.TGA: Permission denied",
                               "seqmover: 1 of 3 frames failed: 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame held open for writing stays, and why is told on its line; the record has the DEL
// that was not run, with the same reason.
TEST(FailedFrameCauses, ASourceKeptForAWriterIsToldAndItsDeleteRecordedNotRun) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  int writer = open(dir.file("ANIM0003.TGA").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  run_result r = run_in(dir, "seqmover", {"--log", "run.log", "ANIM", "TGA", "WALK", "1", "3"});
  close(writer);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.errors,
            "seqmover: frame 3: ANIM0003.TGA kept: it was open for writing during the copy\n"
            "seqmover: 1 of 3 frames failed: 3\n");
  const auto record = record_lines(dir);
  EXPECT_TRUE(has_line(record, "COPY ANIM0003.TGA WALK0003.TGA\tok")) << dir.read("run.log");
  EXPECT_TRUE(
      has_line(record, "DEL ANIM0003.TGA\tnot run (it was open for writing during the copy)"))
      << dir.read("run.log");
  EXPECT_TRUE(dir.exists("ANIM0003.TGA"));
}

// Past the twentieth failed frame, one line counts the rest; the summary names them all.
TEST(FailedFrameCauses, PastTheTwentiethTheRestAreCounted) {
  scratch_dir dir;
  run_result r = run_in(dir, "flipsq", {"ANIM", "TGA", "REVS", "1", "25"});
  EXPECT_EQ(r.exit_status, 1);
  std::string errors;
  for (int n = 1; n <= 20; ++n) {
    const std::string source = frame_names("ANIM", n, n)[0];
    errors += failed_frame_line("flipsq", std::to_string(n),
                                "COPY " + source + " " + frame_names("REVS", 26 - n, 26 - n)[0],
                                source + ": No such file or directory");
  }
  errors += "flipsq: ... and 5 more (see --log)\nflipsq: 25 of 25 frames failed: 1-25\n";
  EXPECT_EQ(r.errors, errors);
}

// On a terminal the frames' lines come after the terminal is given back: after the last
// sequence the program sends, in the user's own mode.
TEST(FailedFrameCauses, FollowTheRestoreOnATerminal) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA"});
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "REVS", "1", "2"};
  pty_session s(options);
  EXPECT_EQ(s.wait_exit(), 1);
  std::string told = failed_frame_line("flipsq", "2", "COPY ANIM0002.TGA REVS0001.TGA",
                                       "ANIM0002.TGA: No such file or directory") +
                     "flipsq: 1 of 2 frames failed: 2\n";
  // The terminal ends each line with CR LF.
  for (std::size_t at = 0; (at = told.find('\n', at)) != std::string::npos; at += 2)
    told.insert(at, "\r");
  ASSERT_TRUE(s.output().ends_with(told)) << show_bytes(s.output());
  EXPECT_LT(s.output().rfind('\x1b'), s.output().size() - told.size());
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
}

// --- Existing files replaced ------------------------------------------------------------

// How many existing files a run replaced and at which frames, on one line at the end; the
// record has each such COPY as "ok (replaced)". The screen is the same as over no file.
TEST(ReplacedFiles, AreCountedAndNamedByFrame) {
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> sources, existing;
    std::vector<std::string> answers;
    std::string errors;
    std::string replacing_line;  // one of the lines recorded "ok (replaced)"
  } cases[] = {
      {"DummyOverFrames",
       "dummy",
       {"BLNK.TGA"},
       frame_names("ANIM", 1, 3),
       {"ANIM", "BLNK", "TGA", "1", "5"},
       "dummy: 3 existing files were replaced: frames 1-3\n",
       "COPY BLNK.TGA ANIM0002.TGA"},
      // Frames by the walk's number: frame 7 is copied to REVS0004.TGA.
      {"OneByFlipsq",
       "flipsq",
       frame_names("ANIM", 1, 10),
       {"REVS0004.TGA"},
       {"ANIM", "TGA", "REVS", "1", "10"},
       "flipsq: 1 existing file was replaced: frame 7\n",
       "COPY ANIM0007.TGA REVS0004.TGA"},
      {"SeqmoverOntoAFrame",
       "seqmover",
       frame_names("ANIM", 1, 3),
       {"WALK0002.TGA"},
       {"ANIM", "TGA", "WALK", "1", "3"},
       "seqmover: 1 existing file was replaced: frame 2\n",
       "COPY ANIM0002.TGA WALK0002.TGA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir fresh, dir;
    write_frames(fresh, c.sources);
    write_frames(dir, c.sources);
    for (const auto& name : c.existing) dir.write(name, "an older file\n");
    run_result over_none = run_in(fresh, c.program, c.answers);
    std::vector<std::string> args = {"--log", "run.log"};
    args.insert(args.end(), c.answers.begin(), c.answers.end());
    run_result r = run_in(dir, c.program, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(show_bytes(r.output), show_bytes(over_none.output));
    const auto record = record_lines(dir);
    EXPECT_TRUE(has_line(record, c.replacing_line + "\tok (replaced)")) << dir.read("run.log");
    const long replaced = std::count_if(record.begin(), record.end(), [](const std::string& l) {
      return l.ends_with("\tok (replaced)");
    });
    EXPECT_EQ(replaced, static_cast<long>(c.existing.size()));
  }
}

// A target left alone under --no-clobber was not replaced: the run tells its kept frames
// on the screen only, as before.
TEST(ReplacedFiles, KeptTargetsAreNoneOfThem) {
  scratch_dir dir;
  dir.write("BLNK.TGA", "placeholder\n");
  for (const auto& name : frame_names("ANIM", 1, 2)) dir.write(name, "a frame\n");
  run_result r = run_in(dir, "dummy", {"--no-clobber", "ANIM", "BLNK", "TGA", "1", "3"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(r.output.ends_with("              FRAMES KEPT 2 \r\n")) << show_bytes(r.output);
}

// --- The dry run as a preflight ---------------------------------------------------------

struct preflight_case {
  const char* name;
  std::string program;
  std::function<void(const scratch_dir&)> files;
  std::vector<std::string> args;
  std::string errors;  // after the dry run; each line after "PROGRAM: dry run: "
};

void PrintTo(const preflight_case& c, std::ostream* out) { *out << c.name; }

class Preflight : public testing::TestWithParam<preflight_case> {};

std::string dry_run_lines(const std::string& program, const std::string& lines) {
  std::string told;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) told += program + ": dry run: " + line + "\n";
  return told;
}

// After the walk's lines, standard error tells what the run would meet, with frame ranges;
// exit status 1 when frames would fail. Nothing is touched. The run itself then fails the
// frames foreseen.
TEST_P(Preflight, TellsWhatTheRunWouldMeetAndTheRunAgrees) {
  const preflight_case& c = GetParam();
  scratch_dir dir;
  c.files(dir);
  const auto before = files_of(dir);
  std::vector<std::string> dry_args = {"-n"};
  dry_args.insert(dry_args.end(), c.args.begin(), c.args.end());
  run_result dry = run_in(dir, c.program, dry_args);
  const std::string errors = dry_run_lines(c.program, c.errors);
  EXPECT_EQ(dry.errors, errors);
  const std::size_t would_fail = errors.find("frames would fail: ");
  EXPECT_EQ(dry.exit_status, would_fail == std::string::npos ? 0 : 1);
  EXPECT_EQ(files_of(dir), before);
  EXPECT_TRUE(dry.output.ends_with("Dry run: no file was created, changed or removed.\r\n"))
      << show_bytes(dry.output);

  run_result real = run_in(dir, c.program, c.args);
  EXPECT_EQ(real.exit_status, dry.exit_status);
  if (would_fail != std::string::npos) {
    const std::size_t count = errors.rfind(": ", would_fail - 1);
    // "3 of 24 frames would fail: 5-6, 17" foresees "3 of 24 frames failed: 5-6, 17".
    std::string foreseen = errors.substr(count + 2);
    foreseen.replace(foreseen.find("would fail"), 10, "failed");
    EXPECT_NE(real.errors.find(c.program + ": " + foreseen), std::string::npos) << real.errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preflight,
    testing::Values(
        preflight_case{"NothingInTheWay",
                       "flipsq",
                       [](const scratch_dir& d) { write_frames(d, frame_names("ANIM", 1, 3)); },
                       {"ANIM", "TGA", "REVS", "1", "3"},
                       ""},
        preflight_case{"SourcesMissing",
                       "flipsq",
                       [](const scratch_dir& d) {
                         auto names = frame_names("ANIM", 1, 24);
                         std::erase_if(names, [](const std::string& n) {
                           return n == "ANIM0005.TGA" || n == "ANIM0006.TGA" || n == "ANIM0017.TGA";
                         });
                         write_frames(d, names);
                       },
                       {"ANIM", "TGA", "REVS", "1", "24"},
                       "sources missing: frames 5-6, 17\n3 of 24 frames would fail: 5-6, 17\n"},
        preflight_case{"TargetsReplaced",
                       "dummy",
                       [](const scratch_dir& d) {
                         d.write("BLNK.TGA", "placeholder\n");
                         write_frames(d, frame_names("ANIM", 1, 3));
                       },
                       {"ANIM", "BLNK", "TGA", "1", "5"},
                       "existing targets that would be replaced: frames 1-3\n"},
        preflight_case{"TargetsKept",
                       "dummy",
                       [](const scratch_dir& d) {
                         d.write("BLNK.TGA", "placeholder\n");
                         write_frames(d, {"ANIM0001.TGA", "ANIM0004.TGA"});
                       },
                       {"--no-clobber", "ANIM", "BLNK", "TGA", "1", "5"},
                       "existing targets that would be kept (--no-clobber): frames 1, 4\n"},
        preflight_case{"TheTargetsFolderIsNotThere",
                       "flipsq",
                       [](const scratch_dir& d) { write_frames(d, frame_names("ANIM", 1, 3)); },
                       {"ANIM", "TGA", "nodir/REVS", "1", "3"},
                       "target folders that are not there: frames 1-3\n"
                       "3 of 3 frames would fail: 1-3\n"},
        preflight_case{"AWriteProtectedTarget",
                       "flipsq",
                       [](const scratch_dir& d) {
                         write_frames(d, frame_names("ANIM", 1, 3));
                         d.write("REVS0002.TGA", "kept from writing\n");
                         write_protect(d, "REVS0002.TGA");
                       },
                       {"ANIM", "TGA", "REVS", "1", "3"},
                       "write-protected targets: frame 2\n1 of 3 frames would fail: 2\n"},
        preflight_case{"ASourceThatIsAFolder",
                       "flipsq",
                       [](const scratch_dir& d) {
                         write_frames(d, {"ANIM0001.TGA", "ANIM0003.TGA"});
                         fs::create_directory(d.file("ANIM0002.TGA"));
                       },
                       {"ANIM", "TGA", "REVS", "1", "3"},
                       "sources that are not regular files: frame 2\n"
                       "1 of 3 frames would fail: 2\n"},
        // The interpreter copies into a folder that stands at the target's name.
        preflight_case{"ATargetThatIsAFolder",
                       "flipsq",
                       [](const scratch_dir& d) {
                         write_frames(d, frame_names("ANIM", 1, 3));
                         fs::create_directory(d.file("REVS0002.TGA"));
                       },
                       {"ANIM", "TGA", "REVS", "1", "3"},
                       "targets that are folders, which would take the copy inside: frame 2\n"},
        // SEQMOVER finds no copy at the target's name, and keeps the source.
        preflight_case{"ATargetThatIsAFolderKeepsSeqmoversSource",
                       "seqmover",
                       [](const scratch_dir& d) {
                         write_frames(d, frame_names("ANIM", 1, 3));
                         fs::create_directory(d.file("WALK0002.TGA"));
                       },
                       {"ANIM", "TGA", "WALK", "1", "3"},
                       "targets that are folders, so that the source would stay: frame 2\n"
                       "1 of 3 frames would fail: 2\n"},
        preflight_case{"ASourceThatCannotBeDeleted",
                       "seqmover",
                       [](const scratch_dir& d) {
                         write_frames(d, frame_names("ANIM", 1, 3));
                         write_protect(d, "ANIM0003.TGA");
                       },
                       {"ANIM", "TGA", "WALK", "1", "3"},
                       "write-protected sources, which would not be deleted: frame 3\n"
                       "1 of 3 frames would fail: 3\n"},
        preflight_case{"SeveralThings",
                       "dummy",
                       [](const scratch_dir& d) {
                         d.write("BLNK.TGA", "placeholder\n");
                         write_frames(d, {"ANIM0001.TGA", "ANIM0003.TGA"});
                         write_protect(d, "ANIM0003.TGA");
                       },
                       {"ANIM", "BLNK", "TGA", "1", "4"},
                       "existing targets that would be replaced: frame 1\n"
                       "write-protected targets: frame 3\n1 of 4 frames would fail: 3\n"},
        preflight_case{"ThePlaceholderMissing",
                       "dummy",
                       [](const scratch_dir&) {},
                       {"ANIM", "BLNK", "TGA", "1", "2"},
                       "sources missing: frames 1-2\n2 of 2 frames would fail: 1-2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder the user may not write into is foreseen for the user who runs the program: as
// root, for nobody, whom the permission bits bind.
TEST(PreflightAsAnotherUser, AFolderWithoutWritePermissionFailsEveryFrame) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  redirected_options options{.program = bin_path("flipsq"),
                             .args = {"-n", "ANIM", "TGA", "locked/REVS", "1", "3"},
                             .cwd = dir.path()};
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // The build tree may be out of nobody's reach: the program is copied beside the frames.
    fs::copy_file(bin_path("flipsq"), dir.file("flipsq"));
    ASSERT_EQ(chmod(dir.file("flipsq").c_str(), 0755), 0);
    options.program = "/usr/bin/setpriv";
    options.args.insert(options.args.begin(), {"--reuid=nobody", "--regid=nogroup",
                                               "--clear-groups", dir.file("flipsq")});
  }
  run_result r = run_redirected(options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.errors,
            "flipsq: dry run: target folders without write permission: frames 1-3\n"
            "flipsq: dry run: 3 of 3 frames would fail: 1-3\n");
}

// The record is kept only when asked, and tells how the dry run ended.
TEST(PreflightRecord, IsKeptOnlyWhenAskedAndEndsWithTheStatus) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA"});
  run_result r = run_in(dir, "flipsq", {"-n", "ANIM", "TGA", "REVS", "1", "2"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"ANIM0001.TGA"});
  r = run_in(dir, "flipsq", {"-n", "--log", "run.log", "ANIM", "TGA", "REVS", "1", "2"});
  EXPECT_EQ(r.exit_status, 1);
  const auto record = record_lines(dir);
  ASSERT_EQ(record.size(), 4u) << dir.read("run.log");
  EXPECT_EQ(record[1], "COPY ANIM0001.TGA REVS0002.TGA\tnot run (dry run)");
  EXPECT_EQ(record[2], "COPY ANIM0002.TGA REVS0001.TGA\tnot run (dry run)");
  EXPECT_EQ(record[3], "end\tframes 2\tfailed 0\tkept 0\texit status 1");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"ANIM0001.TGA", "run.log"}));
}

}  // namespace
