// A frame's COPY and DEL lines carried out as one rename: when the interpreter's library
// lets a rename stand for the two lines (doscmd_plan_move), what the rename does and says
// (doscmd_carry_out_move), and the source's watch between the two
// (interpreter::bundled_move, platform::rename_watch).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "doscmd/bundled_interpreter.hpp"
#include "doscmd/interpreter.h"
#include "support/child_output.hpp"
#include "support/copy_messages.hpp"
#include "support/scratch_dir.hpp"
#include "temp_names.h"

namespace {

namespace fs = std::filesystem;
using seq::testing::scratch_dir;

using seq::testing::copied_one;

ino_t inode_of(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool plan(std::string copy_line, std::string delete_line, bool no_clobber = false,
          doscmd_move* move_out = nullptr) {
  doscmd_context context{-1, no_clobber, nullptr, false, false, nullptr, nullptr, doscmd_no_backup, nullptr, false};
  doscmd_move move{};
  bool planned = doscmd_plan_move(copy_line.data(), delete_line.data(), &context, &move);
  if (move_out)
    *move_out = move;  // the caller ends it
  else
    doscmd_end_move(&move);
  return planned;
}

// A folder on another file system than the scratch folder, for a target there; empty
// when there is none (/dev/shm is a tmpfs on most systems).
std::string folder_on_another_file_system(const scratch_dir& dir) {
  struct stat here {}, shm {};
  if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
    return {};
  char name[] = "/dev/shm/seq-rename-XXXXXX";
  return mkdtemp(name) ? name : "";
}

// The plan and, where it says yes, the rename: what was moved, and what was said.
struct move_attempt {
  bool planned = false;
  doscmd_move_result result = doscmd_move_refused;  // refused where nothing was planned
  std::string messages;
};

move_attempt attempt_move(const std::string& copy_line, const std::string& delete_line,
                          bool no_clobber) {
  move_attempt a;
  doscmd_move move{};
  a.planned = plan(copy_line, delete_line, no_clobber, &move);
  if (!a.planned) return a;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return a;
  const doscmd_context context{pipe_ends[1], no_clobber, nullptr, false,           false,
                               nullptr,       nullptr,    doscmd_no_backup, nullptr, false};
  a.result = doscmd_carry_out_move(&move, &context);
  doscmd_end_move(&move);
  close(pipe_ends[1]);
  a.messages = seq::testing::read_all(pipe_ends[0]);
  close(pipe_ends[0]);
  return a;
}

// One rename stands for "COPY S T" and "DEL S" only where both lines would succeed and
// the frame's file would be the target afterwards, as COPY and DEL read the names:
// anything else is left to the lines, nothing touched and nothing said, whether the plan
// or the rename (which learns what is under the target's name) says no. The plan
// touches nothing either way.
TEST(MovePlan, TakesARenameOnlyWhereBothLinesWouldSucceed) {
  const auto nothing = [](const scratch_dir&) {};
  struct plan_case {
    const char* name;
    bool renamed;
    std::function<void(const scratch_dir&)> prepare;  // S.TGA is there already
    bool no_clobber = false;
    std::string copy_line = "COPY S.TGA T.TGA";
    std::string delete_line = "DEL S.TGA";
  } cases[] = {
      {"a new target", true, nothing},
      {"a target to replace", true, [](const scratch_dir& d) { d.write("T.TGA", "old"); }},
      {"a new target under no clobbering", true, nothing, true},
      {"an old target under no clobbering (COPY keeps it)", false,
       [](const scratch_dir& d) { d.write("T.TGA", "old"); }, true},
      {"the source found in another letter case", true,
       [](const scratch_dir&) { fs::rename("S.TGA", "s.tga"); }},
      {"names with \\ between folders", true,
       [](const scratch_dir&) {
         fs::create_directory("sub");
         fs::rename("S.TGA", "sub/S.TGA");
       },
       false, "COPY sub\\S.TGA sub\\T.TGA", "DEL sub\\S.TGA"},
      {"a quoted name with a blank", true,
       [](const scratch_dir&) { fs::rename("S.TGA", "S 1.TGA"); }, false,
       "COPY \"S 1.TGA\" T.TGA", "DEL \"S 1.TGA\""},
      {"a target that is a link to nothing (COPY replaces the link)", true,
       [](const scratch_dir&) { fs::create_symlink("GONE.TGA", "T.TGA"); }},
      {"a write-protected source (DEL refuses it)", false,
       [](const scratch_dir&) { chmod("S.TGA", 0444); }},
      {"a source with another link (a copy leaves that name the old file)", false,
       [](const scratch_dir&) { fs::create_hard_link("S.TGA", "S2.TGA"); }},
      {"a source that is a link to a frame (DEL removes the link)", false,
       [](const scratch_dir&) {
         fs::rename("S.TGA", "REAL.TGA");
         fs::create_symlink("REAL.TGA", "S.TGA");
       }},
      {"a source that is a folder", false,
       [](const scratch_dir&) {
         fs::remove("S.TGA");
         fs::create_directory("S.TGA");
       }},
      {"a missing source", false, [](const scratch_dir&) { fs::remove("S.TGA"); }},
      {"a write-protected target", false,
       [](const scratch_dir& d) {
         d.write("T.TGA", "old");
         chmod("T.TGA", 0444);
       }},
      {"a target that is a folder (COPY copies into it)", false,
       [](const scratch_dir&) { fs::create_directory("T.TGA"); }},
      {"a target that ends in a separator", false,
       [](const scratch_dir&) { fs::create_directory("sub"); }, false, "COPY S.TGA sub\\"},
      {"a target that is the source itself", false,
       [](const scratch_dir&) { fs::create_symlink("S.TGA", "T.TGA"); }},
      {"a target in a folder that is not there", false, nothing, false,
       "COPY S.TGA nodir\\T.TGA"},
      {"a wildcard (refused, even where a file has that very name)", false,
       [](const scratch_dir&) { fs::rename("S.TGA", "S.TG?"); }, false, "COPY S.TG? T.TGA",
       "DEL S.TG?"},
      {"a DEL of another name", false, [](const scratch_dir& d) { d.write("U.TGA", "u"); },
       false, "COPY S.TGA T.TGA", "DEL U.TGA"},
      {"a DEL of the source in another letter case", false, nothing, false,
       "COPY S.TGA T.TGA", "DEL s.tga"},
      {"lines that are not a COPY and a DEL", false, nothing, false, "DEL S.TGA"},
      {"a COPY with one name", false, nothing, false, "COPY S.TGA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "frame");
    c.prepare(dir);
    const auto names_before = dir.names();
    plan(c.copy_line, c.delete_line, c.no_clobber);
    EXPECT_EQ(dir.names(), names_before) << "the plan touched a name";
    const move_attempt a = attempt_move(c.copy_line, c.delete_line, c.no_clobber);
    if (c.renamed) {
      EXPECT_EQ(a.result, doscmd_move_done);
      EXPECT_EQ(a.messages, copied_one);
      std::string target = c.copy_line.substr(c.copy_line.rfind(' ') + 1);
      std::replace(target.begin(), target.end(), '\\', '/');
      EXPECT_EQ(dir.read(target), "frame");
    } else {
      EXPECT_EQ(a.result, doscmd_move_refused);
      EXPECT_EQ(a.messages, "");
      EXPECT_EQ(dir.names(), names_before);
    }
  }
}

TEST(MovePlan, ATargetOnAnotherFileSystemIsLeftToTheLines) {
  scratch_dir dir(scratch_dir::enter::yes);
  const std::string elsewhere = folder_on_another_file_system(dir);
  if (elsewhere.empty()) GTEST_SKIP() << "no writable /dev/shm on another file system";
  dir.write("S.TGA", "frame");
  EXPECT_FALSE(plan("COPY S.TGA " + elsewhere + "/T.TGA", "DEL S.TGA"));
  EXPECT_TRUE(plan("COPY S.TGA T.TGA", "DEL S.TGA"));
  fs::remove_all(elsewhere);
}

// The rename keeps the frame's file under the target's name and says what COPY says; a
// target it replaces loses the stale temporary names killed copies left for it, as a
// copy over it would remove them.
TEST(MoveRename, KeepsTheFrameItsFileAndSaysWhatCopySays) {
  for (bool target_there : {false, true}) {
    for (bool no_clobber : {false, true}) {
      if (target_there && no_clobber) continue;  // left to the lines (above)
      SCOPED_TRACE(testing::Message() << "target there " << target_there << ", no clobbering "
                                      << no_clobber);
      scratch_dir dir(scratch_dir::enter::yes);
      dir.write("S.TGA", "frame");
      char stale[PATH_MAX];
      ASSERT_TRUE(doscmd_temp_name("T.TGA", 0, stale, sizeof stale));
      if (target_there) {
        dir.write("T.TGA", "old");
        dir.write(stale, "a killed copy's");
      }
      const ino_t frame = inode_of("S.TGA");
      doscmd_move move{};
      ASSERT_TRUE(plan("COPY S.TGA T.TGA", "DEL S.TGA", no_clobber, &move));
      int pipe_ends[2];
      ASSERT_EQ(pipe(pipe_ends), 0);
      const doscmd_context context{pipe_ends[1], no_clobber, nullptr, false, false, nullptr,
                                   nullptr, doscmd_no_backup, nullptr, false};
      EXPECT_EQ(doscmd_carry_out_move(&move, &context), doscmd_move_done);
      doscmd_end_move(&move);
      close(pipe_ends[1]);
      EXPECT_EQ(seq::testing::read_all(pipe_ends[0]), copied_one);
      close(pipe_ends[0]);
      EXPECT_EQ(dir.names(), std::vector<std::string>{"T.TGA"});
      EXPECT_EQ(inode_of("T.TGA"), frame);
      EXPECT_EQ(dir.read("T.TGA"), "frame");
    }
  }
}

// What happens between the plan and the rename leaves the frame whole: a target that
// appeared meanwhile under no clobbering is left to the lines (whose COPY keeps it), and
// a source whose name was given to another file is moved but not confirmed; a stop asked
// before the rename changes nothing. Nothing is said of any of them.
TEST(MoveRename, WhatChangedSinceThePlanIsNotTakenForAMove) {
  struct change_case {
    const char* name;
    bool no_clobber;
    bool stop;
    std::function<void(const scratch_dir&)> change;
    doscmd_move_result result;
    std::vector<std::string> names_after;
  } cases[] = {
      {"a target appeared, no clobbering", true, false,
       [](const scratch_dir& d) { d.write("T.TGA", "appeared"); }, doscmd_move_refused,
       {"S.TGA", "T.TGA"}},
      {"the source's name given to another file", false, false,
       [](const scratch_dir& d) {
         d.write("OTHER.TGA", "other");
         fs::rename("S.TGA", "KEPT.TGA");
         fs::rename("OTHER.TGA", "S.TGA");
       },
       doscmd_move_unconfirmed, {"KEPT.TGA", "T.TGA"}},
      {"a stop asked", false, true, [](const scratch_dir&) {}, doscmd_move_stopped, {"S.TGA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "frame");
    doscmd_move move{};
    ASSERT_TRUE(plan("COPY S.TGA T.TGA", "DEL S.TGA", c.no_clobber, &move));
    c.change(dir);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    volatile sig_atomic_t stop = c.stop ? 1 : 0;
    const doscmd_context context{pipe_ends[1], c.no_clobber, &stop, false, false, nullptr, nullptr, doscmd_no_backup, nullptr, false};
    EXPECT_EQ(doscmd_carry_out_move(&move, &context), c.result);
    doscmd_end_move(&move);
    close(pipe_ends[1]);
    EXPECT_EQ(seq::testing::read_all(pipe_ends[0]), "");
    close(pipe_ends[0]);
    EXPECT_EQ(dir.names(), c.names_after);
  }
}

// --- The source watched from the plan to the rename ----------------------------------

// Whether a read lease can be had on a file of the scratch folder: the owner's, on a
// local file system.
bool leases_here(const scratch_dir& dir) {
  dir.write("PROBE", "");
  int fd = open(dir.file("PROBE").c_str(), O_RDONLY);
  fcntl(fd, F_SETSIG, SIGURG);
  bool granted = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  close(fd);
  fs::remove(dir.file("PROBE"));
  return granted;
}

// The messages of the rename's part, which go to standard output, caught in a pipe.
struct renamed_part {
  seq::interpreter::bundled_move::renamed result;
  std::string messages;
};

renamed_part rename_part(seq::interpreter::bundled_move& move) {
  renamed_part r{};
  r.messages = seq::testing::standard_output_of([&] { r.result = move.rename(); });
  return r;
}

// A source open for writing is no rename's: nothing is planned. One that someone begins
// to open for writing after the plan breaks the lease held since, and the rename is
// left to the lines, nothing done; the opener then gets the file under its old name.
TEST(BundledMove, NoSourceThatSomeoneWritesIsRenamed) {
  using seq::interpreter::bundled_move;
  scratch_dir dir(scratch_dir::enter::yes);
  if (!leases_here(dir)) GTEST_SKIP() << "no file leases here";
  dir.write("S.TGA", "frame");
  {
    int writer = open("S.TGA", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    bundled_move move("COPY S.TGA T.TGA", "DEL S.TGA", {});
    EXPECT_FALSE(move.planned());
    close(writer);
  }
  bundled_move move("COPY S.TGA T.TGA", "DEL S.TGA", {});
  ASSERT_TRUE(move.planned());
  // Opened without waiting: the open fails at once, and the lease is broken all the same.
  EXPECT_LT(open("S.TGA", O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  renamed_part r = rename_part(move);
  EXPECT_EQ(r.result, bundled_move::renamed::refused);
  EXPECT_EQ(r.messages, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"S.TGA"});
  int writer = open("S.TGA", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(writer, 0) << "the watch still holds the lease";
  if (writer >= 0) close(writer);
}

// Planned and renamed: the COPY's message, the frame's file under the new name, and a DEL
// part that ends with status 0.
TEST(BundledMove, MovesAFrameNobodyWrites) {
  using seq::interpreter::bundled_move;
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("S.TGA", "frame");
  const ino_t frame = inode_of("S.TGA");
  bundled_move move("COPY S.TGA T.TGA", "DEL S.TGA", {});
  if (!leases_here(dir) && !move.planned())
    GTEST_SKIP() << "no file leases here, and the frame is new";
  ASSERT_TRUE(move.planned());
  renamed_part r = rename_part(move);
  EXPECT_EQ(r.result, bundled_move::renamed::moved);
  EXPECT_EQ(r.messages, copied_one);
  EXPECT_EQ(move.finish_delete(), seq::interpreter::line_done);
  EXPECT_EQ(inode_of("T.TGA"), frame);
  EXPECT_FALSE(dir.exists("S.TGA"));
}


// The descriptors this process has open, by number.
std::vector<int> open_descriptors() {
  std::vector<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    fds.push_back(std::stoi(entry.path().filename().string()));
  std::sort(fds.begin(), fds.end());
  return fds;
}

// The move holds the source open from its plan to its end: whatever becomes of it, it
// leaves no descriptor open and closes none it did not open (standard input among them,
// where no plan was made at all).
TEST(BundledMove, LeavesTheDescriptorsAsItFoundThem) {
  using seq::interpreter::bundled_move;
  scratch_dir dir(scratch_dir::enter::yes);
  const std::string too_long = "COPY S.TGA " + std::string(2000, 'T');
  struct descriptor_case {
    const char* name;
    std::string copy_line;
    bool rename;
  } cases[] = {
      {"lines too long to plan", too_long, false},
      {"lines that are no move", "DEL S.TGA", false},
      {"planned, and left to the lines", "COPY S.TGA T.TGA", false},
      {"planned and renamed", "COPY S.TGA T.TGA", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("S.TGA", "frame");
    const std::vector<int> before = open_descriptors();
    {
      bundled_move move(c.copy_line, "DEL S.TGA", {});
      if (c.rename && move.planned()) {
        EXPECT_EQ(rename_part(move).result, bundled_move::renamed::moved);
      }
    }
    EXPECT_EQ(open_descriptors(), before);
    fs::remove(dir.file("T.TGA"));
  }
}

}  // namespace
