// The bundled interpreter's commands called in this process, as the programs call them:
// the way of file systems without unnamed files (forced on, as only tests can), a stop
// asked while a line runs, what a COPY reports of the files, the exit status of a line
// and what else it tells (why it was refused, whether it replaced a file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "doscmd/bundled_interpreter.hpp"
#include "doscmd/interpreter.h"
#include "support/child_output.hpp"
#include "support/copy_messages.hpp"
#include "support/interpreter_line.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using seq::testing::ran;
using seq::testing::run_line;
using seq::testing::scratch_dir;

using seq::testing::copied_one;
using seq::testing::copied_none;

std::vector<std::string> temporary_names(const scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (name.starts_with(".doscmd-")) found.push_back(name);
  return found;
}

// Without unnamed files the whole copy is written under a temporary name and then put in
// place, as with them: a new target made, an old one replaced, none replaced without
// clobbering, the source's modification time and permission bits kept, no name left.
TEST(NamedTemporaryFile, CopiesAsTheUnnamedWayDoes) {
  struct way_case {
    const char* name;
    bool target_there;
    bool no_clobber;
    std::string messages;
    std::string target_after;
  } cases[] = {
      {"a new target", false, false, copied_one, "frame"},
      {"an old target", true, false, copied_one, "frame"},
      {"a new target, no clobbering", false, true, copied_one, "frame"},
      {"an old target, no clobbering", true, true, "File exists\r\n" + copied_none, "old"},
  };
  auto result_of = [](const way_case& c) {
    if (c.messages == copied_one) return doscmd_done;
    return c.no_clobber ? doscmd_kept : doscmd_refused;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool named : {true, false}) {
      SCOPED_TRACE(named ? "named temporary file" : "unnamed file");
      scratch_dir dir(scratch_dir::enter::yes);
      dir.write("S.TGA", "frame");
      chmod("S.TGA", 0640);
      const timespec old_time[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
      utimensat(AT_FDCWD, "S.TGA", old_time, 0);
      if (c.target_there) dir.write("T.TGA", "old");
      const ran r =
          run_line("COPY S.TGA T.TGA", {-1, c.no_clobber, nullptr, named, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
      EXPECT_EQ(r.messages, c.messages);
      EXPECT_EQ(r.result, result_of(c));
      EXPECT_EQ(dir.read("T.TGA"), c.target_after);
      EXPECT_TRUE(temporary_names(dir).empty());
      struct stat target {};
      ASSERT_EQ(stat("T.TGA", &target), 0);
      if (c.target_after == "frame") {
        EXPECT_EQ(target.st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(target.st_mode & 0777, 0640u);
        EXPECT_TRUE(r.report.made);
        EXPECT_EQ(r.report.target.st_ino, target.st_ino);
      } else {
        EXPECT_FALSE(r.report.made);
      }
    }
  }
}

// A child that holds a write lease on `source` until the copy has begun to open it,
// then makes the target, and lets the copy go on: a target that appears during the copy.
pid_t make_target_during_copy(const scratch_dir& dir) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    int fd = open(dir.file("S.TGA").c_str(), O_RDONLY);
    fcntl(fd, F_SETSIG, SIGURG);
    char held = fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    [[maybe_unused]] ssize_t n = write(ready[1], &held, 1);
    while (held == 'y' && fcntl(fd, F_GETLEASE) == F_WRLCK) usleep(1000);
    dir.write("T.TGA", "appeared");
    _exit(0);
  }
  close(ready[1]);
  char held = 'n';
  [[maybe_unused]] ssize_t n = read(ready[0], &held, 1);
  close(ready[0]);
  if (held == 'y') return pid;
  waitpid(pid, nullptr, 0);
  return -1;
}

// Without clobbering, a target that appears while the copy is made is kept, in either way.
TEST(NamedTemporaryFile, WithoutClobberingATargetAppearingDuringTheCopyIsKept) {
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed file");
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "frame");
    pid_t maker = make_target_during_copy(dir);
    if (maker < 0) GTEST_SKIP() << "no file leases here";
    const ran r = run_line("COPY S.TGA T.TGA", {-1, true, nullptr, named, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
    waitpid(maker, nullptr, 0);
    EXPECT_EQ(r.messages, "File exists\r\n" + copied_none);
    EXPECT_EQ(r.result, doscmd_kept);
    EXPECT_EQ(dir.read("T.TGA"), "appeared");
    EXPECT_TRUE(temporary_names(dir).empty());
  }
}

// A target whose folder is not there, or is a file, is "Path not found" in either way
// (the copy's file cannot be made there), also without clobbering; nothing is made.
TEST(NamedTemporaryFile, ATargetInAFolderThatIsNotThereIsPathNotFound) {
  for (bool named : {true, false}) {
    for (bool no_clobber : {false, true}) {
      for (const char* target : {"nodir/T.TGA", "S.TGA/T.TGA", "nodir\\"}) {
        SCOPED_TRACE(testing::Message() << target << (named ? ", named" : ", unnamed")
                                        << (no_clobber ? ", no clobbering" : ""));
        scratch_dir dir(scratch_dir::enter::yes);
        dir.write("S.TGA", "frame");
        const ran r = run_line(std::string("COPY S.TGA ") + target,
                               {-1, no_clobber, nullptr, named, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
        EXPECT_EQ(r.messages, "Path not found\r\n" + copied_none);
        EXPECT_EQ(r.result, doscmd_refused);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"S.TGA"});
      }
    }
  }
}

// A stop asked before or while the line runs ends it: nothing said of it, no target, no
// temporary name; the line counts as stopped.
TEST(InterpreterStop, AStoppedCopyLeavesNothingHalfMade) {
  for (bool named : {true, false}) {
    for (bool target_there : {false, true}) {
      SCOPED_TRACE(testing::Message() << "named " << named << ", target there " << target_there);
      scratch_dir dir(scratch_dir::enter::yes);
      dir.write("S.TGA", std::string(1 << 20, 's'));
      if (target_there) dir.write("T.TGA", "old");
      volatile sig_atomic_t stop = 1;
      const ran r =
          run_line("COPY S.TGA T.TGA", {-1, false, &stop, named, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
      EXPECT_EQ(r.result, doscmd_stopped);
      EXPECT_EQ(r.messages, "");
      EXPECT_EQ(dir.exists("T.TGA") ? dir.read("T.TGA") : "<none>",
                target_there ? "old" : "<none>");
      EXPECT_TRUE(temporary_names(dir).empty());
      EXPECT_FALSE(r.report.made);
    }
  }
}

// --- The line as the programs carry it out without COMSPEC --------------------------------

struct bundled_ran {
  int status;
  std::string messages;
};

// Runs the line with interpreter::run_bundled_line; its messages, which go to standard
// output, are caught in a pipe.
bundled_ran run_bundled(const std::string& line, bool no_clobber) {
  int status = 0;
  std::string messages = seq::testing::standard_output_of([&] {
    status = seq::interpreter::run_bundled_line(line, {.no_clobber = no_clobber}, false).exit_status.value;
  });
  return {status, messages};
}

// The exit status tells a copy made (0), a target left alone without clobbering (2) and
// every other refusal (1), so that the programs can tell a kept frame from a failed one.
TEST(BundledLine, TheExitStatusTellsAKeptTargetFromAFailedCopy) {
  struct status_case {
    const char* line;
    bool no_clobber;
    int status;
    std::string messages;
  } cases[] = {
      {"COPY S.TGA OLD.TGA", true, 2, "File exists\r\n" + copied_none},
      {"COPY S.TGA .\\", true, 1, "File cannot be copied onto itself\r\n" + copied_none},
      {"COPY S.TGA NEW.TGA", true, 0, copied_one},
      {"COPY S.TGA OLD.TGA", false, 0, copied_one},
      {"COPY NOPE.TGA NEW.TGA", true, 1, "File not found - NOPE.TGA\r\n" + copied_none},
      {"COPY S.TGA nodir\\NEW.TGA", true, 1, "Path not found\r\n" + copied_none},
      {"DEL NOPE.TGA", true, 1, "File not found\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << (c.no_clobber ? ", no clobbering" : ""));
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "frame");
    dir.write("OLD.TGA", "old");
    const bundled_ran r = run_bundled(c.line, c.no_clobber);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dir.read("OLD.TGA"), c.status == 0 && !c.no_clobber ? "frame" : "old");
  }
}

// --- What a line tells its caller ---------------------------------------------------------

// Beyond its messages, a line carried out here tells why it was refused, naming the file
// as the line writes it with the system's reason, and whether a COPY replaced a file. The
// messages on the screen stay DOS's own.
TEST(BundledLine, TellsTheCauseOfARefusalAndWhatWasReplaced) {
  struct told_case {
    const char* line;
    bool no_clobber;
    int status;
    std::string messages;
    std::string cause;  // the name refused and the reason; empty: none
    bool replaced;
  } cases[] = {
      {"COPY S.TGA NEW.TGA", false, 0, copied_one, "", false},
      {"COPY S.TGA OLD.TGA", false, 0, copied_one, "", true},
      {"COPY S.TGA OLD.TGA", true, 2, "File exists\r\n" + copied_none, "", false},
      {"COPY NOPE.TGA NEW.TGA", false, 1, "File not found - NOPE.TGA\r\n" + copied_none,
       "NOPE.TGA: No such file or directory", false},
      {"COPY DIR.TGA NEW.TGA", false, 1, "Access denied\r\n" + copied_none,
       "DIR.TGA: Is a directory", false},
      {"COPY S.TGA nodir\\NEW.TGA", false, 1, "Path not found\r\n" + copied_none,
       "nodir\\NEW.TGA: No such file or directory", false},
      // Write-protected: for root too, as none of its write bits is set.
      {"COPY S.TGA RO.TGA", false, 1, "Access denied\r\n" + copied_none,
       "RO.TGA: Permission denied", false},
      {"COPY S.TGA .\\S.TGA", false, 1, "File cannot be copied onto itself\r\n" + copied_none,
       ".\\S.TGA: it is the file copied from", false},
      {"COPY S.TGA \"my shots\"", false, 1, "Access denied\r\n" + copied_none,
       "my shots: it is not a regular file", false},
      {"COPY A*.TGA NEW.TGA", false, 1, "File not found - A*.TGA\r\n" + copied_none,
       "A*.TGA: a name holding * or ? is not taken", false},
      {"COPY", false, 1, "Required parameter missing\r\n", "Required parameter missing", false},
      {"DEL DIR.TGA", false, 1, "Access denied\r\n", "DIR.TGA: Is a directory", false},
      {"DEL RO.TGA", false, 1, "Access denied\r\n", "RO.TGA: Permission denied", false},
      {"DEL NOPE.TGA", false, 1, "File not found\r\n", "NOPE.TGA: No such file or directory",
       false},
      {"DEL OLD.TGA", false, 0, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << (c.no_clobber ? ", no clobbering" : ""));
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "frame");
    dir.write("OLD.TGA", "old");
    dir.write("RO.TGA", "protected");
    chmod("RO.TGA", 0444);
    fs::create_directory("DIR.TGA");
    // A pipe where the target should be: no regular file, and not to be replaced.
    ASSERT_EQ(mkfifo("my shots", 0644), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const int saved = dup(STDOUT_FILENO);
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[1]);
    const seq::interpreter::bundled_outcome outcome =
        seq::interpreter::run_bundled_line(c.line, {.no_clobber = c.no_clobber}, false);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(seq::testing::read_all(pipe_ends[0]), c.messages);
    close(pipe_ends[0]);
    EXPECT_EQ(outcome.exit_status.value, c.status);
    const std::string name = seq::interpreter::refused_name(c.line, outcome.refusal);
    const std::string reason = seq::interpreter::refusal_reason(outcome.refusal);
    EXPECT_EQ(name.empty() ? reason : name + ": " + reason, c.cause);
    EXPECT_EQ(outcome.replaced, c.replaced);
  }
}

}  // namespace
