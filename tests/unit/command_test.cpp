// run_command_line and the process start beneath it: what reaches the interpreter, which
// interpreter is started, and the failures of a line that cannot run.
#include "walk/command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "proc/process.hpp"
#include "support/failures.hpp"
#include "support/interpreter_record.hpp"
#include "support/memory_screen.hpp"
#include "support/scratch_dir.hpp"
#include "walk/command_internal.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

namespace fs = std::filesystem;

using testing::failure_code_of;
using testing::recorded_run;

// A screen that counts the hand-overs.
class counting_screen : public testing::memory_screen {
 public:
  void hand_over(platform::cell_position at) override {
    ++hand_overs;
    memory_screen::hand_over(at);
  }
  int hand_overs = 0;
};

class RunCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    save("COMSPEC");
    save("comspec");
    save("SEQ_RECORD_FILE");
    save("SEQ_RECORD_STATUS");
    setenv("COMSPEC", recorder().c_str(), 1);
    unsetenv("comspec");
    setenv("SEQ_RECORD_FILE", dir_.file("record").c_str(), 1);
    unsetenv("SEQ_RECORD_STATUS");
    console_start({&screen_, true, true, [](std::string_view) { return platform::sys_error{}; }});
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  static std::string recorder() { return SEQ_TOOLS_DIR "/record_interpreter"; }

  void save(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  // The failure code running `line` raised, or 0 when it raised none.
  static int failure_code_of_running(const text& line) {
    return failure_code_of([&] { run_command_line(line); });
  }

  std::vector<recorded_run> runs() const {
    return testing::read_interpreter_record(dir_.file("record"));
  }

  testing::scratch_dir dir_;
  counting_screen screen_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RunCommandLineTest, TheLineReachesTheInterpreterAsOneArgumentByteForByte) {
  const std::string lines[] = {
      "COPY ANIM0001.TGA REVS0100.TGA",
      "COPY  two  blanks\tand a tab ",
      "DEL \"quoted name\" $HOME `x` ;|&><*? 'a' \\back\\slash",
      " leading blank",
  };
  for (const auto& line : lines) EXPECT_TRUE(run_command_line(text(line))) << line;
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), std::size(lines));
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(recorded[i].argv, (std::vector<std::string>{recorder(), "/C", lines[i]}));
  }
}

TEST_F(RunCommandLineTest, CodePage437BytesReachTheInterpreterAsUtf8) {
  // 80h is C cedilla, E1h sharp s, 9Ch the pound sign.
  EXPECT_TRUE(run_command_line(text("COPY \x80\xE1.TGA \x9C.TGA")));
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].argv.at(2), "COPY \xC3\x87\xC3\x9F.TGA \xC2\xA3.TGA");
}

TEST_F(RunCommandLineTest, ALineOf124CharactersRunsAndOneOf125FailsBeforeAnythingStarts) {
  const std::string longest = "COPY " + std::string(59, 'S') + " " + std::string(59, 'T');
  ASSERT_EQ(longest.size(), 124u);
  // The limit counts code page 437 characters, not the UTF-8 bytes they become.
  const std::string longest_blocks = "COPY " + std::string(59, '\xDB') + " " + std::string(59, 'T');
  EXPECT_TRUE(run_command_line(text(longest)));
  EXPECT_TRUE(run_command_line(text(longest_blocks)));
  ASSERT_EQ(runs().size(), 2u);
  EXPECT_EQ(runs()[0].argv.at(2), longest);
  EXPECT_EQ(runs()[1].argv.at(2).size(), 124u + 2 * 59);  // U+2588 is three bytes

  const unsigned line = __LINE__ + 1;
  failure f = testing::failure_raised_by([&] { run_command_line(text(longest + "X")); });
  EXPECT_EQ(f.code(), illegal_function_call);
  EXPECT_EQ(failure_message(f.code()), "Illegal function call");
  EXPECT_EQ(runs().size(), 2u) << "the interpreter was started";
  EXPECT_EQ(screen_.hand_overs, 2) << "the screen was handed over for the long line";
  // The failure is reported at the statement that ran the line.
  EXPECT_EQ(f.location(), testing::location_of_line(line));
}

TEST_F(RunCommandLineTest, ReturnsWhetherTheInterpreterEndedWithStatusZero) {
  struct status_case {
    const char* status;
    bool succeeded;
  } cases[] = {{"0", true}, {"1", false}, {"3", false}, {"255", false}};
  for (const auto& c : cases) {
    setenv("SEQ_RECORD_STATUS", c.status, 1);
    EXPECT_EQ(run_command_line(text("DEL A.TGA")), c.succeeded) << "status " << c.status;
  }
  EXPECT_EQ(runs().size(), std::size(cases));
}

TEST_F(RunCommandLineTest, AnInterpreterThatCannotBeStartedIsAnIllegalFunctionCall) {
  fs::create_directory(dir_.file("directory"));
  dir_.write("not_executable", "#!/bin/sh\n");
  const std::string paths[] = {dir_.file("missing"), dir_.file("no/such"), dir_.file("directory"),
                               dir_.file("not_executable"), ""};
  for (const auto& path : paths) {
    setenv("COMSPEC", path.c_str(), 1);
    EXPECT_EQ(failure_code_of_running(text("COPY A.TGA B.TGA")), illegal_function_call)
        << '"' << path << '"';
    // The screen is taken back whether or not the start succeeded.
    EXPECT_FALSE(screen_.handed_over) << path;
  }
  EXPECT_EQ(screen_.hand_overs, static_cast<int>(std::size(paths)));
}

TEST_F(RunCommandLineTest, TheComspecValueIsUsedVerbatim) {
  // A path with a trailing blank names another file; it is not trimmed to the recorder.
  setenv("COMSPEC", (recorder() + " ").c_str(), 1);
  EXPECT_EQ(failure_code_of_running(text("DEL A.TGA")), illegal_function_call);
  EXPECT_TRUE(runs().empty());
}

TEST_F(RunCommandLineTest, ALowerCaseComspecIsNotTaken) {
  unsetenv("COMSPEC");
  setenv("comspec", recorder().c_str(), 1);
  // Without COMSPEC the line is carried out here: DEL of a file that is not there fails,
  // and the recorder named by "comspec" never ran.
  EXPECT_FALSE(run_command_line(text("DEL A.TGA")));
  EXPECT_TRUE(runs().empty());
  unsetenv("comspec");
}

TEST_F(RunCommandLineTest, TheInterpreterGetsDefaultSignalsAndTheProgramKeepsItsOwn) {
  // The program may ignore SIGPIPE or catch SIGINT; the interpreter starts clean.
  struct sigaction caught {
  }, ignored{}, old_int{}, old_pipe{};
  caught.sa_handler = [](int) {};
  ignored.sa_handler = SIG_IGN;
  sigaction(SIGINT, &caught, &old_int);
  sigaction(SIGPIPE, &ignored, &old_pipe);

  bool ran = run_command_line(text("DEL A.TGA"));

  struct sigaction int_after {
  }, quit_after{}, pipe_after{};
  sigaction(SIGINT, &old_int, &int_after);
  sigaction(SIGPIPE, &old_pipe, &pipe_after);
  sigaction(SIGQUIT, nullptr, &quit_after);
  EXPECT_TRUE(ran);
  EXPECT_EQ(int_after.sa_handler, caught.sa_handler);
  EXPECT_EQ(pipe_after.sa_handler, SIG_IGN);
  EXPECT_EQ(quit_after.sa_handler, SIG_DFL);
  auto recorded = runs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].signals, "INT=default QUIT=default PIPE=default");
}

// What a COPY put in place comes back with its line, and only where this process carried
// the line out itself: an interpreter named by COMSPEC tells nothing but its status, and
// a line that copies nothing has nothing to tell.
TEST_F(RunCommandLineTest, ACopyLineCarriedOutHereTellsWhatItPutInPlace) {
  testing::scratch_dir dir(testing::scratch_dir::enter::yes);
  dir.write("A.TGA", "frame");
  unsetenv("COMSPEC");
  const copy_line_run copied = run_copy_line(text("COPY A.TGA B.TGA"));
  ASSERT_TRUE(copied.succeeded);
  ASSERT_TRUE(copied.copied.has_value());
  struct stat source {}, target {};
  ASSERT_EQ(stat("A.TGA", &source), 0);
  ASSERT_EQ(stat("B.TGA", &target), 0);
  EXPECT_EQ(copied.copied->source.inode, source.st_ino);
  EXPECT_EQ(copied.copied->target.inode, target.st_ino);
  EXPECT_EQ(copied.copied->target.size, 5);

  const copy_line_run deleted = run_copy_line(text("DEL B.TGA"));
  EXPECT_TRUE(deleted.succeeded);
  EXPECT_FALSE(deleted.copied.has_value());

  setenv("COMSPEC", recorder().c_str(), 1);
  const copy_line_run named = run_copy_line(text("COPY A.TGA C.TGA"));
  EXPECT_TRUE(named.succeeded);
  EXPECT_FALSE(named.copied.has_value());
}

}  // namespace
}  // namespace seq
