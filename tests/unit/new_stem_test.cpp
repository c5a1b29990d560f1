// Whether a new stem names the same files as the old one: by the directory's device and
// inode and the last part of the stem in any letter case.
#include "dialogue/new_stem_internal.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scratch_dir.hpp"

namespace seq {
namespace {

TEST(SameStem, TellsEverySpellingOfOnePlaceFromOtherPlaces) {
  testing::scratch_dir dir(testing::scratch_dir::enter::yes);
  std::filesystem::create_directories("sub/deeper");
  std::filesystem::create_directory_symlink("sub", "link");
  struct {
    const char* old_stem;
    const char* new_stem;
    bool same;
  } cases[] = {
      {"ANIM", "ANIM", true},
      {"ANIM", "anim", true},
      {"ANIM", "REVS", false},
      {"ANIM", "ANIMA", false},
      {"sub/ANIM", "sub\\ANIM", true},
      {"sub\\ANIM", "sub/anim", true},
      {"ANIM", "./ANIM", true},
      {"./ANIM", "ANIM", true},
      {"sub/ANIM", "sub//ANIM", true},
      {"sub/ANIM", "sub/./ANIM", true},
      {"sub/ANIM", "sub/deeper/../ANIM", true},
      {"sub/ANIM", "link/ANIM", true},
      {"sub/ANIM", "link\\Anim", true},
      {"sub/ANIM", "ANIM", false},
      {"sub/ANIM", "sub/deeper/ANIM", false},
      {"sub/ANIM", "sub/REVS", false},
      {"", "./", true},
      {"sub/", "sub\\", true},
      // Directories that do not exist are judged by their names.
      {"none/ANIM", "none\\ANIM", true},
      {"none/ANIM", "NONE/ANIM", false},
      {"none/ANIM", "sub/ANIM", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.old_stem) + " and " + c.new_stem);
    EXPECT_EQ(same_stem(c.old_stem, c.new_stem), c.same);
    EXPECT_EQ(same_stem(c.new_stem, c.old_stem), c.same);
  }
}

// Folders that are not one place are told apart by the probe too, and it leaves nothing
// behind, also where it cannot be made in one of them.
TEST(SameStem, TheProbeOfTwoPlacesLeavesNothingBehind) {
  testing::scratch_dir dir(testing::scratch_dir::enter::yes);
  std::filesystem::create_directories("a");
  std::filesystem::create_directories("b");
  std::filesystem::create_directories("locked");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
  EXPECT_FALSE(same_stem("a/ANIM", "b/anim"));
  EXPECT_FALSE(same_stem("locked/ANIM", "a/ANIM"));
  EXPECT_FALSE(same_stem("a/ANIM", "locked/ANIM"));
  for (const char* folder : {"a", "b", "locked"})
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << folder;
}

}  // namespace
}  // namespace seq
