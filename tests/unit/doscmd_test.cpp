// The bundled interpreter as a program: doscmd run in a scratch directory, its output
// and exit status captured, and the files it left behind examined.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_output.hpp"
#include "support/copy_messages.hpp"
#include "support/doscmd_run.hpp"

namespace {

namespace fs = std::filesystem;

using seq::testing::copied_one;
using seq::testing::copied_none;

using seq::testing::bytes_written_by;
using seq::testing::doscmd_path;
using seq::testing::DoscmdTest;
using seq::testing::no_clobbering;
using seq::testing::outcome;
using seq::testing::read_all;
using seq::testing::read_outputs;
using seq::testing::run_options;
using seq::testing::run_program;
using seq::testing::start_child;

// Runs `program` /C `line` in `dir` under ptrace, and calls `before_link` once, when the
// program first enters linkat and before the kernel carries the call out: the moment
// at which another process may create the target the program looked at before copying.
// Without leave to trace (a sandbox that forbids ptrace), nullopt.
std::optional<outcome> run_with_hook_at_first_link(const std::string& program, const fs::path& dir,
                                                   const std::string& line,
                                                   const std::function<void()>& before_link) {
  auto started = start_child(dir, [&] {
    // The leak checker stops the process's threads with ptrace, which a traced process
    // cannot; the sanitizer builds would end with its complaint.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":detect_leaks=0").c_str(), 1);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    raise(SIGSTOP);
    execl(program.c_str(), program.c_str(), "/C", line.c_str(), static_cast<char*>(nullptr));
  });
  if (!started) return outcome{-1, "", "pipe failed", std::nullopt};
  const pid_t pid = started->pid;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSTOPPED(status)) {
    close(started->out), close(started->err);
    return std::nullopt;
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  outcome result{};
  bool hooked = false;
  for (int deliver = 0;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, deliver);
    deliver = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    const int event = status >> 16;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info call{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call);
      if (!hooked && call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_linkat) {
        hooked = true;
        before_link();
      }
    } else if (event == PTRACE_EVENT_EXIT) {
      result.bytes_written = bytes_written_by(std::to_string(pid));
    } else if (event == 0) {
      deliver = WSTOPSIG(status);  // a signal for the program, passed on
    }
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  read_outputs(*started, result);
  if (!hooked) result.err += "[the program never called linkat]";
  return result;
}

std::string some_bytes(size_t size) {
  std::string bytes(size, '\0');
  unsigned v = 12345;
  for (auto& b : bytes) b = static_cast<char>((v = v * 1103515245u + 12345u) >> 16);
  return bytes;
}

timespec modification_time(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

// --- COPY ----------------------------------------------------------------------------

TEST_F(DoscmdTest, CopyKeepsBytesPermissionsAndModificationTime) {
  const std::string bytes = some_bytes(300 * 1024) + std::string("\0\r\n\x1a", 4);
  write("ANIM0001.TGA", bytes);
  chmod(at("ANIM0001.TGA").c_str(), 0640);
  const timespec old_time[2] = {{1000000000, 0}, {981173106, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("ANIM0001.TGA").c_str(), old_time, 0), 0);

  outcome r = doscmd("COPY ANIM0001.TGA REVS0100.TGA");

  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("REVS0100.TGA"), bytes);
  timespec copied = modification_time(at("REVS0100.TGA"));
  EXPECT_EQ(copied.tv_sec, 981173106);
  EXPECT_EQ(copied.tv_nsec, 123456789);
  EXPECT_EQ(fs::status(at("REVS0100.TGA")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(), (std::vector<std::string>{"ANIM0001.TGA", "REVS0100.TGA"}));
}

TEST_F(DoscmdTest, CopyOfAnEmptyFileMakesAnEmptyFile) {
  write("EMPTY.TGA", "");
  outcome r = doscmd("COPY EMPTY.TGA NEW.TGA");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(exists("NEW.TGA"));
  EXPECT_EQ(read("NEW.TGA"), "");
}

// /proc offers neither a reflink nor the kernel's copy to another file system, and
// reports a size of 0: the bytes must still all arrive, by plain reads and writes.
TEST_F(DoscmdTest, CopyFromAFileSystemWithoutKernelCopyStillCopiesEverything) {
  std::ifstream in("/proc/version", std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(expected.empty());
  outcome r = doscmd("COPY /proc/version VERSION.TXT");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(read("VERSION.TXT"), expected);
}

TEST_F(DoscmdTest, CopyReplacesAnExistingTargetWhole) {
  write("SHORT.TGA", "new");
  write("LONG.TGA", some_bytes(10000));
  outcome r = doscmd("COPY SHORT.TGA LONG.TGA");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("LONG.TGA"), "new");  // nothing of the old, longer file is left
}

TEST_F(DoscmdTest, CommandWordsInAnyCaseAndWordsSeparatedByAnyBlanks) {
  write("A.TXT", "a");
  for (const char* line :
       {"copy A.TXT B1.TXT", "CoPy A.TXT B2.TXT", "  COPY \t A.TXT   B3.TXT  "}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, copied_one) << line;
    EXPECT_EQ(r.status, 0) << line;
  }
  EXPECT_EQ(read("B1.TXT") + read("B2.TXT") + read("B3.TXT"), "aaa");
}

TEST_F(DoscmdTest, BothSlashesSeparateDirectories) {
  fs::create_directories(at("in/deep"));
  fs::create_directory(at("out"));
  write("in/deep/A.TGA", "frame");
  EXPECT_EQ(doscmd("COPY in\\deep\\A.TGA out\\B.TGA").out, copied_one);
  EXPECT_EQ(doscmd("COPY in/deep/A.TGA out/C.TGA").out, copied_one);
  EXPECT_EQ(doscmd("COPY " + at("in").string() + "\\deep/A.TGA out\\D.TGA").out, copied_one);
  EXPECT_EQ(names_in("out"), (std::vector<std::string>{"B.TGA", "C.TGA", "D.TGA"}));
}

TEST_F(DoscmdTest, FindsASourceWrittenInOtherLetterCase) {
  fs::create_directory(at("sub"));
  write("ANIM0001.TGA", "top");
  write("sub/Anim0002.Tga", "below");

  outcome r = doscmd("COPY anim0001.tga REVS0100.TGA");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(read("REVS0100.TGA"), "top");

  r = doscmd("COPY sub\\ANIM0002.TGA REVS0099.TGA");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(read("REVS0099.TGA"), "below");
}

TEST_F(DoscmdTest, TheTargetIsTheNameAsWritten) {
  write("A.TXT", "new");
  write("TARGET.TXT", "old");
  outcome r = doscmd("COPY A.TXT target.txt");
  EXPECT_EQ(r.out, copied_one);
  EXPECT_EQ(read("target.txt"), "new");
  EXPECT_EQ(read("TARGET.TXT"), "old");
}

TEST_F(DoscmdTest, ASourceMatchingTwoEntriesInOtherCaseIsNotFound) {
  write("Anim0001.tga", "one");
  write("ANIM0001.TGA", "two");
  auto before = snapshot();
  outcome r = doscmd("COPY anim0001.tga X.TGA");
  EXPECT_EQ(r.out, "File not found - anim0001.tga\r\n" + copied_none);
  EXPECT_EQ(r.status, 1);
  r = doscmd("DEL anim0001.tga");
  EXPECT_EQ(r.out, "File not found\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DoscmdTest, RefusesACopyOntoItself) {
  fs::create_directory(at("sub"));
  write("A.TXT", "keep me");
  ASSERT_EQ(link(at("A.TXT").c_str(), at("HARD.TXT").c_str()), 0);
  const char* lines[] = {
      "COPY A.TXT A.TXT",        "COPY a.txt A.TXT",  // the source found in other case
      "COPY A.TXT .\\A.TXT",     "COPY A.TXT sub\\..\\A.TXT",
      "COPY A.TXT HARD.TXT",     "COPY A.TXT",  // one name: into the current directory
      "COPY sub\\..\\a.txt .\\",
  };
  auto before = snapshot();
  for (const char* line : lines) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, "File cannot be copied onto itself\r\n" + copied_none) << line;
    EXPECT_EQ(r.status, 1) << line;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DoscmdTest, ATargetDirectoryReceivesTheSourceUnderItsOwnName) {
  fs::create_directory(at("sub"));
  fs::create_directory(at("other"));
  write("sub/ANIM0001.TGA", "frame");
  EXPECT_EQ(doscmd("COPY sub\\anim0001.tga other").out, copied_one);
  EXPECT_EQ(doscmd("COPY sub\\ANIM0001.TGA").out, copied_one);  // into the current one
  EXPECT_EQ(read("other/ANIM0001.TGA"), "frame");
  EXPECT_EQ(read("ANIM0001.TGA"), "frame");
}

TEST_F(DoscmdTest, AMissingSourceIsNamedAndNothingIsMade) {
  outcome r = doscmd("COPY NOPE0001.TGA REVS0100.TGA");
  EXPECT_EQ(r.out, "File not found - NOPE0001.TGA\r\n" + copied_none);
  EXPECT_EQ(r.status, 1);
  r = doscmd("COPY NODIR\\NOPE0001.TGA REVS0100.TGA");
  EXPECT_EQ(r.out, "File not found - NODIR\\NOPE0001.TGA\r\n" + copied_none);
  EXPECT_EQ(names_in(), std::vector<std::string>{});
}

// A target whose folder is not there, or whose "folder" is a file, is "Path not found",
// also into a folder named with a separator at its end, and nothing is made.
TEST_F(DoscmdTest, ATargetInAFolderThatIsNotThereIsPathNotFound) {
  write("A.TGA", "frame");
  write("FILE.TGA", "a file, not a folder");
  fs::create_directory(at("sub"));
  const auto before = snapshot();
  for (const char* line :
       {"COPY A.TGA nodir\\B.TGA", "COPY A.TGA sub\\nodir\\B.TGA", "COPY A.TGA nodir\\",
        "COPY A.TGA nodir/", "COPY A.TGA FILE.TGA\\B.TGA", "COPY A.TGA \"no dir\\B.TGA\""}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, "Path not found\r\n" + copied_none) << line;
    EXPECT_EQ(r.status, 1) << line;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DoscmdTest, SourcesAndTargetsThatAreNotFilesAreRefused) {
  fs::create_directory(at("DIR.TGA"));
  write("A.TGA", "a");
  ASSERT_EQ(mkfifo(at("PIPE.TGA").c_str(), 0644), 0);
  auto before = snapshot();
  for (const char* line : {"COPY DIR.TGA B.TGA", "COPY PIPE.TGA B.TGA", "COPY A.TGA PIPE.TGA"}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, "Access denied\r\n" + copied_none) << line;
    EXPECT_EQ(r.status, 1) << line;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(fs::is_fifo(at("PIPE.TGA")));
}

// A copy that cannot be finished leaves the old target as it was and no temporary file.
TEST_F(DoscmdTest, AReadOnlyTargetDirectoryLeavesNothingBehind) {
  use_copy_of_interpreter();
  fs::create_directory(at("ro"));
  write("A.TGA", some_bytes(4096));
  write("ro/B.TGA", "old target");
  chmod(at("ro/B.TGA").c_str(), 0666);
  chmod(at("ro").c_str(), 0555);

  outcome r =
      doscmd("COPY A.TGA ro\\B.TGA", {.file_size_limit = std::nullopt, .unprivileged = true});

  EXPECT_EQ(r.out, "Access denied\r\n" + copied_none);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read("ro/B.TGA"), "old target");
  EXPECT_EQ(names_in("ro"), std::vector<std::string>{"B.TGA"});
}

TEST_F(DoscmdTest, ADiskFullHalfWayLeavesNothingBehind) {
  write("BIG.TGA", some_bytes(1024 * 1024));
  write("OLD.TGA", "old target");
  struct full_case {
    const char* line;
    const char* target;
    const char* left;  // the target's contents after, or nullptr for no target
  } cases[] = {{"COPY BIG.TGA OLD.TGA", "OLD.TGA", "old target"},
               {"COPY BIG.TGA NEW.TGA", "NEW.TGA", nullptr}};
  for (const auto& c : cases) {
    // Writing past 64 KiB fails (SIGXFSZ is the interpreter's to ignore).
    outcome r = doscmd(c.line, {.file_size_limit = 64 * 1024, .unprivileged = false});
    EXPECT_EQ(r.out, "Insufficient disk space\r\n" + copied_none) << c.line;
    EXPECT_EQ(r.status, 1) << c.line;
    if (c.left)
      EXPECT_EQ(read(c.target), c.left) << c.line;
    else
      EXPECT_FALSE(exists(c.target)) << c.line;
    EXPECT_EQ(names_in(), (std::vector<std::string>{"BIG.TGA", "OLD.TGA"})) << c.line;
  }
}

// --- DEL -----------------------------------------------------------------------------

TEST_F(DoscmdTest, DelRemovesOneFileSilently) {
  fs::create_directory(at("sub"));
  write("ANIM0001.TGA", "a");
  write("ANIM0002.TGA", "b");
  write("sub/ANIM0003.TGA", "c");
  for (const char* line :
       {"DEL ANIM0001.TGA", "del anim0002.tga", "Del sub\\..\\sub\\anim0003.TGA"}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.status, 0) << line;
  }
  EXPECT_EQ(names_in(), std::vector<std::string>{"sub"});
  EXPECT_EQ(names_in("sub"), std::vector<std::string>{});
}

TEST_F(DoscmdTest, DelOfAMissingFileOrADirectoryIsRefused) {
  fs::create_directory(at("FRAMES"));
  write("FRAMES/ANIM0001.TGA", "kept");
  struct del_case {
    const char* line;
    const char* message;
  } cases[] = {{"DEL NOPE.TGA", "File not found\r\n"},
               {"DEL NODIR\\NOPE.TGA", "File not found\r\n"},
               {"DEL FRAMES", "Access denied\r\n"},
               {"DEL frames", "Access denied\r\n"},
               {"DEL FRAMES\\", "Access denied\r\n"}};
  auto before = snapshot();
  for (const auto& c : cases) {
    outcome r = doscmd(c.line);
    EXPECT_EQ(r.out, c.message) << c.line;
    EXPECT_EQ(r.status, 1) << c.line;
  }
  EXPECT_EQ(snapshot(), before);
}

// --- Write-protected files ------------------------------------------------------------

// What a refused command must leave exactly as it was: the bytes, the inode, the mode
// and the modification time.
auto file_state(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  std::ifstream in(path, std::ios::binary);
  return std::make_tuple(std::string(std::istreambuf_iterator<char>(in), {}), st.st_ino, st.st_mode,
                         st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// An ordinary user may rename over or remove any name in a directory the user may
// write; a file the kernel would not let the user write is refused all the same.
TEST_F(DoscmdTest, AFileTheUserMayNotWriteIsNeitherReplacedNorDeleted) {
  use_copy_of_interpreter();
  const run_options as_nobody{.file_size_limit = std::nullopt, .unprivileged = true};
  const bool root = geteuid() == 0;
  fs::create_directory(at("src"));
  fs::create_directory(at("open"));
  chmod(at("open").c_str(), 0777);
  struct protected_case {
    std::string name;
    mode_t mode;
    bool roots;  // owned by root, not by the user (a row only when the test runs as root)
  } cases[] = {
      {"RO.TGA", 0444, false},
      {"OWNERRO.TGA", 0466, false},  // writable by everyone but its owner, the user
      {"ROOTS.TGA", 0644, true},     // writable by its owner only
  };
  for (const auto& c : cases) {
    if (c.roots && !root) continue;
    SCOPED_TRACE(c.name);
    const std::string target = "open/" + c.name;
    write("src/" + c.name, "new bytes");
    write(target, "old bytes");
    ASSERT_EQ(chmod(at(target).c_str(), c.mode), 0);
    if (root && !c.roots) {
      ASSERT_EQ(chown(at(target).c_str(), 65534, 65534), 0);
    }
    const auto before = file_state(at(target));
    const auto names_before = names_in("open");
    const std::pair<std::string, std::string> commands[] = {
        {"COPY src\\" + c.name + " open\\" + c.name, "Access denied\r\n" + copied_none},
        {"COPY src\\" + c.name + " open", "Access denied\r\n" + copied_none},
        {"DEL open\\" + c.name, "Access denied\r\n"},
    };
    for (const auto& [line, message] : commands) {
      outcome r = doscmd(line, as_nobody);
      EXPECT_EQ(r.out, message) << line;
      EXPECT_EQ(r.status, 1) << line;
      EXPECT_EQ(file_state(at(target)), before) << line;
      EXPECT_EQ(names_in("open"), names_before) << line;
    }
  }
  // The user's own writable file is still replaced and deleted.
  write("src/MINE.TGA", "new bytes");
  write("open/MINE.TGA", "old bytes");
  if (root) {
    ASSERT_EQ(chown(at("open/MINE.TGA").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(doscmd("COPY src\\MINE.TGA open\\MINE.TGA", as_nobody).out, copied_one);
  EXPECT_EQ(read("open/MINE.TGA"), "new bytes");
  EXPECT_EQ(doscmd("DEL open\\MINE.TGA", as_nobody).status, 0);
  EXPECT_FALSE(exists("open/MINE.TGA"));
}

// Root may write any file, so for root the permission bits stand for the read-only
// attribute: a file none of whose write bits is set is write-protected.
TEST_F(DoscmdTest, ForRootAFileWithoutAnyWriteBitIsWriteProtected) {
  if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";
  write("S.TGA", "new bytes");
  struct mode_case {
    mode_t mode;
    bool write_protected;
  } cases[] = {{0444, true},  {0555, true},  {0400, true}, {0000, true},
               {0200, false}, {0020, false}, {0002, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.mode);
    auto make_target = [&] {
      fs::remove(at("T.TGA"));
      write("T.TGA", "old bytes");
      chmod(at("T.TGA").c_str(), c.mode);
      return file_state(at("T.TGA"));
    };
    auto before = make_target();
    outcome copy = doscmd("COPY S.TGA T.TGA");
    EXPECT_EQ(copy.out, c.write_protected ? "Access denied\r\n" + copied_none : copied_one);
    EXPECT_EQ(copy.status, c.write_protected ? 1 : 0);
    if (c.write_protected) {
      EXPECT_EQ(file_state(at("T.TGA")), before);
    }
    EXPECT_EQ(read("T.TGA"), c.write_protected ? "old bytes" : "new bytes");

    before = make_target();
    outcome del = doscmd("DEL T.TGA");
    EXPECT_EQ(del.out, c.write_protected ? "Access denied\r\n" : "");
    EXPECT_EQ(del.status, c.write_protected ? 1 : 0);
    if (c.write_protected) {
      EXPECT_EQ(file_state(at("T.TGA")), before);
    }
    EXPECT_EQ(names_in(), (c.write_protected ? std::vector<std::string>{"S.TGA", "T.TGA"}
                                             : std::vector<std::string>{"S.TGA"}));
  }
}

// --- The bytes of a copy are written once ----------------------------------------------

TEST_F(DoscmdTest, ACopyWritesTheBytesOnce) {
  const size_t size = 4 << 20;
  write("S.TGA", some_bytes(size));
  fs::create_directory(at("sub"));
  write("OLD.TGA", "old target");
  write("sub/S.TGA", "old target");
  for (const char* line : {"COPY S.TGA NEW.TGA", "COPY S.TGA OLD.TGA", "COPY S.TGA sub"}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, copied_one) << line;
    ASSERT_TRUE(r.bytes_written) << "no write count in /proc/PID/io";
    if (*r.bytes_written < size) {
      GTEST_SKIP() << "blocks shared by a reflink: nothing to count";
    }
    EXPECT_LT(*r.bytes_written, size + 1024) << line;
  }
  EXPECT_EQ(names_in(), (std::vector<std::string>{"NEW.TGA", "OLD.TGA", "S.TGA", "sub"}));
}

// A target found at the link that names the finished copy (the interpreter looks for
// none beforehand) is judged as an existing target is, and then replaced by the copy
// already made, not by a second one; a folder found there receives that copy under the
// source's name, as a folder named by the line does.
TEST_F(DoscmdTest, ATargetAppearingDuringTheCopyIsJudgedAgainAndGetsTheSameCopy) {
  const size_t size = 1 << 20;
  const std::string bytes = some_bytes(size);
  write("S.TGA", bytes);
  struct appearing_case {
    const char* what;
    std::function<void()> appear;
    std::string message;
    std::string left;         // what NEW.TGA is after, as `what_is` tells it
    std::string inside = "";  // what NEW.TGA/S.TGA is after, for a directory
  } cases[] = {
      {"a file", [&] { write("NEW.TGA", "appeared"); }, copied_one, "<the source's bytes>"},
      {"a write-protected file",
       [&] {
         write("NEW.TGA", "appeared");
         chmod(at("NEW.TGA").c_str(), 0444);
       },
       "Access denied\r\n" + copied_none, "appeared"},
      {"the source under another name",
       [&] { EXPECT_EQ(link(at("S.TGA").c_str(), at("NEW.TGA").c_str()), 0); },
       "File cannot be copied onto itself\r\n" + copied_none, "<the source's bytes>"},
      {"a directory", [&] { fs::create_directory(at("NEW.TGA")); }, copied_one, "<directory>",
       "<the source's bytes>"},
  };
  auto what_is = [&](const std::string& name) -> std::string {
    if (fs::is_directory(at(name))) return "<directory>";
    std::string held = read(name);
    return held == bytes ? "<the source's bytes>" : held.size() > 64 ? "<other bytes>" : held;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run_with_hook_at_first_link(program_, dir_, "COPY S.TGA NEW.TGA", c.appear);
    if (!r) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(r->out, c.message);
    EXPECT_EQ(r->err, "");
    EXPECT_EQ(r->status, c.message == copied_one ? 0 : 1);
    EXPECT_EQ(what_is("NEW.TGA"), c.left);
    if (!c.inside.empty()) {
      EXPECT_EQ(what_is("NEW.TGA/S.TGA"), c.inside);
    }
    EXPECT_EQ(what_is("S.TGA"), "<the source's bytes>");
    ASSERT_TRUE(r->bytes_written);
    if (*r->bytes_written >= size) {
      EXPECT_LT(*r->bytes_written, size + 1024);
    }
    EXPECT_EQ(names_in(), (std::vector<std::string>{"NEW.TGA", "S.TGA"}));
    fs::remove_all(at("NEW.TGA"));
  }
}

// A target looked at before the copy (one named as a folder's entry, "sub/") that turns
// into a folder before the link is refused: it was judged a file's name already.
TEST_F(DoscmdTest, AFolderAppearingAtATargetLookedAtBeforeIsRefused) {
  write("S.TGA", some_bytes(1 << 20));
  fs::create_directory(at("sub"));
  auto r = run_with_hook_at_first_link(program_, dir_, "COPY S.TGA sub/",
                                       [&] { fs::create_directory(at("sub/S.TGA")); });
  if (!r) GTEST_SKIP() << "tracing is not permitted here";
  EXPECT_EQ(r->out, "Access denied\r\n" + copied_none);
  EXPECT_EQ(r->status, 1);
  EXPECT_TRUE(fs::is_directory(at("sub/S.TGA")));
  EXPECT_TRUE(fs::is_empty(at("sub/S.TGA")));
}

// --- No clobbering ------------------------------------------------------------------------

// A target left alone ends with exit status 2, so that a kept frame is told from a failed
// one; every other refusal stays 1.
TEST_F(DoscmdTest, WithoutClobberingAnExistingTargetIsLeftAloneAndANewOneIsMade) {
  no_clobbering rule;
  write("S.TGA", "source");
  write("OLD.TGA", "old");
  write("RO.TGA", "write-protected");
  chmod(at("RO.TGA").c_str(), 0444);
  fs::create_directory(at("SUB"));
  write("SUB/S.TGA", "old in sub");
  const std::string kept = "File exists\r\n" + copied_none;
  struct {
    const char* line;
    std::string out;
    int status;
    const char* target;
    std::string left;
  } cases[] = {
      {"COPY S.TGA OLD.TGA", kept, 2, "OLD.TGA", "old"},
      {"COPY S.TGA SUB", kept, 2, "SUB/S.TGA", "old in sub"},
      {"COPY S.TGA NEW.TGA", copied_one, 0, "NEW.TGA", "source"},
      {"COPY S.TGA S.TGA", "File cannot be copied onto itself\r\n" + copied_none, 1, "S.TGA",
       "source"},
      {"COPY S.TGA RO.TGA", "Access denied\r\n" + copied_none, 1, "RO.TGA", "write-protected"},
      {"COPY NOPE.TGA OLD.TGA", "File not found - NOPE.TGA\r\n" + copied_none, 1, "OLD.TGA", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    outcome r = doscmd(c.line);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(read(c.target), c.left);
  }
  EXPECT_EQ(names_in(), (std::vector<std::string>{"NEW.TGA", "OLD.TGA", "RO.TGA", "S.TGA", "SUB"}));
}

// The rule is decided where the copy gets its name: a target that appears while the copy
// is made is not replaced either.
TEST_F(DoscmdTest, WithoutClobberingATargetAppearingDuringTheCopyIsLeftAlone) {
  no_clobbering rule;
  write("S.TGA", some_bytes(1 << 20));
  auto r = run_with_hook_at_first_link(program_, dir_, "COPY S.TGA NEW.TGA",
                                       [&] { write("NEW.TGA", "appeared"); });
  if (!r) GTEST_SKIP() << "tracing is not permitted here";
  EXPECT_EQ(r->out, "File exists\r\n" + copied_none);
  EXPECT_EQ(r->status, 2);
  EXPECT_EQ(read("NEW.TGA"), "appeared");
  EXPECT_EQ(names_in(), (std::vector<std::string>{"NEW.TGA", "S.TGA"}));
}

// --- Names in double quotes -------------------------------------------------------------

// A word that starts with a double quote runs to the next one and is one name without the
// quotes, blanks and all; unclosed, it runs to the end of the line. Any other double quote
// is a character of its name.
TEST_F(DoscmdTest, ADoubleQuotedWordIsOneName) {
  fs::create_directories(at("my shots/take 2"));
  write("my shots/ANIM0001.TGA", "frame 1");
  write("my shots/ANIM0002.TGA", "frame 2");
  write("my shots/take 2/ANIM0003.TGA", "frame 3");
  write("A.TXT", "a");
  write("we\"ird.TXT", "quote inside");
  struct quoted_case {
    const char* line;
    std::string out;
    const char* target;  // what the line makes, or nullptr
    const char* bytes;   // its contents
  } cases[] = {
      {"COPY \"my shots\\ANIM0001.TGA\" \"my shots\\REVS0002.TGA\"", copied_one,
       "my shots/REVS0002.TGA", "frame 1"},
      {"copy \"my shots/take 2/anim0003.tga\"\t\"my shots/take 2/REVS0001.TGA\"", copied_one,
       "my shots/take 2/REVS0001.TGA", "frame 3"},
      {"COPY A.TXT \"B  C.TXT\"", copied_one, "B  C.TXT", "a"},
      {"COPY \"A.TXT\"", "File cannot be copied onto itself\r\n" + copied_none, nullptr, nullptr},
      {"COPY A.TXT \"unclosed name.TXT", copied_one, "unclosed name.TXT", "a"},
      {"COPY \"A.TXT\"\"D.TXT\"", copied_one, "D.TXT", "a"},  // the closing quote ends it
      {"COPY we\"ird.TXT X\"Y.TXT", copied_one, "X\"Y.TXT", "quote inside"},
      {"COPY \"no such.TGA\" X.TGA", "File not found - no such.TGA\r\n" + copied_none, nullptr,
       nullptr},
      {"COPY \"A.TXT\" \"my shots\" E.TXT", "Too many parameters\r\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    outcome r = doscmd(c.line);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.out == copied_one ? 0 : 1);
    if (c.target) {
      EXPECT_EQ(read(c.target), c.bytes);
    }
  }

  EXPECT_EQ(doscmd("DEL \"my shots\\ANIM0002.TGA\"").status, 0);
  EXPECT_EQ(doscmd("DEL \"my shots/take 2/REVS0001.TGA").status, 0);
  EXPECT_EQ(doscmd("del \"B  C.TXT\"").status, 0);
  EXPECT_EQ(names_in("my shots"),
            (std::vector<std::string>{"ANIM0001.TGA", "REVS0002.TGA", "take 2"}));
  EXPECT_EQ(names_in("my shots/take 2"), std::vector<std::string>{"ANIM0003.TGA"});
  EXPECT_EQ(names_in(), (std::vector<std::string>{"A.TXT", "D.TXT", "X\"Y.TXT", "my shots",
                                                  "unclosed name.TXT", "we\"ird.TXT"}));
}

// --- Names with wildcards, and the command line itself ---------------------------------

TEST_F(DoscmdTest, ANameWithAWildcardTouchesNothing) {
  write("A1.TXT", "1");
  write("A*.TXT", "a file really named so");
  write("B1.TXT", "old");
  struct wildcard_case {
    const char* line;
    std::string message;
  } cases[] = {
      {"COPY A*.TXT C.TXT", "File not found - A*.TXT\r\n" + copied_none},
      {"COPY A?.TXT C.TXT", "File not found - A?.TXT\r\n" + copied_none},
      {"COPY A1.TXT B?.TXT", "Bad command or file name\r\n" + copied_none},
      {"COPY A1.TXT *.TXT", "Bad command or file name\r\n" + copied_none},
      {"DEL A*.TXT", "File not found\r\n"},
      {"DEL *", "File not found\r\n"},
      {"DEL A?.TXT", "File not found\r\n"},
  };
  auto before = snapshot();
  for (const auto& c : cases) {
    outcome r = doscmd(c.line);
    EXPECT_EQ(r.out, c.message) << c.line;
    EXPECT_EQ(r.status, 1) << c.line;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DoscmdTest, SyntaxMessages) {
  write("A.TXT", "a");
  write("B.TXT", "b");
  struct syntax_case {
    const char* line;
    const char* message;
  } cases[] = {
      {"COPY", "Required parameter missing\r\n"},
      {"DEL   ", "Required parameter missing\r\n"},
      {"COPY A.TXT B.TXT C.TXT", "Too many parameters\r\n"},
      {"DEL A.TXT B.TXT", "Too many parameters\r\n"},
      {"REN A.TXT C.TXT", "Bad command or file name\r\n"},
      {"ERASE A.TXT", "Bad command or file name\r\n"},
      {"COPYA.TXT B.TXT", "Bad command or file name\r\n"},
      // A name in quotes with nothing in them is no name.
      {"COPY \"\" B.TXT", "Required parameter missing\r\n"},
      {"COPY A.TXT \"\"", "Required parameter missing\r\n"},
      {"DEL \"\"", "Required parameter missing\r\n"},
      {"DEL \"A.TXT\" B.TXT", "Too many parameters\r\n"},
  };
  auto before = snapshot();
  for (const auto& c : cases) {
    outcome r = doscmd(c.line);
    EXPECT_EQ(r.out, c.message) << c.line;
    EXPECT_EQ(r.status, 1) << c.line;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(DoscmdTest, AnEmptyCommandLineDoesNothing) {
  for (const char* line : {"", "   "}) {
    outcome r = doscmd(line);
    EXPECT_EQ(r.out, "") << '"' << line << '"';
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(DoscmdTest, WithoutSlashCItSaysHowItIsUsed) {
  write("A.TXT", "a");
  const std::vector<std::vector<std::string>> calls = {
      {}, {"COPY A.TXT B.TXT"}, {"/X", "DEL A.TXT"}};
  for (const auto& args : calls) {
    outcome r = run_program(doscmd_path(), dir_, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/C"), std::string::npos) << r.err;
    ASSERT_GE(r.err.size(), 2u);
    EXPECT_EQ(r.err.find("\r\n"), r.err.size() - 2) << "one line: " << r.err;
  }
  EXPECT_EQ(names_in(), std::vector<std::string>{"A.TXT"});
  // A small /c is the same switch.
  EXPECT_EQ(run_program(doscmd_path(), dir_, {"/c", "COPY A.TXT B.TXT"}).out, copied_one);
}

}  // namespace
