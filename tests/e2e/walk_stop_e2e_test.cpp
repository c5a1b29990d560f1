// A walk asked to stop: Ctrl-C or Ctrl-\ typed while a line runs (the terminal, in the
// user's mode, sends SIGINT or SIGQUIT to the program's process group) or where no
// signal comes of it, the signals sent to the process group, and a termination while an
// interpreter named by COMSPEC runs or while a large frame is copied. The line that runs
// ends, no further frame is touched, and the program ends: a break as a break at a
// question does, a termination by the signal, with the cause on standard error and the
// record's "stopped" line. A line is stopped inside its COPY by a write lease on its
// source, which keeps the copy's open of it waiting until the test lets go. Like the
// other tests these run once with the program carrying out its lines and once with a
// doscmd process per line.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"
#include "support/held_file.hpp"
#include "support/traced_run.hpp"

namespace {

using namespace e2e;
using seq::testing::held_file;

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(bytes.substr(from, end - from));
  return lines;
}

// The record's last line without its time.
std::string last_record_line(const scratch_dir& dir, const std::string& name) {
  if (!dir.exists(name)) return "<no record>";
  const std::vector<std::string> lines = lines_of(dir.read(name));
  if (lines.empty()) return "<empty record>";
  const std::string& last = lines.back();
  const std::size_t tab = last.find('\t');
  return tab == std::string::npos ? last : last.substr(tab + 1);
}

std::vector<std::string> temporary_names(const scratch_dir& dir) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (name.starts_with(".doscmd-")) found.push_back(name);
  return found;
}

bool terminal_lent(const pty_session& s) { return (s.mode().c_lflag & ECHO) != 0; }

// How the stop reaches the program while the held frame's line runs.
enum class stop_way { typed, sent_to_group };

struct break_case {
  const char* name;
  const char* program;
  std::vector<std::string> answers;
  std::vector<std::string> sources;  // written as frames before the run
  std::string held;                  // the source whose copy waits
  int signal_number;                 // SIGINT (Ctrl-C) or SIGQUIT (Ctrl-\)
  stop_way way;
  std::string cause;   // on standard error, after the terminal is given back
  std::string record;  // the record's last line, without its time
  std::map<std::string, std::string> files_after;  // the folder's frames, by name
};

std::map<std::string, std::string> frames_of(const scratch_dir& dir) {
  std::map<std::string, std::string> files = files_of(dir);
  files.erase("run.log");
  return files;
}

// Every frame keeps its bytes; `changes` says what else the folder holds.
std::map<std::string, std::string> frames_with(
    const std::vector<std::string>& sources,
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::string, std::string> files;
  for (const auto& name : sources) files[name] = frame_bytes(name);
  for (const auto& [name, from] : changes) {
    if (from.empty())
      files.erase(name);
    else
      files[name] = frame_bytes(from);
  }
  return files;
}

const std::vector<std::string> anim_1_4 = frame_names("ANIM", 1, 4);
const std::vector<std::string> anim_and_blank = [] {
  std::vector<std::string> names = frame_names("ANIM", 1, 4);
  names.push_back("BLNK.TGA");
  return names;
}();

const break_case break_cases[] = {
    {"flipsq_ctrl_c",
     "flipsq",
     {"ANIM", "TGA", "REVS", "1", "4"},
     anim_1_4,
     "ANIM0002.TGA",
     SIGINT,
     stop_way::typed,
     "flipsq: stopped by Ctrl-C at frame 2 of 4; frames 3-4 were not walked",
     "stopped\tby Ctrl-C\tat frame 2 of 4\tframes 2\tfailed 1\tkept 0\texit status 130",
     frames_with(anim_1_4, {{"REVS0004.TGA", "ANIM0001.TGA"}})},
    {"flipsq_ctrl_backslash",
     "flipsq",
     {"ANIM", "TGA", "REVS", "1", "4"},
     anim_1_4,
     "ANIM0002.TGA",
     SIGQUIT,
     stop_way::typed,
     "flipsq: stopped by Ctrl-\\ at frame 2 of 4; frames 3-4 were not walked",
     "stopped\tby Ctrl-\\\tat frame 2 of 4\tframes 2\tfailed 1\tkept 0\texit status 130",
     frames_with(anim_1_4, {{"REVS0004.TGA", "ANIM0001.TGA"}})},
    {"flipsq_sigint_to_the_group",
     "flipsq",
     {"ANIM", "TGA", "REVS", "1", "4"},
     anim_1_4,
     "ANIM0002.TGA",
     SIGINT,
     stop_way::sent_to_group,
     "flipsq: stopped by Ctrl-C at frame 2 of 4; frames 3-4 were not walked",
     "stopped\tby Ctrl-C\tat frame 2 of 4\tframes 2\tfailed 1\tkept 0\texit status 130",
     frames_with(anim_1_4, {{"REVS0004.TGA", "ANIM0001.TGA"}})},
    // The frame whose COPY the break ended keeps its source: no DEL runs for it.
    {"seqmover_ctrl_c",
     "seqmover",
     {"ANIM", "TGA", "WALK", "1", "4"},
     anim_1_4,
     "ANIM0002.TGA",
     SIGINT,
     stop_way::typed,
     "seqmover: stopped by Ctrl-C at frame 2 of 4; frames 3-4 were not walked",
     "stopped\tby Ctrl-C\tat frame 2 of 4\tframes 2\tfailed 1\tkept 0\texit status 130",
     frames_with(anim_1_4, {{"WALK0001.TGA", "ANIM0001.TGA"}, {"ANIM0001.TGA", ""}})},
    // DUMMY started on real frames replaces none after the one the break came in.
    {"dummy_over_real_frames_sigquit_to_the_group",
     "dummy",
     {"ANIM", "BLNK", "TGA", "1", "4"},
     anim_and_blank,
     "BLNK.TGA",
     SIGQUIT,
     stop_way::sent_to_group,
     "dummy: stopped by Ctrl-\\ at frame 1 of 4; frames 2-4 were not walked",
     "stopped\tby Ctrl-\\\tat frame 1 of 4\tframes 1\tfailed 1\tkept 0\texit status 130",
     frames_with(anim_and_blank, {})},
};

class ABreakDuringTheWalk : public testing::TestWithParam<break_case> {};

// The break ends the line that runs (it fails, leaving no partial target and no
// temporary name), and the program as a break at a question: "*Break*", the hit-any-key
// prompt, the terminal given back, exit status 130; standard error says where the walk
// stopped, and the record ends with the "stopped" line.
TEST_P(ABreakDuringTheWalk, EndsTheLineAndTheProgramTouchingNoFurtherFrame) {
  const break_case& c = GetParam();
  scratch_dir dir;
  write_frames(dir, c.sources);
  held_file held(dir.file(c.held));
  if (!held.held()) GTEST_SKIP() << "no file leases here";
  pty_options options = program_in(c.program, dir);
  options.args = {"--log", dir.file("run.log")};
  options.args.insert(options.args.end(), c.answers.begin(), c.answers.end());
  pty_session s(options);
  ASSERT_TRUE(s.wait_until([&] { return held.opened() && terminal_lent(s); })) << s.screen_dump();
  if (c.way == stop_way::typed)
    s.send_ctrl(c.signal_number == SIGINT ? 'c' : '\\');
  else
    ::kill(-s.pid(), c.signal_number);
  // The copy goes on to its next chunk, where it stops.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held.let_go();
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_dump();
  EXPECT_TRUE(s.screen_contains("*Break*")) << s.screen_dump();
  EXPECT_EQ(s.press_until_exit(), 130) << s.screen_dump();
  EXPECT_TRUE(s.screen_contains(c.cause)) << s.screen_dump();
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(frames_of(dir), c.files_after);
  EXPECT_EQ(temporary_names(dir), std::vector<std::string>{});
  EXPECT_EQ(last_record_line(dir, "run.log"), c.record);
}

INSTANTIATE_TEST_SUITE_P(Ways, ABreakDuringTheWalk, testing::ValuesIn(break_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the user's own mode makes no signal of Ctrl-C (stty -isig), the key waits until
// the line has ended, and the walk stops there: the line succeeded, no further one runs.
TEST(ABreakKey, TypedWhereNoSignalComesOfItEndsTheWalkAfterTheLine) {
  scratch_dir dir;
  write_frames(dir, anim_1_4);
  held_file held(dir.file("ANIM0002.TGA"));
  if (!held.held()) GTEST_SKIP() << "no file leases here";
  pty_options options = program_in("flipsq", dir);
  options.args = {"--log", dir.file("run.log"), "ANIM", "TGA", "REVS", "1", "4"};
  options.adjust_mode = [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON); };
  pty_session s(options);
  ASSERT_TRUE(s.wait_until([&] { return held.opened() && terminal_lent(s); })) << s.screen_dump();
  s.send_ctrl('c');
  held.let_go();
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system")) << s.screen_dump();
  EXPECT_EQ(s.press_until_exit(), 130) << s.screen_dump();
  EXPECT_TRUE(
      s.screen_contains("flipsq: stopped by Ctrl-C at frame 2 of 4; frames 3-4 were not walked"))
      << s.screen_dump();
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  EXPECT_EQ(frames_of(dir), frames_with(anim_1_4, {{"REVS0004.TGA", "ANIM0001.TGA"},
                                                   {"REVS0003.TGA", "ANIM0002.TGA"}}));
  EXPECT_EQ(last_record_line(dir, "run.log"),
            "stopped\tby Ctrl-C\tat frame 2 of 4\tframes 2\tfailed 0\tkept 0\texit status 130");
}

// A break typed before the walk began, and read with the last answer, is not the walk's:
// it waits with the keys typed ahead, as it always did, and the walk goes through.
TEST(ABreakKey, TypedBeforeTheWalkBeganLeavesTheWalkAlone) {
  scratch_dir dir;
  write_frames(dir, anim_1_4);
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "REVS", "1"};
  pty_session s(options);
  ASSERT_TRUE(s.wait_for_text(flipsq_prompts.last + "? "));
  s.send("4\r\x03");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0004.TGA"));
}

// With standard output redirected there is no prompt: the stream ends with "*Break*"
// after the messages of the frames walked, and the program ends at once.
TEST(ABreakKey, WithOutputToAFileEndsTheStreamWithBreakAndNoPrompt) {
  scratch_dir dir;
  write_frames(dir, anim_1_4);
  held_file held(dir.file("ANIM0002.TGA"));
  if (!held.held()) GTEST_SKIP() << "no file leases here";
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "REVS", "1", "4"};
  options.stdout_path = dir.file("out.txt");
  pty_session s(options);
  ASSERT_TRUE(s.wait_until([&] { return held.opened() && terminal_lent(s); }));
  s.send_ctrl('c');
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held.let_go();
  EXPECT_EQ(s.wait_exit(), 130) << s.screen_dump();
  const std::string out = dir.read("out.txt");
  EXPECT_TRUE(out.ends_with("        1 file(s) copied\r\n*Break*")) << show_bytes(out);
  EXPECT_EQ(out.find("Hit any key"), std::string::npos) << show_bytes(out);
  EXPECT_FALSE(dir.exists("REVS0003.TGA"));
}

seq::testing::traced_options traced_in(const scratch_dir& dir) {
  return seq::testing::with_suite_interpreter({.cwd = dir.path()});
}

// A break between a frame's COPY and its DEL (here while SEQMOVER flushes the copy to
// check it) runs no DEL: the source stays beside its whole copy, and the frame failed.
// Each source has a second name elsewhere, so that its frame is copied, not renamed.
TEST(ABreakBetweenTheLinesOfAFrame, RunsNoFurtherLineAndTheSourceStays) {
  scratch_dir dir, other_names;
  write_frames(dir, frame_names("ANIM", 1, 2));
  for (const std::string& name : frame_names("ANIM", 1, 2))
    ASSERT_EQ(link(dir.file(name).c_str(), other_names.file(name).c_str()), 0) << name;
  seq::testing::traced_run run(bin_path("seqmover"),
                               {"--log", dir.file("run.log"), "ANIM", "TGA", "WALK", "1", "2"},
                               traced_in(dir));
  if (!run.started()) GTEST_SKIP() << run.why_not_started();
  ASSERT_TRUE(run.run_until([](const seq::testing::syscall_stop& s) {
    return s.entry && seq::testing::is_flush(s.number);
  })) << run.output();
  run.signal_stopped(SIGINT);
  EXPECT_EQ(run.finish(), 130) << run.errors();
  EXPECT_EQ(run.errors(),
            "seqmover: stopped by Ctrl-C at frame 1 of 2; frame 2 was not walked\n"
            "seqmover: 1 of 1 frames failed: 1\n");
  EXPECT_EQ(frames_of(dir),
            frames_with(frame_names("ANIM", 1, 2), {{"WALK0001.TGA", "ANIM0001.TGA"}}));
  const std::string record = dir.read("run.log");
  EXPECT_NE(record.find("\tline\t1\tDEL\tANIM0001.TGA\t\tnot run (stopped)\n"), std::string::npos)
      << record;
  EXPECT_EQ(last_record_line(dir, "run.log"),
            "stopped\tby Ctrl-C\tat frame 1 of 2\tframes 1\tfailed 1\tkept 0\texit status 130");
}

// --- A termination ---------------------------------------------------------------------

// An interpreter for COMSPEC that notes its pid, then sleeps until it is ended; on
// SIGTERM it notes the signal and ends, unless `ignores_termination`.
std::string write_slow_interpreter(const scratch_dir& dir, bool ignores_termination) {
  const std::string path = dir.file("slow-interpreter");
  const std::string on_term = ignores_termination
                                  ? "trap '' TERM\n"
                                  : "trap 'kill $sleeper; echo TERM >> \"" +
                                        dir.file("interpreter.log") + "\"; exit 143' TERM\n";
  dir.write("slow-interpreter", "#!/bin/sh\n" + on_term + "echo $$ > \"" +
                                    dir.file("interpreter.pid") +
                                    "\"\n"
                                    "while :; do sleep 0.2 & sleeper=$!; wait $sleeper; done\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// SIGTERM while the interpreter runs goes on to it; the program waits for it (killing it
// when it has not ended a few seconds later), writes the record's last line and the
// causes, gives the terminal back and ends by the signal. No interpreter is left.
TEST(ATermination, WhileASlowInterpreterRunsGoesOnToItAndEndsTheProgramBySIGTERM) {
  for (bool ignores_termination : {false, true}) {
    SCOPED_TRACE(ignores_termination ? "an interpreter that ignores SIGTERM" : "an interpreter");
    scratch_dir dir;
    scratch_dir frames;
    write_frames(frames, frame_names("ANIM", 1, 2));
    pty_options options = program_in("flipsq", frames);
    options.args = {"--log", dir.file("run.log"), "ANIM", "TGA", "REVS", "1", "2"};
    options.env = {{"COMSPEC", write_slow_interpreter(dir, ignores_termination)}};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until([&] { return dir.exists("interpreter.pid"); })) << s.screen_dump();
    ASSERT_TRUE(s.wait_until([&] { return dir.read("interpreter.pid").ends_with("\n"); }));
    const pid_t interpreter = std::stoi(dir.read("interpreter.pid"));
    s.kill(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM) << s.screen_dump();
    EXPECT_FALSE(process_alive(interpreter));
    if (!ignores_termination) {
      EXPECT_EQ(dir.read("interpreter.log"), "TERM\n");
    }
    EXPECT_TRUE(
        s.screen_contains("flipsq: stopped by SIGTERM at frame 1 of 2; frame 2 was not walked"))
        << s.screen_dump();
    EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(last_record_line(dir, "run.log"),
              "stopped\tby SIGTERM\tat frame 1 of 2\tframes 1\tfailed 1\tkept 0\texit status 143");
    EXPECT_FALSE(frames.exists("REVS0001.TGA"));
    EXPECT_FALSE(frames.exists("REVS0002.TGA"));
  }
}

// Whether `path` is on a tmpfs, where a large frame costs memory, not disk.
bool on_tmpfs(const std::string& path) {
  struct statfs facts {};
  constexpr unsigned long tmpfs_magic = 0x01021994;
  return statfs(path.c_str(), &facts) == 0 &&
         static_cast<unsigned long>(facts.f_type) == tmpfs_magic;
}

// SIGTERM or SIGHUP half-way through the copy of a large frame (256 MiB, sparse, on a
// tmpfs): the copy stops between chunks, the frame's target is not made and no
// temporary name is left, and the program ends by the signal with the record's last
// line and the causes. In the program's own process the copy sees the stop at its next
// chunk; with COMSPEC the signal goes on to the interpreter's process. Standard error
// has the stopped frame's line, then where the walk stopped.
TEST(ATermination, HalfWayThroughALargeFrameStopsTheCopyAndEndsBySignal) {
  if (!on_tmpfs("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir ? tmpdir : "";
    setenv("TMPDIR", "/dev/shm", 1);
    scratch_dir dir;
    if (saved.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", saved.c_str(), 1);
    for (const std::string& name : frame_names("ANIM", 1, 2)) {
      dir.write(name, "");
      std::filesystem::resize_file(dir.file(name), std::uintmax_t{256} << 20);
    }
    seq::testing::traced_run run(bin_path("flipsq"),
                                 {"--log", dir.file("run.log"), "ANIM", "TGA", "REVS", "1", "2"},
                                 traced_in(dir));
    if (!run.started()) GTEST_SKIP() << run.why_not_started();
    int chunks = 0;
    ASSERT_TRUE(run.run_until([&](const seq::testing::syscall_stop& s) {
      return s.entry && s.number == SYS_copy_file_range && ++chunks == 2;
    })) << "no copy in chunks\n"
        << run.output();
    ::kill(run.root_pid(), signal_number);
    EXPECT_EQ(run.finish(), 128 + signal_number) << run.errors();
    const std::string by = signal_number == SIGTERM ? "SIGTERM" : "SIGHUP";
    // The frame the stop ended has its line, the line it stopped and why, before the
    // walk's.
    const std::string copy_line = "COPY ANIM0001.TGA REVS0002.TGA";
    EXPECT_EQ(run.errors(),
              failed_frame_line("flipsq", "1", copy_line, copy_line + ": stopped by " + by,
                                128 + signal_number) +
                  "flipsq: stopped by " + by +
                  " at frame 1 of 2; frame 2 was not walked\n"
                  "flipsq: 1 of 1 frames failed: 1\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ANIM0001.TGA", "ANIM0002.TGA", "run.log"}));
    EXPECT_EQ(last_record_line(dir, "run.log"), "stopped\tby " + by +
                                                    "\tat frame 1 of 2\tframes 1\tfailed 1\tkept "
                                                    "0\texit status " +
                                                    std::to_string(128 + signal_number));
  }
}

}  // namespace
