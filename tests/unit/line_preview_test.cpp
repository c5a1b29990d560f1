// What a command line will meet, foreseen before it runs by the bundled interpreter's
// rules, and whether a COPY's target is there to be replaced: each foresight checked
// against what carrying the same line out does.
#include "doscmd/line_preview.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "doscmd/bundled_interpreter.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using seq::interpreter::foreseen;
using seq::testing::scratch_dir;

// The files every case starts from: sources S.TGA, a folder DIR.TGA, an old target
// OLD.TGA, a write-protected RO.TGA (for root too: no write bit), a pipe PIPE.TGA, and a
// folder sub/ holding an old target.
void make_files(const scratch_dir& dir) {
  dir.write("S.TGA", "frame");
  dir.write("OLD.TGA", "old");
  dir.write("RO.TGA", "protected");
  chmod(dir.file("RO.TGA").c_str(), 0444);
  fs::create_directory(dir.file("DIR.TGA"));
  ASSERT_EQ(mkfifo(dir.file("PIPE.TGA").c_str(), 0644), 0);
  fs::create_directory(dir.file("sub"));
  dir.write("sub/OLD.TGA", "old");
}

// The exit status of the line carried out, its messages thrown away.
int carried_out(const std::string& line, bool no_clobber) {
  const int saved = dup(STDOUT_FILENO);
  FILE* sink = std::fopen("/dev/null", "w");
  dup2(fileno(sink), STDOUT_FILENO);
  const int status =
      seq::interpreter::run_bundled_line(line, {.no_clobber = no_clobber}, false).exit_status.value;
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(sink);
  return status;
}

// What a foresight says of the line's exit status: 0 when it would go through, 2 when its
// target would be kept, 1 when it would fail.
int status_foreseen(foreseen f) {
  switch (f) {
    case foreseen::nothing_in_the_way:
    case foreseen::target_replaced:
    case foreseen::target_a_folder:
      return 0;
    case foreseen::target_kept:
      return 2;
    default:
      return 1;
  }
}

TEST(LinePreview, ForeseesWhatTheLineMeetsAsCarryingItOutFindsIt) {
  const struct {
    const char* line;
    bool no_clobber;
    foreseen expected;
  } cases[] = {
      {"COPY S.TGA NEW.TGA", false, foreseen::nothing_in_the_way},
      {"COPY s.tga NEW.TGA", false, foreseen::nothing_in_the_way},  // found in any case
      {"COPY S.TGA OLD.TGA", false, foreseen::target_replaced},
      {"COPY S.TGA sub\\OLD.TGA", false, foreseen::target_replaced},
      {"COPY S.TGA OLD.TGA", true, foreseen::target_kept},
      {"COPY S.TGA DIR.TGA", false, foreseen::target_a_folder},
      {"COPY NOPE.TGA NEW.TGA", false, foreseen::source_missing},
      {"COPY DIR.TGA NEW.TGA", false, foreseen::source_not_a_file},
      {"COPY PIPE.TGA NEW.TGA", false, foreseen::source_not_a_file},
      {"COPY S.TGA S.TGA", false, foreseen::target_is_the_source},
      {"COPY S.TGA PIPE.TGA", false, foreseen::target_not_a_file},
      {"COPY S.TGA RO.TGA", false, foreseen::target_write_protected},
      {"COPY S.TGA nodir/NEW.TGA", false, foreseen::target_folder_missing},
      {"COPY S.TGA S.TGA\\NEW.TGA", false, foreseen::target_folder_missing},
      {"COPY S*.TGA NEW.TGA", false, foreseen::line_refused},
      {"COPY S.TGA NEW.TGA MORE.TGA", false, foreseen::line_refused},
      {"DEL OLD.TGA", false, foreseen::nothing_in_the_way},
      {"DEL NOPE.TGA", false, foreseen::source_missing},
      {"DEL DIR.TGA", false, foreseen::source_not_a_file},
      {"DEL RO.TGA", false, foreseen::source_write_protected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << (c.no_clobber ? ", no clobbering" : ""));
    scratch_dir dir(scratch_dir::enter::yes);
    make_files(dir);
    const foreseen f = seq::interpreter::foresee_line(c.line, c.no_clobber);
    EXPECT_EQ(f, c.expected);
    EXPECT_EQ(carried_out(c.line, c.no_clobber), status_foreseen(f));
  }
}

// Permission bits bind only a user who is not root: as root, the check runs in a child
// that has become nobody.
TEST(LinePreview, AFolderWithoutWritePermissionIsForeseen) {
  scratch_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  dir.write("S.TGA", "frame");
  chmod(dir.file("S.TGA").c_str(), 0644);
  fs::create_directory(dir.file("locked"));
  dir.write("locked/OLD.TGA", "old");
  chmod(dir.file("locked/OLD.TGA").c_str(), 0666);
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    if (chdir(dir.path().c_str()) != 0) _exit(11);
    const bool seen = seq::interpreter::foresee_line("COPY S.TGA locked/NEW.TGA", false) ==
                          foreseen::target_folder_unwritable &&
                      seq::interpreter::foresee_line("COPY S.TGA locked/OLD.TGA", false) ==
                          foreseen::target_folder_unwritable &&
                      seq::interpreter::foresee_line("DEL locked/OLD.TGA", false) ==
                          foreseen::source_folder_unwritable &&
                      carried_out("COPY S.TGA locked/NEW.TGA", false) == 1 &&
                      carried_out("DEL locked/OLD.TGA", false) == 1;
    _exit(seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What an interpreter named by COMSPEC replaces is seen before it runs: a regular file (or
// a link to one) under the target's name, "\" read as "/".
TEST(LinePreview, ACopysTargetThatExistsIsSeenBeforeTheLine) {
  scratch_dir dir(scratch_dir::enter::yes);
  make_files(dir);
  fs::create_symlink("OLD.TGA", "LINK.TGA");
  const struct {
    const char* line;
    bool exists;
  } cases[] = {
      {"COPY S.TGA OLD.TGA", true},  {"COPY S.TGA sub\\OLD.TGA", true},
      {"COPY S.TGA LINK.TGA", true}, {"COPY S.TGA NEW.TGA", false},
      {"COPY S.TGA DIR.TGA", false}, {"COPY S.TGA PIPE.TGA", false},
      {"DEL OLD.TGA", false},        {"COPY S.TGA \"OLD.TGA\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(seq::interpreter::copy_target_exists(c.line), c.exists);
  }
}

}  // namespace
