// --undo RECORD with the real programs: a run kept in its record (--log) and undone,
// the folder then as it was before the run, name for name and byte for byte; what
// cannot be undone refused; an undo undone again touching nothing.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
using tree = std::map<std::string, std::string>;

// The folder's files but for the records.
tree frames_of(const scratch_dir& dir) {
  // The programs run inside this folder and keep their records there, so the records must be left
  // out before two snapshots can be compared. Erasing a name that is absent does nothing, which
  // lets this also serve for a snapshot taken before any run.
  tree files = files_of(dir);
  files.erase("run.log");
  files.erase("undo.log");
  return files;
}

run_result run_in(const scratch_dir& dir, const std::string& program,
                  std::vector<std::string> args) {
  // The folder is made the working directory, so the bare names passed as arguments, such as
  // `run.log`, and the frames built from a stem resolve inside it.
  return run_redirected({.program = bin_path(program), .args = std::move(args), .cwd = dir.path()});
}

// Each file's inode and change time: alike after an undo that touches nothing.
std::map<std::string, std::pair<ino_t, long>> identities(const scratch_dir& dir) {
  // Equal bytes alone would not show that a file had been removed and written again alike; a new
  // inode or change time does. The record is among these names too, so an undo run without `--log`
  // must not write to it either.
  std::map<std::string, std::pair<ino_t, long>> ids;
  for (const auto& name : dir.names()) {
    struct stat st;
    // lstat describes the name itself, so a symbolic link would be identified as the link and not
    // as the file it points to.
    lstat(dir.file(name).c_str(), &st);
    ids[name] = {st.st_ino, st.st_ctim.tv_nsec};
  }
  return ids;
}

// One row of the table below: the folder's state before the run, the arguments that follow `--log
// run.log`, and the exit status expected alike of the dry undo, the real one and the repeated one.
struct undone_run {
  const char* what;
  std::string program;
  std::vector<std::string> old_frames;  // written before the run
  std::vector<std::string> answers;     // and the options before them
  int undo_status;                      // 1 where the run replaced a file it kept no copy of
};

TEST(Undo, PutsBackWhatARunDidAsItsRecordTells) {
  // A row with status 0 is compared in full, so files that merely stand near the run matter as
  // well: the WALK0002.TGA that `--no-clobber` spares, the earlier `.~1~` backup and the
  // `ANIM0002.TGA~` beside a run that uses another suffix must all come through unchanged.
  const undone_run cases[] = {
      {"FLIPSQ into a fresh stem",
       "flipsq",
       frame_names("ANIM", 1, 3),
       {"ANIM", "TGA", "REVS", "1", "3"},
       0},
      {"SEQMOVER", "seqmover", frame_names("ANIM", 1, 3), {"ANIM", "TGA", "WALK", "1", "3"}, 0},
      {"SEQMOVER with a kept source (no clobbering)",
       "seqmover",
       {"ANIM0001.TGA", "ANIM0002.TGA", "ANIM0003.TGA", "WALK0002.TGA"},
       {"--no-clobber", "ANIM", "TGA", "WALK", "1", "3"},
       0},
      {"FLIPSQ over an existing frame, no backup",
       "flipsq",
       {"ANIM0001.TGA", "ANIM0002.TGA", "REVS0001.TGA"},
       {"ANIM", "TGA", "REVS", "1", "2"},
       1},
      {"DUMMY over real frames, no backup",
       "dummy",
       {"BLNK.TGA", "ANIM0001.TGA"},
       {"ANIM", "BLNK", "TGA", "1", "2"},
       1},
      {"FLIPSQ over existing frames, with backups",
       "flipsq",
       {"ANIM0001.TGA", "ANIM0002.TGA", "REVS0001.TGA", "REVS0002.TGA"},
       {"-b", "ANIM", "TGA", "REVS", "1", "2"},
       0},
      {"SEQMOVER over existing frames, numbered backups",
       "seqmover",
       {"ANIM0001.TGA", "ANIM0002.TGA", "WALK0001.TGA", "WALK0001.TGA.~1~"},
       {"--backup=numbered", "ANIM", "TGA", "WALK", "1", "2"},
       0},
      {"DUMMY over real frames, with backups",
       "dummy",
       {"BLNK.TGA", "ANIM0001.TGA", "ANIM0002.TGA", "ANIM0002.TGA~"},
       {"--backup=simple", "--suffix=.old", "ANIM", "BLNK", "TGA", "1", "3"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_frames(dir, c.old_frames);
    const tree before = frames_of(dir);
    std::vector<std::string> args = {"--log", "run.log"};
    args.insert(args.end(), c.answers.begin(), c.answers.end());
    ASSERT_EQ(run_in(dir, c.program, args).exit_status, 0);
    const tree after_run = frames_of(dir);
    // Guards the rest of the case: had the run changed nothing, an undo that did nothing would
    // pass as well.
    ASSERT_NE(after_run, before);

    // The dry run comes first, while there is still something to undo. It must foretell the real
    // undo's exit status, speak of what it "would" do, and leave the folder as the run left it.
    run_result dry = run_in(dir, c.program, {"-n", "--undo", "run.log"});
    EXPECT_EQ(dry.exit_status, c.undo_status) << dry.errors;
    EXPECT_NE(dry.output.find("would "), std::string::npos) << dry.output;
    EXPECT_EQ(frames_of(dir), after_run);

    run_result undo = run_in(dir, c.program, {"--undo", "run.log"});
    EXPECT_EQ(undo.exit_status, c.undo_status) << undo.errors;
    if (c.undo_status == 0) {
      EXPECT_EQ(frames_of(dir), before);
      EXPECT_EQ(undo.errors, "");
    } else {
      // The replaced frame stays as the run left it, and standard error says why.
      EXPECT_NE(undo.errors.find("no backup"), std::string::npos) << undo.errors;
      // Only names can be checked here, since the replaced bytes are gone. In the FLIPSQ case,
      // frame 2 lands on REVS0001.TGA (1 + 2 - 2 = 1), so that name remains but holds
      // ANIM0002.TGA's bytes.
      for (const auto& [name, bytes] : before) EXPECT_TRUE(frames_of(dir).contains(name)) << name;
    }
    // Both snapshots are taken between the two undos, so they show the second one's effect alone.
    // It returns the same status as the first: a file lost without a backup is still lost.
    const auto ids = identities(dir);
    const tree undone = frames_of(dir);
    run_result again = run_in(dir, c.program, {"--undo", "run.log"});
    EXPECT_EQ(again.exit_status, c.undo_status);
    EXPECT_EQ(frames_of(dir), undone);
    EXPECT_EQ(identities(dir), ids);
  }
}

TEST(Undo, TheReportCountsTheFramesPutBackAndNamesThoseThatCouldNotBe) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  ASSERT_EQ(
      run_in(dir, "flipsq", {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "3"}).exit_status, 0);
  // FLIPSQ over 1-3 sends frame n to number 4 - n, so REVS0002.TGA is frame 2's copy. Changing its
  // content makes that one frame impossible to put back, while frames 1 and 3 remain as recorded.
  dir.write("REVS0002.TGA", "retouched since the run\n");
  run_result undo = run_in(dir, "flipsq", {"--undo", "run.log"});
  EXPECT_EQ(undo.exit_status, 1);
  EXPECT_NE(undo.output.find("2 of 3 frames put back, 1 not"), std::string::npos) << undo.output;
  EXPECT_NE(
      undo.errors.find("flipsq: not put back: 'REVS0002.TGA' (frame 2): it changed since the run"),
      std::string::npos)
      << undo.errors;
  EXPECT_NE(undo.errors.find("flipsq: 1 of 3 frames could not be put back"), std::string::npos);
  // Removing the changed file would destroy work done after the run, so it has to stay.
  // REVS0001.TGA, frame 3's copy, is gone all the same: one refused frame does not hold up the
  // others.
  EXPECT_EQ(dir.read("REVS0002.TGA"), "retouched since the run\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("REVS0001.TGA")));
}

TEST(Undo, AMovedFramesNameTakenSinceIsLeftAndTheMovedFrameKept) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  ASSERT_EQ(
      run_in(dir, "seqmover", {"--log", "run.log", "ANIM", "TGA", "WALK", "1", "2"}).exit_status,
      0);
  // The move left this name free, so the write creates a new file. Moving WALK0001.TGA back would
  // overwrite it.
  dir.write("ANIM0001.TGA", "new work under the old name\n");
  run_result undo = run_in(dir, "seqmover", {"--undo", "run.log"});
  EXPECT_EQ(undo.exit_status, 1);
  EXPECT_NE(undo.errors.find("its name is taken since the run"), std::string::npos) << undo.errors;
  EXPECT_EQ(dir.read("ANIM0001.TGA"), "new work under the old name\n");
  // After the move this is where the original frame's bytes are, so it must neither be removed nor
  // replace the newer file. Frame 2 has no such conflict and goes back to its old name.
  EXPECT_EQ(dir.read("WALK0001.TGA"), frame_bytes("ANIM0001.TGA"));
  EXPECT_EQ(dir.read("ANIM0002.TGA"), frame_bytes("ANIM0002.TGA"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("WALK0002.TGA")));
}

// A record that cannot be undone: status 2, the line named, nothing touched.
TEST(Undo, RefusesARecordItCannotUndo) {
  // The time and tab that open a record line, used to build the older-format record by hand.
  const std::string t = "2026-12-26T05:00:00+0000\t";
  // `edit` receives the whole text of a real SEQMOVER record and returns what is written in its
  // place; `says` is a part of the expected message. The first case leaves the record alone and
  // differs only in the program asked to undo it, and the last drops just the final newline.
  const struct {
    const char* what;
    std::string program;
    std::function<std::string(const std::string& record)> edit;
    std::string says;
  } cases[] = {
      {"another program's run", "flipsq", [](const std::string& r) { return r; },
       "run.log:1: the run is one of seqmover's, not of flipsq: seqmover undoes it"},
      {"a line edited by hand", "seqmover",
       [](const std::string& r) {
         // Takes the field out up to the next tab or line end and leaves the rest of the line
         // intact, so what the undo misses is that one fact.
         return std::regex_replace(r, std::regex("\tremoved=[^\t\n]*"), "");
       },
       "run.log:3: a DEL that succeeded names the file it removed"},
      {"a record of the older format", "seqmover",
       [t](const std::string&) {
         // Here a command and its names share one field, parted by spaces, where the current
         // format gives each a field of its own.
         return t + "begin\tseqmover 1.0.0\t/tmp\tANIM\tTGA\tWALK\t1\t1\n" + t +
                "COPY ANIM0001.TGA WALK0001.TGA\tok\n" + t + "DEL ANIM0001.TGA\tok\n";
       },
       "run.log:1: the run is recorded in an older format"},
      {"a record cut short", "seqmover",
       [](const std::string& r) { return r.substr(0, r.size() - 1); }, "the record was cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 1));
    // The run is SEQMOVER's in each case; `c.program` is used only for the undo.
    ASSERT_EQ(
        run_in(dir, "seqmover", {"--log", "run.log", "ANIM", "TGA", "WALK", "1", "1"}).exit_status,
        0);
    dir.write("run.log", c.edit(dir.read("run.log")));
    const tree after_run = frames_of(dir);
    run_result undo = run_in(dir, c.program, {"--undo", "run.log"});
    EXPECT_EQ(undo.exit_status, 2);
    EXPECT_NE(undo.errors.find(c.says), std::string::npos) << undo.errors;
    EXPECT_EQ(frames_of(dir), after_run);
  }
}

// No record is written in these folders, so the expected messages must come from the arguments
// alone. Zero and a non-number get the same answer, and a run's options are refused both before
// and after `--undo`.
TEST(Undo, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--run", "1"}, "option '--run' goes with '--undo RECORD'"},
      {{"--undo", "run.log", "ANIM"}, "'--undo' takes no ANSWER"},
      {{"--undo", "run.log", "--run", "0"}, "a run's number from 1 is wanted"},
      {{"--undo", "run.log", "--run", "x"}, "a run's number from 1 is wanted"},
      {{"--undo"}, "option '--undo' requires an argument"},
      {{"-b", "--undo", "run.log"}, "'--undo' takes none of"},
      {{"--undo", "run.log", "--sync"}, "'--undo' takes none of"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    run_result r = run_in(dir, "dummy", c.args);
    EXPECT_EQ(r.exit_status, 2) << c.says;
    EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    EXPECT_EQ(r.output, "");
  }
}

// --run N takes the Nth run the record begins; the undo's own record (--log) starts
// with an `undo` line, and an undo is not itself counted as a run.
TEST(Undo, TakesTheRunAskedForAndKeepsItsOwnRecord) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  ASSERT_EQ(
      run_in(dir, "flipsq", {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "2"}).exit_status, 0);
  // The second run is added to the same record, which makes REVS run 1 and BACK run 2.
  ASSERT_EQ(
      run_in(dir, "flipsq", {"--log", "run.log", "ANIM", "TGA", "BACK", "1", "1"}).exit_status, 0);
  // Undoes the older run while the newer one stands, and adds its own lines to the very record it
  // reads from. BACK0001.TGA must therefore survive.
  run_result undo = run_in(dir, "flipsq", {"--undo", "run.log", "--run", "1", "--log", "run.log"});
  EXPECT_EQ(undo.exit_status, 0) << undo.errors;
  EXPECT_EQ(frames_of(dir), (tree{{"ANIM0001.TGA", frame_bytes("ANIM0001.TGA")},
                                  {"ANIM0002.TGA", frame_bytes("ANIM0002.TGA")},
                                  {"BACK0001.TGA", frame_bytes("ANIM0001.TGA")}}));
  const std::string record = dir.read("run.log");
  // The record holds the folder's resolved path, which can differ from `dir.path()` where a
  // symbolic link leads to it.
  const std::string real = std::filesystem::canonical(dir.path());
  EXPECT_TRUE(std::regex_search(
      record, std::regex("\tundo\tflipsq [0-9.]+\trecord 2\t" + real + "\trun\\.log\trun 1\n")))
      << record;
  EXPECT_TRUE(
      std::regex_search(record, std::regex("\tline\t2\tDEL\tREVS0001\\.TGA\t\tok\tremoved=")));
  // The last begun run is BACK's: the undo's own lines do not count.
  EXPECT_EQ(run_in(dir, "flipsq", {"--undo", "run.log"}).exit_status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("BACK0001.TGA")));
  // The record now also holds an undo, yet the count in the message stays at 2.
  run_result none = run_in(dir, "flipsq", {"--undo", "run.log", "--run", "3"});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_NE(none.errors.find("holds 2 runs, no run 3"), std::string::npos) << none.errors;
}

// On a terminal the undo writes the same plain lines: no screen, no control sequence,
// the terminal's mode as it was.
TEST(Undo, OnATerminalWritesPlainLines) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  ASSERT_EQ(
      run_in(dir, "flipsq", {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "2"}).exit_status, 0);
  // On a pseudo-terminal the line end arrives as `\r\n`, hence the text expected below; an escape
  // byte anywhere in the output would betray a control sequence.
  pty_session s({.program = bin_path("flipsq"), .args = {"--undo", "run.log"}, .cwd = dir.path()});
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << show_bytes(s.output());
  EXPECT_NE(s.output().find("2 of 2 frames put back\r\n"), std::string::npos)
      << show_bytes(s.output());
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  EXPECT_EQ(frames_of(dir), (tree{{"ANIM0001.TGA", frame_bytes("ANIM0001.TGA")},
                                  {"ANIM0002.TGA", frame_bytes("ANIM0002.TGA")}}));
}

}  // namespace
