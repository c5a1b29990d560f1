// A file that lines are appended to (platform/files/appended_file.hpp), the run's record:
// made as ">>" makes it, written at its end one write per append, closed on exec,
// refused unless it is a regular file or a FIFO someone reads, and removed again when
// this open made it and nothing was written.
#include "files/appended_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "support/scratch_dir.hpp"

namespace seq::platform {
namespace {

namespace fs = std::filesystem;
using testing::scratch_dir;

// The descriptors this process has open, but for the listing's own.
std::set<int> open_descriptors() {
  std::set<int> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable).string().starts_with("/proc/")) continue;
    fds.insert(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// Opens `file` at `path` and gives the one descriptor that open added; -1 when the open
// failed or added none or more than one.
int open_and_find(appended_file& file, const std::string& path) {
  std::set<int> before = open_descriptors();
  if (file.open(path)) return -1;
  int added = -1;
  for (int fd : open_descriptors())
    if (!before.contains(fd)) {
      if (added >= 0) return -1;
      added = fd;
    }
  return added;
}

class umask_set {
 public:
  explicit umask_set(mode_t mask) : before_(umask(mask)) {}
  ~umask_set() { umask(before_); }
  umask_set(const umask_set&) = delete;
  umask_set& operator=(const umask_set&) = delete;

 private:
  mode_t before_;
};

TEST(AppendedFile, IsMadeWithMode0666LessTheUmask) {
  for (auto [mask, mode] :
       {std::pair<mode_t, mode_t>{022, 0644}, {0, 0666}, {077, 0600}, {027, 0640}}) {
    SCOPED_TRACE(mask);
    scratch_dir dir;
    umask_set masked(mask);
    appended_file file;
    ASSERT_FALSE(file.open(dir.file("run.log")));
    struct stat facts {};
    ASSERT_EQ(stat(dir.file("run.log").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, mode);
  }
}

// Whatever someone else wrote at the file's end meanwhile, each append goes after it.
TEST(AppendedFile, EachAppendGoesAtTheFilesEnd) {
  scratch_dir dir;
  dir.write("run.log", "earlier run\n");
  appended_file file;
  ASSERT_FALSE(file.open(dir.file("run.log")));
  EXPECT_EQ(file.append("one\n"), append_result{});
  int other = open(dir.file("run.log").c_str(), O_WRONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(pwrite(other, "another run\n", 12, 16), 12);
  close(other);
  EXPECT_EQ(file.append("two\n"), append_result{});
  EXPECT_EQ(dir.read("run.log"), "earlier run\none\nanother run\ntwo\n");
}

// A program started with exec does not hold the file.
TEST(AppendedFile, IsClosedOnExec) {
  scratch_dir dir;
  appended_file file;
  const int fd = open_and_find(file, dir.file("run.log"));
  ASSERT_GE(fd, 0);
  const std::string check = "test ! -e /proc/self/fd/" + std::to_string(fd);
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", check.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the descriptor was inherited";
}

// Each append is a single write: one that takes only part of the bytes (here at the
// file-size limit) leaves that part and says it was cut short, without writing the rest;
// the next fails as its write does. In a child, which sets the limit.
TEST(AppendedFile, AnAppendIsOneWriteAndAPartialOneSaysItWasCutShort) {
  scratch_dir dir;
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit ten_bytes{10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &ten_bytes);
    appended_file file;
    using how = append_result::how;
    if (file.open(dir.file("run.log"))) _exit(10);
    if (file.append("abc\n") != append_result{}) _exit(11);
    if (file.append("defghijk\n") != append_result{how::cut_short}) _exit(12);
    if (file.append("x\n") != append_result{how::failed, {EFBIG}}) _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed at check " << status;
  EXPECT_EQ(dir.read("run.log"), "abc\ndefghi");
}

TEST(AppendedFile, AnAppendToNothingOpenIsEbadf) {
  appended_file file;
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.append("line\n"), (append_result{append_result::how::failed, {EBADF}}));
}

// A pipe someone reads takes the lines, and a write to it waits where it is full rather
// than failing (the open's own O_NONBLOCK is gone).
TEST(AppendedFile, AFifoWithAReaderTakesTheLines) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("run.log").c_str(), 0600), 0);
  int reader = open(dir.file("run.log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  appended_file file;
  const int fd = open_and_find(file, dir.file("run.log"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(file.append("line\n"), append_result{});
  char got[16] = "";
  EXPECT_EQ(read(reader, got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "line\n");
  close(reader);
}

// What is refused, with the errno that says why; nothing is left open, and nothing made.
TEST(AppendedFile, OnlyARegularFileOrAFifoSomeoneReadsIsOpened) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo(dir.file("unread").c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  fs::create_symlink(dir.file("unread"), dir.file("link to unread"));
  fs::create_symlink(dir.file("folder"), dir.file("link to folder"));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.file("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("unread"), ENXIO},          // opened without waiting for a reader
      {dir.file("link to unread"), ENXIO},  // a link leads to what it names
      {dir.file("folder"), EISDIR},
      {dir.file("link to folder"), EISDIR},
      {"/dev/null", EINVAL},  // a device
      {socket_path, EINVAL},
      {dir.file("no folder/run.log"), ENOENT},
  };
  const auto names_before = dir.names();
  const std::set<int> open_before = open_descriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    appended_file file;
    EXPECT_EQ(file.open(c.path), sys_error{c.error});
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(open_descriptors(), open_before);
  }
  EXPECT_EQ(dir.names(), names_before);
  close(listener);
}

// A link that leads to nothing yet: the file is made where it leads, as ">>" does.
TEST(AppendedFile, ALinkToNothingIsMadeWhereItLeads) {
  scratch_dir dir;
  fs::create_symlink("real.log", dir.file("run.log"));
  appended_file file;
  ASSERT_FALSE(file.open(dir.file("run.log")));
  EXPECT_EQ(file.append("line\n"), append_result{});
  EXPECT_EQ(dir.read("real.log"), "line\n");
}

// Opened again, the file open before is closed.
TEST(AppendedFile, OpeningAnotherClosesTheFirst) {
  scratch_dir dir;
  appended_file file;
  const std::set<int> open_before = open_descriptors();
  ASSERT_FALSE(file.open(dir.file("first.log")));
  ASSERT_FALSE(file.open(dir.file("second.log")));
  EXPECT_EQ(open_descriptors().size(), open_before.size() + 1);
  EXPECT_EQ(file.append("line\n"), append_result{});
  EXPECT_EQ(dir.read("first.log"), "");
  EXPECT_EQ(dir.read("second.log"), "line\n");
}

// Whether the name still leads to the open file, and so whether an unused one made here
// is removed again.
TEST(AppendedFile, AnUnusedFileThisOpenMadeIsRemovedWhileItStillHasItsName) {
  struct unused_case {
    const char* what;
    bool there_before;
    bool appended;
    void (*meanwhile)(const scratch_dir&);
    bool still_named;
    std::vector<std::string> names_after;
  } cases[] = {
      {"made, nothing appended", false, false, [](const scratch_dir&) {}, true, {}},
      {"made, a line appended", false, true, [](const scratch_dir&) {}, true, {"run.log"}},
      {"there before, nothing appended", true, false, [](const scratch_dir&) {}, true, {"run.log"}},
      {"made, renamed meanwhile",
       false,
       false,
       [](const scratch_dir& d) { fs::rename(d.file("run.log"), d.file("moved.log")); },
       false,
       {"moved.log"}},
      {"made, removed meanwhile",
       false,
       false,
       [](const scratch_dir& d) { fs::remove(d.file("run.log")); },
       false,
       {}},
      {"made, replaced meanwhile",
       false,
       false,
       [](const scratch_dir& d) {
         d.write("new.log", "");
         fs::rename(d.file("new.log"), d.file("run.log"));
       },
       false,
       {"run.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    if (c.there_before) dir.write("run.log", "");
    appended_file file;
    ASSERT_FALSE(file.open(dir.file("run.log")));
    if (c.appended) {
      EXPECT_EQ(file.append("line\n"), append_result{});
    }
    c.meanwhile(dir);
    EXPECT_EQ(file.still_named(), c.still_named);
    file.close_unused();
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(file.still_named()) << "nothing open";
    EXPECT_EQ(dir.names(), c.names_after);
  }
}

}  // namespace
}  // namespace seq::platform
