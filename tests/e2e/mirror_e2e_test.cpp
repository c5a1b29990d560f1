// A new stem in a mirror of the old stem's folder names the old files: a bind mount
// (the same device and inode), a FUSE mirror (bindfs) and an overlay over the folder
// (other device and inode numbers, found out by a probe file). Each is refused as any
// other spelling of the old stem is. The mounts need root: elsewhere, or where one
// cannot be made, the test is skipped.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// A command run with a time limit, its output discarded: whether it succeeded.
bool run_within_time(const std::string& command) {
  const std::string limited = "timeout -k 5 20 " + command + " >/dev/null 2>&1";
  return std::system(limited.c_str()) == 0;
}

enum class mirror_kind { bind, bindfs, overlay };

// dir/src mirrored at dir/mirror while it lives; unmounted (lazily, when a plain unmount
// does not go through in time) before the folders are removed.
class mirrored_folder {
 public:
  mirrored_folder(const scratch_dir& dir, mirror_kind kind) : dir_(dir) {
    fs::create_directory(dir.file("src"));
    fs::create_directory(dir.file("mirror"));
    const std::string src = "'" + dir.file("src") + "'", at = "'" + dir.file("mirror") + "'";
    switch (kind) {
      case mirror_kind::bind:
        mounted_ = run_within_time("mount --bind " + src + " " + at);
        break;
      case mirror_kind::bindfs:
        mounted_ = run_within_time("bindfs " + src + " " + at);
        break;
      case mirror_kind::overlay:
        fs::create_directory(dir.file("upper"));
        fs::create_directory(dir.file("work"));
        mounted_ = run_within_time("mount -t overlay overlay -o lowerdir=" + dir.file("src") +
                                   ",upperdir=" + dir.file("upper") +
                                   ",workdir=" + dir.file("work") + " " + at);
        break;
    }
  }
  ~mirrored_folder() {
    if (!mounted_) return;
    const std::string at = "'" + dir_.file("mirror") + "'";
    if (!run_within_time("umount " + at)) run_within_time("umount -l " + at);
  }
  mirrored_folder(const mirrored_folder&) = delete;
  mirrored_folder& operator=(const mirrored_folder&) = delete;

  bool mounted() const { return mounted_; }

 private:
  const scratch_dir& dir_;
  bool mounted_ = false;
};

struct mirror_case {
  const char* name;
  mirror_kind kind;
};
void PrintTo(const mirror_case& c, std::ostream* os) { *os << c.name; }

class NewStemInAMirror : public testing::TestWithParam<mirror_case> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a mirror needs root";
    mirror_.emplace(dir_, GetParam().kind);
    if (!mirror_->mounted()) GTEST_SKIP() << "the mirror cannot be mounted here";
    write_frames(dir_, frame_names("src/ANIM", 1, 4));
  }
  void TearDown() override { mirror_.reset(); }

  // The frames are all there as they were, and no probe file is left in the folder.
  void expect_frames_whole() {
    for (const auto& name : frame_names("src/ANIM", 1, 4))
      EXPECT_EQ(dir_.read(name), frame_bytes(name)) << name;
    for (const auto& entry : fs::directory_iterator(dir_.file("src")))
      EXPECT_TRUE(entry.path().filename().string().starts_with("ANIM")) << entry.path();
  }

  scratch_dir dir_;
  std::optional<mirrored_folder> mirror_;
};

TEST_P(NewStemInAMirror, AsAnOperandEndsTheRunBeforeTheWalk) {
  run_result r = run_redirected({.program = bin_path("flipsq"),
                                 .args = {"src/ANIM", "TGA", "mirror/anim", "1", "4"},
                                 .cwd = dir_.path()});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.errors,
            "flipsq: operand 3 'mirror/anim' names the same files as the old stem: first four "
            "letters for the reversed sequence (the new stem, not the old one)\n");
  expect_frames_whole();
}

TEST_P(NewStemInAMirror, TypedIsAskedAgain) {
  run_result r = run_redirected(
      redirected_program_in("seqmover", dir_, "src/ANIM\nTGA\nmirror/ANIM\nsrc/WALK\n1\n2\n"));
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_NE(r.output.find("? mirror/ANIM\r\n     The new name must differ from the old name."),
            std::string::npos)
      << show_bytes(r.output);
  EXPECT_EQ(dir_.read("src/WALK0001.TGA"), frame_bytes("src/ANIM0001.TGA"));
  EXPECT_FALSE(dir_.exists("src/ANIM0001.TGA"));
  EXPECT_EQ(dir_.read("src/ANIM0003.TGA"), frame_bytes("src/ANIM0003.TGA"));
}

// A dry run refuses as the walk would.
TEST_P(NewStemInAMirror, InADryRunIsRefusedToo) {
  run_result r = run_redirected({.program = bin_path("flipsq"),
                                 .args = {"-n", "src/ANIM", "TGA", "mirror/ANIM", "1", "4"},
                                 .cwd = dir_.path()});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.errors.find("names the same files as the old stem"), std::string::npos) << r.errors;
  expect_frames_whole();
}

// Another stem in the mirror names other files: nothing to refuse.
TEST_P(NewStemInAMirror, AnotherStemThereIsTaken) {
  run_result r = run_redirected({.program = bin_path("flipsq"),
                                 .args = {"src/ANIM", "TGA", "mirror/REVS", "1", "4"},
                                 .cwd = dir_.path()});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(dir_.read("mirror/REVS0004.TGA"), frame_bytes("src/ANIM0001.TGA"));
}

INSTANTIATE_TEST_SUITE_P(Mirrors, NewStemInAMirror,
                         testing::Values(mirror_case{"bind_mount", mirror_kind::bind},
                                         mirror_case{"bindfs", mirror_kind::bindfs},
                                         mirror_case{"overlay", mirror_kind::overlay}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
