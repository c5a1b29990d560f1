// The bundled interpreter as a program, for tests: doscmd run in a scratch directory
// (DoscmdTest), its output and exit status captured, and the files it left behind
// examined; and the children such a run is made in.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_output.hpp"

namespace seq::testing {

namespace fs = std::filesystem;

struct outcome {
  int status;
  std::string out;
  std::string err;
  // What the interpreter wrote, as the kernel counts it (wchar of /proc/PID/io, to which
  // write and copy_file_range both add): the copied bytes and the messages.
  std::optional<unsigned long long> bytes_written;
};

struct run_options {
  std::optional<rlim_t> file_size_limit;  // RLIMIT_FSIZE for the interpreter
  bool unprivileged = false;              // run as nobody when the test runs as root
};

// The bytes a process has written so far ("self": this one, with its reaped children).
inline std::optional<unsigned long long> bytes_written_by(const std::string& pid) {
  std::ifstream io("/proc/" + pid + "/io");
  for (std::string field; io >> field;) {
    unsigned long long value = 0;
    if (!(io >> value)) break;
    if (field == "wchar:") return value;
  }
  return std::nullopt;
}

inline int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child whose standard output and error go into pipes, working in `dir`: in_child runs
// in it and ends it (exec or _exit). The parent gets its pid and the pipes' reading ends.
struct child {
  pid_t pid;
  int out, err;
};

inline std::optional<child> start_child(const fs::path& dir,
                                        const std::function<void()>& in_child) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    in_child();
    _exit(127);
  }
  close(out[1]), close(err[1]);
  return child{pid, out[0], err[0]};
}

// What the child wrote, to the end of both pipes, which are then closed.
inline void read_outputs(const child& c, outcome& result) {
  result.out = read_all(c.out);
  result.err = read_all(c.err);
  close(c.out), close(c.err);
}

// Runs `program` with argv { program, args... } in `dir`.
inline outcome run_program(const std::string& program, const fs::path& dir,
                           const std::vector<std::string>& args, const run_options& options = {}) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto started = start_child(dir, [&] {
    if (options.file_size_limit) {
      rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Root passes every permission check; nobody is held to them.
    if (options.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    execv(program.c_str(), argv.data());
  });
  if (!started) return {-1, "", "pipe failed", std::nullopt};
  const pid_t pid = started->pid;
  outcome result{};
  read_outputs(*started, result);
  // A child's count joins its parent's when it is reaped, so the difference is what the
  // program wrote (its own /proc/PID/io is closed to an ordinary user once it has ended).
  const auto before = bytes_written_by("self");
  result.status = wait_status(pid);
  const auto after = bytes_written_by("self");
  if (before && after) result.bytes_written = *after - *before;
  return result;
}

inline std::string doscmd_path() { return SEQ_BIN_DIR "/doscmd"; }

class DoscmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/doscmd_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // Open to everyone, so the interpreter may also run as nobody.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  outcome doscmd(const std::string& line, const run_options& options = {}) {
    return run_program(program_, dir_, {"/C", line}, options);
  }

  // Runs as nobody need an interpreter that nobody may run: a copy in the scratch
  // directory (the build directory may be closed to others).
  void use_copy_of_interpreter() {
    fs::create_directory(dir_ / ".bin");
    program_ = (dir_ / ".bin" / "doscmd").string();
    fs::copy_file(doscmd_path(), program_);
  }

  fs::path at(const std::string& name) const { return dir_ / name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return lstat(at(name).c_str(), &st) == 0;
  }

  // Every entry below the scratch directory (the interpreter's copy aside) with its
  // contents: what a command that touches nothing must leave exactly as it was.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      std::string name = entry.path().lexically_relative(dir_).string();
      if (name.starts_with(".bin")) continue;
      entries[name] = entry.is_regular_file() ? read(name) : std::string("<not a file>");
    }
    return entries;
  }
  std::vector<std::string> names_in(const std::string& sub = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at(sub)))
      if (entry.path().filename() != ".bin") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string program_ = doscmd_path();
};

// DOSCMD_NO_CLOBBER in the interpreter's environment while it lives.
class no_clobbering {
 public:
  no_clobbering() { setenv("DOSCMD_NO_CLOBBER", "1", 1); }
  ~no_clobbering() { unsetenv("DOSCMD_NO_CLOBBER"); }
  no_clobbering(const no_clobbering&) = delete;
  no_clobbering& operator=(const no_clobbering&) = delete;
};

}  // namespace seq::testing
