// The run's record (walk/run_record.hpp): its lines as a walk writes them, what it
// refuses to be, a record that cannot be written said once, a record whose name was
// taken over said at the end, and the names it has among a walk's files.
#include "walk/run_record.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.hpp"
#include "doscmd/bundled_interpreter.hpp"
#include "failures/causes.hpp"
#include "support/child_output.hpp"
#include "support/scratch_dir.hpp"

namespace seq {
namespace {

namespace fs = std::filesystem;
using testing::scratch_dir;

// The record's lines, each without its line end.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line without its time, once the time is seen to be the local time to the second
// with its offset, and a tab: "2024-05-01T14:03:07+0530\t".
std::string after_the_time(const std::string& line) {
  static const std::regex time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+0530\t)");
  std::smatch found;
  if (!std::regex_search(line, found, time)) return "no time: " + line;
  return found.suffix();
}

// A record for each test, in a scratch directory that is the current one, the causes
// collected, the time zone one with an offset of its own; all as it was afterwards.
class RunRecord : public ::testing::Test {
 protected:
  RunRecord() : dir_(scratch_dir::enter::yes) {
    const char* zone = std::getenv("TZ");
    if (zone != nullptr) zone_before_ = zone;
    had_zone_ = zone != nullptr;
    setenv("TZ", "<+0530>-05:30", 1);
    tzset();
  }
  ~RunRecord() override {
    record_run_end({}, exit_status{0});
    give_up_record();
    write_causes();
    if (had_zone_)
      setenv("TZ", zone_before_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Opens the record at `path` and makes it the one in use; returns why it was not opened.
  std::string open_record(const std::string& path, std::string_view program) {
    record_file opened = open_run_record(path, program);
    std::string why_not = opened.why_not;
    record_.emplace(std::move(opened));
    return why_not;
  }

  // The causes noted since the last call, as standard error would get them.
  std::string causes() {
    causes_.clear();
    write_causes();
    return causes_;
  }

  scratch_dir dir_;
  std::string causes_;
  cause_list causes_list_{"", [this](std::string_view line) { causes_ += line; }};
  std::string zone_before_;
  bool had_zone_ = false;
  std::optional<run_record> record_;
};

// The begin line holds the program and its version, the working folder quoted (here with
// a tab, a backslash, a control byte and an "é" in its name) and the answers in UTF-8;
// then each command line and its outcome; then the counts. Lines before the begin, a
// second begin and lines after the end are not written.
TEST_F(RunRecord, AWalkWritesItsBeginItsLinesAndItsEnd) {
  const std::string folder = dir_.file("walk\there \\ \xc3\xa9\x01");
  fs::create_directory(folder);
  fs::current_path(folder);
  ASSERT_EQ(open_record(dir_.file("run.log"), "flipsq"), "");
  record_answer(text("ANIM"));
  record_answer(text("\x82t\xe9"));  // code page 437: é t Θ
  record_answer(text(""));
  record_command_line("COPY A B", "ok");  // before the walk begins: not written
  EXPECT_FALSE(record_wanted());
  record_walk_begins();
  record_walk_begins();
  EXPECT_TRUE(record_wanted());
  record_frame("1");
  record_command_line("COPY ANIM0001.TGA WALK0003.TGA", "ok");
  record_frame("2.5");
  record_command_line("COPY sub\\ANIM0002.TGA WALK0002.TGA", "failed (status 1)");
  record_frame("3");
  record_command_line("COPY ANIM0003.TGA WALK0001.TGA", "not run (dry run)");
  record_command_line("DEL ANIM0003.TGA", "not run (stopped)");
  record_run_end({3, 1, 0}, exit_status{1});
  record_command_line("DEL ANIM0001.TGA", "ok");  // after the end
  std::vector<std::string> written;
  for (const std::string& line : lines_of(dir_.read("run.log")))
    written.push_back(after_the_time(line));
  EXPECT_EQ(written, (std::vector<std::string>{
                         "begin\tflipsq " + std::string(version) + "\trecord 2\t" + dir_.path() +
                             "/walk\\there \\\\ \xc3\xa9\\x01\tANIM\t\xc3\xa9t\xce\x98\t",
                         "line\t1\tCOPY\tANIM0001.TGA\tWALK0003.TGA\tok",
                         "line\t2.5\tCOPY\tsub/ANIM0002.TGA\tWALK0002.TGA\tfailed (status 1)",
                         "line\t3\tCOPY\tANIM0003.TGA\tWALK0001.TGA\tnot run (dry run)",
                         "line\t3\tDEL\tANIM0003.TGA\t\tnot run (stopped)",
                         "end\tframes 3\tfailed 1\tkept 0\texit status 1",
                     }));
  EXPECT_EQ(causes(), "");
}

// A line's facts follow its outcome in their order, each file's identity in full and
// each name escaped, so that no field holds a tab or a line end.
TEST_F(RunRecord, ALinesFactsFollowItsOutcome) {
  ASSERT_EQ(open_record(dir_.file("run.log"), "dummy"), "");
  record_walk_begins();
  record_frame("7");
  platform::file_state made{.device = 2049, .inode = 12, .size = 5, .modified = {1700000000, 5},
                            .changed = {1700000001, 123456789}, .regular = true};
  platform::file_state replaced = made, kept = made;
  replaced.inode = 13;
  kept.inode = 13;
  kept.changed = {1700000002, 0};
  interpreter::line_facts copied{"BLNK.TGA", "A\tB0007.TGA", "A\tB0007.TGA~", made, replaced,
                              kept, std::nullopt};
  record_command_line("COPY BLNK.TGA A\tB0007.TGA", "ok (replaced)", &copied);
  interpreter::line_facts deleted{"ANIM\n1.TGA", "", "", std::nullopt, std::nullopt,
                               std::nullopt, made};
  record_command_line("DEL ANIM\n1.TGA", "ok", &deleted);
  record_run_end({1, 0, 0}, exit_status{0});
  const std::vector<std::string> lines = lines_of(dir_.read("run.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(after_the_time(lines[1]),
            "line\t7\tCOPY\tBLNK.TGA\tA\\tB0007.TGA\tok (replaced)"
            "\tmade=2049:12:5:1700000000.000000005:1700000001.123456789"
            "\treplaced=2049:13:5:1700000000.000000005:1700000001.123456789"
            "\tbackup=A\\tB0007.TGA~\tkept=2049:13:5:1700000000.000000005:1700000002.000000000");
  EXPECT_EQ(after_the_time(lines[2]),
            "line\t7\tDEL\tANIM\\n1.TGA\t\tok"
            "\tremoved=2049:12:5:1700000000.000000005:1700000001.123456789");
}

TEST_F(RunRecord, WithoutOneNothingIsWritten) {
  record_answer(text("ANIM"));
  record_walk_begins();
  record_command_line("COPY A B", "ok");
  record_run_end({1, 0, 0}, exit_status{0});
  EXPECT_EQ(record_names_beside(text("ANIM0001.TGA")), std::vector<std::string>{});
  EXPECT_EQ(dir_.names(), std::vector<std::string>{});
  EXPECT_EQ(causes(), "");
}

TEST_F(RunRecord, WhatCannotBeTheRecordIsSaidWhy) {
  ASSERT_EQ(mkfifo(dir_.file("unread").c_str(), 0600), 0);
  fs::create_directory(dir_.file("folder"));
  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {dir_.file("unread"), "it is a pipe that nobody reads"},
      {"/dev/null", "it is neither a regular file nor a pipe"},
      {dir_.file("folder"), "Is a directory"},
      {dir_.file("no folder/run.log"), "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_run_record(c.path, "seqmover").why_not, c.why) << c.path;
}

// A record that cannot be written (here a pipe whose reader went away) is said once on
// standard error, however many lines are lost; the run goes on. In a child: the record
// remembers the failure for the rest of the process.
TEST_F(RunRecord, ARecordThatCannotBeWrittenIsSaidOnce) {
  ASSERT_EQ(mkfifo(dir_.file("run.log").c_str(), 0600), 0);
  const testing::child_said child = testing::said_in_child([this] {
    signal(SIGPIPE, SIG_IGN);
    int reader = open("run.log", O_RDONLY | O_NONBLOCK);
    if (open_record("run.log", "dummy") != "") _exit(1);
    close(reader);
    record_walk_begins();
    record_command_line("COPY PLACE.TGA ANIM0001.TGA", "ok");
    record_command_line("COPY PLACE.TGA ANIM0002.TGA", "ok");
    record_run_end({2, 0, 0}, exit_status{0});
    return causes();
  });
  EXPECT_EQ(child.said, "the run's record could not be written to 'run.log': Broken pipe\n");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
}

// A line the file took only part of (here at the file-size limit) is said as the
// input/output error it amounts to, once, though the next write fails otherwise. In a
// child, which sets the limit.
TEST_F(RunRecord, ALineCutShortIsSaidAsAnInputOutputError) {
  const testing::child_said child = testing::said_in_child([this] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit ten_bytes{10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &ten_bytes);
    if (open_record("run.log", "dummy") != "") _exit(1);
    record_walk_begins();
    record_command_line("COPY PLACE.TGA ANIM0001.TGA", "ok");
    record_run_end({1, 0, 0}, exit_status{0});
    return causes();
  });
  EXPECT_EQ(child.said,
            "the run's record could not be written to 'run.log': Input/output error\n");
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
}

// A record given up (the run found it has nothing to do) is removed when this run made
// it; one there before stays as it was.
TEST_F(RunRecord, ARecordGivenUpIsRemovedWhenThisRunMadeIt) {
  ASSERT_EQ(open_record(dir_.file("new.log"), "flipsq"), "");
  give_up_record();
  EXPECT_FALSE(dir_.exists("new.log"));
  dir_.write("kept.log", "an earlier run\n");
  ASSERT_EQ(open_record(dir_.file("kept.log"), "flipsq"), "");
  give_up_record();
  EXPECT_EQ(dir_.read("kept.log"), "an earlier run\n");
}

// Renamed during the run, the record gets its last line all the same, and the end says
// that the name no longer leads to it.
TEST_F(RunRecord, ARecordRenamedDuringTheRunIsSaidAtTheEnd) {
  ASSERT_EQ(open_record("run.log", "flipsq"), "");
  EXPECT_EQ(record_name(), "run.log");
  record_walk_begins();
  fs::rename(dir_.file("run.log"), dir_.file("moved.log"));
  record_run_end({0, 0, 0}, exit_status{0});
  EXPECT_EQ(lines_of(dir_.read("moved.log")).size(), 2u);
  EXPECT_EQ(causes(),
            "the log file 'run.log' was renamed, removed or replaced during the run: the record "
            "written to it is no longer under that name\n");
}

std::set<std::string> as_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// The record's names in the directory of a walk's file: every entry that leads to it
// (its own name, a hard link, a symbolic link), also in another directory named with a
// backslash; in a directory that can be searched but not read, its own name still.
TEST_F(RunRecord, ItsNamesBesideAWalksFileAreEveryEntryThatLeadsToIt) {
  fs::create_directory(dir_.file("sub"));
  ASSERT_EQ(open_record("run.log", "flipsq"), "");
  fs::create_hard_link(dir_.file("run.log"), dir_.file("LINK.LOG"));
  fs::create_symlink("run.log", dir_.file("SYMLINK.LOG"));
  fs::create_hard_link(dir_.file("run.log"), dir_.file("sub/RUN.LOG"));
  dir_.write("OTHER.LOG", "");
  EXPECT_EQ(as_set(record_names_beside(text("ANIM0001.TGA"))),
            (std::set<std::string>{"LINK.LOG", "SYMLINK.LOG", "run.log"}));
  EXPECT_EQ(as_set(record_names_beside(text("sub\\ANIM0001.TGA"))),
            std::set<std::string>{"RUN.LOG"});
  // Its owner may search the directory but not read it; root reads any, so a child
  // looks as nobody there, the directory then nobody's.
  const testing::child_said child = testing::said_in_child([this] {
    constexpr uid_t nobody = 65534;
    if (geteuid() == 0 &&
        (chown(dir_.path().c_str(), nobody, nobody) != 0 || setgroups(0, nullptr) != 0 ||
         setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(1);
    chmod(dir_.path().c_str(), 0300);
    std::string names;
    for (const std::string& name : as_set(record_names_beside(text("ANIM0001.TGA"))))
      names += name + " ";
    return names;
  });
  EXPECT_EQ(child.said, "run.log ");
  chmod(dir_.path().c_str(), 0700);
}

}  // namespace
}  // namespace seq
