// SEQMOVER's frames moved by one rename, where the program carries out its command lines
// itself and a frame's COPY and DEL would both succeed on one file system: the frame
// keeps its very file (device and inode), and the run reads as the same walk does with
// COMSPEC naming the bundled doscmd, which copies every frame: the same screen, the same
// transcript and standard error, the same record, the same files, the same exit status.
// Every condition that sends a frame to the copy path is met by one frame of a walk.
// (The suite's name keeps these tests out of the run with a process per line.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"
#include "record_lines.hpp"
#include "sequences.hpp"
#include "support/mounted_image.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using seq::testing::mounted_image;

// Who carries out the command lines: the program itself, or doscmd named by COMSPEC.
enum class lines_by { program, doscmd };

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The entries under the folder, by path: a file's bytes, "<folder>", or "-> " and a
// link's target; the programs copied in for another user, and the record, left out.
std::map<std::string, std::string> entries_of(const scratch_dir& dir) {
  std::map<std::string, std::string> found;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::end(it); ++it) {
    const std::string name = fs::relative(it->path(), dir.path()).string();
    if (name == "programs" || name == "record.log") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink())
      found[name] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      found[name] = "<folder>";
    else
      found[name] = dir.read(name);
  }
  return found;
}

struct file_id {
  dev_t device;
  ino_t inode;
  bool operator==(const file_id&) const = default;
};

std::optional<file_id> id_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return file_id{st.st_dev, st.st_ino};
}

// One walk over frames 1 to 3: what the user sees and what it leaves.
struct walk_seen {
  std::string output;
  std::string errors;
  int status = -1;
  std::string record;  // the record's lines without their times, the folder as <dir>
  std::map<std::string, std::string> entries;
  std::set<int> renamed;  // the frames whose target is the source's very file
};

// A frame's condition: made in the folder after the frames, before the walk; what it
// returns is held for the walk (a descriptor open for writing, say).
using condition = std::function<std::shared_ptr<void>(const scratch_dir&)>;

struct move_case {
  const char* name;
  condition prepare = [](const scratch_dir&) { return std::shared_ptr<void>(); };
  std::vector<std::string> options = {};
  std::string new_stem = "WALK";
  std::optional<mounted_image::kind> drive = {};  // mounted on "drive" before the frames
  bool as_nobody = false;  // run as nobody, who may lease no frame of root's
  std::set<int> renamed = {};  // the frames that the program's own walk renames
};

void PrintTo(const move_case& c, std::ostream* out) { *out << c.name; }

constexpr int last_frame = 3;

// Runs SEQMOVER as the case says over ANIM0001.TGA to ANIM0003.TGA in a fresh folder,
// moving them to the case's new stem, with a record. Sets `skipped` where the case cannot
// be set up here.
walk_seen walk(const move_case& c, lines_by by, std::string& skipped) {
  scratch_dir dir;
  std::optional<mounted_image> drive;
  if (c.drive) {
    drive.emplace(dir, *c.drive, "drive");
    if (!drive->why_not().empty()) {
      skipped = drive->why_not();
      return {};
    }
  }
  const auto frames = frame_names("ANIM", 1, last_frame);
  write_frames(dir, frames);
  redirected_options options = redirected_program_in(
      "seqmover", dir, "ANIM\nTGA\n" + c.new_stem + "\n1\n" + std::to_string(last_frame) + "\n");
  std::string doscmd = bin_path("doscmd");
  if (c.as_nobody) {
    if (geteuid() != 0) {
      skipped = "running as another user needs root";
      return {};
    }
    // The build tree may be out of nobody's reach: the programs are copied in.
    chmod(dir.path().c_str(), 0777);
    for (const auto& name : frames) chmod(dir.file(name).c_str(), 0666);
    fs::create_directory(dir.file("programs"));
    for (const char* program : {"seqmover", "doscmd"}) {
      fs::copy_file(bin_path(program), dir.file(std::string("programs/") + program));
      chmod(dir.file(std::string("programs/") + program).c_str(), 0755);
    }
    doscmd = dir.file("programs/doscmd");
    options.program = "/usr/bin/setpriv";
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    dir.file("programs/seqmover")};
    // Frames left alone for more than two seconds, where no lease tells.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  }
  std::map<int, std::optional<file_id>> sources;
  for (int frame = 1; frame <= last_frame; ++frame)
    sources[frame] = id_of(dir.file(frames[frame - 1]));
  std::shared_ptr<void> held = c.prepare(dir);

  options.args.insert(options.args.end(), c.options.begin(), c.options.end());
  options.args.insert(options.args.end(), {"--log", "record.log"});
  if (by == lines_by::doscmd)
    options.env.push_back({"COMSPEC", doscmd});
  else
    options.unset_env.push_back("COMSPEC");
  run_result r = run_redirected(options);
  held.reset();

  walk_seen seen;
  seen.output = replaced(r.output, dir.path(), "<dir>");
  seen.errors = replaced(r.errors, dir.path(), "<dir>");
  seen.status = r.exit_status;
  if (dir.exists("record.log")) {
    std::string record = dir.read("record.log");
    for (std::size_t at = 0; at < record.size();) {
      std::size_t tab = record.find('\t', at), end = record.find('\n', at);
      if (end == std::string::npos) end = record.size();
      seen.record += record.substr(tab + 1, end - tab);
      at = end + 1;
    }
    seen.record = replaced(seen.record, dir.path(), "<dir>");
  }
  seen.entries = entries_of(dir);
  for (int frame = 1; frame <= last_frame; ++frame) {
    const std::string target = replaced(c.new_stem, "\\", "/") + frames[frame - 1].substr(4);
    if (sources[frame] && id_of(dir.file(target)) == sources[frame]) seen.renamed.insert(frame);
  }
  return seen;
}

// Standard error and the record with each failed frame's cause left out: where the
// program carries out a line itself it tells why the line failed, where doscmd does it
// tells the exit status alone. The frames that failed and how stay.
std::string without_causes(const std::string& text) {
  static const std::regex frame_line("^(seqmover: frame [^:]+): .*$", std::regex::multiline);
  static const std::regex failed_line("(\tfailed \\(status [0-9]+\\)):[^\n]*");
  return std::regex_replace(std::regex_replace(text, frame_line, "$1: <cause>"), failed_line, "$1");
}

class MovedFrames : public testing::TestWithParam<move_case> {};

// The program's own walk renames the frames the case says and copies the others; the
// walk with doscmd copies every frame; and the two read the same in every other way but
// the causes of the frames that failed (without_causes).
TEST_P(MovedFrames, RunAsTheCopiesDoAndKeepTheFilesRenamed) {
  const move_case& c = GetParam();
  std::string skipped;
  const walk_seen own = walk(c, lines_by::program, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  const walk_seen copied = walk(c, lines_by::doscmd, skipped);
  ASSERT_TRUE(skipped.empty()) << skipped;

  EXPECT_EQ(own.renamed, c.renamed);
  EXPECT_TRUE(copied.renamed.empty()) << "doscmd renamed a frame";
  EXPECT_EQ(show_bytes(own.output), show_bytes(copied.output));
  EXPECT_EQ(without_causes(own.errors), without_causes(copied.errors));
  EXPECT_EQ(own.status, copied.status);
  // The files' identities differ: a rename keeps the source's file, a copy makes one.
  EXPECT_EQ(without_causes(ids_hidden(own.record)), without_causes(ids_hidden(copied.record)));
  EXPECT_EQ(own.entries, copied.entries);
  EXPECT_NE(own.record.find("\tCOPY\t"), std::string::npos) << own.record;
}

// A descriptor of the frame open for writing, held while the walk runs.
condition open_for_writing(const std::string& frame) {
  return [frame](const scratch_dir& dir) {
    auto fd = std::make_shared<int>(open(dir.file(frame).c_str(), O_WRONLY | O_CLOEXEC));
    return std::shared_ptr<void>(fd.get(), [fd](void*) {
      if (*fd >= 0) close(*fd);
    });
  };
}

condition with(std::function<void(const scratch_dir&)> change) {
  return [change](const scratch_dir& dir) {
    change(dir);
    return std::shared_ptr<void>();
  };
}

INSTANTIATE_TEST_SUITE_P(
    InProcessRename, MovedFrames,
    testing::Values(
        move_case{.name = "EveryFrameRenamed", .renamed = {1, 2, 3}},
        move_case{.name = "SourcesInAnotherLetterCase",
                  .prepare = with([](const scratch_dir& d) {
                    for (const auto& name : frame_names("ANIM", 1, last_frame))
                      fs::rename(d.file(name), d.file("anim" + name.substr(4, 4) + ".tga"));
                  }),
                  .renamed = {1, 2, 3}},
        move_case{.name = "OverOldTargets",
                  .prepare = with([](const scratch_dir& d) {
                    for (const auto& name : frame_names("WALK", 1, last_frame))
                      d.write(name, "an old frame\n");
                  }),
                  .renamed = {1, 2, 3}},
        move_case{.name = "IntoAFolderWithSync",
                  .prepare = with([](const scratch_dir& d) { fs::create_directory(d.file("sub")); }),
                  .options = {"--sync"},
                  .new_stem = "sub\\WALK",
                  .renamed = {1, 2, 3}},
        move_case{.name = "AWriteProtectedSource",
                  .prepare = with([](const scratch_dir& d) {
                    chmod(d.file("ANIM0002.TGA").c_str(), 0444);
                  }),
                  .renamed = {1, 3}},
        move_case{.name = "ASourceWithTwoLinks",
                  .prepare = with([](const scratch_dir& d) {
                    fs::create_hard_link(d.file("ANIM0002.TGA"), d.file("KEEP0002.TGA"));
                  }),
                  .renamed = {1, 3}},
        move_case{.name = "AWriteProtectedTarget",
                  .prepare = with([](const scratch_dir& d) {
                    d.write("WALK0002.TGA", "an old frame\n");
                    chmod(d.file("WALK0002.TGA").c_str(), 0444);
                  }),
                  .renamed = {1, 3}},
        move_case{.name = "ATargetThatIsAFolder",
                  .prepare = with([](const scratch_dir& d) {
                    fs::create_directory(d.file("WALK0002.TGA"));
                  }),
                  .renamed = {1, 3}},
        move_case{.name = "ASourceOpenForWriting",
                  .prepare = open_for_writing("ANIM0002.TGA"),
                  .renamed = {1, 3}},
        move_case{.name = "NoClobberWithAnOldTarget",
                  .prepare = with([](const scratch_dir& d) {
                    d.write("WALK0002.TGA", "an old frame\n");
                  }),
                  .options = {"--no-clobber"},
                  .renamed = {1, 3}},
        move_case{.name = "NoClobberWithNewTargets",
                  .options = {"--no-clobber"},
                  .renamed = {1, 2, 3}},
        move_case{.name = "TargetsOnAnotherFileSystem",
                  .new_stem = "drive/WALK",
                  .drive = mounted_image::kind::tmpfs},
        // The same file system through another mount: the plan holds, the kernel
        // refuses the rename (EXDEV), and the lines run.
        move_case{.name = "TargetsThroughAnotherMountOfTheSameFileSystem",
                  .new_stem = "drive/WALK",
                  .drive = mounted_image::kind::bind_mount},
        move_case{.name = "WithoutLeasesASourceChangedLately",
                  .prepare = with([](const scratch_dir& d) {
                    utimensat(AT_FDCWD, d.file("ANIM0002.TGA").c_str(), nullptr, 0);
                  }),
                  .as_nobody = true,
                  .renamed = {1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a terminal the program's own walk writes the very bytes the walk with doscmd
// writes: the COPY's message where the interpreter's stood, the terminal lent and taken
// back around each line, the screen cleared after each frame.
TEST(InProcessRenameOnATerminal, WritesWhatTheCopiesWrite) {
  std::map<lines_by, std::string> written;
  std::map<lines_by, std::set<int>> renamed;
  for (lines_by by : {lines_by::program, lines_by::doscmd}) {
    scratch_dir dir;
    const auto frames = frame_names("ANIM", 1, last_frame);
    write_frames(dir, frames);
    std::vector<std::optional<file_id>> sources;
    for (const auto& name : frames) sources.push_back(id_of(dir.file(name)));
    pty_options options = program_in("seqmover", dir);
    options.args = {"ANIM", "TGA", "WALK", "1", std::to_string(last_frame)};
    if (by == lines_by::doscmd)
      options.env.push_back({"COMSPEC", bin_path("doscmd")});
    else
      options.unset_env.push_back("COMSPEC");
    pty_session s(options);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(3), "              FILE SEQUENCE ANIM COPIED TO WALK");
    written[by] = s.output();
    for (int frame = 1; frame <= last_frame; ++frame)
      if (id_of(dir.file("WALK" + frames[frame - 1].substr(4))) == sources[frame - 1])
        renamed[by].insert(frame);
  }
  EXPECT_EQ(renamed[lines_by::program], (std::set<int>{1, 2, 3}));
  EXPECT_TRUE(renamed[lines_by::doscmd].empty());
  EXPECT_EQ(show_bytes(written[lines_by::program]), show_bytes(written[lines_by::doscmd]));
}

}  // namespace
