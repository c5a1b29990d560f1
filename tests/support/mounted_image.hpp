// File systems mounted for one test (a FAT image through FUSE, an ext4 image with small
// inodes on a loop device, a FUSE mirror of a folder, a tmpfs, a folder bound elsewhere on
// its own file system), and running the commands that make them, each within a time
// limit so that nothing can hang.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

extern char** environ;

namespace seq::testing {

// Runs a command to its end, within `limit` (killed after it), its output thrown away.
// Returns its exit status, or -1 when it could not be started or did not end by itself.
inline int run_command(const std::vector<std::string>& command, int limit_seconds = 30) {
  std::vector<std::string> words = {"timeout", "-k", "5", std::to_string(limit_seconds)};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int started = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 124 ? WEXITSTATUS(status) : -1;
}

inline bool tool_found(const std::string& tool) {
  return run_command({"sh", "-c", "command -v " + tool}) == 0;
}

// A file system mounted on a folder for one test, unmounted when the test ends, whether
// it passed or not (lazily when something still holds it, so that nothing waits). It
// needs root (and /dev/fuse for FUSE) and the tools; where it cannot be mounted,
// why_not() says why, for the test's skip.
class mounted_image {
 public:
  // bind_mount: the folder dir/POINT.real bound on dir/POINT by the kernel, the same file
  // system seen through another mount (a rename between the two fails with EXDEV).
  enum class kind { fat_through_fuse, ext4_small_inodes, bindfs_mirror, tmpfs, bind_mount };

  // The image (dir/POINT.img), or for the mirror and the bound folder the folder itself
  // (dir/POINT.real), is made in `dir` and mounted on dir/POINT.
  mounted_image(const scratch_dir& dir, kind k, const std::string& point)
      : point_(dir.file(point)),
        fuse_(k == kind::fat_through_fuse || k == kind::bindfs_mirror) {
    std::filesystem::create_directory(point_);
    if (geteuid() != 0) {
      why_not_ = "mounting needs root";
      return;
    }
    if (fuse_ && access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no /dev/fuse";
      return;
    }
    const bool of_folder = k == kind::bindfs_mirror || k == kind::bind_mount;
    const std::string image = dir.file(point + (of_folder ? ".real" : ".img"));
    std::vector<std::vector<std::string>> steps;
    switch (k) {
      case kind::fat_through_fuse:
        steps = {{"truncate", "-s", "16M", image},
                 {"mkfs.fat", image},
                 {"fusefat", "-o", "rw+", image, point_}};
        break;
      case kind::ext4_small_inodes:
        steps = {{"truncate", "-s", "16M", image},
                 {"mkfs.ext4", "-q", "-F", "-I", "128", image},
                 {"mount", "-o", "loop", image, point_}};
        break;
      case kind::bindfs_mirror:
        std::filesystem::create_directory(image);
        steps = {{"bindfs", image, point_}};
        break;
      case kind::tmpfs:
        steps = {{"mount", "-t", "tmpfs", "-o", "size=16m", "tmpfs", point_}};
        break;
      case kind::bind_mount:
        std::filesystem::create_directory(image);
        steps = {{"mount", "--bind", image, point_}};
        break;
    }
    for (const auto& step : steps) {
      if (!tool_found(step[0])) {
        why_not_ = step[0] + " is not installed";
        return;
      }
      if (run_command(step) != 0) {
        why_not_ = step[0] + " failed";
        return;
      }
    }
    mounted_ = true;
    const bool shows = k == kind::bind_mount ? run_command({"mountpoint", "-q", point_}) == 0
                                             : on_another_device(dir);
    if (!shows) why_not_ = "the mount did not show on " + point_;
  }

  ~mounted_image() {
    if (!mounted_) return;
    if (fuse_ && run_command({"fusermount", "-u", point_}, 20) == 0) return;
    if (run_command({"umount", point_}, 20) == 0) return;
    run_command({"umount", "-l", point_}, 20);
  }
  mounted_image(const mounted_image&) = delete;
  mounted_image& operator=(const mounted_image&) = delete;

  const std::string& why_not() const { return why_not_; }

 private:
  bool on_another_device(const scratch_dir& dir) const {
    struct stat point {}, parent {};
    return stat(point_.c_str(), &point) == 0 && stat(dir.path().c_str(), &parent) == 0 &&
           point.st_dev != parent.st_dev;
  }

  std::string point_;
  bool fuse_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace seq::testing
