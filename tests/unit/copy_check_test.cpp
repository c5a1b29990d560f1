// Whether a frame's copy has landed before its source may go: each part of the check
// turns one kind of copy away, so each case below fails if that part is left out.
#include "common/copy_check.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/scratch_dir.hpp"

namespace seq {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// The check as an unprivileged user sees it (root may open what the cases close), run in
// a child so that the test keeps its own identity.
bool landed_as_nobody(const std::string& source, const std::string& target) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      _exit(2);
    _exit(copy_landed(text(source), text(target)) ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "the child could not run";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CopyLanded, OnlyAWholeSeparateFlushedCopyCounts) {
  const std::string frame = "frame bytes\n";
  struct {
    const char* name;
    const char* target;
    std::function<void(const testing::scratch_dir&)> make;
    bool landed;
  } cases[] = {
      {"a whole copy", "WALK0001.TGA", [&](auto& d) { d.write("WALK0001.TGA", frame); }, true},
      {"a whole copy in another directory written with a backslash", "sub\\WALK0001.TGA",
       [&](auto& d) {
         fs::create_directory(d.file("sub"));
         d.write("sub/WALK0001.TGA", frame);
       },
       true},
      {"no target", "WALK0001.TGA", [](auto&) {}, false},
      {"the source itself, by a hard link", "WALK0001.TGA",
       [](auto& d) { fs::create_hard_link(d.file("ANIM0001.TGA"), d.file("WALK0001.TGA")); },
       false},
      {"a short target", "WALK0001.TGA", [&](auto& d) { d.write("WALK0001.TGA", frame.substr(1)); },
       false},
      {"a directory of the source's size", "WALK0001.TGA",
       [](auto& d) {
         fs::create_directory(d.file("WALK0001.TGA"));
         struct stat facts {};
         stat(d.file("WALK0001.TGA").c_str(), &facts);
         d.write("ANIM0001.TGA", std::string(static_cast<size_t>(facts.st_size), 'x'));
       },
       false},
      {"a target that cannot be flushed", "WALK0001.TGA",
       [&](auto& d) {
         d.write("WALK0001.TGA", frame);
         chmod(d.file("WALK0001.TGA").c_str(), 0200);
       },
       false},
      {"a directory that cannot be flushed", "closed/WALK0001.TGA",
       [&](auto& d) {
         fs::create_directory(d.file("closed"));
         d.write("closed/WALK0001.TGA", frame);
         chmod(d.file("closed").c_str(), 0311);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::scratch_dir dir(testing::scratch_dir::enter::yes);
    chmod(dir.path().c_str(), 0755);
    dir.write("ANIM0001.TGA", frame);
    c.make(dir);
    EXPECT_EQ(landed_as_nobody("ANIM0001.TGA", c.target), c.landed);
  }
}

TEST(CopyLanded, ASourceThatIsGoneHasNoCopyToCheck) {
  testing::scratch_dir dir(testing::scratch_dir::enter::yes);
  dir.write("WALK0001.TGA", "frame bytes\n");
  EXPECT_FALSE(copy_landed(text("ANIM0001.TGA"), text("WALK0001.TGA")));
}

}  // namespace
}  // namespace seq
