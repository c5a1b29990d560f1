// Whether a frame's copy has landed before its source may go. Each case makes what the
// interpreter (or someone else) did between the watch's start and its check, and the
// verdict the part of the check that turns that copy away gives.
#include "walk/copy_check.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "failures/causes.hpp"
#include "files/files.hpp"
#include "support/mounted_image.hpp"
#include "support/scratch_dir.hpp"
#include "walk/frame_count.hpp"
#include "walk/run_options.hpp"

namespace seq::platform {

// A verdict in a failure message: its number and its cause.
void PrintTo(copy_verdict verdict, std::ostream* out) {
  *out << static_cast<int>(verdict) << " (" << verdict_cause(verdict) << ")";
}

namespace {

namespace fs = std::filesystem;
using testing::scratch_dir;

constexpr uid_t nobody = 65534;
const std::string frame = "frame bytes\n";
const std::string other = "other bytes\n";  // the frame's size, other bytes

std::optional<file_state> state_of(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0) return std::nullopt;
  return file_state{facts.st_dev,  facts.st_ino,  facts.st_size,
                    facts.st_mtim, facts.st_ctim, S_ISREG(facts.st_mode)};
}

// The modification time of `from` given to `to`, as the interpreter's copy keeps it.
void same_time_as(const scratch_dir& d, const std::string& from, const std::string& to) {
  struct stat facts {};
  stat(d.file(from).c_str(), &facts);
  const timespec times[2] = {{0, UTIME_OMIT}, facts.st_mtim};
  utimensat(AT_FDCWD, d.file(to).c_str(), times, 0);
}

void set_time(const scratch_dir& d, const std::string& name, timespec time) {
  const timespec times[2] = {time, time};
  utimensat(AT_FDCWD, d.file(name).c_str(), times, 0);
}

// `bytes` under `name` in a new file renamed over it, the modification time ANIM0001's.
void new_file(const scratch_dir& d, const std::string& name, const std::string& bytes,
              bool keep_time = true) {
  d.write(name + ".new", bytes);
  if (keep_time) same_time_as(d, "ANIM0001.TGA", name + ".new");
  fs::rename(d.file(name + ".new"), d.file(name));
}

// The copy the bundled interpreter makes.
void copy_to(const scratch_dir& d, const std::string& target) {
  new_file(d, target, d.read("ANIM0001.TGA"));
}

// The same file written again where it is: truncated, rewritten, its time put back.
void rewrite_in_place(const scratch_dir& d, const std::string& name, const std::string& bytes,
                      const std::string& time_of) {
  struct stat facts {};
  stat(d.file(time_of).c_str(), &facts);
  int fd = open(d.file(name).c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const timespec times[2] = {{0, UTIME_OMIT}, facts.st_mtim};
  futimens(fd, times);
  close(fd);
}

// Whether this machine grants read leases (a local file system, leases enabled).
bool leases_granted() {
  scratch_dir d;
  d.write("probe", "x");
  int fd = open(d.file("probe").c_str(), O_RDONLY);
  bool granted = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  close(fd);
  return granted;
}

enum class watcher { owner, nobody };
enum class report { none, this_target, another_file };

struct watch_case {
  const char* name;
  const char* target;
  std::function<void(const scratch_dir&)> before;  // before the watch begins
  std::function<void(const scratch_dir&)> during;  // between its start and its check
  copy_verdict verdict;
  // Who watches: nobody may not lease a source it does not own, so only the source's
  // state can tell a change (where the test runs unprivileged, these cases are left out).
  watcher who = watcher::owner;
  report told = report::none;  // what a copy made in the process says it made
  bool writer_open = false;    // a writer holds the source open from before the watch
};

// The exit status of a child that could not become the watcher.
constexpr int could_not_run = 100;

// The watch in a child, as the watcher, so that the test keeps its identity. The
// directory and the files are open to nobody.
copy_verdict verdict_in_child(const scratch_dir& d, const watch_case& c) {
  int writer = c.writer_open ? open(d.file("ANIM0001.TGA").c_str(), O_WRONLY) : -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (c.who == watcher::nobody &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(could_not_run);
    std::optional<file_state> source_before = state_of(d.file("ANIM0001.TGA"));
    copy_watch watch(d.file("ANIM0001.TGA"), d.file(c.target));
    c.during(d);
    std::optional<copied_files> told;
    if (c.told != report::none && source_before) {
      std::optional<file_state> made =
          state_of(d.file(c.told == report::this_target ? c.target : "ELSEWHERE"));
      if (made) told = copied_files{*source_before, *made};
    }
    _exit(static_cast<int>(watch.copy_landed(told ? &*told : nullptr)));
  }
  if (writer >= 0) close(writer);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != could_not_run)
      << "the child could not run, or ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? static_cast<copy_verdict>(WEXITSTATUS(status))
                           : static_cast<copy_verdict>(could_not_run);
}

auto nothing = [](const scratch_dir&) {};
auto source_owned_by_nobody = [](const scratch_dir& d) {
  ASSERT_EQ(chown(d.file("ANIM0001.TGA").c_str(), nobody, nobody), 0);
};

// A file's change time moves on at the kernel's clock tick: a change made a tick later
// than the last one is seen.
void next_clock_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(CopyWatch, OnlyTheSourcesBytesInPlaceWithTheSourceUntouchedCount) {
  const watch_case cases[] = {
      {"a whole copy", "WALK0001.TGA", nothing, [](auto& d) { copy_to(d, "WALK0001.TGA"); }, copy_verdict::landed},
      {"a whole copy in another directory written with a backslash", "sub\\WALK0001.TGA",
       [](auto& d) { fs::create_directory(d.file("sub")); },
       [](auto& d) { copy_to(d, "sub/WALK0001.TGA"); }, copy_verdict::landed},
      {"an old target written again where it is", "WALK0001.TGA",
       [](auto& d) { d.write("WALK0001.TGA", other); },
       [](auto& d) {
         next_clock_tick();
         rewrite_in_place(d, "WALK0001.TGA", frame, "ANIM0001.TGA");
       },
       copy_verdict::landed},

      {"no target", "WALK0001.TGA", nothing, nothing, copy_verdict::target_missing},
      {"an old target left as it was, with the source's bytes and time", "WALK0001.TGA",
       [](auto& d) { copy_to(d, "WALK0001.TGA"); }, nothing, copy_verdict::target_not_the_copy},
      {"the source itself, by a hard link", "WALK0001.TGA", nothing,
       [](auto& d) { fs::create_hard_link(d.file("ANIM0001.TGA"), d.file("WALK0001.TGA")); },
       copy_verdict::target_not_the_copy},
      {"a short target", "WALK0001.TGA", nothing,
       [](auto& d) { new_file(d, "WALK0001.TGA", frame.substr(1)); }, copy_verdict::target_differs},
      {"other bytes of the source's size and time", "WALK0001.TGA", nothing,
       [](auto& d) { new_file(d, "WALK0001.TGA", other); }, copy_verdict::target_differs},
      {"a whole copy without the source's modification time", "WALK0001.TGA", nothing,
       [](auto& d) {
         next_clock_tick();
         new_file(d, "WALK0001.TGA", frame, false);
       },
       copy_verdict::target_differs},
      {"a directory of the source's size", "WALK0001.TGA",
       [](auto& d) {
         fs::create_directory(d.file("WALK0001.TGA"));
         struct stat facts {};
         stat(d.file("WALK0001.TGA").c_str(), &facts);
         d.write("ANIM0001.TGA", std::string(static_cast<size_t>(facts.st_size), 'x'));
       },
       nothing, copy_verdict::target_not_the_copy},

      // What a copy made in this process says stands in for reading the bytes, but only
      // for the file it names.
      {"other bytes, told to be the copy made here", "WALK0001.TGA", nothing,
       [](auto& d) { new_file(d, "WALK0001.TGA", other); }, copy_verdict::landed, watcher::owner,
       report::this_target},
      {"a short target, told to be the copy made here", "WALK0001.TGA", nothing,
       [](auto& d) { new_file(d, "WALK0001.TGA", frame.substr(1)); }, copy_verdict::target_differs, watcher::owner,
       report::this_target},
      {"other bytes, while the copy made here is another file", "WALK0001.TGA",
       [](auto& d) { d.write("ELSEWHERE", frame); },
       [](auto& d) { new_file(d, "WALK0001.TGA", other); }, copy_verdict::target_differs, watcher::owner,
       report::another_file},

      // The source changed after the copy began, seen by its state alone where no lease
      // can be had: it may still be being written.
      {"a source that grew", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         std::ofstream(d.file("ANIM0001.TGA"), std::ios::app) << "more";
       },
       copy_verdict::source_may_be_written, watcher::nobody, report::this_target},
      {"a source rewritten in place with its own bytes and time", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         next_clock_tick();
         rewrite_in_place(d, "ANIM0001.TGA", frame, "ANIM0001.TGA");
       },
       copy_verdict::source_may_be_written, watcher::nobody, report::this_target},
      {"a source replaced by a file of the same bytes and time", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         copy_to(d, "ANIM0001.TGA");
       },
       copy_verdict::source_may_be_written, watcher::nobody, report::this_target},

      {"a source that grew, where leases are had", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         std::ofstream(d.file("ANIM0001.TGA"), std::ios::app) << "more";
       },
       copy_verdict::source_changed, watcher::owner, report::this_target},

      // Someone writing the source, told by the lease while the state stands still.
      {"a source open for writing from before the watch", "WALK0001.TGA", nothing,
       [](auto& d) { copy_to(d, "WALK0001.TGA"); }, copy_verdict::source_open_for_writing, watcher::owner, report::this_target,
       true},
      {"a source opened for writing during the copy, still open", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         [[maybe_unused]] int writer = open(d.file("ANIM0001.TGA").c_str(), O_WRONLY);
       },
       copy_verdict::source_open_for_writing, watcher::owner, report::this_target},
      {"a whole copy still open for writing", "WALK0001.TGA", nothing,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         [[maybe_unused]] int writer = open(d.file("WALK0001.TGA").c_str(), O_WRONLY);
       },
       copy_verdict::target_open_for_writing, watcher::owner, report::this_target},

      // Without a lease, a source must have been left alone for two seconds.
      {"a whole copy of a source left alone for two seconds, no lease", "WALK0001.TGA",
       [](auto&) { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); },
       [](auto& d) { copy_to(d, "WALK0001.TGA"); }, copy_verdict::landed, watcher::nobody,
       report::this_target},
      {"a whole copy of a source written just now, no lease", "WALK0001.TGA", nothing,
       [](auto& d) { copy_to(d, "WALK0001.TGA"); }, copy_verdict::source_may_be_written,
       watcher::nobody, report::this_target},

      // Not on disk until flushed: a target and a directory that cannot be opened to flush.
      // The source is nobody's, so that nobody may lease it.
      {"a target that cannot be flushed", "WALK0001.TGA", source_owned_by_nobody,
       [](auto& d) {
         copy_to(d, "WALK0001.TGA");
         chmod(d.file("WALK0001.TGA").c_str(), 0200);
       },
       copy_verdict::target_unreadable, watcher::nobody, report::this_target},
      {"a directory that cannot be flushed", "closed/WALK0001.TGA",
       [](auto& d) {
         source_owned_by_nobody(d);
         fs::create_directory(d.file("closed"));
         chmod(d.file("closed").c_str(), 0333);
       },
       [](auto& d) { copy_to(d, "closed/WALK0001.TGA"); }, copy_verdict::target_not_flushed, watcher::nobody,
       report::this_target},
  };
  const bool leases = leases_granted();
  const bool privileged = geteuid() == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool lease_case = c.writer_open || std::string(c.name).find("for writing") != std::string::npos;
    if ((lease_case && !leases) || (c.who == watcher::nobody && !privileged)) continue;
    scratch_dir dir(scratch_dir::enter::yes);
    chmod(dir.path().c_str(), 0777);
    dir.write("ANIM0001.TGA", frame);
    chmod(dir.file("ANIM0001.TGA").c_str(), 0666);
    c.before(dir);
    EXPECT_EQ(verdict_in_child(dir, c), c.verdict);
  }
  if (!leases || !privileged)
    GTEST_SKIP() << "cases left out: leases granted " << leases << ", privileged " << privileged;
}

// On a drive that keeps whole seconds (ext4 with 128-byte inodes), a copy's time agrees
// with its source's within a second; times that are not equal to the nanosecond have the
// bytes read, even where a copy made here says what it made.
TEST(CopyWatch, OnADriveWithCoarserTimesTheTimesAgreeWithinItsGrainAndTheBytesAreRead) {
  scratch_dir dir(scratch_dir::enter::yes);
  testing::mounted_image drive(dir, testing::mounted_image::kind::ext4_small_inodes, "drive");
  if (!drive.why_not().empty()) GTEST_SKIP() << drive.why_not();
  dir.write("ANIM0001.TGA", frame);
  set_time(dir, "ANIM0001.TGA", {1'700'000'001, 123'456'789});
  auto copy_at = [](timespec time, const std::string& bytes) {
    return [=](const scratch_dir& d) {
      d.write("drive/WALK0001.new", bytes);
      set_time(d, "drive/WALK0001.new", time);
      fs::rename(d.file("drive/WALK0001.new"), d.file("drive/WALK0001.TGA"));
    };
  };
  const watch_case cases[] = {
      {"a whole copy, its time kept to the second", "drive/WALK0001.TGA", nothing,
       copy_at({1'700'000'001, 123'456'789}, frame), copy_verdict::landed},
      {"other bytes, told to be the copy made here", "drive/WALK0001.TGA", nothing,
       copy_at({1'700'000'001, 123'456'789}, other), copy_verdict::target_differs,
       watcher::owner, report::this_target},
      {"a whole copy two seconds later", "drive/WALK0001.TGA", nothing,
       copy_at({1'700'000'003, 123'456'789}, frame), copy_verdict::target_differs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.file(c.target));
    EXPECT_EQ(verdict_in_child(dir, c), c.verdict);
  }
}

// Leases held from the check until the watch ends are broken by a writer opening the
// source or the target; the break is told by a signal that ends nothing, also after the
// probe lease at the start was let go.
TEST(CopyWatch, ALeaseBrokenAfterTheCheckEndsNothing) {
  if (!leases_granted()) GTEST_SKIP() << "no read leases on this file system";
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("ANIM0001.TGA", frame);
  pid_t watcher = fork();
  if (watcher == 0) {
    copy_watch watch("ANIM0001.TGA", "WALK0001.TGA");
    copy_to(dir, "WALK0001.TGA");
    if (watch.copy_landed() != copy_verdict::landed) _exit(1);
    pid_t writer = fork();
    if (writer == 0) {  // opens without waiting for the lease to go: the break is begun
      for (const char* name : {"ANIM0001.TGA", "WALK0001.TGA"})
        close(open(name, O_WRONLY | O_NONBLOCK));
      _exit(0);
    }
    waitpid(writer, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a signal would be here
    _exit(0);
  }
  int status = 0;
  while (waitpid(watcher, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST(CopyWatch, ASourceThatIsGoneHasNoCopyToCheck) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("WALK0001.TGA", frame);
  copy_watch watch("ANIM0001.TGA", "WALK0001.TGA");
  EXPECT_EQ(watch.copy_landed(), copy_verdict::source_unreadable);
}

// A writer who had the source open as the watch began, and closed it during the copy,
// keeps the source: only the lease asked at the start saw the writer. The source was
// last changed more than two seconds before, so that its times alone would let it go.
TEST(CopyWatch, AWriterAtTheStartKeepsTheSourceThoughItClosedDuringTheCopy) {
  if (!leases_granted()) GTEST_SKIP() << "no read leases on this file system";
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("ANIM0001.TGA", frame);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  int writer = open("ANIM0001.TGA", O_WRONLY);
  ASSERT_GE(writer, 0);
  copy_watch watch("ANIM0001.TGA", "WALK0001.TGA");
  close(writer);
  copy_to(dir, "WALK0001.TGA");
  EXPECT_EQ(watch.copy_landed(), copy_verdict::source_open_for_writing);
}

// 0 when another process can open `name` for writing at once, else the errno of its
// open (EWOULDBLOCK while a lease is held: the open would wait for it).
int opened_for_writing_at_once(const char* name) {
  pid_t child = fork();
  if (child == 0) _exit(open(name, O_WRONLY | O_NONBLOCK) >= 0 ? 0 : errno);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// From a check that found the copy landed until the watch ends, after the DEL, a writer
// who opens the source or the target waits: both leases are held until then.
TEST(CopyWatch, AfterTheCheckAWriterWaitsUntilTheWatchEnds) {
  if (!leases_granted()) GTEST_SKIP() << "no read leases on this file system";
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("ANIM0001.TGA", frame);
  {
    copy_watch watch("ANIM0001.TGA", "WALK0001.TGA");
    copy_to(dir, "WALK0001.TGA");
    ASSERT_EQ(watch.copy_landed(), copy_verdict::landed);
    EXPECT_EQ(opened_for_writing_at_once("ANIM0001.TGA"), EWOULDBLOCK);
    EXPECT_EQ(opened_for_writing_at_once("WALK0001.TGA"), EWOULDBLOCK);
  }
  EXPECT_EQ(opened_for_writing_at_once("ANIM0001.TGA"), 0);
  EXPECT_EQ(opened_for_writing_at_once("WALK0001.TGA"), 0);
}

// A copy that did not land names its source and the cause on its frame's line on
// standard error.
TEST(FrameCopyWatch, ACopyThatDidNotLandNotesItsCause) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("ANIM0001.TGA", frame);
  std::string written;
  const cause_list causes("", [&](std::string_view line) { written += line; });
  const walk_tally frames;
  {
    frame_copy_watch watch(text("ANIM0001.TGA"), text("WALK0001.TGA"));
    EXPECT_FALSE(watch.copy_landed(nullptr));
  }
  count_frame(1, false);
  write_causes();
  EXPECT_EQ(written, "frame 1: ANIM0001.TGA kept: its copy is not there\n");
}

// The programs' names are code page 437 text and DOS names: "\" between directories,
// the source found under another letter case. A dry run makes no copy to check.
TEST(FrameCopyWatch, ReadsNamesAsTheInterpreterDoesAndADryRunChecksNothing) {
  scratch_dir dir(scratch_dir::enter::yes);
  fs::create_directory(dir.file("sub"));
  dir.write("sub/anim0001.tga", frame);
  dir.write("ANIM0001.TGA", frame);  // the file whose time copy_to gives
  same_time_as(dir, "sub/anim0001.tga", "ANIM0001.TGA");
  {
    frame_copy_watch watch(text("sub\\ANIM0001.TGA"), text("sub\\WALK0001.TGA"));
    copy_to(dir, "sub/WALK0001.TGA");
    EXPECT_TRUE(watch.copy_landed(nullptr));
  }
  run_options_in_use dry_run({.dry_run = true});
  frame_copy_watch dry(text("NONE0001.TGA"), text("NOWHERE0001.TGA"));
  EXPECT_TRUE(dry.copy_landed(nullptr));
}

}  // namespace
}  // namespace seq::platform
