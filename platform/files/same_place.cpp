#include "files/same_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <string>

#include "dos_names/dos_names.h"

namespace seq::platform {
namespace {

// The directory of a name as the interpreter reads it, "/" at its end: "a/b/" or "./".
std::string directory_part(std::string_view dos_name) {
  std::string path(dos_name);
  dos_to_slashes(path.data());
  char dir[PATH_MAX];
  if (!dos_directory_of(path.c_str(), dir, sizeof dir)) return {};
  std::string folder(dir);
  if (folder.back() != '/') folder += '/';
  return folder;
}

// A name that no file has had before: this process, the time and a count.
std::string probe_name() {
  static std::atomic<unsigned> count{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return ".seq-same-place-" + std::to_string(getpid()) + "-" + std::to_string(now.tv_sec) + "-" +
         std::to_string(now.tv_nsec) + "-" + std::to_string(count++);
}

// Every signal that can be held waits while the scope lasts.
class signals_held {
 public:
  signals_held() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t before_;
};

enum class probe_result { shown, not_shown, not_made };

// A probe made in `made_in` and looked for in `looked_in`.
probe_result probe(const std::string& made_in, const std::string& looked_in) {
  const std::string name = probe_name();
  const std::string made = made_in + name;
  signals_held held;
  int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return probe_result::not_made;
  close(fd);
  struct stat facts {};
  const bool shown = lstat((looked_in + name).c_str(), &facts) == 0;
  unlink(made.c_str());
  return shown ? probe_result::shown : probe_result::not_shown;
}

}  // namespace

bool same_place(std::string_view dos_name_a, std::string_view dos_name_b) {
  const std::string a = directory_part(dos_name_a);
  const std::string b = directory_part(dos_name_b);
  if (a.empty() || b.empty()) return false;
  return probe(a, b) == probe_result::shown || probe(b, a) == probe_result::shown;
}

std::vector<std::string> names_of_file_beside(const file_state& file, std::string_view dos_name) {
  std::vector<std::string> names;
  const std::string directory = directory_part(dos_name);
  DIR* d = directory.empty() ? nullptr : opendir(directory.c_str());
  if (d == nullptr) return names;
  const int dir_fd = dirfd(d);
  // Every entry is looked at: a link leads elsewhere than its own inode, and on an
  // overlay or a FUSE file system the inode readdir gives need not be the one stat gives.
  while (const dirent* entry = readdir(d)) {
    struct stat facts {};
    if (fstatat(dir_fd, entry->d_name, &facts, 0) != 0) continue;
    if (state_from_stat(facts).same_file(file)) names.emplace_back(entry->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace seq::platform
