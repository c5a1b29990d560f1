// --log FILE: the run's record appended to FILE. A first line when the walk begins, one
// line per command line as it ends with its frame, names, outcome and files, a last line
// with the counts; fields apart by tabs, each line starting with the time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "common/version.hpp"
#include "harness.hpp"
#include "record_lines.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

const std::string time_field =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}\t";

// The record's lines without their time, each checked to start with one, and with the
// files' identities as KEY=ID (ids_hidden).
std::vector<std::string> untimed(const std::string& record) {
  const std::regex timed(time_field + "(.*)");
  std::vector<std::string> rest;
  for (const auto& line : lines_of(record)) {
    std::smatch m;
    if (!std::regex_match(line, m, timed)) {
      ADD_FAILURE() << "no time first: " << show_bytes(line);
      rest.push_back(line);
    } else {
      rest.push_back(ids_hidden(m[1]));
    }
  }
  return rest;
}

std::string real_path(const scratch_dir& dir) { return std::filesystem::canonical(dir.path()); }

std::string first_line(const std::string& program, const scratch_dir& dir,
                       const std::string& answers) {
  return "begin\t" + program + " " + std::string(seq::version) + "\trecord 2\t" + real_path(dir) +
         "\t" + answers;
}

run_result run_logged(const std::string& program, const scratch_dir& dir,
                      std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  return run_redirected({.program = bin_path(program),
                         .args = std::move(args),
                         .cwd = dir.path(),
                         .env = std::move(env)});
}

// A failed line has its cause where the program knows it: carried out in its own process.
TEST(RunRecord, TellsTheAnswersEachCommandLineWithItsOutcomeAndTheCounts) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA", "ANIM0003.TGA"});
  run_result r = run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "3"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(
      untimed(dir.read("run.log")),
      (std::vector<std::string>{
          first_line("flipsq", dir, "ANIM\tTGA\tREVS\t1\t3"),
          "line\t1\tCOPY\tANIM0001.TGA\tREVS0003.TGA\tok\tmade=ID",
          lines_run_by_comspec()
              ? "line\t2\tCOPY\tANIM0002.TGA\tREVS0002.TGA\tfailed (status 1)"
              : "line\t2\tCOPY\tANIM0002.TGA\tREVS0002.TGA\tfailed (status 1): ANIM0002.TGA: No "
                "such file or directory",
          "line\t3\tCOPY\tANIM0003.TGA\tREVS0001.TGA\tok\tmade=ID",
          "end\tframes 3\tfailed 1\tkept 0\texit status 1"}));
}

TEST(RunRecord, HoldsSeqmoversCopiesAndDeletesAsTheyRan) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result r = run_logged("seqmover", dir, {"--log=run.log", "ANIM", "TGA", "WALK", "1", "2"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(untimed(dir.read("run.log")),
            (std::vector<std::string>{first_line("seqmover", dir, "ANIM\tTGA\tWALK\t1\t2"),
                                      "line\t1\tCOPY\tANIM0001.TGA\tWALK0001.TGA\tok\tmade=ID",
                                      "line\t1\tDEL\tANIM0001.TGA\t\tok\tremoved=ID",
                                      "line\t2\tCOPY\tANIM0002.TGA\tWALK0002.TGA\tok\tmade=ID",
                                      "line\t2\tDEL\tANIM0002.TGA\t\tok\tremoved=ID",
                                      "end\tframes 2\tfailed 0\tkept 0\texit status 0"}));
}

// Answers typed or piped are recorded as the walk takes them: those refused and asked
// again are not, a text as its item, a number as its value.
TEST(RunRecord, TheAnswersAreTheOnesTaken) {
  const struct {
    std::string program, input, answers;
  } cases[] = {
      {"dummy", "\"A B\"\nBLNK\nTGA\nx\n 02.50\n2.5\n", "A B\tBLNK\tTGA\t2.5\t2.5"},
      {"flipsq", "ANIM\nTGA\nanim\nREVS\n1\n1\n", "ANIM\tTGA\tREVS\t1\t1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    scratch_dir dir;
    dir.write("BLNK.TGA", "placeholder\n");
    run_redirected({.program = bin_path(c.program),
                    .args = {"--log", "run.log"},
                    .cwd = dir.path(),
                    .input = c.input});
    std::vector<std::string> record = untimed(dir.read("run.log"));
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record.front(), first_line(c.program, dir, c.answers));
  }
}

TEST(RunRecord, ADryRunRecordsEveryLineAsNotRun) {
  scratch_dir dir;
  dir.write("BLNK.TGA", "placeholder\n");
  run_result r =
      run_logged("dummy", dir, {"-n", "--log", "run.log", "ANIM", "BLNK", "TGA", "1", "2"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(untimed(dir.read("run.log")),
            (std::vector<std::string>{first_line("dummy", dir, "ANIM\tBLNK\tTGA\t1\t2"),
                                      "line\t1\tCOPY\tBLNK.TGA\tANIM0001.TGA\tnot run (dry run)",
                                      "line\t2\tCOPY\tBLNK.TGA\tANIM0002.TGA\tnot run (dry run)",
                                      "end\tframes 2\tfailed 0\tkept 0\texit status 0"}));
  EXPECT_FALSE(dir.exists("ANIM0001.TGA"));
}

// A run that ends by a failure after the walk began still gets its last line.
TEST(RunRecord, ARunEndedByAFailureHasItsLastLine) {
  scratch_dir dir, tools;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result r = run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "2"},
                            {{"COMSPEC", tools.file("missing")}});
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(untimed(dir.read("run.log")),
            (std::vector<std::string>{
                first_line("flipsq", dir, "ANIM\tTGA\tREVS\t1\t2"),
                "line\t1\tCOPY\tANIM0001.TGA\tREVS0002.TGA\tnot started (No such file or directory)",
                "end\tframes 0\tfailed 0\tkept 0\texit status 5"}));
}

// Nothing is recorded before the walk: a run refused at its answers leaves the record
// as it was.
TEST(RunRecord, ARunThatNeverWalksRecordsNothing) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  dir.write("run.log", "older\n");
  run_result r = run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "REVS", "one", "2"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.output.find("Enter the First Frame to be REVERSED ? one"), std::string::npos)
      << show_bytes(r.output);
  EXPECT_EQ(dir.read("run.log"), "older\n");
}

// Runs append; the file is made readable and writable as the umask allows.
TEST(RunRecord, IsAppendedToAndCreatedAsTheUmaskAllows) {
  for (mode_t mask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 1));
    mode_t before = umask(mask);
    run_result first =
        run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "1"});
    umask(before);
    run_result second =
        run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "WALK", "1", "1"});
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(second.exit_status, 0);
    struct stat facts {};
    ASSERT_EQ(stat(dir.file("run.log").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0666 & ~mask);
    std::vector<std::string> record = untimed(dir.read("run.log"));
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[1], "line\t1\tCOPY\tANIM0001.TGA\tREVS0001.TGA\tok\tmade=ID");
    EXPECT_EQ(record[4], "line\t1\tCOPY\tANIM0001.TGA\tWALK0001.TGA\tok\tmade=ID");
  }
}

// A record that cannot be opened is a usage error: nothing starts, nothing is made.
TEST(RunRecord, AFileThatCannotBeOpenedIsAUsageError) {
  scratch_dir dir;
  std::filesystem::create_directory(dir.file("folder"));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--log", "missing/run.log", "ANIM"},
       "cannot open the log file 'missing/run.log': No such file or directory"},
      {{"--log=folder", "ANIM"}, "cannot open the log file 'folder': Is a directory"},
      {{"--log="}, "cannot open the log file '': No such file or directory"},
      {{"ANIM", "--log"}, "option '--log' requires an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    run_result r = run_redirected(
        {.program = bin_path("flipsq"), .args = c.args, .cwd = dir.path(), .input = "ANIM\n"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "flipsq: " + c.error + " (try 'flipsq --help')\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
  }
}

// At the file-size limit (RLIMIT_FSIZE) a write to the record fails instead of ending
// the program: the walk goes on, and standard error says once that the record could
// not be written.
TEST(RunRecord, AtTheFileSizeLimitTheWalkGoesOnAndSaysSoOnce) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  const std::string at_the_limit(4096, '#');
  dir.write("run.log", at_the_limit);
  run_result r = run_redirected({.program = "/usr/bin/prlimit",
                                 .args = {"--fsize=4096", bin_path("flipsq"), "--log", "run.log",
                                          "ANIM", "TGA", "REVS", "1", "3"},
                                 .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(r.errors,
            "flipsq: the run's record could not be written to 'run.log': File too large\n");
  EXPECT_EQ(dir.read("run.log"), at_the_limit);
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(dir.read(frame_names("REVS", 4 - n, 4 - n)[0]),
              frame_bytes(frame_names("ANIM", n, n)[0]));
}

// The record is a regular file or a pipe that someone reads: a pipe nobody reads would
// hold the program at its start, a device or a terminal would get lines meant for a
// file. Either is a usage error, at once, with nothing started.
TEST(RunRecord, APipeNobodyReadsOrADeviceIsAUsageError) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  write_frames(dir, frame_names("ANIM", 1, 2));
  const auto names_before = dir.names();
  const struct {
    std::string log, error;
  } cases[] = {
      {"pipe", "cannot open the log file 'pipe': it is a pipe that nobody reads"},
      {"/dev/null",
       "cannot open the log file '/dev/null': it is neither a regular file nor a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    run_result r = run_redirected({.program = bin_path("flipsq"),
                                   .args = {"--log", c.log, "ANIM", "TGA", "REVS", "1", "2"},
                                   .cwd = dir.path(),
                                   .timeout = std::chrono::seconds(5)});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "flipsq: " + c.error + " (try 'flipsq --help')\n");
    EXPECT_EQ(dir.names(), names_before);
  }
}

TEST(RunRecord, GoesIntoAPipeThatSomeoneReads) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  write_frames(dir, frame_names("ANIM", 1, 2));
  // The reader is there before the program starts; the few lines fit the pipe.
  const int reader = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  run_result r = run_logged("flipsq", dir, {"--log", "pipe", "ANIM", "TGA", "REVS", "1", "2"});
  std::string record(1 << 16, '\0');
  const ssize_t got = read(reader, record.data(), record.size());
  close(reader);
  record.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(untimed(record), (std::vector<std::string>{
                                 first_line("flipsq", dir, "ANIM\tTGA\tREVS\t1\t2"),
                                 "line\t1\tCOPY\tANIM0001.TGA\tREVS0002.TGA\tok\tmade=ID",
                                 "line\t2\tCOPY\tANIM0002.TGA\tREVS0001.TGA\tok\tmade=ID",
                                 "end\tframes 2\tfailed 0\tkept 0\texit status 0"}));
}

// A record that is one of the walk's files would be copied over, read as a frame or
// deleted: it is refused before the walk, by its name (in any letter case, as the
// interpreter finds a source) or by what it leads to, with nothing touched and no file
// of its own left behind.
struct among_walk_case {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string clash;  // the walk's file, as named on standard error
};
void PrintTo(const among_walk_case& c, std::ostream* os) { *os << c.name; }

class RecordAmongTheWalksFiles : public testing::TestWithParam<among_walk_case> {};

TEST_P(RecordAmongTheWalksFiles, IsRefusedBeforeTheWalk) {
  const auto& c = GetParam();
  scratch_dir dir;
  std::filesystem::create_directory(dir.file("shots"));
  write_frames(dir, frame_names("ANIM", 1, 3));
  write_frames(dir, frame_names("shots/ANIM", 1, 3));
  dir.write("BLNK.TGA", "placeholder\n");
  std::filesystem::create_symlink("ANIM0002.TGA", dir.file("link.log"));
  const auto before = files_of(dir);
  run_result r = run_logged(c.program, dir, c.args);
  EXPECT_EQ(r.exit_status, 2) << r.errors;
  EXPECT_EQ(r.errors, std::string(c.program) + ": the log file '" + c.args[1] +
                          "' is one of the walk's files ('" + c.clash + "')\n");
  EXPECT_EQ(files_of(dir), before);
  EXPECT_EQ(r.output.find("file(s) copied"), std::string::npos) << show_bytes(r.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordAmongTheWalksFiles,
    testing::Values(
        among_walk_case{"ATargetNotYetThere",
                        "flipsq",
                        {"--log", "REVS0002.TGA", "ANIM", "TGA", "REVS", "1", "3"},
                        "REVS0002.TGA"},
        among_walk_case{"ASourceInOtherLetterCase",
                        "flipsq",
                        {"--log", "anim0003.tga", "ANIM", "TGA", "REVS", "1", "3"},
                        "anim0003.tga"},
        among_walk_case{"ASourceThatSeqmoverWouldDelete",
                        "seqmover",
                        {"--log", "ANIM0001.TGA", "ANIM", "TGA", "WALK", "1", "3"},
                        "ANIM0001.TGA"},
        among_walk_case{"ALinkToASource",
                        "flipsq",
                        {"--log", "link.log", "ANIM", "TGA", "REVS", "1", "3"},
                        "ANIM0002.TGA"},
        among_walk_case{"AnotherSpellingOfItsFolder",
                        "flipsq",
                        {"--log", "shots/../shots/REVS0001.TGA", "shots/ANIM", "TGA",
                         "shots\\REVS", "1", "3"},
                        "REVS0001.TGA"},
        among_walk_case{"DummysPlaceholder",
                        "dummy",
                        {"--log", "blnk.TGA", "ANIM", "BLNK", "TGA", "4", "5"},
                        "blnk.TGA"},
        among_walk_case{"ADummyFrame",
                        "dummy",
                        {"--log", "ANIM0005.TGA", "ANIM", "BLNK", "TGA", "4", "5"},
                        "ANIM0005.TGA"}),
    [](const auto& info) { return std::string(info.param.name); });

// Named like a frame but none of this walk's: another number, extension or stem.
TEST(RunRecord, NamedLikeAFrameOutsideTheWalkIsKept) {
  for (std::string log : {"REVS0004.TGA", "REVS0002.BMP", "REVSX.TGA", "ANIM00002.TGA"}) {
    SCOPED_TRACE(log);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 3));
    run_result r = run_logged("flipsq", dir, {"--log", log, "ANIM", "TGA", "REVS", "1", "3"});
    EXPECT_EQ(r.exit_status, 0) << r.errors;
    EXPECT_EQ(untimed(dir.read(log)).size(), 5u);
  }
}

// The record goes to the file opened at the start; when that file no longer has the
// name at the end (moved away, or another file put in its place), standard error says
// so, and the record is whole in the file moved.
TEST(RunRecord, ALogMovedOrReplacedDuringTheRunIsNamedAtTheEnd) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "moved");
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 2));
    pty_session s({.program = bin_path("flipsq"), .args = {"--log", "run.log"}, .cwd = dir.path()});
    ASSERT_TRUE(answer(s, flipsq_prompts.old_stem, "ANIM"));
    ASSERT_TRUE(s.wait_for_text(flipsq_prompts.extension + "? "));
    std::filesystem::rename(dir.file("run.log"), dir.file("moved.log"));
    if (replaced) dir.write("run.log", "");
    ASSERT_TRUE(answer(s, flipsq_prompts.extension, "TGA"));
    ASSERT_TRUE(answer(s, flipsq_prompts.new_stem, "REVS"));
    ASSERT_TRUE(answer(s, flipsq_prompts.first, "1"));
    ASSERT_TRUE(answer(s, flipsq_prompts.last, "2"));
    EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
    EXPECT_NE(s.output().find("flipsq: the log file 'run.log' was renamed, removed or replaced "
                              "during the run: the record written to it is no longer under "
                              "that name"),
              std::string::npos)
        << show_bytes(s.output());
    EXPECT_EQ(untimed(dir.read("moved.log")).size(), 4u);
  }
}

TEST(RunRecord, ALogLeftInPlaceIsNotNamedAtTheEnd) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result r = run_logged("flipsq", dir, {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "2"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
}

}  // namespace
