// The temporary names of the bundled interpreter's copies (doscmd/temp_names.h): two
// copies to one target each put their own file in place, whatever the order of their
// steps; a termination or a hang-up at any moment of a copy, in the doscmd program or
// in the program's own process, leaves no temporary name. The steps are made to take
// turns under ptrace, each copy in a process of its own. A copy over a target removes the
// stale names killed copies of it left, and a name is held until its copy is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doscmd/bundled_interpreter.hpp"
#include "doscmd/interpreter.h"
#include "support/copy_messages.hpp"
#include "support/doscmd_run.hpp"
#include "support/scratch_dir.hpp"
#include "support/traced_run.hpp"
#include "temp_names.h"

namespace {

namespace fs = std::filesystem;
using seq::testing::DoscmdTest;
using seq::testing::no_clobbering;
using seq::testing::outcome;
using seq::testing::scratch_dir;
using seq::testing::syscall_stop;
using seq::testing::traced_run;
using seq::testing::wait_status;

using seq::testing::copied_one;
using seq::testing::copied_none;

using stop_rule = std::function<bool(const syscall_stop&)>;

bool is_temporary_name(const std::string& name) {
  return seq::testing::last_part(name).starts_with(".doscmd-");
}

// About to rename the finished copy over the target.
bool entering_rename(const syscall_stop& s) { return s.entry && seq::testing::is_rename(s.number); }

// The named way: the copy's file has just been made under a temporary name.
bool made_temporary_file(const syscall_stop& s) {
  return !s.entry && s.result >= 0 && (seq::testing::open_flags_of(s) & O_EXCL) != 0 &&
         is_temporary_name(seq::testing::opened_name_of(s));
}

// The unnamed way: the finished copy has just been linked under a temporary name.
bool linked_temporary_name(const syscall_stop& s) {
  return !s.entry && s.result == 0 && seq::testing::is_link(s.number) &&
         is_temporary_name(seq::testing::new_name_of(s));
}

// Half-way through the bytes: the second chunk the kernel is asked to copy (or, where
// the file system shares blocks, just after the reflink that copies them all at once).
stop_rule half_way() {
  auto chunks = std::make_shared<int>(0);
  return [chunks](const syscall_stop& s) {
    if (!s.entry && s.number == SYS_ioctl && s.args[1] == FICLONE) return s.result == 0;
    return s.entry && s.number == SYS_copy_file_range && ++*chunks == 2;
  };
}

// The names in the current folder that are temporary names.
std::vector<std::string> temporary_names(const scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (is_temporary_name(name)) found.push_back(name);
  return found;
}

// One COPY with the interpreter's library in this (child) process, its messages on
// standard output.
int copy_here(const char* line, bool named_temporary_file) {
  std::string text = line;
  const doscmd_context context{STDOUT_FILENO, false, nullptr, named_temporary_file,
                               false, nullptr, nullptr, doscmd_no_backup, nullptr, false};
  return doscmd_exit_status(doscmd_run_line(text.data(), &context, nullptr));
}

// --- Two copies to one target --------------------------------------------------------------

// The first copy is stopped at a step, the second runs up to its rename meanwhile, then
// each finishes in turn: each puts the bytes of its own source in place, says so, and no
// temporary name is left. Where the first let go of its temporary name's lock too early,
// the second took the name for a stale one and the first renamed the second's file.
TEST(TemporaryNames, TwoCopiesToOneTargetEachPutTheirOwnFileInPlace) {
  struct interleave_case {
    const char* what;
    bool named;
    stop_rule first_stops;
  } cases[] = {
      {"unnamed file, the first about to rename", false, entering_rename},
      {"named file, the first about to rename", true, entering_rename},
      {"named file, the first's file just made", true, made_temporary_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir(scratch_dir::enter::yes);
    dir.write("A.TGA", "the first source");
    dir.write("B.TGA", "the second source");
    dir.write("T.TGA", "old");
    traced_run first([&] { return copy_here("COPY A.TGA T.TGA", c.named); });
    if (!first.started()) GTEST_SKIP() << first.why_not_started();
    ASSERT_TRUE(first.run_until(c.first_stops));
    traced_run second([&] { return copy_here("COPY B.TGA T.TGA", c.named); });
    ASSERT_TRUE(second.run_until(entering_rename)) << second.output();

    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(first.output(), copied_one);
    EXPECT_EQ(dir.read("T.TGA"), "the first source");
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(second.output(), copied_one);
    EXPECT_EQ(dir.read("T.TGA"), "the second source");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"A.TGA", "B.TGA", "T.TGA"}));
  }
}

// --- Ending signals during a copy ------------------------------------------------------

// A copy ended by a signal at a step: the moment the temporary name appears, half-way
// through the bytes, or as the rename is entered (which the kernel then finishes).
struct ending_case {
  const char* what;
  bool named;  // without unnamed files
  bool target_there;
  std::function<stop_rule()> stop;
  bool replaced;  // the target is the whole copy after (else as it was)
};

const ending_case ending_cases[] = {
    {"unnamed file, just linked under its temporary name", false, true,
     [] { return stop_rule(linked_temporary_name); }, false},
    {"unnamed file, about to rename", false, true, [] { return stop_rule(entering_rename); }, true},
    {"named file, just made, a new target", true, false,
     [] { return stop_rule(made_temporary_file); }, false},
    {"named file, just made, an old target", true, true,
     [] { return stop_rule(made_temporary_file); }, false},
    {"named file, half-way", true, true, half_way, false},
    {"named file, about to rename", true, true, [] { return stop_rule(entering_rename); }, true},
};

// A source of three chunks, so that a copy is stopped in its middle.
const std::string big_source(20 << 20, 's');

// Runs `start` (a traced COPY of S.TGA to T.TGA) for each case and signal, sends the
// signal at the case's step, and checks what is left: no temporary name, the target as it
// was or the whole copy, and the process ended by `status_of(signal)`.
void end_copies_by_signals(
    const std::function<std::unique_ptr<traced_run>(const ending_case&)>& start,
    const std::function<int(int)>& status_of) {
  for (const auto& c : ending_cases) {
    for (int signal_number : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << c.what << ", signal " << signal_number);
      scratch_dir dir(scratch_dir::enter::yes);
      dir.write("S.TGA", big_source);
      if (c.target_there) dir.write("T.TGA", "old");
      auto run = start(c);
      if (!run->started()) GTEST_SKIP() << run->why_not_started();
      ASSERT_TRUE(run->run_until(c.stop())) << run->output() << run->errors();
      run->signal_stopped(signal_number);
      EXPECT_EQ(run->finish(), status_of(signal_number)) << run->output() << run->errors();
      EXPECT_EQ(temporary_names(dir), std::vector<std::string>{});
      if (!c.target_there) {
        EXPECT_FALSE(dir.exists("T.TGA"));
      } else {
        EXPECT_TRUE(dir.read("T.TGA") == (c.replaced ? big_source : "old"));
      }
    }
  }
}

TEST(TemporaryNames, AnEndingSignalDuringADoscmdCopyLeavesNoTemporaryName) {
  end_copies_by_signals(
      [](const ending_case& c) {
        return std::make_unique<traced_run>(SEQ_BIN_DIR "/doscmd",
                                            std::vector<std::string>{"/C", "COPY S.TGA T.TGA"},
                                            traced_run::options{.without_unnamed_files = c.named});
      },
      [](int signal_number) { return 128 + signal_number; });
}

// In the program's own process the signal then gets the action the program had for it:
// here its own handler, which ends the process with a status of its own.
constexpr int programs_own_status = 42;

void programs_own_handler(int) { _exit(programs_own_status); }

TEST(TemporaryNames, AnEndingSignalDuringACopyInTheProgramsProcessLeavesNoTemporaryName) {
  for (bool programs_handler : {false, true}) {
    SCOPED_TRACE(programs_handler ? "the program's own handler" : "the default action");
    end_copies_by_signals(
        [programs_handler](const ending_case& c) {
          return std::make_unique<traced_run>(
              [programs_handler] {
                if (programs_handler) {
                  signal(SIGTERM, programs_own_handler);
                  signal(SIGHUP, programs_own_handler);
                }
                return seq::interpreter::run_bundled_line("COPY S.TGA T.TGA", {}, false).exit_status.value;
              },
              traced_run::options{.without_unnamed_files = c.named});
        },
        [programs_handler](int signal_number) {
          return programs_handler ? programs_own_status : 128 + signal_number;
        });
  }
}

// --- Temporary files left by a killed copy ----------------------------------------------

// The temporary name number n of a target, as the interpreter names it.
std::string temp_name(const std::string& target, unsigned n) {
  char name[256];
  EXPECT_TRUE(doscmd_temp_name(target.c_str(), n, name, sizeof name));
  return name;
}

// A process holding `path` open and locked, as a running copy holds its file: until the
// object goes (the process is then ended and waited for), or, with `end_now`, ending at
// once and left unreaped (a zombie, whose lock went with it).
class lock_holder {
 public:
  lock_holder(const std::string& path, bool end_now) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(hold_[1]);
      int fd = open(path.c_str(), O_RDONLY);
      flock(fd, LOCK_EX);
      [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
      if (end_now) _exit(0);
      char c;
      n = read(hold_[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    char c;
    [[maybe_unused]] ssize_t n = read(ready[0], &c, 1);
    close(ready[0]);
    if (end_now) {
      siginfo_t info{};
      waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }
  }
  ~lock_holder() {
    close(hold_[1]);
    wait_status(pid_);
  }
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;

 private:
  pid_t pid_ = -1;
  int hold_[2] = {-1, -1};
};

// A copy over an existing target removes the temporary names killed copies of that
// target left: regular files under those names that no running copy holds locked (also
// the file of a copy that has ended and is not yet waited for), and only those, without
// looking at the rest of the directory. A copy to a new target names no temporary file.
TEST_F(DoscmdTest, ACopyOverATargetRemovesTheStaleTemporaryNamesOfThatTargetOnly) {
  write("S.TGA", "new");
  write("OLD.TGA", "old");
  const std::string directory_there = temp_name("OLD.TGA", 0);
  const std::string held = temp_name("OLD.TGA", 1);
  const std::string of_ended_copy = temp_name("OLD.TGA", 2);
  const std::string stale = temp_name("OLD.TGA", 3);
  fs::create_directory(at(directory_there));
  for (const auto& name : {held, of_ended_copy, stale}) write(name, "a copy's");
  const std::vector<std::string> kept = {
      temp_name("NEW.TGA", 0),        // another target's
      temp_name("OLD.TGA", 5),        // past the first name that is not there
      temp_name("OLD.TGA", 0) + ".old",
      "sub/" + temp_name("OLD.TGA", 0),  // the same leaf in another directory
  };
  fs::create_directory(at("sub"));
  for (const auto& name : kept) write(name, "someone's");
  lock_holder running(at(held), false);
  lock_holder ended(at(of_ended_copy), true);

  const auto before = snapshot();
  EXPECT_EQ(doscmd("COPY S.TGA NEW.TGA").out, copied_one);
  auto expected = before;
  expected["NEW.TGA"] = "new";
  EXPECT_EQ(snapshot(), expected) << "a copy to a new target touched a temporary name";

  EXPECT_EQ(doscmd("COPY S.TGA OLD.TGA").out, copied_one);
  expected["OLD.TGA"] = "new";
  expected.erase(of_ended_copy);
  expected.erase(stale);
  EXPECT_EQ(snapshot(), expected);
}

// A copy that leaves its target alone under no clobbering removes the stale temporary
// names of that target too, so that a re-run without clobbering cleans up after a run
// killed while it replaced the target; a name a running copy holds stays.
TEST_F(DoscmdTest, WithoutClobberingAKeptTargetsStaleTemporaryNamesAreRemovedToo) {
  no_clobbering rule;
  write("S.TGA", "new");
  write("OLD.TGA", "old");
  const std::string stale = temp_name("OLD.TGA", 0);
  const std::string also_stale = temp_name("OLD.TGA", 1);
  const std::string held = temp_name("OLD.TGA", 2);
  for (const auto& name : {stale, also_stale, held}) write(name, "a copy's");
  lock_holder running(at(held), false);

  outcome r = doscmd("COPY S.TGA OLD.TGA");
  EXPECT_EQ(r.out, "File exists\r\n" + copied_none);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read("OLD.TGA"), "old");
  EXPECT_EQ(names_in(), (std::vector<std::string>{held, "OLD.TGA", "S.TGA"}));
}

// --- The name a copy holds --------------------------------------------------------------

// Claimed, a name is held until the copy is done with it: renamed over its target, it is
// the copy's no more, and the removal a signal's handler makes then leaves it alone, even
// where the name holds the copy's file again (here a link the test makes). Dropped, the
// name is removed.
TEST(TemporaryNames, ANameIsHeldUntilTheCopyIsDoneWithIt) {
  scratch_dir dir(scratch_dir::enter::yes);
  dir.write("T.TGA", "old");
  int fd = doscmd_make_temp_file("T.TGA", 0644);
  ASSERT_GE(fd, 0);
  const std::string renamed = doscmd_current_temp_name();
  EXPECT_TRUE(doscmd_temp_name_held());
  ASSERT_EQ(rename(renamed.c_str(), "T.TGA"), 0);
  doscmd_temp_name_done();
  EXPECT_FALSE(doscmd_temp_name_held());
  ASSERT_EQ(link("T.TGA", renamed.c_str()), 0);
  doscmd_remove_temporary_name();
  EXPECT_TRUE(dir.exists(renamed));
  close(fd);

  fd = doscmd_make_temp_file("T.TGA", 0644);
  ASSERT_GE(fd, 0);
  const std::string dropped = doscmd_current_temp_name();
  doscmd_drop_temp_name();
  EXPECT_FALSE(doscmd_temp_name_held());
  EXPECT_FALSE(dir.exists(dropped));
  close(fd);
}

}  // namespace
