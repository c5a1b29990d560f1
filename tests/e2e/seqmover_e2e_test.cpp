// SEQMOVER on a terminal and with redirected input and output, on real frame files:
// the move itself, its report, and that no source goes whose copy did not land.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

// Runs the seqmover program in a scratch directory of small frame files and checks its screen or
// byte stream, its exit status and the files left behind. Frames are written before the program
// starts. Terminal tests then answer one prompt at a time through a pty session, while redirected
// tests hand over the whole input at once. Each frame holds its own source name as its contents,
// so reading a target shows which frame it was copied from. Files are compared after the program
// has ended; in these tests status 1 goes with a failed frame or a walk that takes none.
const std::string old_stem_prompt = "         Enter First Four Letters of File to Copy ";
const std::string extension_prompt = "         Enter the Image File Extension (3) Chars.";
const std::string new_stem_prompt = "         Enter First Four Letters of New File     ";
const std::string first_prompt = "         Enter the First Frame to Copy ";
const std::string last_prompt = "         Enter the Last Frame to Copy  ";

// The field names must match those of walk_prompts, because answer_walk reads them by name. A test
// overrides fields with designated initializers, which C++ accepts only in declaration order;
// first and last start empty, so the tests here set both.
struct seqmover_answers {
  std::string old_stem = "ANIM", extension = "TGA", new_stem = "WALK";
  std::string first, last;
};

// Copies the strings above, so it must stay below them: namespace-scope objects in one file are
// initialised from top to bottom. The order of the values is that of the fields in walk_prompts.
const walk_prompts prompts{old_stem_prompt, extension_prompt, new_stem_prompt, first_prompt,
                           last_prompt};

// Stops at the first prompt that does not appear and returns that failure. Success means only that
// the last answer was sent, so callers still wait for the exit before they look at the report or
// the files.
testing::AssertionResult type_answers(pty_session& s, const seqmover_answers& a) {
  return answer_walk(s, prompts, a);
}

TEST(Seqmover, MovesOneToThreeAsTheExampleShows) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(answer(s, old_stem_prompt, "ANIM"));
  ASSERT_TRUE(answer(s, extension_prompt, "TGA"));
  ASSERT_TRUE(answer(s, new_stem_prompt, "WALK"));
  ASSERT_TRUE(answer(s, first_prompt, "1"));
  // Waits without answering, which holds the program at its last question while the opening screen
  // is checked. The report takes over rows 3 and 4 once the answer is sent.
  ASSERT_TRUE(s.wait_for_text(last_prompt + "? "));
  EXPECT_EQ(s.row(1), "                         SEQMOVER");
  EXPECT_EQ(s.row(5), "");  // fifty blanks
  EXPECT_EQ(s.row(6), "                         KELMORAST");
  EXPECT_EQ(s.row(11), "         **** WARNING THIS IS A DESTRUCTIVE COPY ****");
  // The question marks line up because the prompts are padded: 9 blanks and 41 characters fill 50
  // columns, which puts the mark in column 51. The two frame prompts fill 9 + 30 = 39 columns,
  // hence column 40 below.
  for (int row : {13, 14, 16}) EXPECT_EQ(s.cell_at(row, 51).text, "?") << row;
  for (int row : {18, 19}) EXPECT_EQ(s.cell_at(row, 40).text, "?") << row;

  s.send("3\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(3), "              FILE SEQUENCE ANIM COPIED TO WALK");
  EXPECT_EQ(s.row(4), "              FRAMES  1 TO  3");
  // This row would carry the FRAMES FAILED count if a frame had failed.
  EXPECT_EQ(s.row(5), "");
  for (const auto& name : frame_names("ANIM", 1, 3)) EXPECT_FALSE(dir.exists(name)) << name;
  auto sources = frame_names("ANIM", 1, 3);
  auto targets = frame_names("WALK", 1, 3);
  // Expected bytes come from the source name, not the target name: WALK0002.TGA must read "frame
  // file ANIM0002.TGA".
  for (std::size_t i = 0; i < targets.size(); ++i)
    EXPECT_EQ(dir.read(targets[i]), frame_bytes(sources[i])) << targets[i];
}

struct report_case {
  const char* name;
  seqmover_answers answers;
  std::vector<std::string> rows;  // rows 3 onward
  int exit_status = 0;            // 1 for a walk that takes no frame
};

class SeqmoverReport : public testing::TestWithParam<report_case> {};

TEST_P(SeqmoverReport, ShowsTheAnswersAsTyped) {
  scratch_dir dir;
  // Both frames that remain after 2000 is cut to 999 exist, so that case ends with status 0. The
  // cases asking for 5 to 3 take no frame at all and end with 1.
  write_frames(dir, frame_names("ANIM", 998, 999));
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(type_answers(s, GetParam().answers));
  EXPECT_EQ(s.wait_exit(), GetParam().exit_status);
  int row = 3;
  for (const auto& expected : GetParam().rows) EXPECT_EQ(s.row(row++), expected);
}

// In the last case the blanks and "FILE SEQUENCE " take 28 columns, so a stem of 60 would run to
// column 88; it starts the next row instead, and the FRAMES line moves from row 4 to row 5. The
// lambda turns each case name into part of the test name, where GoogleTest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, SeqmoverReport,
    testing::Values(report_case{"FirstAboveLastDoesNothing",
                                {.first = "5", .last = "3"},
                                {"              FILE SEQUENCE ANIM COPIED TO WALK",
                                 "              FRAMES  5 TO  3"},
                                1},
                    report_case{"LastFrameCappedAt999",
                                {.first = "998", .last = "2000"},
                                {"              FILE SEQUENCE ANIM COPIED TO WALK",
                                 "              FRAMES  998 TO  999"}},
                    report_case{
                        "AStemThatDoesNotFitStartsTheNextRow",
                        {.old_stem = std::string(60, 'S'), .first = "5", .last = "3"},
                        {"              FILE SEQUENCE", std::string(60, 'S') + " COPIED TO WALK",
                         "              FRAMES  5 TO  3"},
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps the order of `names`, so the result can be compared with a plain list and a failure shows
// which files are there.
std::vector<std::string> existing(const scratch_dir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const auto& name : names)
    if (dir.exists(name)) found.push_back(name);
  return found;
}

TEST(SeqmoverSafety, AMissingFrameInTheMiddleIsCountedAndTheRestMove) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA", "ANIM0002.TGA", "ANIM0004.TGA"});
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(type_answers(s, {.first = "1", .last = "4"}));
  // One failed frame is enough for status 1, even though the other three were moved.
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(4), "              FRAMES  1 TO  4");
  EXPECT_EQ(s.row(5), "              FRAMES FAILED 1");
  EXPECT_EQ(existing(dir, frame_names("WALK", 1, 4)),
            (std::vector<std::string>{"WALK0001.TGA", "WALK0002.TGA", "WALK0004.TGA"}));
  EXPECT_TRUE(existing(dir, frame_names("ANIM", 1, 4)).empty());
}

TEST(SeqmoverSafety, ATargetThatIsTheSourceItselfKeepsEverySource) {
  // The targets in sub/ are hard links to the sources: another name, the same files.
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  std::filesystem::create_directory(dir.file("sub"));
  for (const auto& name : frame_names("ANIM", 1, 2))
    std::filesystem::create_hard_link(dir.file(name), dir.file("sub/" + name));
  pty_session s(program_in("seqmover", dir));
  // As text, sub/ANIM differs from ANIM, so the new name is accepted and the walk reaches the
  // frames themselves.
  ASSERT_TRUE(type_answers(s, {.new_stem = "sub/ANIM", .first = "1", .last = "2"}));
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(5), "              FRAMES FAILED 2");
  // Reads the bytes instead of asking whether the name exists, since a copy onto the same file
  // could also leave it there but emptied.
  for (const auto& name : frame_names("ANIM", 1, 2)) EXPECT_EQ(dir.read(name), frame_bytes(name));
}

TEST(SeqmoverSafety, ACopyThatLandsElsewhereKeepsItsSource) {
  // A directory where the target should be takes the copy under the source's own
  // name; the target itself is then no copy of the frame, so the frame stays.
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  ASSERT_EQ(mkdir(dir.file("WALK0001.TGA").c_str(), 0755), 0);
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(type_answers(s, {.first = "1", .last = "2"}));
  // The frame that fails does not end the walk: frame 2 is still moved.
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(5), "              FRAMES FAILED 1");
  EXPECT_EQ(dir.read("ANIM0001.TGA"), frame_bytes("ANIM0001.TGA"));
  EXPECT_FALSE(dir.exists("ANIM0002.TGA"));
  EXPECT_EQ(dir.read("WALK0002.TGA"), frame_bytes("ANIM0002.TGA"));
}

TEST(SeqmoverSafety, ATargetDirectoryWithoutWritePermissionKeepsEverySource) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0555), 0);
  pty_options options = program_in("seqmover", dir);
  if (geteuid() == 0) {
    // Permission bits bind only an unprivileged user. The build tree may be out of its
    // reach, so it runs copies of the program and its interpreter from the scratch
    // directory.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // Removing a name needs write permission on its directory, which the 0777 above grants.
    // Without it the sources would stay because they could not be deleted, and the test would show
    // nothing about the failed copies.
    for (const auto& name : frame_names("ANIM", 1, 3)) chmod(dir.file(name).c_str(), 0666);
    ASSERT_EQ(mkdir(dir.file("programs").c_str(), 0755), 0);
    for (const char* program : {"seqmover", "doscmd"}) {
      std::filesystem::copy_file(bin_path(program), dir.file(std::string("programs/") + program));
      chmod(dir.file(std::string("programs/") + program).c_str(), 0755);
    }
    // What follows the options is the command setpriv runs under the new user. Clearing the
    // supplementary groups keeps group rights of the superuser from carrying over.
    options.args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    dir.file("programs/seqmover")};
    options.program = "/usr/bin/setpriv";
    // Where the suite names the interpreter by COMSPEC, it names the reachable copy too.
    if (std::getenv("SEQ_E2E_COMSPEC"))
      options.env.push_back({"COMSPEC", dir.file("programs/doscmd")});
  }
  pty_session s(options);
  ASSERT_TRUE(type_answers(s, {.new_stem = "locked/WALK", .first = "1", .last = "3"}));
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(5), "              FRAMES FAILED 3");
  for (const auto& name : frame_names("ANIM", 1, 3)) EXPECT_EQ(dir.read(name), frame_bytes(name));
  auto names = dir.names();
  // The folder exists only when the branch for the superuser ran; erasing it lets one expected
  // list serve both ways of running.
  std::erase(names, "programs");
  EXPECT_EQ(names,
            (std::vector<std::string>{"ANIM0001.TGA", "ANIM0002.TGA", "ANIM0003.TGA", "locked"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("locked")));
}

TEST(SeqmoverSafety, TheSameStemIsAskedAgain) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 1));
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(answer(s, old_stem_prompt, "ANIM"));
  ASSERT_TRUE(answer(s, extension_prompt, "TGA"));
  // Differs from the old stem in case alone, which must count as the same name. Only this question
  // is asked again; the first two answers stand.
  ASSERT_TRUE(answer(s, new_stem_prompt, "Anim"));
  ASSERT_TRUE(s.wait_for_row(17, "     The new name must differ from the old name."));
  ASSERT_TRUE(answer(s, new_stem_prompt, "WALK"));
  ASSERT_TRUE(answer(s, first_prompt, "1"));
  ASSERT_TRUE(answer(s, last_prompt, "1"));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(dir.read("WALK0001.TGA"), frame_bytes("ANIM0001.TGA"));
}

TEST(SeqmoverSafety, AnotherSpellingOfTheOldStemIsAskedAgain) {
  scratch_dir dir;
  std::filesystem::create_directory(dir.file("sub"));
  for (const auto& name : frame_names("ANIM", 1, 2)) dir.write("sub/" + name, frame_bytes(name));
  // Six input lines answer five questions: the third, sub\ANIM, is refused because a backslash and
  // a slash name the same place, and sub/WALK then answers the repeated question.
  auto run = run_redirected(
      redirected_program_in("seqmover", dir, "sub/ANIM\nTGA\nsub\\ANIM\nsub/WALK\n1\n2\n"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("? sub\\ANIM\r\n     The new name must differ from the old name."),
            std::string::npos)
      << show_bytes(run.output);
  for (const auto& name : frame_names("ANIM", 1, 2)) {
    EXPECT_FALSE(dir.exists("sub/" + name));
    EXPECT_EQ(dir.read("sub/WALK" + name.substr(4)), frame_bytes(name));
  }
}

// The marker stands in for a missing file, so a comparison fails with a readable message and no
// read of a file that is gone.
std::string contents(const scratch_dir& dir, const std::string& name) {
  return dir.exists(name) ? dir.read(name) : "<gone>";
}

// An interpreter named by COMSPEC, written as a shell script into the scratch directory:
// the bundled doscmd carries out the line, then `after_copy` runs (with the COPY line's
// source as $1) and the script ends with `status`, whatever doscmd said.
std::string comspec_script(const scratch_dir& dir, const std::string& after_copy,
                           int status = 0) {
  // The command line arrives as one argument, $2. Left unquoted, it splits into words and the
  // shift drops COPY, so "COPY ANIM0002.TGA WALK0002.TGA" leaves ANIM0002.TGA in $1. This relies
  // on names without blanks. Other lines, such as DEL, go to doscmd and skip `after_copy`.
  dir.write("interpreter.sh", "#!/bin/sh\n\"" + bin_path("doscmd") + "\" \"$@\"\n" +
                                  "case \"$2\" in COPY*) set -- $2; shift; " + after_copy +
                                  ";; esac\nexit " + std::to_string(status) + "\n");
  chmod(dir.file("interpreter.sh").c_str(), 0755);
  return dir.file("interpreter.sh");
}

run_result move_one_to_three(const scratch_dir& dir, const std::string& comspec) {
  auto options = redirected_program_in("seqmover", dir, "ANIM\nTGA\nWALK\n1\n3\n");
  // An empty `comspec` adds no variable, so the run keeps the interpreter setting that
  // redirected_program_in and run_redirected give it.
  if (!comspec.empty()) options.env.push_back({"COMSPEC", comspec});
  return run_redirected(options);
}

// An interpreter whose word is no proof: a copy it says it made, and did not, or made of
// a source that changed meanwhile, deletes nothing. Frames 1 and 3 move; frame 2 stays.
TEST(SeqmoverSafety, NoSourceGoesWhoseBytesAreNotSeenInItsTarget) {
  // The script runs `after_copy` following each COPY, so a snippet meant for frame 2 has to test
  // $1 itself. In the second case the target holds the old bytes while the source already reads
  // REDO0002.TGA.
  struct proof_case {
    const char* name;
    std::function<void(const scratch_dir&)> before;
    std::string after_copy;  // what the script does to frame 2 after doscmd's COPY
    std::string frame_2;     // what ANIM0002.TGA holds after the run
  } cases[] = {
      {"a refused copy said to be done, over an old target of the same size",
       [](const scratch_dir& d) {
         // Old target and source are both 24 bytes long, so equal sizes and a status of 0 would
         // suggest a finished copy; only the bytes tell them apart. The rewritten source in the
         // next case has 24 bytes as well.
         d.write("WALK0002.TGA", std::string(frame_bytes("ANIM0002.TGA").size(), 'o'));
         chmod(d.file("WALK0002.TGA").c_str(), 0444);
       },
       "", frame_bytes("ANIM0002.TGA")},
      {"a source truncated and written again", [](const scratch_dir&) {},
       "[ \"$1\" = ANIM0002.TGA ] && printf 'frame file REDO0002.TGA\\n' > \"$1\"",
       "frame file REDO0002.TGA\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_frames(dir, frame_names("ANIM", 1, 3));
    c.before(dir);
    auto run = move_one_to_three(dir, comspec_script(dir, c.after_copy));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find("              FRAMES FAILED 1 \r\n"), std::string::npos)
        << show_bytes(run.output);
    EXPECT_EQ(contents(dir, "ANIM0002.TGA"), c.frame_2);
    for (int frame : {1, 3}) {
      const std::string name = frame_names("ANIM", frame, frame)[0];
      EXPECT_FALSE(dir.exists(name));
      EXPECT_EQ(dir.read("WALK" + name.substr(4)), frame_bytes(name));
    }
  }
}

// A frame still open for writing (a renderer writing it in steps) is copied and stays.
TEST(SeqmoverSafety, AFrameOpenForWritingStays) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  // O_CLOEXEC closes the descriptor in the program that gets started, so this test process alone
  // holds the frame open for writing. O_APPEND puts the later write behind the existing bytes.
  int writer = open(dir.file("ANIM0003.TGA").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  auto run = move_one_to_three(dir, "");
  // Written after the run through the descriptor still open. Had the frame been deleted, these 18
  // bytes would have gone to a file without a name; finding them under ANIM0003.TGA below shows
  // the original file stayed in place.
  ASSERT_EQ(write(writer, "rest of the frame\n", 18), 18);
  close(writer);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find("              FRAMES FAILED 1 \r\n"), std::string::npos)
      << show_bytes(run.output);
  EXPECT_EQ(contents(dir, "ANIM0003.TGA"), frame_bytes("ANIM0003.TGA") + "rest of the frame\n");
  EXPECT_FALSE(dir.exists("ANIM0001.TGA"));
  EXPECT_FALSE(dir.exists("ANIM0002.TGA"));
}

TEST(Seqmover, RedirectedRunWritesTheWholeDialogueAsAByteStream) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  auto run =
      run_redirected(redirected_program_in("seqmover", dir, "ANIM\r\nTGA\r\nWALK\r\n1\r\n2\r\n"));
  EXPECT_EQ(run.exit_status, 0);
  // The fixture is read in binary mode, so line ends count in the comparison too. Passing both
  // sides through show_bytes makes a mismatch legible.
  EXPECT_EQ(show_bytes(run.output), show_bytes(read_fixture("seqmover_transcript.txt")));
  EXPECT_EQ(dir.read("WALK0002.TGA"), frame_bytes("ANIM0002.TGA"));
  EXPECT_FALSE(dir.exists("ANIM0002.TGA"));
}

}  // namespace
