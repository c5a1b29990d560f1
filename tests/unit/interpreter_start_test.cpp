// The start of the interpreter: the signal state the started program finds (ignored,
// blocked and caught, exactly as a fresh start gives them), no handler of the program
// running in the child before its exec, and what a start that fails reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "proc/process.hpp"
#include "proc/process_internal.hpp"
#include "support/child_output.hpp"
#include "support/failures.hpp"
#include "support/memory_screen.hpp"
#include "support/scratch_dir.hpp"
#include "walk/command.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

namespace fs = std::filesystem;

std::string driver() { return SEQ_TOOLS_DIR "/start_driver"; }
std::string signal_recorder() { return SEQ_TOOLS_DIR "/record_signal_state"; }
std::string doscmd() { return SEQ_BIN_DIR "/doscmd"; }

using seq::testing::read_all;

// "name 1 13": the record's form of a set of signals.
std::string signal_line(const char* name, const std::vector<int>& signals) {
  std::string line = name;
  for (int s : signals) line += " " + std::to_string(s);
  return line;
}

// The lines of the first record record_signal_state wrote, without "end".
std::vector<std::string> recorded_signal_lines(const testing::scratch_dir& dir) {
  std::vector<std::string> lines;
  const std::string all = dir.exists("signals") ? dir.read("signals") : "";
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    if (all.compare(at, end - at, "end") == 0) break;
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Runs the driver as a program that was itself started with `started_ignored` ignored
// and nothing else set, in a process group of its own; `while_running` is called
// again and again with that group until the driver ends. Returns what it printed.
std::string run_driver(const std::vector<int>& started_ignored, const std::vector<std::string>& args,
                       const std::function<void(pid_t)>& while_running = nullptr) {
  std::vector<std::string> argv_text{driver()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    for (int s : started_ignored) std::signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]), close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);
  std::string printed;
  if (while_running) {
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    for (;;) {
      while_running(pid);
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0) printed.append(buffer, static_cast<size_t>(n));
    }
  } else {
    printed = read_all(out[0]);
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) printed += " (driver status " + std::to_string(status) + ")";
  return printed;
}

struct signal_case {
  const char* name;
  std::vector<int> started_ignored;  // as nohup, a background job or a parent left them
  std::vector<std::string> driver_options;
  std::vector<int> child_ignored;
};

TEST(InterpreterStart, TheChildFindsTheSignalStateOfAFreshStart) {
  const signal_case cases[] = {
      // The program catches the terminal's, job control's and the broken pipe's signals
      // and holds some blocked while it starts the child: none of it reaches the child.
      {"a plain start", {}, {"--block", "15,17,12"}, {}},
      // Started with the breaks and the hang-up ignored, the program leaves them so, and
      // so does its child.
      {"nohup in the background", {SIGHUP, SIGINT, SIGQUIT}, {}, {SIGHUP, SIGINT, SIGQUIT}},
      // Any other signal started ignored stays ignored, caught by the program or not;
      // SIGPIPE is the child's default always.
      {"others started ignored",
       {SIGUSR1, SIGTERM, SIGWINCH, SIGPIPE, SIGRTMIN + 1},
       {"--block", "2"},
       {SIGUSR1, SIGTERM, SIGWINCH, SIGRTMIN + 1}},
      {"SIGPIPE ignored and not caught", {SIGPIPE}, {"--no-pipe-handler"}, {}},
  };
  for (const auto& c : cases) {
    testing::scratch_dir dir;
    std::vector<std::string> args = c.driver_options;
    args.insert(args.end(), {signal_recorder(), dir.file("signals")});
    EXPECT_EQ(run_driver(c.started_ignored, args), "status 0 error 0 handled 0 elsewhere 0 kept 1\n")
        << c.name;
    EXPECT_EQ(recorded_signal_lines(dir),
              (std::vector<std::string>{signal_line("ignored", c.child_ignored), "blocked",
                                        "caught"}))
        << c.name;
  }
}

// Carried out in the program's own process, a line leaves the program's signal state as
// it found it, whatever the program was started with, and whether the line copied or was
// refused.
TEST(InterpreterStart, ALineCarriedOutInProcessLeavesTheSignalStateAsItWas) {
  const signal_case cases[] = {
      {"a plain start", {}, {"--block", "15,17,12"}, {}},
      {"nohup in the background", {SIGHUP, SIGINT, SIGQUIT}, {}, {}},
      {"others started ignored", {SIGUSR1, SIGXFSZ, SIGPIPE}, {"--no-pipe-handler"}, {}},
  };
  for (const auto& c : cases) {
    for (const char* line : {"COPY S.TGA T.TGA", "COPY MISSING.TGA T.TGA", "DEL T.TGA"}) {
      testing::scratch_dir dir(testing::scratch_dir::enter::yes);
      dir.write("S.TGA", "frame");
      dir.write("T.TGA", "old");
      std::vector<std::string> args = {"--repeat", "3", "--in-process"};
      args.insert(args.end() - 1, c.driver_options.begin(), c.driver_options.end());
      args.push_back(line);
      const std::string printed = run_driver(c.started_ignored, args);
      EXPECT_NE(printed.find("handled 0 elsewhere 0 kept 1\n"), std::string::npos)
          << c.name << ", " << line << ": " << printed;
    }
  }
}

// Signals sent to the whole group while the program starts children one after another:
// they reach the program and each child, and a handler of the program never runs in a
// child before its exec (it would see its own pid there).
TEST(InterpreterStart, NoHandlerOfTheProgramRunsInTheChild) {
  const std::string printed =
      run_driver({}, {"--repeat", "400", doscmd(), "/C", ""}, [](pid_t group) {
        kill(-group, SIGWINCH);
        struct timespec pause {0, 20 * 1000};
        nanosleep(&pause, nullptr);
      });
  int status = -1, error = -1, handled = 0, elsewhere = -1, kept = 0;
  ASSERT_EQ(std::sscanf(printed.c_str(), "status %d error %d handled %d elsewhere %d kept %d",
                        &status, &error, &handled, &elsewhere, &kept),
            5)
      << printed;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(error, 0);
  EXPECT_GT(handled, 0) << "no signal reached the program";
  EXPECT_EQ(elsewhere, 0) << "a handler of the program ran in a child";
  EXPECT_EQ(kept, 1);
}

// A child of this process that has ended and was not waited for; 0 when there is none.
pid_t unreaped_child() {
  siginfo_t info{};
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return 0;  // ECHILD
  return info.si_pid;
}

TEST(InterpreterStart, AStartThatFailsReportsTheErrnoOfTheExecAndLeavesNoChild) {
  testing::scratch_dir dir;
  fs::create_directory(dir.file("directory"));
  dir.write("plain_file", "data");
  dir.write("not_executable", "#!/bin/sh\n");
  dir.write("no_format", "neither an ELF file nor a script\n");
  fs::permissions(dir.file("no_format"), fs::perms::owner_all);
  fs::create_symlink(dir.file("loop"), dir.file("loop"));
  struct failure_case {
    std::string path;
    std::vector<std::string> args;
    int error;
  } cases[] = {
      {dir.file("missing"), {}, ENOENT},
      {"", {}, ENOENT},
      {dir.file("plain_file/doscmd"), {}, ENOTDIR},
      {dir.file("directory"), {}, EACCES},
      {dir.file("not_executable"), {}, EACCES},
      {dir.file("no_format"), {}, ENOEXEC},
      {dir.file("loop"), {}, ELOOP},
      // One argument longer than the kernel takes (128 KiB).
      {doscmd(), {"/C", std::string(200 * 1024, 'A')}, E2BIG},
  };
  sigset_t none;
  sigemptyset(&none);
  for (const auto& c : cases) {
    const platform::started_process started = platform::start_process(c.path, c.args, none);
    EXPECT_EQ(started.error, c.error) << c.path << ": " << std::strerror(started.error);
    EXPECT_EQ(started.pid, -1) << c.path;
    EXPECT_EQ(unreaped_child(), 0) << c.path << ": the failed child was not waited for";
  }
}

// In a PID namespace whose first process has ended, the kernel refuses every new
// process with ENOMEM: a real start without memory. Run in a child of the test.
TEST(InterpreterStart, AStartWithoutMemoryIsOutOfMemory) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string result;
    if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
      result = "skip";
    } else {
      const pid_t first = fork();  // the namespace's first process, which ends at once
      if (first == 0) _exit(0);
      waitpid(first, nullptr, 0);
      testing::memory_screen screen;
      console_start({&screen, true, true, [](std::string_view) { return platform::sys_error{}; }});
      setenv("COMSPEC", doscmd().c_str(), 1);
      result = std::to_string(testing::failure_code_of([] { run_command_line(text("DEL A")); }));
    }
    [[maybe_unused]] ssize_t n = write(report[1], result.data(), result.size());
    _exit(0);
  }
  close(report[1]);
  const std::string result = read_all(report[0]);
  close(report[0]);
  waitpid(pid, nullptr, 0);
  if (result == "skip") GTEST_SKIP() << "no leave to make a PID namespace here";
  EXPECT_EQ(result, std::to_string(out_of_memory));
}

}  // namespace
}  // namespace seq
