// The undo's decisions and its steps on real files: runs made by hand with their records
// (support/runs_by_hand.hpp), undone, and the tree compared with the one before the
// run; what changed since the run left alone; an undo stopped after each of its changes
// and then run again; an undo of a finished undo touching nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/runs_by_hand.hpp"
#include "support/scratch_dir.hpp"
#include "undo/undo.hpp"
#include "undo/undo_plan.hpp"
#include "undo/undo_steps.hpp"

namespace {

using namespace seq::undo;
using seq::testing::run_by_hand;
using seq::testing::scratch_dir;
using seq::testing::tree_of;
using tree = std::map<std::string, std::string>;

// The defaults describe one file of 5 bytes, modified at 100 and changed at 200, always on device
// 7, so that a case differs from another only in the fields it names.
file_id id(std::uint64_t inode, std::int64_t size = 5, std::int64_t mtime = 100,
           std::int64_t ctime = 200) {
  file_id f;
  f.device = 7;
  f.inode = inode;
  f.size = size;
  f.modified_seconds = mtime;
  f.changed_seconds = ctime;
  return f;
}
// The second field is true for a file; the folder case below passes false with the very same
// identity.
seen file(const file_id& f) { return seen_file{f, true}; }
const seen nothing = std::nullopt;

TEST(UndoJudgement, TakesAStepOnlyOnTheRunsOwnFilesAndFreeNames) {
  // The file in `other` has the size of `made` but another inode and modification time, while
  // `kept`, the replaced file's backup, differs from `made` in inode, size and both times.
  const file_id made = id(1), kept = id(2, 9, 50, 60), other = id(3, 5, 999);
  file_id made_renamed = made;
  made_renamed.changed_seconds = 300;  // the same file, renamed since (its change time)
  // A rewrite in place keeps inode and size, so the modification time (101 against 100) is all
  // that tells it from the made file.
  file_id rewritten = made;
  rewritten.modified_seconds = 101;
  undo_step remove{step_kind::remove_made, "1", 2, "REVS0001.TGA", "", made, {}, false, ""};
  undo_step restore{
      step_kind::restore_backup, "1", 2, "REVS0001.TGA", "REVS0001.TGA~", made, kept, false, ""};
  // Here an earlier step of the plan should have moved the made file away. So the made file still
  // at the target, which a plain restore may replace, now means that the step must be left:
  // replacing it would destroy the frame that was not moved back.
  undo_step after_move = restore;
  after_move.made_moved_away = true;
  undo_step move{step_kind::move_back, "1", 3, "ANIM0001.TGA", "WALK0001.TGA", made, {}, false, ""};
  // A move back by copy can't keep the inode, so size and modification time have to be enough to
  // recognise it. If the moved file is still at its place as well, the verdict is take, not done,
  // because its removal is still to come.
  file_id copy_of_made = id(9);  // another inode, the made file's size and time
  const struct {
    const char* what;
    const undo_step& step;
    // What stands at the step's `name` and at its `from` when it is judged; `nothing` is a free
    // name.
    seen at_name, at_from;
    verdict expected;
  } cases[] = {
      {"made file there", remove, file(made), nothing, verdict::take},
      {"made file gone", remove, nothing, nothing, verdict::done},
      {"other bytes since", remove, file(rewritten), nothing, verdict::left},
      {"renamed into place since", remove, file(made_renamed), nothing, verdict::left},
      {"another file since", remove, file(other), nothing, verdict::left},
      {"a folder since", remove, seen_file{made, false}, nothing, verdict::left},
      {"backup over made", restore, file(made), file(kept), verdict::take},
      {"backup onto free name", restore, nothing, file(kept), verdict::take},
      {"backup put back before", restore, file(kept), nothing, verdict::done},
      {"backup gone", restore, file(made), nothing, verdict::left},
      {"backup changed", restore, file(made), file(other), verdict::left},
      {"target changed", restore, file(other), file(kept), verdict::left},
      {"moved file still at target", after_move, file(made), file(kept), verdict::left},
      {"moved away, name free", after_move, nothing, file(kept), verdict::take},
      {"move back", move, nothing, file(made), verdict::take},
      {"moved back by rename", move, file(made_renamed), nothing, verdict::done},
      {"moved back by copy", move, file(copy_of_made), nothing, verdict::done},
      {"moved back, a backup put back since", move, file(made_renamed), file(kept), verdict::done},
      {"copied back, a backup put back since", move, file(copy_of_made), file(kept), verdict::done},
      {"copy put back, moved file left", move, file(copy_of_made), file(made), verdict::take},
      {"name taken", move, file(other), file(made), verdict::left},
      {"moved file changed", move, nothing, file(rewritten), verdict::left},
      {"moved file gone", move, nothing, nothing, verdict::left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    judgement j = judge_step(c.step, c.at_name, c.at_from);
    EXPECT_EQ(j.what, c.expected);
    // A reason is given exactly when a step is left; take and done come with an empty one.
    EXPECT_EQ(j.why.empty(), c.expected != verdict::left);
  }
}

// Frame 1 is moved onto a free name and needs one step. Frame 2 is copied over an older file and
// its source deleted, which needs two: the frame back to its old name, then the backup back to the
// target. The copy and the delete of a frame must merge into a single move, hence three steps and
// not more.
TEST(UndoPlan, GoesFromTheLastFrameBackAndMovesAMovedFrameBackOnce) {
  scratch_dir dir;
  dir.write("ANIM0001.TGA", "one");
  dir.write("ANIM0002.TGA", "two");
  dir.write("WALK0002.TGA", "old two");
  run_by_hand run(dir.path(), "seqmover");
  run.copy_move("1", "ANIM0001.TGA", "WALK0001.TGA");
  run.copy("2", "ANIM0002.TGA", "WALK0002.TGA", "WALK0002.TGA~");
  run.del("2", "ANIM0002.TGA");
  auto read = read_record(run.text());
  // The record is either a list of runs or something else when it can't be read; std::get<0> below
  // relies on the list being the first alternative, and would throw on the other.
  ASSERT_TRUE(std::holds_alternative<std::vector<seq::undo::recorded_run>>(read));
  std::vector<undo_step> plan = plan_undo(std::get<0>(read)[0]);
  ASSERT_EQ(plan.size(), 3u);
  // The move has to come before the restore: WALK0002.TGA holds the only copy of frame 2, and
  // putting the backup there first would overwrite it.
  EXPECT_EQ(plan[0].kind, step_kind::move_back);
  EXPECT_EQ(plan[0].name, "ANIM0002.TGA");
  EXPECT_EQ(plan[0].from, "WALK0002.TGA");
  EXPECT_EQ(plan[1].kind, step_kind::restore_backup);
  // Tells the restore that the step before should have emptied WALK0002.TGA, so that it is left if
  // that move did not happen.
  EXPECT_TRUE(plan[1].made_moved_away);
  EXPECT_EQ(plan[1].from, "WALK0002.TGA~");
  EXPECT_EQ(plan[2].kind, step_kind::move_back);
  EXPECT_EQ(plan[2].frame, "1");
}

// An undo in a child process (it enters the run's folder and writes its report): its
// exit status, or -SIGNAL when `stop_after` changes stopped it as a kill.
int undo_in_child(const std::string& record, std::string_view program = "flipsq",
                  int stop_after = 0, bool dry_run = false) {
  pid_t pid = fork();
  // The child must leave by _exit, so that it never returns into the test run it was forked from,
  // nor flushes output buffered by the parent.
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    int changes = 0;
    seq::undo_request request{program, record, std::nullopt, dry_run, std::nullopt};
    int status = undo_recorded_run(request, [&] {
      // Counted before the comparison, so the first change is number 1 and a `stop_after` of 0
      // never stops the undo. SIGKILL can't be caught, so no cleanup of the program runs, as with
      // a real kill.
      if (++changes == stop_after) kill(getpid(), SIGKILL);
    });
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit statuses are 0 to 255, so a negative result can only be a signal: -9 for SIGKILL on
  // Linux.
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Each file's name, identity and times: what an undo that touches nothing leaves alike.
std::map<std::string, std::string> identities(const std::string& folder) {
  std::map<std::string, std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link put in a file's place would show.
    lstat(entry.path().c_str(), &st);
    ids[entry.path().filename()] = run_by_hand::id_of(st);
  }
  return ids;
}

// The number follows a fixed "000", so names have four digits only up to a count of 9. Each
// frame's bytes end in its number ("frame 1", "frame 2"), so frames put back under each other's
// names would show in the tree.
void write_frames(const scratch_dir& dir, const std::string& stem, int count,
                  const std::string& bytes) {
  for (int i = 1; i <= count; ++i)
    dir.write(stem + "000" + std::to_string(i) + ".TGA", bytes + std::to_string(i));
}

// A run made by hand on a folder, as a program makes it.
struct run_case {
  const char* what;
  // The name the record is made under and the undo is asked for; the two must agree, or the undo
  // refuses the record.
  const char* program;
  // Builds the folder's files; the tree is taken right after it and is what the undo has to reach.
  std::function<void(const scratch_dir&)> before;
  // Changes the files and notes each change for the record, through the one run_by_hand object.
  std::function<void(run_by_hand&)> run;
};

// Both tests below go through these runs and expect a complete undo with status 0, so a run that
// can only be undone in part does not belong here.
const run_case undone_runs[] = {
    {"FLIPSQ into a fresh stem", "flipsq",
     [](const scratch_dir& d) { write_frames(d, "ANIM", 3, "frame "); },
     [](run_by_hand& r) {
       // Three frames in reverse: 1 goes to 4 - 1 = 3, 2 to 2 and 3 to 1.
       for (int i = 1; i <= 3; ++i)
         r.copy(std::to_string(i), "ANIM000" + std::to_string(i) + ".TGA",
                "REVS000" + std::to_string(4 - i) + ".TGA");
     }},
    {"FLIPSQ over existing frames, with backups", "flipsq",
     [](const scratch_dir& d) {
       write_frames(d, "ANIM", 2, "frame ");
       write_frames(d, "REVS", 2, "older reversed ");
     },
     [](run_by_hand& r) {
       r.copy("1", "ANIM0001.TGA", "REVS0002.TGA", "REVS0002.TGA~");
       r.copy("2", "ANIM0002.TGA", "REVS0001.TGA", "REVS0001.TGA~");
     }},
    {"SEQMOVER by renames", "seqmover",
     [](const scratch_dir& d) { write_frames(d, "ANIM", 3, "frame "); },
     [](run_by_hand& r) {
       // A rename keeps the inode, so the undo can find the original file itself at the new name.
       for (int i = 1; i <= 3; ++i)
         r.rename_move(std::to_string(i), "ANIM000" + std::to_string(i) + ".TGA",
                       "WALK000" + std::to_string(i) + ".TGA");
     }},
    {"SEQMOVER by copies and deletes, one source kept, one frame failed", "seqmover",
     [](const scratch_dir& d) { write_frames(d, "ANIM", 3, "frame "); },
     [](run_by_hand& r) {
       // Frame 1 is really moved; frame 2 is only copied, its source still there, so its undo
       // removes the copy and moves nothing; frame 3 changed no file, and its two entries must
       // lead to no step.
       r.copy_move("1", "ANIM0001.TGA", "WALK0001.TGA");
       r.copy("2", "ANIM0002.TGA", "WALK0002.TGA");
       r.unchanged("2", "DEL", "ANIM0002.TGA", "", "not run (it may still be being written)");
       r.unchanged("3", "COPY", "ANIM0003.TGA", "WALK0003.TGA", "failed (status 1)");
       r.unchanged("3", "DEL", "ANIM0003.TGA", "", "not run (the copy failed)");
     }},
    {"SEQMOVER over existing frames, with backups", "seqmover",
     [](const scratch_dir& d) {
       write_frames(d, "ANIM", 2, "frame ");
       write_frames(d, "WALK", 2, "older walk ");
     },
     [](run_by_hand& r) {
       for (int i = 1; i <= 2; ++i) {
         const std::string n = std::to_string(i);
         // The copy replaces the older WALK frame, whose only remaining bytes are then in the "~"
         // file; after the delete the ANIM frame exists only under the WALK name. The undo must
         // save both.
         r.copy(n, "ANIM000" + n + ".TGA", "WALK000" + n + ".TGA", "WALK000" + n + ".TGA~");
         r.del(n, "ANIM000" + n + ".TGA");
       }
     }},
    {"DUMMY over real frames, with backups", "dummy",
     [](const scratch_dir& d) {
       d.write("BLNK.TGA", "placeholder");
       write_frames(d, "ANIM", 2, "real frame ");
       // This file is no part of the run and has to survive the undo, which must take the backup's
       // name from the record and not assume a plain "~".
       d.write("ANIM0002.TGA~", "an older backup, numbered ones go on");
     },
     [](run_by_hand& r) {
       r.copy("1", "BLNK.TGA", "ANIM0001.TGA", "ANIM0001.TGA.~1~");
       r.copy("2", "BLNK.TGA", "ANIM0002.TGA", "ANIM0002.TGA.~1~");
       r.copy("3", "BLNK.TGA", "ANIM0003.TGA");  // a fresh frame: no backup wanted
     }},
};

TEST(Undo, PutsBackTheTreeAsItWasBeforeTheRun) {
  for (const run_case& c : undone_runs) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    c.before(dir);
    const tree before = tree_of(dir.path());
    run_by_hand run(dir.path(), c.program);
    c.run(run);
    run.write();
    // Guards the test against a run that changed nothing, whose undo would pass without doing any
    // work.
    ASSERT_NE(tree_of(dir.path()), before);
    EXPECT_EQ(undo_in_child(dir.file("run.log"), c.program, 0, true), 0);  // a dry run
    // The dry run reports success but must leave the run's result in place, or the real undo after
    // it would find nothing to do.
    EXPECT_NE(tree_of(dir.path()), before);
    EXPECT_EQ(undo_in_child(dir.file("run.log"), c.program), 0);
    EXPECT_EQ(tree_of(dir.path()), before);
    // Undone again: everything is back already, and nothing is touched.
    const auto ids = identities(dir.path());
    EXPECT_EQ(undo_in_child(dir.file("run.log"), c.program), 0);
    // Equal trees would not show a file removed and written again with the same bytes; identities
    // and times do.
    EXPECT_EQ(identities(dir.path()), ids);
  }
}

// Each k gets a fresh folder and run. An undo of three changes is killed for k = 1, 2 and 3, then
// runs through at k = 4, which ends the loop.
TEST(Undo, AKillAfterAnyChangeLosesNothingAndTheNextUndoFinishes) {
  for (const run_case& c : undone_runs) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.what) + ", stopped after change " + std::to_string(k));
      scratch_dir dir;
      c.before(dir);
      const tree before = tree_of(dir.path());
      run_by_hand run(dir.path(), c.program);
      c.run(run);
      run.write();
      const int first = undo_in_child(dir.file("run.log"), c.program, k);
      if (first != -SIGKILL) {  // fewer changes than k: the undo ran through
        EXPECT_EQ(first, 0);
        EXPECT_EQ(tree_of(dir.path()), before);
        // Had the undo ended at k = 1, it would have made no change and no kill would have been
        // tested.
        EXPECT_GT(k, 1);
        break;
      }
      // The second undo meets steps already carried out; it has to count them as done and go on
      // with the others, and still end with status 0.
      EXPECT_EQ(undo_in_child(dir.file("run.log"), c.program), 0);
      EXPECT_EQ(tree_of(dir.path()), before);
    }
  }
}

// The same kind of copy as the fresh frame of the DUMMY run above, except that the target existed.
// Its old bytes are gone, so removing the run's file would not bring back the earlier tree; both
// files stay and the status is 1, not 0.
TEST(Undo, WithoutABackupAReplacedFileIsReportedAndTheRunsFileStays) {
  scratch_dir dir;
  dir.write("BLNK.TGA", "placeholder");
  write_frames(dir, "ANIM", 2, "real frame ");
  run_by_hand run(dir.path(), "dummy");
  run.copy("1", "BLNK.TGA", "ANIM0001.TGA");
  run.copy("2", "BLNK.TGA", "ANIM0002.TGA");
  run.write();
  const tree after_run = tree_of(dir.path());
  EXPECT_EQ(undo_in_child(dir.file("run.log"), "dummy"), 1);
  EXPECT_EQ(tree_of(dir.path()), after_run);
}

// Whatever changed since the run stays as it is; the rest is put back.
TEST(Undo, LeavesWhatChangedSinceTheRunAndPutsBackTheRest) {
  const struct {
    const char* what;
    const char* program;
    std::function<void(run_by_hand&)> run;
    // Applied after the record is written, so the record still describes the files as the run left
    // them.
    std::function<void(const scratch_dir&)> since;
    std::map<std::string, std::string> expected;  // the tree after the undo, but for run.log
  } cases[] = {
      {"a made file written since",
       "flipsq",
       [](run_by_hand& r) {
         // REVS0002.TGA is untouched and gets removed; only REVS0001.TGA, written later, stays.
         r.copy("1", "ANIM0001.TGA", "REVS0002.TGA");
         r.copy("2", "ANIM0002.TGA", "REVS0001.TGA");
       },
       [](const scratch_dir& d) { d.write("REVS0001.TGA", "touched up"); },
       {{"ANIM0001.TGA", "a1"}, {"ANIM0002.TGA", "a2"}, {"REVS0001.TGA", "touched up"}}},
      {"a made file replaced by a copy of itself",
       "flipsq",
       [](run_by_hand& r) { r.copy("1", "ANIM0001.TGA", "REVS0001.TGA"); },
       [](const scratch_dir& d) {
         // The bytes are the same as before, yet it is a new file: equal contents alone don't make
         // it the run's own.
         std::filesystem::remove(d.file("REVS0001.TGA"));
         d.write("REVS0001.TGA", "a1");
       },
       {{"ANIM0001.TGA", "a1"}, {"ANIM0002.TGA", "a2"}, {"REVS0001.TGA", "a1"}}},
      {"a moved frame's name taken since",
       "seqmover",
       [](run_by_hand& r) {
         // The taken name holds up frame 1 only; frame 2 still goes back, and WALK0001.TGA must
         // stay because it is the only copy of "a1".
         r.rename_move("1", "ANIM0001.TGA", "WALK0001.TGA");
         r.rename_move("2", "ANIM0002.TGA", "WALK0002.TGA");
       },
       [](const scratch_dir& d) { d.write("ANIM0001.TGA", "new work"); },
       {{"ANIM0001.TGA", "new work"}, {"WALK0001.TGA", "a1"}, {"ANIM0002.TGA", "a2"}}},
      {"a backup written since",
       "flipsq",
       [](run_by_hand& r) { r.copy("1", "ANIM0001.TGA", "ANIM0002.TGA", "ANIM0002.TGA~"); },
       [](const scratch_dir& d) { d.write("ANIM0002.TGA~", "scribbled"); },
       {{"ANIM0001.TGA", "a1"}, {"ANIM0002.TGA", "a1"}, {"ANIM0002.TGA~", "scribbled"}}},
      {"a backup gone since",
       "flipsq",
       [](run_by_hand& r) { r.copy("1", "ANIM0001.TGA", "ANIM0002.TGA", "ANIM0002.TGA~"); },
       [](const scratch_dir& d) { std::filesystem::remove(d.file("ANIM0002.TGA~")); },
       {{"ANIM0001.TGA", "a1"}, {"ANIM0002.TGA", "a1"}}},
      {"a moved frame's name holding other bytes of its size and time",
       "seqmover",
       [](run_by_hand& r) { r.rename_move("1", "ANIM0001.TGA", "WALK0001.TGA"); },
       [](const scratch_dir& d) {
         // "zz" has the two bytes of "a1" and is given its times below, so size and time make it
         // look like a finished copy back. Only comparing the bytes shows that it isn't; removing
         // WALK0001.TGA on size and time alone would lose the frame.
         d.write("ANIM0001.TGA", "zz");
         struct stat st;
         lstat(d.file("WALK0001.TGA").c_str(), &st);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, d.file("ANIM0001.TGA").c_str(), times, 0);
       },
       {{"ANIM0001.TGA", "zz"}, {"WALK0001.TGA", "a1"}, {"ANIM0002.TGA", "a2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    dir.write("ANIM0001.TGA", "a1");
    dir.write("ANIM0002.TGA", "a2");
    run_by_hand run(dir.path(), c.program);
    c.run(run);
    run.write();
    c.since(dir);
    // Every case leaves at least one step undone, which status 1 reports even where other steps
    // succeeded.
    EXPECT_EQ(undo_in_child(dir.file("run.log"), c.program), 1);
    EXPECT_EQ(tree_of(dir.path()), c.expected);
  }
}

// Stopped between its copy and the removal of the moved file (a move back across file
// systems): the copy under the frame's old name is proved, and the moved file then goes.
TEST(Undo, AMoveBackStoppedAfterItsCopyIsFinished) {
  scratch_dir dir;
  dir.write("ANIM0001.TGA", "a1");
  const tree before = tree_of(dir.path());
  run_by_hand run(dir.path(), "seqmover");
  run.rename_move("1", "ANIM0001.TGA", "WALK0001.TGA");
  run.write();
  // copy_file does not carry over the modification time, so it is set from the moved file below;
  // without that the copy would look like a foreign file holding the name, and the step would be
  // left.
  std::filesystem::copy_file(dir.file("WALK0001.TGA"), dir.file("ANIM0001.TGA"));
  struct stat st;
  lstat(dir.file("WALK0001.TGA").c_str(), &st);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, dir.file("ANIM0001.TGA").c_str(), times, 0);
  EXPECT_EQ(undo_in_child(dir.file("run.log"), "seqmover"), 0);
  EXPECT_EQ(tree_of(dir.path()), before);
}

// A frame moved to another file system goes back by a copy that is proved in place
// before the moved file is removed; stopped after the copy, the next undo finishes.
TEST(Undo, AFrameMovedToAnotherFileSystemIsCopiedBackAndProved) {
  scratch_dir dir;
  struct stat here, there;
  // Different device numbers mean that a rename between the two places can't work, which is what
  // forces the copy; on a single file system the test would not reach it.
  if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/shm on a file system other than the scratch folder's";
  // 0 lets the undo run through; 1 kills it after its first change, with the moved file still to
  // be removed.
  for (int stop_after : {0, 1}) {
    SCOPED_TRACE(stop_after);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/dev/shm/seq-undo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string away = pattern;
    dir.write("ANIM0001.TGA", "a1");
    const tree before = tree_of(dir.path());
    run_by_hand run(dir.path(), "seqmover");
    run.copy_move("1", "ANIM0001.TGA", away + "/WALK0001.TGA");
    run.write();
    if (stop_after > 0) {
      EXPECT_EQ(undo_in_child(dir.file("run.log"), "seqmover", stop_after), -SIGKILL);
    }
    EXPECT_EQ(undo_in_child(dir.file("run.log"), "seqmover"), 0);
    EXPECT_EQ(tree_of(dir.path()), before);
    // The tree covers only the scratch folder, so the removal of the moved file in the other one
    // needs its own check.
    EXPECT_FALSE(std::filesystem::exists(away + "/WALK0001.TGA"));
    std::filesystem::remove_all(away);
  }
}

// Status 2 means the record itself is refused, before any step; status 1 is for a record that was
// accepted but could not be undone in full.
TEST(Undo, RefusesARecordItCannotUndoWithStatusTwoTouchingNothing) {
  scratch_dir dir;
  dir.write("ANIM0001.TGA", "a1");
  run_by_hand run(dir.path(), "seqmover");
  run.rename_move("1", "ANIM0001.TGA", "WALK0001.TGA");
  run.write();
  const tree after_run = tree_of(dir.path());
  EXPECT_EQ(undo_in_child(dir.file("run.log"), "flipsq"), 2);  // another program's run
  EXPECT_EQ(undo_in_child(dir.file("missing.log"), "seqmover"), 2);
  // The whole record is kept and one line added at its end, so the entries before it are still
  // good, and the undo must not carry out even those.
  dir.write("run.log", dir.read("run.log") + "2026-12-26T05:00:00+0000\tline\t9\n");
  EXPECT_EQ(undo_in_child(dir.file("run.log"), "seqmover"), 2);  // edited by hand
  EXPECT_EQ(tree_of(dir.path()), after_run);
  // A run whose folder is gone: nothing could be put back.
  dir.write("gone.log", "2026-12-26T05:00:00+0000\tbegin\tseqmover 1.0.0\trecord 2\t" + dir.path() +
                            "/gone\tANIM\n");
  // This record is well formed and names the right program, so the answer is 1, not the 2 of a
  // refused one.
  EXPECT_EQ(undo_in_child(dir.file("gone.log"), "seqmover"), 1);
}

}  // namespace
