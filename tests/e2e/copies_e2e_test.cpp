// How a walk's copies reach the disk, watched under ptrace in the program and every
// interpreter it starts: with --sync each copy is flushed before it gets its frame's
// name and its folder after; without it no copy is flushed (that costs a disk's round
// trip a frame); and a termination during a copy in the program's own process leaves no
// temporary name. With unnamed files and without them (refused by a seccomp filter, as a
// file system without them refuses them). Like the other tests, these run once with the
// program carrying out its command lines and once with COMSPEC naming doscmd.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"
#include "support/traced_run.hpp"

namespace {

using namespace e2e;
using seq::testing::syscall_stop;
using seq::testing::traced_options;
using seq::testing::traced_run;

traced_options options_in(const scratch_dir& dir, bool without_unnamed_files) {
  return seq::testing::with_suite_interpreter(
      {.cwd = dir.path(), .without_unnamed_files = without_unnamed_files});
}

// A step that matters to a crash: a file flushed (fsync, fdatasync), or a name given to
// a file (link, rename).
struct file_step {
  bool flush;
  dev_t device;
  ino_t inode;
  std::string name;  // of a name given: its last part
};

std::string show(const std::vector<file_step>& steps) {
  std::string text;
  for (const auto& s : steps)
    text += (s.flush ? "flush " : "name " + s.name + " ") + std::to_string(s.inode) + "\n";
  return text;
}

struct traced_walk {
  int status;
  std::vector<file_step> steps;
  std::string errors;
};

// Runs the program to its end, noting its steps and those of every process it starts.
std::optional<traced_walk> walk(const std::string& program, const std::vector<std::string>& args,
                                const traced_options& options) {
  traced_run run(bin_path(program), args, options);
  if (!run.started()) return std::nullopt;
  traced_walk w{};
  run.run_until([&](const syscall_stop& s) {
    if (!s.entry) return false;
    if (seq::testing::is_flush(s.number)) {
      if (auto st = seq::testing::file_of(s.pid, static_cast<int>(s.args[0])))
        w.steps.push_back({true, st->st_dev, st->st_ino, ""});
    } else if (seq::testing::is_link(s.number) || seq::testing::is_rename(s.number)) {
      if (auto st = seq::testing::file_named_by(s))
        w.steps.push_back({false, st->st_dev, st->st_ino,
                           seq::testing::last_part(seq::testing::new_name_of(s))});
    }
    return false;
  });
  w.status = run.finish();
  w.errors = run.errors();
  return w;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Each target got its name only after its file was flushed, and its folder was flushed
// after that.
void expect_flushed_before_named(const scratch_dir& dir, const std::vector<std::string>& targets,
                                 const std::vector<file_step>& steps) {
  const struct stat folder = stat_of(dir.path());
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const struct stat file = stat_of(dir.file(target));
    auto is_file = [&](const file_step& s) {
      return s.device == file.st_dev && s.inode == file.st_ino;
    };
    std::size_t named = steps.size();
    for (std::size_t i = 0; i < steps.size(); ++i)
      if (!steps[i].flush && steps[i].name == target && is_file(steps[i])) named = i;
    ASSERT_LT(named, steps.size()) << "never named\n" << show(steps);
    bool flushed_before = false, folder_after = false;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (!steps[i].flush) continue;
      if (i < named && is_file(steps[i])) flushed_before = true;
      if (i > named && steps[i].device == folder.st_dev && steps[i].inode == folder.st_ino)
        folder_after = true;
    }
    EXPECT_TRUE(flushed_before) << show(steps);
    EXPECT_TRUE(folder_after) << show(steps);
  }
}

// A walk of frames 1 to 3, and the targets it makes.
struct walk_case {
  std::string program;
  std::vector<std::string> answers;
  std::vector<std::string> files;    // in the folder before
  std::vector<std::string> targets;  // made by the walk
  bool flushes_anyway;               // flushes its copies without --sync
};

const walk_case walk_cases[] = {
    {"flipsq", {"ANIM", "TGA", "REVS", "1", "3"}, frame_names("ANIM", 1, 3),
     frame_names("REVS", 1, 3), false},
    {"dummy", {"ANIM", "BLNK", "TGA", "1", "3"}, {"BLNK.TGA"}, frame_names("ANIM", 1, 3), false},
    {"seqmover", {"ANIM", "TGA", "WALK", "1", "3"}, frame_names("ANIM", 1, 3),
     frame_names("WALK", 1, 3), true},
};

std::vector<std::string> with_option(const std::string& option, std::vector<std::string> answers) {
  if (!option.empty()) answers.insert(answers.begin(), option);
  return answers;
}

// New targets, then (but for SEQMOVER, whose sources are gone) the same walk over the
// targets the first left.
TEST(Sync, EveryCopyIsFlushedBeforeItGetsItsFramesNameAndItsFolderAfter) {
  for (const auto& c : walk_cases) {
    for (bool without_unnamed_files : {false, true}) {
      SCOPED_TRACE(c.program + (without_unnamed_files ? ", without unnamed files" : ""));
      scratch_dir dir;
      write_frames(dir, c.files);
      for (int round = 1; round <= (c.program == "seqmover" ? 1 : 2); ++round) {
        SCOPED_TRACE(round == 1 ? "new targets" : "over the targets there");
        auto w = walk(c.program, with_option("--sync", c.answers),
                      options_in(dir, without_unnamed_files));
        if (!w) GTEST_SKIP() << "the programs cannot be traced here";
        EXPECT_EQ(w->status, 0) << w->errors;
        expect_flushed_before_named(dir, c.targets, w->steps);
      }
    }
  }
}

TEST(Sync, WithoutItNoCopyIsFlushed) {
  for (const auto& c : walk_cases) {
    if (c.flushes_anyway) continue;
    for (bool without_unnamed_files : {false, true}) {
      SCOPED_TRACE(c.program + (without_unnamed_files ? ", without unnamed files" : ""));
      scratch_dir dir;
      write_frames(dir, c.files);
      for (int round = 1; round <= 2; ++round) {
        auto w = walk(c.program, c.answers, options_in(dir, without_unnamed_files));
        if (!w) GTEST_SKIP() << "the programs cannot be traced here";
        EXPECT_EQ(w->status, 0) << w->errors;
        for (const auto& s : w->steps)
          EXPECT_FALSE(s.flush) << "round " << round << "\n" << show(w->steps);
        for (const auto& target : c.targets) EXPECT_TRUE(dir.exists(target)) << target;
      }
    }
  }
}

// --- A termination during a copy in the program's own process ------------------------------

// FLIPSQ ended by SIGTERM or SIGHUP half-way through copying a large frame: the signal
// ends the program, and neither the target nor a temporary name is left.
TEST(InProcessCopy, AnEndingSignalHalfWayLeavesNoTemporaryName) {
  for (bool without_unnamed_files : {false, true}) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << (without_unnamed_files ? "without unnamed files, " : "")
                                      << "signal " << signal_number);
      scratch_dir dir;
      dir.write("ANIM0001.TGA", std::string(20 << 20, 'a'));
      traced_options o{.cwd = dir.path(), .without_unnamed_files = without_unnamed_files};
      o.unset_env = {"COMSPEC", "SEQ_E2E_COMSPEC"};
      traced_run run(bin_path("flipsq"), {"ANIM", "TGA", "REVS", "1", "1"}, o);
      if (!run.started()) GTEST_SKIP() << run.why_not_started();
      int chunks = 0;
      ASSERT_TRUE(run.run_until([&](const syscall_stop& s) {
        return s.entry && s.number == SYS_copy_file_range && ++chunks == 2;
      })) << "no copy in chunks (a reflink?)\n" << run.output();
      run.signal_stopped(signal_number);
      EXPECT_EQ(run.finish(), 128 + signal_number);
      EXPECT_EQ(dir.names(), std::vector<std::string>{"ANIM0001.TGA"});
    }
  }
}

}  // namespace
