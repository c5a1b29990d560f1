// The system calls of a walk whose lines the program carries out itself, seen under
// ptrace: what a frame costs beyond its copy. The signal state is set once for the walk,
// not around every line; redirected output is written in blocks, not once per message;
// a source is opened without being looked at first, its state taken from the
// descriptor; and a new target is looked at by nothing but the link that names the copy.
// Only the program's own process: with COMSPEC each line is a process of its own.
#include <sys/syscall.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"
#include "support/traced_run.hpp"

namespace {

using namespace e2e;
using seq::testing::syscall_stop;
using seq::testing::text_at;
using seq::testing::traced_options;
using seq::testing::traced_run;

// A call as it ended, with the names it was given.
struct call {
  long number;
  std::vector<std::string> names;
  std::int64_t result;
  std::uint64_t first_arg;
};

std::vector<std::string> names_of(const syscall_stop& s) {
  auto at = [&](int i) { return text_at(s.pid, s.args[i]); };
  switch (s.number) {
    case SYS_openat:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_faccessat:
    case SYS_faccessat2:
    case SYS_unlinkat:
      return {at(1)};
    case SYS_utimensat:
      return s.args[1] != 0 ? std::vector<std::string>{at(1)} : std::vector<std::string>{};
    case SYS_open:
    case SYS_stat:
    case SYS_lstat:
    case SYS_access:
    case SYS_unlink:
      return {at(0)};
    case SYS_linkat:
    case SYS_renameat:
    case SYS_renameat2:
      return {at(1), at(3)};
    case SYS_rename:
    case SYS_link:
      return {at(0), at(1)};
    default:
      return {};
  }
}

struct traced_walk {
  int status = -1;
  std::vector<call> calls;
};

// Runs the program in dir, its output into memory (redirected), to its end.
traced_walk trace(const scratch_dir& dir, const std::string& program,
                  const std::vector<std::string>& args) {
  traced_options o{.cwd = dir.path()};
  o.unset_env = {"COMSPEC", "SEQ_E2E_COMSPEC"};
  traced_run run(bin_path(program), args, o);
  traced_walk walk;
  if (!run.started()) return walk;
  run.run_until([&](const syscall_stop& s) {
    if (!s.entry) walk.calls.push_back({s.number, names_of(s), s.result, s.args[0]});
    return false;
  });
  walk.status = run.finish();
  return walk;
}

long count(const traced_walk& w, const std::function<bool(const call&)>& which) {
  long n = 0;
  for (const call& c : w.calls) n += which(c) ? 1 : 0;
  return n;
}

long signal_actions(const traced_walk& w) {
  return count(w, [](const call& c) { return c.number == SYS_rt_sigaction; });
}

long writes_to_standard_output(const traced_walk& w) {
  return count(w, [](const call& c) {
    return (c.number == SYS_write || c.number == SYS_writev) && c.first_arg == 1;
  });
}

// The calls that named `name` (as the last part of one of their names), in order.
std::vector<long> calls_naming(const traced_walk& w, const std::string& name) {
  std::vector<long> numbers;
  for (const call& c : w.calls)
    for (const std::string& given : c.names)
      if (seq::testing::last_part(given) == name) {
        numbers.push_back(c.number);
        break;
      }
  return numbers;
}

struct walk_case {
  const char* name;
  const char* program;
  std::vector<std::string> frames;           // written before the run
  std::vector<std::string> args_for_two;     // a walk of 2 frames
  std::vector<std::string> args_for_twelve;  // the same walk over 12 frames
  std::vector<std::string> sources;          // each named only by its opens, one a frame
  std::vector<std::string> new_targets;      // each named only by the link
};

const walk_case walk_cases[] = {
    {"flipsq",
     "flipsq",
     frame_names("ANIM", 1, 12),
     {"ANIM", "TGA", "REVS", "1", "2"},
     {"ANIM", "TGA", "REVS", "1", "12"},
     frame_names("ANIM", 1, 12),
     frame_names("REVS", 1, 12)},
    {"dummy",
     "dummy",
     {"BLNK.TGA"},
     {"DUMY", "BLNK", "TGA", "1", "2"},
     {"DUMY", "BLNK", "TGA", "1", "12"},
     {"BLNK.TGA"},
     frame_names("DUMY", 1, 12)},
};

// What names a source: an open and nothing else, as often as there are frames to read it.
std::vector<long> opens(std::size_t times) { return std::vector<long>(times, SYS_openat); }

class WalkCalls : public testing::TestWithParam<walk_case> {};

// The walk's frames add no signal action and no write of standard output: a walk of 12
// frames makes as many of each as one of 2.
TEST_P(WalkCalls, AFrameSetsNoSignalActionAndWritesNoMessageOfItsOwn) {
  const walk_case& c = GetParam();
  scratch_dir two, twelve;
  write_frames(two, c.frames);
  write_frames(twelve, c.frames);
  const traced_walk short_walk = trace(two, c.program, c.args_for_two);
  if (short_walk.status == -1) GTEST_SKIP() << "tracing is not permitted here";
  const traced_walk long_walk = trace(twelve, c.program, c.args_for_twelve);
  ASSERT_EQ(short_walk.status, 0);
  ASSERT_EQ(long_walk.status, 0);
  EXPECT_EQ(signal_actions(long_walk), signal_actions(short_walk));
  EXPECT_EQ(writes_to_standard_output(long_walk), writes_to_standard_output(short_walk));
}

// A source is named once, by the open that reads it (its state comes from the
// descriptor); a new target only by the link that gives the copy its name, which finds
// out whether something is there already.
TEST_P(WalkCalls, ASourceIsNamedByItsOpenAndANewTargetByItsLinkAlone) {
  const walk_case& c = GetParam();
  scratch_dir dir;
  write_frames(dir, c.frames);
  const traced_walk walk = trace(dir, c.program, c.args_for_twelve);
  if (walk.status == -1) GTEST_SKIP() << "tracing is not permitted here";
  ASSERT_EQ(walk.status, 0);
  const std::size_t reads_of_each = c.sources.size() == 1 ? c.new_targets.size() : 1;
  for (const std::string& source : c.sources)
    EXPECT_EQ(calls_naming(walk, source), opens(reads_of_each)) << source;
  for (const std::string& target : c.new_targets)
    EXPECT_EQ(calls_naming(walk, target), std::vector<long>{SYS_linkat}) << target;
}

// Named InProcess: the suite's run with a process per line leaves it out.
INSTANTIATE_TEST_SUITE_P(InProcess, WalkCalls, testing::ValuesIn(walk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over targets that all exist, a source is still named by its open alone.
TEST(InProcessWalkCallsOverExistingTargets, ASourceIsNamedByItsOpenAlone) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 4));
  write_frames(dir, frame_names("REVS", 1, 4));
  const traced_walk walk = trace(dir, "flipsq", {"ANIM", "TGA", "REVS", "1", "4"});
  if (walk.status == -1) GTEST_SKIP() << "tracing is not permitted here";
  ASSERT_EQ(walk.status, 0);
  for (const std::string& source : frame_names("ANIM", 1, 4))
    EXPECT_EQ(calls_naming(walk, source), opens(1)) << source;
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0004.TGA"));
}

}  // namespace
