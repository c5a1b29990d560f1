// SEQMOVER's copy check against what other processes and other drives do: writers that
// open the frames during a walk, an interpreter whose child still writes a target, a
// user who may not lease the frames, and targets on file systems that keep coarser times
// or mishandle how times are set. No frame is ever lost: each is whole under its old
// name or its new one, and the run ends with its report and an exit status that tells.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"
#include "support/mounted_image.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using seq::testing::mounted_image;
using seq::testing::run_command;

// A sample frame's modification time: an odd second and a fraction, so that a file
// system that keeps two seconds, one second or 10 ms stores another time.
constexpr timespec frame_time{1'700'000'001, 123'456'789};

void write_old_frames(const scratch_dir& dir, const std::vector<std::string>& names) {
  write_frames(dir, names);
  const timespec times[2] = {frame_time, frame_time};
  for (const auto& name : names) utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
}

run_result move_frames(const scratch_dir& dir, const std::string& new_stem, int last,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
  auto options = redirected_program_in(
      "seqmover", dir, "ANIM\nTGA\n" + new_stem + "\n1\n" + std::to_string(last) + "\n");
  options.env = std::move(env);
  return run_redirected(options);
}

// The bytes under a name, or "<gone>".
std::string contents(const scratch_dir& dir, const std::string& name) {
  return dir.exists(name) ? dir.read(name) : "<gone>";
}

// Every frame 1..last is whole under its old name or under `new_stem`'s; returns how
// many stayed under the old one.
int frames_whole(const scratch_dir& dir, const std::string& new_stem, int last) {
  int stayed = 0;
  for (int frame = 1; frame <= last; ++frame) {
    const std::string source = frame_names("ANIM", frame, frame)[0];
    const std::string target = new_stem + source.substr(4);
    if (dir.exists(source)) {
      EXPECT_EQ(dir.read(source), frame_bytes(source)) << source;
      ++stayed;
    } else {
      EXPECT_EQ(contents(dir, target), frame_bytes(source)) << source << " is lost";
    }
  }
  return stayed;
}

// --- Drives whose file systems keep other times ------------------------------------

// An interpreter for COMSPEC that copies as cp does, into the target where it stands,
// then gives the target the source's times (touch -r), and deletes with rm.
std::string copying_in_place_interpreter(const scratch_dir& dir) {
  dir.write("in-place-interpreter",
            "#!/bin/sh\n"
            "set -- $2\n"
            "case \"$1\" in\n"
            "  COPY) cp \"$2\" \"$3\" && touch -r \"$2\" \"$3\" &&\n"
            "        printf '        1 file(s) copied\\r\\n' ;;\n"
            "  DEL) rm \"$2\" ;;\n"
            "esac\n");
  chmod(dir.file("in-place-interpreter").c_str(), 0755);
  return dir.file("in-place-interpreter");
}

struct drive_case {
  const char* name;
  mounted_image::kind kind;
  bool bundled;  // the bundled COPY; else one that copies in place and sets times after
};

void PrintTo(const drive_case& c, std::ostream* out) { *out << c.name; }

class SeqmoverCoarserTimes : public testing::TestWithParam<drive_case> {};

// Onto a drive with coarser times every frame moves, its bytes compared: copied by the
// bundled interpreter (whose copy keeps the source's times even where the rename that
// names it stamps it anew, as fusefat's does), and by one that writes the target in
// place and sets its times after.
TEST_P(SeqmoverCoarserTimes, EveryFrameMoves) {
  const drive_case& c = GetParam();
  scratch_dir dir;
  mounted_image drive(dir, c.kind, "drive");
  if (!drive.why_not().empty()) GTEST_SKIP() << drive.why_not();
  write_old_frames(dir, frame_names("ANIM", 1, 3));
  std::vector<std::pair<std::string, std::string>> env;
  if (!c.bundled) env.push_back({"COMSPEC", copying_in_place_interpreter(dir)});
  run_result r = move_frames(dir, "drive/WALK", 3, env);
  EXPECT_EQ(r.exit_status, 0) << r.errors << show_bytes(r.output);
  EXPECT_EQ(r.errors, "");
  for (const auto& frame : frame_names("ANIM", 1, 3)) {
    EXPECT_FALSE(dir.exists(frame)) << frame;
    EXPECT_EQ(contents(dir, "drive/WALK" + frame.substr(4)), frame_bytes(frame));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, SeqmoverCoarserTimes,
    testing::Values(drive_case{"FatBundledCopy", mounted_image::kind::fat_through_fuse, true},
                    drive_case{"FatCopiedInPlace", mounted_image::kind::fat_through_fuse, false},
                    drive_case{"Ext4SmallInodesBundledCopy",
                               mounted_image::kind::ext4_small_inodes, true},
                    drive_case{"Ext4SmallInodesCopiedInPlace",
                               mounted_image::kind::ext4_small_inodes, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A FUSE mirror that takes UTIME_OMIT for "leave both times alone" (bindfs) still gets
// the frames' modification times, so the frames move onto it.
TEST(SeqmoverDrives, FramesMoveOntoAMirrorThatMishandlesTimesLeftAlone) {
  scratch_dir dir;
  mounted_image mirror(dir, mounted_image::kind::bindfs_mirror, "mirror");
  if (!mirror.why_not().empty()) GTEST_SKIP() << mirror.why_not();
  write_old_frames(dir, frame_names("ANIM", 1, 3));
  run_result r = move_frames(dir, "mirror/WALK", 3);
  EXPECT_EQ(r.exit_status, 0) << r.errors << show_bytes(r.output);
  for (const auto& name : frame_names("ANIM", 1, 3)) {
    EXPECT_FALSE(dir.exists(name)) << name;
    EXPECT_EQ(contents(dir, "mirror/WALK" + name.substr(4)), frame_bytes(name));
  }
}

// --- Writers -----------------------------------------------------------------------

// A process that opens each of the files for writing and closes it again, over and over,
// as a renderer or `touch` would, until it is killed.
class looping_writer {
 public:
  explicit looping_writer(std::vector<std::string> paths) : paths_(std::move(paths)) {
    pid_ = fork();
    if (pid_ != 0) return;
    for (;;)
      for (const auto& path : paths_) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
      }
  }
  ~looping_writer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0) {
    }
  }
  looping_writer(const looping_writer&) = delete;
  looping_writer& operator=(const looping_writer&) = delete;

 private:
  std::vector<std::string> paths_;
  pid_t pid_ = -1;
};

// A process that gives the file the time now, every 20 ms, as a program writing it
// would, until it is killed.
class looping_toucher {
 public:
  explicit looping_toucher(const std::string& path) {
    utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    pid_ = fork();
    if (pid_ != 0) return;
    for (;;) {
      usleep(20'000);
      utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
    }
  }
  ~looping_toucher() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0) {
    }
  }
  looping_toucher(const looping_toucher&) = delete;
  looping_toucher& operator=(const looping_toucher&) = delete;

 private:
  pid_t pid_ = -1;
};

// A lease broken by a writer at any moment of the check ends nothing: the frame it hits
// stays and fails, the run ends with its report, and the status says how it went.
TEST(SeqmoverWriters, AWriterOpeningTheFramesDuringTheWalkEndsNoRun) {
  constexpr int last = 40;
  scratch_dir dir;
  write_old_frames(dir, frame_names("ANIM", 1, last));
  std::vector<std::string> paths;
  for (const auto& name : frame_names("ANIM", 1, last)) paths.push_back(dir.file(name));
  run_result r;
  {
    looping_writer writer(paths);
    r = move_frames(dir, "WALK", last);
  }
  ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1)
      << "status " << r.exit_status << "\n" << r.errors;
  EXPECT_NE(r.output.find("              FILE SEQUENCE ANIM COPIED TO WALK"), std::string::npos)
      << show_bytes(r.output);
  const int stayed = frames_whole(dir, "WALK", last);
  EXPECT_EQ(r.exit_status, stayed == 0 ? 0 : 1);
  if (stayed > 0) {
    EXPECT_NE(r.output.find("              FRAMES FAILED " + std::to_string(stayed) + " \r\n"),
              std::string::npos)
        << show_bytes(r.output);
    EXPECT_NE(r.errors.find("seqmover: " + std::to_string(stayed) + " of " +
                            std::to_string(last) + " frames failed: "),
              std::string::npos)
        << r.errors;
  }
}

// An interpreter named by COMSPEC whose COPY of frame 2 leaves a child behind that holds
// the target open for writing, then empties it: frame 2's source stays, so nothing is
// lost; frames 1 and 3 move.
TEST(SeqmoverWriters, ATargetStillOpenForWritingKeepsItsSource) {
  scratch_dir dir;
  write_old_frames(dir, frame_names("ANIM", 1, 3));
  dir.write("interpreter.sh",
            "#!/bin/sh\n\"" + bin_path("doscmd") + "\" \"$@\" || exit\n" +
                "set -- $2\n"
                "if [ \"$1 $2\" = 'COPY ANIM0002.TGA' ]; then\n"
                "  exec 3>>\"$3\"\n"  // open before the script ends, held by the child
                "  (sleep 1; : > \"$3\"; : > writer.done) </dev/null >/dev/null 2>&1 &\n"
                "  exec 3>&-\n"
                "fi\n");
  chmod(dir.file("interpreter.sh").c_str(), 0755);
  run_result r = move_frames(dir, "WALK", 3, {{"COMSPEC", dir.file("interpreter.sh")}});
  for (int waited = 0; !dir.exists("writer.done") && waited < 100; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.output.find("              FRAMES FAILED 1 \r\n"), std::string::npos)
      << show_bytes(r.output);
  EXPECT_EQ(r.errors,
            "seqmover: frame 2: ANIM0002.TGA kept: its copy is open for writing\n"
            "seqmover: 1 of 3 frames failed: 2\n");
  EXPECT_EQ(contents(dir, "ANIM0002.TGA"), frame_bytes("ANIM0002.TGA"));
  for (const char* moved : {"ANIM0001.TGA", "ANIM0003.TGA"}) {
    EXPECT_FALSE(dir.exists(moved));
    EXPECT_EQ(contents(dir, "WALK" + std::string(moved).substr(4)), frame_bytes(moved));
  }
}

// --- A user whom no lease is granted -----------------------------------------------

// Run as nobody, SEQMOVER may not lease root's frames: only their times tell a frame
// being written. Frames left alone for two seconds move; the one being written stays,
// with its cause.
TEST(SeqmoverWriters, WithoutLeasesAFrameBeingWrittenStays) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  scratch_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  write_frames(dir, frame_names("ANIM", 1, 3));
  for (const auto& name : frame_names("ANIM", 1, 3)) chmod(dir.file(name).c_str(), 0666);
  // The build tree may be out of nobody's reach: the program and its interpreter are
  // copied into the scratch directory.
  ASSERT_EQ(mkdir(dir.file("programs").c_str(), 0755), 0);
  for (const char* program : {"seqmover", "doscmd"}) {
    fs::copy_file(bin_path(program), dir.file(std::string("programs/") + program));
    chmod(dir.file(std::string("programs/") + program).c_str(), 0755);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  looping_toucher toucher(dir.file("ANIM0002.TGA"));  // frame 2 is being written

  auto options = redirected_program_in("seqmover", dir, "ANIM\nTGA\nWALK\n1\n3\n");
  options.program = "/usr/bin/setpriv";
  options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  dir.file("programs/seqmover")};
  if (std::getenv("SEQ_E2E_COMSPEC"))
    options.env.push_back({"COMSPEC", dir.file("programs/doscmd")});
  run_result r = run_redirected(options);
  EXPECT_EQ(r.exit_status, 1) << r.errors;
  EXPECT_EQ(r.errors,
            "seqmover: frame 2: ANIM0002.TGA kept: it may still be being written\n"
            "seqmover: 1 of 3 frames failed: 2\n");
  EXPECT_EQ(contents(dir, "ANIM0002.TGA"), frame_bytes("ANIM0002.TGA"));
  for (const char* moved : {"ANIM0001.TGA", "ANIM0003.TGA"}) {
    EXPECT_FALSE(dir.exists(moved));
    EXPECT_EQ(contents(dir, "WALK" + std::string(moved).substr(4)), frame_bytes(moved));
  }
}

}  // namespace
