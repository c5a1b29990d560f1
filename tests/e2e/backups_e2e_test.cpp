// -b, --backup[=CONTROL] and --suffix=SUFFIX in the programs: each control keeps the
// targets a run replaces under their backup names, in the program's own process and
// with COMSPEC naming the bundled doscmd (the suite's second run); VERSION_CONTROL and
// SIMPLE_BACKUP_SUFFIX; the refusals; and the record's facts of each kind of line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "record_lines.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

run_result run_in(const scratch_dir& dir, const std::string& program,
                  std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {},
                  std::vector<std::string> unset = {}) {
  // The user's own settings would change what a case asks for.
  unset.insert(unset.end(), {"VERSION_CONTROL", "SIMPLE_BACKUP_SUFFIX"});
  for (const auto& [name, value] : env) std::erase(unset, name);
  return run_redirected({.program = bin_path(program),
                         .args = std::move(args),
                         .cwd = dir.path(),
                         .env = std::move(env),
                         .unset_env = std::move(unset)});
}

// FLIPSQ over REVS0001..3, which exist: each control's backup names, with what the
// folder held before; the walk copies ANIM0001 to REVS0003 and so on.
TEST(Backups, EachControlKeepsTheReplacedTargets) {
  const struct control_case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> there;  // besides the frames
    std::map<std::string, std::string> kept;   // backup name: what it holds after
    std::vector<std::pair<std::string, std::string>> env = {};
  } cases[] = {
      {"-b: existing, no numbered backups, so simple",
       {"-b"},
       {},
       {{"REVS0001.TGA~", "old 1"}, {"REVS0002.TGA~", "old 2"}, {"REVS0003.TGA~", "old 3"}}},
      {"numbered",
       {"--backup=numbered"},
       {{"REVS0002.TGA.~1~", "older 2"}},
       {{"REVS0001.TGA.~1~", "old 1"},
        {"REVS0002.TGA.~1~", "older 2"},
        {"REVS0002.TGA.~2~", "old 2"},
        {"REVS0003.TGA.~1~", "old 3"}}},
      {"existing: numbered where there are numbered ones",
       {"--backup=existing", "--suffix=.bak"},
       {{"REVS0002.TGA.~4~", "older 2"}},
       {{"REVS0001.TGA.bak", "old 1"},
        {"REVS0002.TGA.~4~", "older 2"},
        {"REVS0002.TGA.~5~", "old 2"},
        {"REVS0003.TGA.bak", "old 3"}}},
      {"simple over old backups, which it replaces",
       {"--backup=simple"},
       {{"REVS0001.TGA~", "older 1"}},
       {{"REVS0001.TGA~", "old 1"}, {"REVS0002.TGA~", "old 2"}, {"REVS0003.TGA~", "old 3"}}},
      {"none and off: nothing kept", {"--backup=off"}, {}, {}},
      {"--suffix alone",
       {"--suffix=.orig"},
       {},
       {{"REVS0001.TGA.orig", "old 1"},
        {"REVS0002.TGA.orig", "old 2"},
        {"REVS0003.TGA.orig", "old 3"}}},
      {"VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX",
       {"--backup"},
       {},
       {{"REVS0001.TGA.old", "old 1"}, {"REVS0002.TGA.old", "old 2"}, {"REVS0003.TGA.old", "old 3"}},
       {{"VERSION_CONTROL", "never"}, {"SIMPLE_BACKUP_SUFFIX", ".old"}}},
      {"VERSION_CONTROL numbered",
       {"-b"},
       {},
       {{"REVS0001.TGA.~1~", "old 1"},
        {"REVS0002.TGA.~1~", "old 2"},
        {"REVS0003.TGA.~1~", "old 3"}},
       {{"VERSION_CONTROL", "t"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 3));
    for (int n = 1; n <= 3; ++n) dir.write(frame_names("REVS", n, n)[0], "old " + std::to_string(n));
    for (const auto& [name, bytes] : c.there) dir.write(name, bytes);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"ANIM", "TGA", "REVS", "1", "3"});
    run_result r = run_in(dir, "flipsq", args, c.env);
    EXPECT_EQ(r.exit_status, 0) << r.errors;
    std::map<std::string, std::string> want;
    for (const auto& n : frame_names("ANIM", 1, 3)) want[n] = frame_bytes(n);
    for (int n = 1; n <= 3; ++n)
      want[frame_names("REVS", 4 - n, 4 - n)[0]] = frame_bytes(frame_names("ANIM", n, n)[0]);
    for (const auto& [name, bytes] : c.there) want[name] = bytes;
    for (const auto& [name, bytes] : c.kept) want[name] = bytes;
    EXPECT_EQ(files_of(dir), want);
  }
}

// SEQMOVER's frames (moved by one rename in the program's process, copied and deleted
// by doscmd) and DUMMY's placeholders keep the targets they replace too.
TEST(Backups, SeqmoverAndDummyKeepWhatTheyReplace) {
  {
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 2));
    dir.write("WALK0002.TGA", "old walk 2");
    run_result r = run_in(dir, "seqmover", {"-b", "ANIM", "TGA", "WALK", "1", "2"});
    EXPECT_EQ(r.exit_status, 0) << r.errors;
    EXPECT_EQ(files_of(dir), (std::map<std::string, std::string>{
                                 {"WALK0001.TGA", frame_bytes("ANIM0001.TGA")},
                                 {"WALK0002.TGA", frame_bytes("ANIM0002.TGA")},
                                 {"WALK0002.TGA~", "old walk 2"}}));
  }
  {
    scratch_dir dir;
    dir.write("BLNK.TGA", "placeholder");
    dir.write("ANIM0001.TGA", "a real frame");
    run_result r = run_in(dir, "dummy", {"--backup=t", "ANIM", "BLNK", "TGA", "1", "2"});
    EXPECT_EQ(r.exit_status, 0) << r.errors;
    EXPECT_EQ(files_of(dir), (std::map<std::string, std::string>{
                                 {"BLNK.TGA", "placeholder"},
                                 {"ANIM0001.TGA", "placeholder"},
                                 {"ANIM0001.TGA.~1~", "a real frame"},
                                 {"ANIM0002.TGA", "placeholder"}}));
  }
}

// What cannot be: a usage error (status 2), one line, nothing started or made.
TEST(Backups, RefusalsAreUsageErrors) {
  scratch_dir tools;
  fs::copy_file(bin_path("doscmd"), tools.file("doscmd"));  // the same bytes, another file
  const std::string valid = " (valid: none, off, simple, never, existing, nil, numbered, t)";
  const struct refusal_case {
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> env;
    std::string error;
  } cases[] = {
      {{"-b", "--no-clobber"}, {}, "options --backup and --no-clobber are mutually exclusive"},
      {{"--backup=sometimes"}, {}, "invalid argument 'sometimes' for 'backup type'" + valid},
      {{"--backup=n"}, {}, "ambiguous argument 'n' for 'backup type'" + valid},
      {{"-b"}, {{"VERSION_CONTROL", "always"}},
       "invalid argument 'always' for '$VERSION_CONTROL'" + valid},
      {{"-b"}, {{"COMSPEC", "/bin/sh"}},
       "backups need the bundled interpreter (" + bin_path("doscmd") +
           "), and COMSPEC names '/bin/sh'"},
      {{"--suffix=.x"}, {{"COMSPEC", tools.file("doscmd")}},
       "backups need the bundled interpreter (" + bin_path("doscmd") + "), and COMSPEC names '" +
           tools.file("doscmd") + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 2));
    write_frames(dir, frame_names("REVS", 1, 2));
    const auto before = files_of(dir);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"ANIM", "TGA", "REVS", "1", "2"});
    run_result r = run_in(dir, "flipsq", args, c.env);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "flipsq: " + c.error + " (try 'flipsq --help')\n");
    EXPECT_EQ(files_of(dir), before);
  }
}

// COMSPEC naming the bundled doscmd by another name (a link to its file) keeps backups.
TEST(Backups, ALinkToTheBundledInterpreterKeepsThem) {
  scratch_dir tools, dir;
  fs::create_symlink(bin_path("doscmd"), tools.file("COMMAND.COM"));
  write_frames(dir, frame_names("ANIM", 1, 1));
  dir.write("REVS0001.TGA", "old");
  run_result r = run_in(dir, "flipsq", {"-b", "ANIM", "TGA", "REVS", "1", "1"},
                        {{"COMSPEC", tools.file("COMMAND.COM")}});
  EXPECT_EQ(r.exit_status, 0) << r.errors;
  EXPECT_EQ(dir.read("REVS0001.TGA~"), "old");
}

// The record's lines, untimed, of a run in `dir`.
std::vector<std::string> record_of(const scratch_dir& dir) {
  return record_lines_of(dir.read("run.log"));
}

// Each kind of line with its facts: a new target (made), one replaced (made, replaced),
// one kept under a backup (backup, kept), a DEL (removed), the IDs those of the files as
// they stand after the run; the same in the program's process and with doscmd.
TEST(RecordFacts, EachLineTellsTheFilesItMadeReplacedKeptAndRemoved) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  dir.write("WALK0002.TGA", "old walk 2");
  struct stat old_target {};
  ASSERT_EQ(stat(dir.file("WALK0002.TGA").c_str(), &old_target), 0);
  run_result r =
      run_in(dir, "seqmover", {"--log", "run.log", "-b", "ANIM", "TGA", "WALK", "1", "2"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  const auto record = record_of(dir);
  ASSERT_EQ(record.size(), 6u) << dir.read("run.log");
  EXPECT_EQ(ids_hidden(record[1]), "line\t1\tCOPY\tANIM0001.TGA\tWALK0001.TGA\tok\tmade=ID");
  EXPECT_EQ(ids_hidden(record[2]), "line\t1\tDEL\tANIM0001.TGA\t\tok\tremoved=ID");
  EXPECT_EQ(ids_hidden(record[3]),
            "line\t2\tCOPY\tANIM0002.TGA\tWALK0002.TGA\tok (replaced)\tmade=ID\treplaced=ID"
            "\tbackup=WALK0002.TGA~\tkept=ID");
  EXPECT_EQ(ids_hidden(record[4]), "line\t2\tDEL\tANIM0002.TGA\t\tok\tremoved=ID");
  // The files as they stand now.
  EXPECT_EQ(fields_of(record[1])[6], "made=" + id_of_file(dir.file("WALK0001.TGA")));
  EXPECT_EQ(fields_of(record[3])[6], "made=" + id_of_file(dir.file("WALK0002.TGA")));
  EXPECT_EQ(fields_of(record[3])[9], "kept=" + id_of_file(dir.file("WALK0002.TGA~")));
  // The file replaced is the one kept: the same device and inode, before and after.
  const std::string replaced = fields_of(record[3])[7];
  const std::string inode = ":" + std::to_string(old_target.st_ino) + ":";
  EXPECT_NE(replaced.find(inode), std::string::npos) << replaced;
  EXPECT_NE(fields_of(record[3])[9].find(inode), std::string::npos);
  // A move by one rename keeps the source's file: the DEL removed the file made.
  const auto id_part = [](const std::string& fact, int n) {
    std::string id = fact.substr(fact.find('=') + 1);
    for (int i = 0; i < n; ++i) id = id.substr(id.find(':') + 1);
    return id.substr(0, id.find(':'));
  };
  const bool renamed = id_part(fields_of(record[1])[6], 1) == id_part(fields_of(record[2])[6], 1);
  EXPECT_EQ(renamed, !lines_run_by_comspec()) << dir.read("run.log");
}

// A numbered backup is recorded under the number it got, past the ones there before.
TEST(RecordFacts, ANumberedBackupIsRecordedUnderItsNumber) {
  scratch_dir dir;
  dir.write("BLNK.TGA", "placeholder");
  dir.write("ANIM0001.TGA", "a real frame");
  dir.write("ANIM0001.TGA.~1~", "an older one");
  run_result r = run_in(dir, "dummy",
                        {"--log", "run.log", "--backup=numbered", "ANIM", "BLNK", "TGA", "1", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  const auto record = record_of(dir);
  ASSERT_EQ(record.size(), 3u) << dir.read("run.log");
  EXPECT_EQ(ids_hidden(record[1]),
            "line\t1\tCOPY\tBLNK.TGA\tANIM0001.TGA\tok (replaced)\tmade=ID\treplaced=ID"
            "\tbackup=ANIM0001.TGA.~2~\tkept=ID");
  EXPECT_EQ(fields_of(record[1])[9], "kept=" + id_of_file(dir.file("ANIM0001.TGA.~2~")));
  EXPECT_EQ(dir.read("ANIM0001.TGA.~2~"), "a real frame");
}

// Names as the file system has them: a source found in another letter case, a target
// folder's copy under the source's name.
TEST(RecordFacts, NamesAreAsTheFileSystemHasThem) {
  scratch_dir dir;
  dir.write("blnk.tga", "placeholder");
  fs::create_directory(dir.file("shots"));
  run_result r =
      run_in(dir, "dummy", {"--log", "run.log", "shots\\ANIM", "BLNK", "TGA", "1", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.errors;
  const auto record = record_of(dir);
  ASSERT_EQ(record.size(), 3u) << dir.read("run.log");
  EXPECT_EQ(record[1], "line\t1\tCOPY\tblnk.tga\tshots/ANIM0001.TGA\tok\tmade=" +
                           id_of_file(dir.file("shots/ANIM0001.TGA")));
}

// A line that failed tells no file; a kept target (no clobbering) neither.
TEST(RecordFacts, ALineThatDidNothingTellsNoFile) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 1));
  dir.write("REVS0002.TGA", "old");
  run_result r = run_in(dir, "flipsq",
                        {"--log", "run.log", "--no-clobber", "ANIM", "TGA", "REVS", "1", "2"});
  EXPECT_EQ(r.exit_status, 1);
  const auto record = short_forms(record_of(dir));
  ASSERT_EQ(record.size(), 4u) << dir.read("run.log");
  for (int n : {1, 2}) EXPECT_EQ(fields_of(record_of(dir)[n]).size(), 6u) << record_of(dir)[n];
  EXPECT_EQ(record[1], "COPY ANIM0001.TGA REVS0002.TGA\tkept (status 2)");
  EXPECT_TRUE(record[2].starts_with("COPY ANIM0002.TGA REVS0001.TGA\tfailed (status 1)"))
      << record[2];
}

}  // namespace
