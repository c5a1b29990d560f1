// A copy killed at any moment: doscmd alone, and SEQMOVER (which copies in its own
// process) moving frames onto existing targets, are sent SIGKILL at random moments (a
// fixed seed), and after every kill each frame is whole, under its old name or its new
// one, and whatever temporary file the kill left behind is removed by the next copy to
// that target: the same copy again, or the walk run again over targets that all exist.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

extern char** environ;

namespace {

using namespace e2e;
using steady = std::chrono::steady_clock;

constexpr std::size_t frame_size = 8 << 20;
constexpr unsigned seed = 20240611;

// 8 MiB that differ from every other tag's.
std::string frame_of(std::uint64_t tag) {
  std::string bytes(frame_size, '\0');
  std::uint64_t v = tag * 0x9E3779B97F4A7C15u + 1;
  for (std::size_t i = 0; i < frame_size; i += sizeof v) {
    v ^= v << 13, v ^= v >> 7, v ^= v << 17;
    std::memcpy(&bytes[i], &v, sizeof v);
  }
  return bytes;
}

// A file's bytes, read at once (the frames are large and read after every kill); empty
// when it cannot be read.
std::string contents(const scratch_dir& dir, const std::string& name) {
  std::string bytes;
  int fd = open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  fstat(fd, &st);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (ssize_t n; got < bytes.size() && (n = read(fd, &bytes[got], bytes.size() - got)) > 0;)
    got += static_cast<std::size_t>(n);
  bytes.resize(got);
  close(fd);
  return bytes;
}

// What a file holds, told by which of the known contents it is.
std::string which(const scratch_dir& dir, const std::string& name,
                  const std::vector<std::pair<std::string, const std::string*>>& known) {
  if (!dir.exists(name)) return "<gone>";
  const std::string held = contents(dir, name);
  for (const auto& [label, bytes] : known)
    if (held == *bytes) return label;
  return "<" + std::to_string(held.size()) + " bytes of nothing known>";
}

std::vector<std::string> temporary_files(const scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (name.starts_with(".doscmd-")) found.push_back(name);
  return found;
}

// Starts argv in dir as the leader of a session of its own (so of a process group of
// its own, with no terminal), with standard input from `input`, output discarded and
// COMSPEC removed from the environment.
pid_t start(const std::vector<std::string>& argv, const scratch_dir& dir,
            const std::string& input = "") {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "COMSPEC=", 8) != 0) env.push_back(*e);
  env.push_back(nullptr);
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_WRONLY);
    if (dup2(in[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    close(in[0]), close(in[1]), close(null);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  close(in[0]);
  // The answers fit the pipe, so this never waits for the program.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  return pid;
}

// Waits until no process of the group is left: the program, and an interpreter it
// had started, which goes on with its command after the program is killed and then,
// orphaned, is this process's child (see child_subreaper).
// The leader is waited for first: until it has called setsid, the group is not there.
int reap_group(pid_t group) {
  int leader_status = -1;
  while (waitpid(group, &leader_status, 0) < 0 && errno == EINTR) {
  }
  for (int status = 0; waitpid(-group, &status, 0) > 0 || errno == EINTR;) {
  }
  return leader_status;
}

int run_to_end(const std::vector<std::string>& argv, const scratch_dir& dir,
               const std::string& input = "") {
  int status = reap_group(start(argv, dir, input));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts argv and kills it with SIGKILL `delay` after the start (or finds it ended).
void kill_after(const std::vector<std::string>& argv, const scratch_dir& dir,
                std::chrono::microseconds delay, const std::string& input = "") {
  const auto started = steady::now();
  pid_t pid = start(argv, dir, input);
  std::this_thread::sleep_until(started + delay);
  kill(pid, SIGKILL);
  reap_group(pid);
}

// The shortest of a few whole runs (the first warms the caches), each after `prepare`.
template <typename Prepare>
std::chrono::microseconds time_of_run(const std::vector<std::string>& argv, const scratch_dir& dir,
                                      Prepare prepare, const std::string& input = "") {
  auto shortest = std::chrono::microseconds::max();
  for (int run = 0; run < 3; ++run) {
    prepare();
    const auto started = steady::now();
    if (run_to_end(argv, dir, input) != 0) ADD_FAILURE() << "a whole run failed";
    shortest = std::min(
        shortest, std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - started));
  }
  return shortest;
}

// Orphans of this process's children become its children while the scope lasts, so
// that an interpreter that outlives its killed program can be waited for.
class child_subreaper {
 public:
  child_subreaper() {
    prctl(PR_GET_CHILD_SUBREAPER, &was_);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~child_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, was_); }
  child_subreaper(const child_subreaper&) = delete;
  child_subreaper& operator=(const child_subreaper&) = delete;

 private:
  int was_ = 0;
};

std::string listed(const std::vector<int>& trials) {
  std::ostringstream out;
  for (int t : trials) out << ' ' << t;
  return out.str();
}

TEST(CrashConsistency, ACopyKilledAtAnyMomentLeavesTheTargetWholeAndNothingUncleaned) {
  scratch_dir dir;
  const std::string source = frame_of(1), old_target = frame_of(2);
  dir.write("S.TGA", source);
  const std::vector<std::string> copy = {bin_path("doscmd"), "/C", "COPY S.TGA T.TGA"};
  auto restore_target = [&] { dir.write("T.TGA", old_target); };
  const auto one_copy = time_of_run(copy, dir, restore_target);

  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, one_copy.count() * 6 / 5);
  const int trials = 40;
  std::vector<int> left_a_file, left_uncleaned;
  for (int trial = 0; trial < trials; ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << ", trial " << trial << ", kill after " << delay.count()
                 << " us of a " << one_copy.count() << " us copy");
    restore_target();
    kill_after(copy, dir, delay);

    const auto target = which(dir, "T.TGA", {{"old", &old_target}, {"source", &source}});
    EXPECT_TRUE(target == "old" || target == "source") << "T.TGA: " << target;
    EXPECT_EQ(which(dir, "S.TGA", {{"source", &source}}), "source");

    if (!temporary_files(dir).empty()) left_a_file.push_back(trial);
    // The next copy over an existing target removes what the killed one left.
    restore_target();
    ASSERT_EQ(run_to_end(copy, dir), 0);
    if (!temporary_files(dir).empty()) left_uncleaned.push_back(trial);
    for (const auto& name : temporary_files(dir)) std::remove(dir.file(name).c_str());
  }
  EXPECT_TRUE(left_uncleaned.empty())
      << left_uncleaned.size() << " of " << trials
      << " kills left a temporary file that the next copy did not remove (seed " << seed
      << ", trials" << listed(left_uncleaned) << "); " << left_a_file.size() << " left one at all";
  RecordProperty("kills_that_left_a_temporary_file", static_cast<int>(left_a_file.size()));
}

TEST(CrashConsistency, SeqmoverKilledDuringAWalkLosesNoFrame) {
  child_subreaper reaper;
  scratch_dir dir;
  const int frames = 4;
  std::vector<std::string> anim, walk, anim_bytes, walk_bytes;
  for (int n = 1; n <= frames; ++n) {
    anim.push_back("ANIM000" + std::to_string(n) + ".TGA");
    walk.push_back("WALK000" + std::to_string(n) + ".TGA");
    anim_bytes.push_back(frame_of(10 + n));
    walk_bytes.push_back(frame_of(20 + n));
  }
  auto restore_frames = [&] {
    for (int i = 0; i < frames; ++i) {
      if (!dir.exists(anim[i])) dir.write(anim[i], anim_bytes[i]);
      if (contents(dir, walk[i]) != walk_bytes[i]) dir.write(walk[i], walk_bytes[i]);
    }
  };
  for (int i = 0; i < frames; ++i) dir.write(walk[i], walk_bytes[i]);
  const std::vector<std::string> seqmover = {bin_path("seqmover")};
  const std::string answers = "ANIM\nTGA\nWALK\n1\n" + std::to_string(frames) + "\n";
  const auto walk_time = time_of_run(seqmover, dir, restore_frames, answers);
  for (int i = 0; i < frames; ++i) {
    ASSERT_FALSE(dir.exists(anim[i])) << "the whole walk did not move " << anim[i];
    ASSERT_TRUE(contents(dir, walk[i]) == anim_bytes[i]) << walk[i] << " is not " << anim[i];
  }

  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, walk_time.count());
  const int trials = 16;
  std::vector<int> left_uncleaned;
  for (int trial = 0; trial < trials; ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << ", trial " << trial << ", kill after " << delay.count()
                 << " us of a " << walk_time.count() << " us walk");
    restore_frames();
    kill_after(seqmover, dir, delay, answers);

    for (int i = 0; i < frames; ++i) {
      const auto source = which(dir, anim[i], {{"own", &anim_bytes[i]}});
      const auto target = which(dir, walk[i], {{"old", &walk_bytes[i]}, {"moved", &anim_bytes[i]}});
      if (source == "<gone>")
        EXPECT_EQ(target, "moved") << anim[i] << " is gone";
      else
        EXPECT_TRUE(source == "own" && (target == "old" || target == "moved"))
            << anim[i] << ": " << source << ", " << walk[i] << ": " << target;
    }
    // The walk run again, over targets that all exist, removes what the killed one left.
    restore_frames();
    ASSERT_EQ(run_to_end(seqmover, dir, answers), 0);
    if (!temporary_files(dir).empty()) left_uncleaned.push_back(trial);
    for (const auto& name : temporary_files(dir)) std::remove(dir.file(name).c_str());
  }
  EXPECT_TRUE(left_uncleaned.empty())
      << left_uncleaned.size() << " of " << trials
      << " kills left a temporary file that the next copy did not remove (seed " << seed
      << ", trials" << listed(left_uncleaned) << ")";
}

}  // namespace

namespace {

// FLIPSQ keeping backups (in its own process) killed at random moments: every target it
// replaces keeps its old bytes under its own name or its backup's, never neither, and
// each target is its old self or the whole copy.
TEST(CrashConsistency, ABackedUpWalkKilledAtAnyMomentKeepsTheOldBytes) {
  scratch_dir dir;
  const int frames = 4;
  std::vector<std::string> anim, revs, anim_bytes, revs_bytes;
  for (int n = 1; n <= frames; ++n) {
    anim.push_back("ANIM000" + std::to_string(n) + ".TGA");
    revs.push_back("REVS000" + std::to_string(n) + ".TGA");
    anim_bytes.push_back(frame_of(30 + n));
    revs_bytes.push_back(frame_of(40 + n));
    dir.write(anim.back(), anim_bytes.back());
  }
  auto restore_targets = [&] {
    for (int i = 0; i < frames; ++i) {
      std::remove(dir.file(revs[i] + "~").c_str());
      dir.write(revs[i], revs_bytes[i]);
    }
  };
  const std::vector<std::string> flipsq = {bin_path("flipsq"), "--backup=simple"};
  const std::string answers = "ANIM\nTGA\nREVS\n1\n" + std::to_string(frames) + "\n";
  const auto walk_time = time_of_run(flipsq, dir, restore_targets, answers);
  for (int i = 0; i < frames; ++i)
    ASSERT_TRUE(contents(dir, revs[i] + "~") == revs_bytes[i]) << "no backup of " << revs[i];

  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, walk_time.count());
  const int trials = 16;
  for (int trial = 0; trial < trials; ++trial) {
    const std::chrono::microseconds delay(moment(random));
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << ", trial " << trial << ", kill after " << delay.count()
                 << " us of a " << walk_time.count() << " us walk");
    restore_targets();
    kill_after(flipsq, dir, delay, answers);
    for (int i = 0; i < frames; ++i) {
      // REVS000n is the copy of frame frames + 1 - n.
      const std::string& copy = anim_bytes[frames - 1 - i];
      const auto target = which(dir, revs[i], {{"old", &revs_bytes[i]}, {"copy", &copy}});
      const auto backup = which(dir, revs[i] + "~", {{"old", &revs_bytes[i]}});
      EXPECT_TRUE(target == "old" || target == "copy") << revs[i] << ": " << target;
      EXPECT_TRUE(target == "old" || backup == "old")
          << revs[i] << ": " << target << ", its backup: " << backup;
    }
    for (const auto& name : temporary_files(dir)) std::remove(dir.file(name).c_str());
  }
}

}  // namespace
