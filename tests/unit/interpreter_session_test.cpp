// The interpreter that serves a run: the bundled doscmd carries out every line as a
// process per line does; an interpreter that ends between lines or during one, that
// will not end, or whose program is killed; the socket that joins them; starts that
// fail. The interpreter writes to this process's standard output, which each test
// captures in a file.
#include "platform/interpreter_session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/command.hpp"
#include "common/console_internal.hpp"
#include "platform/process.hpp"
#include "support/child_output.hpp"
#include "support/memory_screen.hpp"
#include "support/scratch_dir.hpp"
#include "support/serving_record.hpp"

namespace seq::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

std::string doscmd() { return SEQ_BIN_DIR "/doscmd"; }
std::string serving_recorder() { return SEQ_TOOLS_DIR "/serving_recorder"; }

using seq::testing::read_all;

// Whether pid has ended and been waited for (by anyone): no such process any more.
bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The targets of a process's descriptors that are sockets.
std::vector<std::string> sockets_of(const std::string& pid) {
  std::vector<std::string> sockets;
  for (const auto& entry : fs::directory_iterator("/proc/" + pid + "/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:")) sockets.push_back(target);
  }
  return sockets;
}

// Runs `report` in a child of this process and returns what it returned.
std::string in_child(const std::function<std::string()>& report) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    const std::string text = report();
    [[maybe_unused]] ssize_t n = write(out[1], text.data(), text.size());
    end_session();
    _exit(0);
  }
  close(out[1]);
  const std::string text = read_all(out[0]);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    saved_stdout_ = dup(STDOUT_FILENO);
    int capture = open(dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(capture, 0);
    dup2(capture, STDOUT_FILENO);
    close(capture);
    for (const char* name : {"SEQ_SERVE_RECORD", "SEQ_SERVE_PRINT", "SEQ_SERVE_STATUS",
                             "SEQ_SERVE_WAIT_AT", "SEQ_SERVE_EXIT_AFTER", "SEQ_SERVE_STAY",
                             "SEQ_SERVE_QUIT_AT"})
      unsetenv(name);
    setenv("SEQ_SERVE_RECORD", dir_.file("record").c_str(), 1);
  }
  void TearDown() override {
    end_session();
    std::fflush(stdout);
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    unsetenv("SEQ_SERVE_RECORD");
    if (HasFailure()) std::cout << "The interpreter wrote:\n" << captured() << std::endl;
  }

  // What the interpreter wrote since the last call.
  std::string new_output() {
    const std::string all = captured();
    const std::string fresh = all.substr(std::min(shown_, all.size()));
    shown_ = all.size();
    return fresh;
  }
  std::string captured() const { return dir_.exists("stdout") ? dir_.read("stdout") : ""; }
  std::vector<testing::served_line> served() const {
    return testing::read_serving_record(dir_.file("record"));
  }

  testing::scratch_dir dir_{testing::scratch_dir::enter::yes};  // the interpreter's folder
  int saved_stdout_ = -1;
  size_t shown_ = 0;
};

// What doscmd does with a line and says about it: its status, its messages.
struct line_result {
  int status;
  std::string output;
  bool operator==(const line_result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const line_result& r) {
  return out << "status " << r.status << ", \"" << r.output << '"';
}

TEST_F(SessionTest, OneInterpreterCarriesOutEveryLineAsAProcessPerLineDoes) {
  const std::vector<std::string> lines = {
      "COPY ANIM0001.TGA REVS0002.TGA",    // a new target
      "copy anim0001.tga revs0002.tga",    // the source in other letter case, the target there
      "COPY ANIM0001.TGA REVS0002.TGA",    // over an existing target
      "COPY REVS0002.TGA revs0002.tga",    // onto itself
      "COPY MISSING.TGA X.TGA",
      "COPY ANIM0001.TGA \xC3\x87.TGA",    // a name in UTF-8
      "DEL REVS0002.TGA",
      "DEL REVS0002.TGA",
      "DEL sub",
      "",
      " \t ",
      "COPY",
      "COPY A B C",
      "COPY *.TGA X.TGA",
      "FORMAT C:",
  };
  auto run_all = [&](const std::string& folder, const std::function<spawn_outcome(const std::string&)>& run) {
    fs::create_directory(dir_.file(folder));
    fs::create_directory(dir_.file(folder + "/sub"));
    const fs::path back = fs::current_path();
    fs::current_path(dir_.file(folder));
    std::ofstream(dir_.file(folder + "/ANIM0001.TGA")) << "frame one";
    std::vector<line_result> results;
    for (const auto& line : lines) {
      const spawn_outcome outcome = run(line);
      EXPECT_EQ(outcome.spawn_error, 0) << line;
      results.push_back({outcome.exit_status, new_output()});
    }
    fs::current_path(back);
    return results;
  };
  const auto per_line = run_all("per_line", [](const std::string& line) {
    return spawn_and_wait(doscmd(), {"/C", line});
  });
  pid_t serving = -1;
  bool one_interpreter = true;
  const auto served_results = run_all("served", [&](const std::string& line) {
    const spawn_outcome outcome = run_in_session(doscmd(), line);
    if (serving == -1) serving = session_pid();
    one_interpreter = one_interpreter && session_pid() == serving;
    return outcome;
  });

  ASSERT_EQ(served_results.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(served_results[i], per_line[i]) << '"' << lines[i] << '"';
  EXPECT_GT(serving, 0);
  EXPECT_TRUE(one_interpreter);
  for (const char* name : {"ANIM0001.TGA", "\xC3\x87.TGA"})
    EXPECT_EQ(dir_.read(std::string("served/") + name), dir_.read(std::string("per_line/") + name))
        << name;
  EXPECT_FALSE(dir_.exists("served/REVS0002.TGA"));
}

// Ended between two lines (killed here; an interpreter that exits does the same to its
// socket): the next line finds its socket closed, and a new interpreter carries it out.
TEST_F(SessionTest, AnInterpreterEndedBetweenLinesIsReplacedAndTheLineIsCarriedOut) {
  dir_.write("ANIM0001.TGA", "frame");
  ASSERT_EQ(run_in_session(doscmd(), "COPY ANIM0001.TGA A.TGA").exit_status, 0);
  const pid_t first = session_pid();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT);  // dead, not yet waited for

  const spawn_outcome outcome = run_in_session(doscmd(), "COPY ANIM0001.TGA B.TGA");
  EXPECT_EQ(outcome.spawn_error, 0);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(dir_.read("B.TGA"), "frame");
  EXPECT_NE(session_pid(), first);
  EXPECT_GT(session_pid(), 0);
  EXPECT_TRUE(gone(first)) << "the ended interpreter was not waited for";
}

// Killed while a line runs: that line failed as the signal says, as a process per line
// killed would; the next line gets a new interpreter.
TEST_F(SessionTest, AnInterpreterKilledDuringALineFailsThatLineAndTheNextGetsANewOne) {
  setenv("SEQ_SERVE_WAIT_AT", "2", 1);
  ASSERT_EQ(run_in_session(serving_recorder(), "ONE").exit_status, 0);
  const pid_t first = session_pid();
  std::thread killer([&] {
    while (served().size() < 2) std::this_thread::sleep_for(1ms);
    kill(first, SIGTERM);
  });
  const spawn_outcome killed = run_in_session(serving_recorder(), "TWO");
  killer.join();
  unsetenv("SEQ_SERVE_WAIT_AT");
  EXPECT_EQ(killed.spawn_error, 0);
  EXPECT_EQ(killed.exit_status, 128 + SIGTERM);
  EXPECT_EQ(run_in_session(serving_recorder(), "THREE").exit_status, 0);

  const auto lines = served();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, "ONE");
  EXPECT_EQ(lines[1].pid, first);
  EXPECT_EQ(lines[1].line, "TWO");
  EXPECT_NE(lines[2].pid, first);
  EXPECT_EQ(lines[2].line, "THREE");
  EXPECT_TRUE(gone(first));
}

// An interpreter that ends with status 0 without answering a line handed to it over the
// socket has not carried it out as far as anyone knows: that line failed, and the next
// gets a new interpreter.
TEST_F(SessionTest, ALineThatTheInterpreterEndsWithoutAnsweringHasFailed) {
  setenv("SEQ_SERVE_QUIT_AT", "2", 1);
  ASSERT_EQ(run_in_session(serving_recorder(), "ONE").exit_status, 0);
  const spawn_outcome lost = run_in_session(serving_recorder(), "LOST");
  unsetenv("SEQ_SERVE_QUIT_AT");
  EXPECT_EQ(lost.spawn_error, 0);
  EXPECT_NE(lost.exit_status, 0);
  EXPECT_EQ(session_pid(), -1);
  EXPECT_EQ(run_in_session(serving_recorder(), "NEXT").exit_status, 0);
  const auto lines = served();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].line, "LOST");
  EXPECT_NE(lines[2].pid, lines[1].pid);
}

TEST_F(SessionTest, EachLineGetsTheStatusItEndedWithAndAnInterpreterThatDoesNotServeIsStartedPerLine) {
  // The interpreter's environment is the one it was started with: every line 3.
  setenv("SEQ_SERVE_STATUS", "3", 1);
  EXPECT_EQ(run_in_session(serving_recorder(), "SERVED").exit_status, 3);
  EXPECT_EQ(run_in_session(serving_recorder(), "SERVED TOO").exit_status, 3);
  unsetenv("SEQ_SERVE_STATUS");
  const auto lines = served();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].pid, lines[1].pid);
  // One that carries out its line from its arguments and ends: its exit status is the
  // line's, every time.
  const std::string plain = SEQ_TOOLS_DIR "/record_interpreter";
  for (const char* status : {"4", "0", "5"}) {
    setenv("SEQ_RECORD_STATUS", status, 1);
    EXPECT_EQ(run_in_session(plain, "PLAIN").exit_status, std::atoi(status));
  }
  unsetenv("SEQ_RECORD_STATUS");
}

// Longer than a message may be: the line goes to a new interpreter in its arguments.
TEST_F(SessionTest, ALineLongerThanAMessageIsHandedToANewInterpreter) {
  ASSERT_EQ(run_in_session(serving_recorder(), "SHORT").exit_status, 0);
  const std::string long_line(5000, 'L');
  EXPECT_EQ(run_in_session(serving_recorder(), long_line).exit_status, 0);
  EXPECT_EQ(run_in_session(serving_recorder(), "SHORT AGAIN").exit_status, 0);
  const auto lines = served();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].line, long_line);
  EXPECT_NE(lines[1].pid, lines[0].pid);
  EXPECT_EQ(lines[2].pid, lines[1].pid);
}

// The end closes the socket: doscmd ends at once. One that stays, or that is stopped,
// is killed after about a second, so that the program never hangs at its end.
TEST_F(SessionTest, TheEndLeavesNoInterpreterAndNeverHangs) {
  struct end_case {
    const char* name;
    std::string interpreter;
    bool stay;
    bool stop;
    std::chrono::milliseconds at_most;
  } cases[] = {
      {"doscmd", doscmd(), false, false, 500ms},
      {"one that stays", serving_recorder(), true, false, 3s},
      {"one that is stopped", doscmd(), false, true, 3s},
  };
  for (const auto& c : cases) {
    if (c.stay) setenv("SEQ_SERVE_STAY", "1", 1);
    ASSERT_EQ(run_in_session(c.interpreter, "").exit_status, 0) << c.name;
    unsetenv("SEQ_SERVE_STAY");
    const pid_t pid = session_pid();
    if (c.stop) kill(pid, SIGSTOP);
    const auto started = steady::now();
    end_session();
    EXPECT_LT(steady::now() - started, c.at_most) << c.name;
    EXPECT_TRUE(gone(pid)) << c.name;
    EXPECT_EQ(session_pid(), -1) << c.name;
  }
}

// A program killed with SIGKILL: its end of the socket closes with it, and the idle
// interpreter reads the end of its input and ends by itself.
TEST_F(SessionTest, AnInterpreterWhoseProgramIsKilledEndsByItself) {
  int was_subreaper = 0;
  prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper);
  prctl(PR_SET_CHILD_SUBREAPER, 1);  // the orphaned interpreter becomes this process's
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t program = fork();
  if (program == 0) {
    close(report[0]);
    run_in_session(doscmd(), "");
    const pid_t interpreter = session_pid();
    [[maybe_unused]] ssize_t n = write(report[1], &interpreter, sizeof interpreter);
    for (;;) pause();
  }
  close(report[1]);
  pid_t interpreter = -1;
  ASSERT_EQ(read(report[0], &interpreter, sizeof interpreter), static_cast<ssize_t>(sizeof interpreter));
  close(report[0]);
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);

  int status = -1;
  const auto deadline = steady::now() + 5s;
  while (waitpid(interpreter, &status, WNOHANG) == 0 && steady::now() < deadline)
    std::this_thread::sleep_for(1ms);
  prctl(PR_SET_CHILD_SUBREAPER, was_subreaper);
  if (!gone(interpreter)) {
    kill(interpreter, SIGKILL);
    waitpid(interpreter, nullptr, 0);
    FAIL() << "the interpreter was still running 5 s after its program was killed";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The socket is the interpreter's and this process's alone: one end each, in nothing
// else started from here, and never a standard stream, even when those are closed.
TEST_F(SessionTest, TheSocketHasOneEndInEachAndNoneElsewhere) {
  ASSERT_EQ(run_in_session(doscmd(), "").exit_status, 0);
  const std::string interpreter = std::to_string(session_pid());
  EXPECT_EQ(sockets_of(interpreter).size(), 1u);
  EXPECT_EQ(sockets_of("self").size(), 1u);
  // A program started per line meanwhile (COMSPEC) gets neither end.
  ASSERT_EQ(spawn_and_wait("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done; true"})
                .exit_status,
            0);
  EXPECT_EQ(new_output().find("socket:"), std::string::npos);
}

TEST_F(SessionTest, WithStandardOutputClosedTheMessagesAreLostAndNothingElse) {
  dir_.write("ANIM0001.TGA", "frame");
  dir_.write("KEEP.TGA", "kept");
  const std::string result = in_child([&] {
    close(STDOUT_FILENO);
    std::string statuses = std::to_string(run_in_session(doscmd(), "COPY ANIM0001.TGA A.TGA").exit_status);
    // What the program writes to its standard output goes nowhere, however it looks:
    // not to the interpreter as a line of its own.
    const std::string line = "DEL KEEP.TGA";
    const std::string message = std::string(1, '\0') + static_cast<char>(line.size()) + line;
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, message.data(), message.size());
    statuses += " " + std::to_string(run_in_session(doscmd(), "COPY ANIM0001.TGA B.TGA").exit_status);
    return statuses;
  });
  EXPECT_EQ(result, "0 0");
  EXPECT_EQ(dir_.read("A.TGA"), "frame");
  EXPECT_EQ(dir_.read("B.TGA"), "frame");
  EXPECT_EQ(dir_.read("KEEP.TGA"), "kept");
  EXPECT_EQ(captured(), "");
}

// Failures of the start: the errno, and no interpreter left.
TEST_F(SessionTest, AStartThatFailsReportsItsErrno) {
  EXPECT_EQ(run_in_session(dir_.file("missing"), "").spawn_error, ENOENT);
  EXPECT_EQ(session_pid(), -1);
  // No descriptor left for the socket.
  EXPECT_EQ(in_child([] {
              int lowest = dup(STDIN_FILENO);
              close(lowest);
              const rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
              setrlimit(RLIMIT_NOFILE, &limit);
              return std::to_string(run_in_session(doscmd(), "").spawn_error) + " " +
                     std::to_string(session_pid());
            }),
            std::to_string(EMFILE) + " -1");
  // No memory for a new process: a PID namespace whose first process has ended.
  const std::string no_memory = in_child([] {
    if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return std::string("skip");
    const pid_t first = fork();
    if (first == 0) _exit(0);
    waitpid(first, nullptr, 0);
    return std::to_string(run_in_session(doscmd(), "").spawn_error);
  });
  if (no_memory == "skip") GTEST_SKIP() << "no leave to make a PID namespace here";
  EXPECT_EQ(no_memory, std::to_string(ENOMEM));
}

// COMSPEC set, even to an interpreter that serves: a process of its own for every line.
TEST_F(SessionTest, WithComspecEveryLineGetsAProcessOfItsOwn) {
  testing::memory_screen screen;
  console_start({&screen, true, true, [](std::string_view) { return 0; }});
  setenv("COMSPEC", serving_recorder().c_str(), 1);
  const bool first = run_command_line(text("DEL A"));
  const bool second = run_command_line(text("DEL B"));
  unsetenv("COMSPEC");
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(session_pid(), -1);
  const auto lines = served();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].pid, lines[1].pid);
  EXPECT_TRUE(gone(lines[0].pid) && gone(lines[1].pid));
}

}  // namespace
}  // namespace seq::platform
