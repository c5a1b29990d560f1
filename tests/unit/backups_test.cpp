// Backups of the bundled interpreter's COPY (GNU's version controls): the control words,
// the backup's name, a COPY and a frame's move that keep the replaced target, what a line
// tells of its names and files, and a doscmd killed at every link and rename of a
// backed-up copy, which leaves the old bytes under the target's name or the backup's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "doscmd/interpreter.h"
#include "support/copy_messages.hpp"
#include "support/doscmd_run.hpp"
#include "support/interpreter_line.hpp"
#include "support/scratch_dir.hpp"

namespace {

using seq::testing::doscmd_path;
using seq::testing::run_line;
using seq::testing::scratch_dir;

using seq::testing::copied_one;

TEST(BackupControl, GnusWordsAndTheirUnambiguousAbbreviations) {
  struct word_case {
    const char* word;
    int read;
    doscmd_backup control;
  } cases[] = {
      {"none", 1, doscmd_no_backup},           {"off", 1, doscmd_no_backup},
      {"simple", 1, doscmd_simple_backup},     {"never", 1, doscmd_simple_backup},
      {"existing", 1, doscmd_existing_backup}, {"nil", 1, doscmd_existing_backup},
      {"numbered", 1, doscmd_numbered_backup}, {"t", 1, doscmd_numbered_backup},
      {"num", 1, doscmd_numbered_backup},      {"si", 1, doscmd_simple_backup},
      {"ne", 1, doscmd_simple_backup},         {"e", 1, doscmd_existing_backup},
      {"of", 1, doscmd_no_backup},             {"no", 1, doscmd_no_backup},
      {"n", -1, doscmd_no_backup},             {"ni", 1, doscmd_existing_backup},
      {"nu", 1, doscmd_numbered_backup},       {"", 0, doscmd_no_backup},
      {"simplex", 0, doscmd_no_backup},        {"Simple", 0, doscmd_no_backup},
      {"x", 0, doscmd_no_backup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    doscmd_backup control = doscmd_backup(99);
    EXPECT_EQ(doscmd_read_backup_control(c.word, &control), c.read);
    if (c.read == 1) {
      EXPECT_EQ(control, c.control);
    }
  }
}

TEST(BackupName, SimpleNumberedAndExisting) {
  struct name_case {
    const char* what;
    std::vector<std::string> there;  // beside T.TGA
    doscmd_backup control;
    const char* suffix;
    std::string name;
  } cases[] = {
      {"simple, the default suffix", {}, doscmd_simple_backup, nullptr, "T.TGA~"},
      {"simple, a suffix", {}, doscmd_simple_backup, ".bak", "T.TGA.bak"},
      {"simple, an empty suffix", {}, doscmd_simple_backup, "", "T.TGA~"},
      {"simple, a suffix with a slash", {}, doscmd_simple_backup, "x/y", "T.TGA~"},
      {"numbered, none yet", {}, doscmd_numbered_backup, nullptr, "T.TGA.~1~"},
      {"numbered, after the highest",
       {"T.TGA.~1~", "T.TGA.~3~", "T.TGA.~03~", "T.TGA.~9~x", "U.TGA.~7~", "T.TGA.~0~"},
       doscmd_numbered_backup, nullptr, "T.TGA.~4~"},
      {"numbered, past nine", {"T.TGA.~10~", "T.TGA.~9~"}, doscmd_numbered_backup, nullptr,
       "T.TGA.~11~"},
      {"existing, with a numbered one", {"T.TGA.~2~"}, doscmd_existing_backup, ".bak",
       "T.TGA.~3~"},
      {"existing, with none", {"T.TGA~", "T.TGA.~x~"}, doscmd_existing_backup, ".bak",
       "T.TGA.bak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    for (const auto& name : c.there) dir.write(name, "");
    char name[PATH_MAX];
    const std::string target = dir.file("T.TGA");
    ASSERT_EQ(doscmd_backup_name(target.c_str(), c.control, c.suffix, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), dir.file(c.name));
  }
  char name[8];
  EXPECT_EQ(doscmd_backup_name("LONGER.TGA", doscmd_simple_backup, nullptr, name, sizeof name),
            ENAMETOOLONG);
}

doscmd_context backup_context(doscmd_backup backup, const char* suffix, bool named,
                              doscmd_outcome* told) {
  return {-1, false, nullptr, named, false, nullptr, told, backup, suffix, true};
}

struct stat state_of(const std::string& name) {
  struct stat st {};
  lstat(name.c_str(), &st);
  return st;
}

// A COPY over an existing target keeps the old file under the backup name (the same
// file, not a copy of it), in either way of making the copy; a backup name already
// there is replaced; a new target, and the control none, keep nothing; the line tells
// the names, the file replaced, its backup and the file made.
TEST(BackedUpCopy, KeepsTheReplacedFileUnderItsBackupName) {
  struct copy_case {
    const char* what;
    doscmd_backup control;
    bool target_there;
    bool backup_there;
    std::string backup;  // empty: none made
  } cases[] = {
      {"simple", doscmd_simple_backup, true, false, "T.TGA~"},
      {"simple over an old backup", doscmd_simple_backup, true, true, "T.TGA~"},
      {"numbered", doscmd_numbered_backup, true, false, "T.TGA.~1~"},
      {"a new target", doscmd_simple_backup, false, false, ""},
      {"none", doscmd_no_backup, true, false, ""},
  };
  for (const auto& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (named ? ", named temporary file" : ", unnamed file"));
      scratch_dir dir(scratch_dir::enter::yes);
      dir.write("s.tga", "new");
      if (c.target_there) dir.write("T.TGA", "old");
      if (c.backup_there) dir.write("T.TGA~", "older");
      const struct stat old = state_of("T.TGA");
      static doscmd_outcome told;
      const auto r = run_line("COPY S.TGA T.TGA", backup_context(c.control, nullptr, named, &told));
      EXPECT_EQ(r.result, doscmd_done);
      EXPECT_EQ(r.messages, copied_one);
      EXPECT_EQ(dir.read("T.TGA"), "new");
      EXPECT_EQ(std::string(told.source), "s.tga");  // as found on disk
      EXPECT_EQ(std::string(told.target), "T.TGA");
      EXPECT_EQ(told.made.st_ino, state_of("T.TGA").st_ino);
      EXPECT_EQ(told.replaced, c.target_there);
      if (c.target_there) {
        EXPECT_EQ(told.replaced_file.st_ino, old.st_ino);
      }
      EXPECT_EQ(std::string(told.backup), c.backup);
      if (c.backup.empty()) {
        EXPECT_EQ(told.kept.st_ino, 0u);
        EXPECT_EQ(dir.exists("T.TGA~"), c.backup_there);
        continue;
      }
      EXPECT_EQ(dir.read(c.backup), "old");
      EXPECT_EQ(state_of(c.backup).st_ino, old.st_ino);
      EXPECT_EQ(told.kept.st_ino, old.st_ino);
      EXPECT_EQ(told.kept.st_ctim.tv_nsec, state_of(c.backup).st_ctim.tv_nsec);
      for (const auto& name : dir.names()) EXPECT_FALSE(name.starts_with(".doscmd-")) << name;
    }
  }
}

// A backup that cannot be made (its name is a folder's) fails the COPY, and the target
// keeps its old bytes.
TEST(BackedUpCopy, ABackupThatCannotBeMadeLeavesTheTarget) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary file" : "unnamed file");
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("S.TGA", "new");
    dir.write("T.TGA", "old");
    mkdir("T.TGA~", 0755);
    dir.write("T.TGA~/inside", "");
    static doscmd_outcome told;
    const auto r =
        run_line("COPY S.TGA T.TGA", backup_context(doscmd_simple_backup, nullptr, named, &told));
    EXPECT_EQ(r.result, doscmd_refused);
    EXPECT_EQ(dir.read("T.TGA"), "old");
    EXPECT_EQ(std::string(told.backup), "");
    for (const auto& name : dir.names()) EXPECT_FALSE(name.starts_with(".doscmd-")) << name;
  }
}

// A DEL tells the file it removed, as it stood, under its name as found on disk.
TEST(LineFacts, ADeleteTellsTheFileRemoved) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("anim0001.tga", "frame");
  const struct stat before = state_of("anim0001.tga");
  static doscmd_outcome told;
  const auto r = run_line("DEL ANIM0001.TGA", backup_context(doscmd_no_backup, nullptr, false, &told));
  EXPECT_EQ(r.result, doscmd_done);
  EXPECT_EQ(std::string(told.source), "anim0001.tga");
  EXPECT_EQ(std::string(told.target), "");
  EXPECT_EQ(told.removed.st_ino, before.st_ino);
  EXPECT_EQ(told.removed.st_size, 5);
}

// A copy into a folder tells the name the copy has there; a refused line tells the names
// as written.
TEST(LineFacts, NamesAsTheFileSystemHasThem) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("S.TGA", "frame");
  mkdir("SUB", 0755);
  static doscmd_outcome told;
  auto r = run_line("COPY S.TGA SUB", backup_context(doscmd_no_backup, nullptr, false, &told));
  EXPECT_EQ(r.result, doscmd_done);
  EXPECT_EQ(std::string(told.target), "SUB/S.TGA");
  EXPECT_EQ(told.made.st_ino, state_of("SUB/S.TGA").st_ino);
  r = run_line("COPY sub\\none.tga X.TGA", backup_context(doscmd_no_backup, nullptr, false, &told));
  EXPECT_EQ(r.result, doscmd_refused);
  EXPECT_EQ(std::string(told.source), "sub/none.tga");
  EXPECT_EQ(told.made.st_ino, 0u);
}

// A frame's move by one rename keeps the target it replaces as a COPY does, and tells it.
TEST(BackedUpMove, KeepsTheReplacedTarget) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("A.TGA", "frame");
  dir.write("W.TGA", "old");
  const struct stat old = state_of("W.TGA"), moved = state_of("A.TGA");
  static doscmd_outcome told;
  const doscmd_context context = backup_context(doscmd_simple_backup, ".bak", false, &told);
  std::string copy_line = "COPY A.TGA W.TGA", delete_line = "DEL A.TGA";
  doscmd_move move{};
  ASSERT_TRUE(doscmd_plan_move(copy_line.data(), delete_line.data(), &context, &move));
  EXPECT_EQ(doscmd_carry_out_move(&move, &context), doscmd_move_done);
  doscmd_end_move(&move);
  EXPECT_EQ(dir.read("W.TGA"), "frame");
  EXPECT_EQ(dir.read("W.TGA.bak"), "old");
  EXPECT_FALSE(dir.exists("A.TGA"));
  EXPECT_EQ(std::string(told.backup), "W.TGA.bak");
  EXPECT_EQ(told.kept.st_ino, old.st_ino);
  EXPECT_EQ(told.replaced_file.st_ino, old.st_ino);
  EXPECT_EQ(told.made.st_ino, moved.st_ino);
  EXPECT_TRUE(told.replaced);
}

// doscmd /C LINE with DOSCMD_BACKUP=simple in `dir`, killed at the entry (or the exit)
// of its `kill_at`-th link or rename, counted from 0. Returns whether it was killed
// there (false: it ended first); nullopt where tracing is not permitted.
std::optional<bool> run_killed_at(const scratch_dir& dir, const std::string& line, int kill_at) {
  auto started = seq::testing::start_child(dir.path(), [&] {
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":detect_leaks=0").c_str(), 1);
    setenv("DOSCMD_BACKUP", "simple", 1);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    raise(SIGSTOP);
    const std::string program = doscmd_path();
    execl(program.c_str(), program.c_str(), "/C", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  });
  if (!started) return std::nullopt;
  close(started->out), close(started->err);
  const pid_t pid = started->pid;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) return std::nullopt;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  const std::set<unsigned long long> naming = {SYS_linkat, SYS_link, SYS_rename, SYS_renameat,
                                               SYS_renameat2};
  int seen = 0;
  bool killed = false;
  unsigned long long last_call = 0;  // an exit's call, as its entry named it
  for (int deliver = 0;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    deliver = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (status >> 16 == 0) deliver = WSTOPSIG(status);  // a signal, not an event
      continue;
    }
    __ptrace_syscall_info call{};
    ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call);
    const bool entry = call.op == PTRACE_SYSCALL_INFO_ENTRY;
    if (entry) last_call = call.entry.nr;
    if (!naming.contains(last_call)) continue;
    if (seen++ == kill_at) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  return killed;
}

// A kill at the entry and the exit of every link and rename of a backed-up COPY (and so
// between the backup's link and the rename over the target) leaves the old bytes under
// the target's name or the backup's, and the target its old self or the whole copy.
TEST(BackedUpCopy, AKillAtAnyLinkOrRenameLosesNeitherTheOldBytesNorTheTarget) {
  for (bool backup_there : {false, true}) {
    SCOPED_TRACE(backup_there ? "an old backup there" : "no backup there");
    int kills = 0;
    for (int at = 0;; ++at) {
      SCOPED_TRACE("killed at the link or rename event " + std::to_string(at));
      scratch_dir dir;
      dir.write("S.TGA", "new");
      dir.write("T.TGA", "old");
      if (backup_there) dir.write("T.TGA~", "older");
      std::optional<bool> killed = run_killed_at(dir, "COPY S.TGA T.TGA", at);
      if (!killed) GTEST_SKIP() << "tracing is not permitted here";
      const std::string target = dir.read("T.TGA");
      const std::string backup = dir.exists("T.TGA~") ? dir.read("T.TGA~") : "";
      EXPECT_TRUE(target == "old" || target == "new") << target;
      EXPECT_TRUE(target == "old" || backup == "old") << target << " / " << backup;
      if (!*killed) {
        EXPECT_EQ(target, "new");
        EXPECT_EQ(backup, "old");
        break;
      }
      ++kills;
    }
    EXPECT_GE(kills, 4);  // the copy's link, the backup's, the rename: entry and exit
  }
}

}  // namespace

namespace {

// The doscmd program takes its backups from DOSCMD_BACKUP and DOSCMD_SUFFIX; a control
// that names none is said, and nothing is carried out.
TEST(DoscmdBackups, AreTakenFromTheEnvironment) {
  const struct env_case {
    const char* backup;
    const char* suffix;
    int status;
    std::string kept_as;  // empty: no backup
    std::string err = "";
  } cases[] = {
      {"simple", nullptr, 0, "T.TGA~"},
      {"simple", ".bak", 0, "T.TGA.bak"},
      {"t", nullptr, 0, "T.TGA.~1~"},
      {"", ".bak", 0, ""},
      {"none", nullptr, 0, ""},
      {"sometimes", nullptr, 1, "", "doscmd: DOSCMD_BACKUP names no backup control\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.backup) + " " + (c.suffix ? c.suffix : "(no suffix)"));
    scratch_dir dir;
    dir.write("S.TGA", "new");
    dir.write("T.TGA", "old");
    setenv("DOSCMD_BACKUP", c.backup, 1);
    if (c.suffix) setenv("DOSCMD_SUFFIX", c.suffix, 1);
    const auto r = seq::testing::run_program(doscmd_path(), dir.path(), {"/C", "COPY S.TGA T.TGA"});
    unsetenv("DOSCMD_BACKUP");
    unsetenv("DOSCMD_SUFFIX");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("T.TGA"), c.status == 0 ? "new" : "old");
    std::vector<std::string> expected = {"S.TGA", "T.TGA"};
    if (!c.kept_as.empty()) {
      expected.push_back(c.kept_as);
      EXPECT_EQ(dir.read(c.kept_as), "old");
    }
    std::vector<std::string> names = dir.names();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
