// The installed tree: `cmake --install` into a prefix of its own puts the three programs
// in bin, the interpreter in libexec/PACKAGE, the manual pages (gzipped) in
// share/man/man1, the copyright file in share/doc/PACKAGE and the completions where
// bash-completion looks, and none of the files the Debian package alone holds (its
// changelog, lintian's overrides); a walk runs from there.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "common/version.hpp"
#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

std::vector<std::string> sorted_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool executable(const fs::path& file) {
  struct stat st{};
  return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

class InstalledTree : public testing::Test {
 protected:
  // One install for the tests of this process.
  static void SetUpTestSuite() {
    prefix_ = new scratch_dir;
    std::string build_dir = std::string(SEQ_BIN_DIR) + "/..";
    std::string command =
        "cmake --install '" + build_dir + "' --prefix '" + prefix_->path() + "' >/dev/null";
    install_status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(install_status_, 0) << "cmake --install failed"; }

  static fs::path prefix() { return prefix_->path(); }
  static fs::path interpreter_in(const fs::path& root) {
    return root / "libexec" / std::string(seq::package_name) / "doscmd";
  }

  // FLIPSQ from `root`/bin over frames 1 to 3 in a folder of its own, with the answers as
  // operands and no COMSPEC, so that the program carries out the lines itself; checks the
  // reversed frames.
  static void walk_from(const fs::path& root) {
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 3));
    run_result r = run_redirected({.program = root / "bin" / "flipsq",
                                   .args = {"ANIM", "TGA", "REVS", "1", "3"},
                                   .cwd = dir.path(),
                                   .unset_env = {"COMSPEC"}});
    EXPECT_EQ(r.exit_status, 0) << show_bytes(r.output);
    ASSERT_TRUE(dir.exists("REVS0001.TGA") && dir.exists("REVS0003.TGA"));
    EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0003.TGA"));
    EXPECT_EQ(dir.read("REVS0003.TGA"), frame_bytes("ANIM0001.TGA"));
  }

 private:
  static inline scratch_dir* prefix_ = nullptr;
  static inline int install_status_ = -1;
};

TEST_F(InstalledTree, HoldsTheProgramsTheirInterpreterAndTheirPages) {
  EXPECT_EQ(sorted_names(prefix() / "bin"),
            (std::vector<std::string>{"dummy", "flipsq", "seqmover"}));
  for (const auto& program : sorted_names(prefix() / "bin"))
    EXPECT_TRUE(executable(prefix() / "bin" / program)) << program;
  EXPECT_TRUE(executable(interpreter_in(prefix())));
  EXPECT_EQ(sorted_names(prefix() / "share" / "man" / "man1"),
            (std::vector<std::string>{"doscmd.1.gz", "dummy.1.gz", "flipsq.1.gz",
                                      "seqmover.1.gz"}));
  EXPECT_EQ(sorted_names(prefix() / "share" / "doc" / seq::package_name),
            (std::vector<std::string>{"copyright"}));
  EXPECT_FALSE(fs::exists(prefix() / "share" / "lintian"));
  EXPECT_EQ(sorted_names(prefix() / "share" / "bash-completion" / "completions"),
            (std::vector<std::string>{"dummy", "flipsq", "seqmover"}));
  run_result r = run_redirected({.program = prefix() / "bin" / "seqmover", .args = {"--version"}});
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
            "seqmover (" + std::string(seq::package_name) + ") " + std::string(seq::version));
}

// Without COMSPEC the programs carry out the walk's command lines themselves.
TEST_F(InstalledTree, AWalkRunsFromIt) { walk_from(prefix()); }

// So does a tree moved to another folder: nothing is looked for where it was installed.
TEST_F(InstalledTree, AMovedTreeWalks) {
  scratch_dir moved;
  fs::copy(prefix(), moved.path(), fs::copy_options::recursive);
  walk_from(moved.path());
}

}  // namespace
