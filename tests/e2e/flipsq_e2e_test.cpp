// FLIPSQ on a terminal and with redirected input and output, on real frame files.
#include <filesystem>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

// Short names for single questions, used where a test stops between answers to look at the screen.
// Tests that answer everything at once go through type_answers, which takes the whole set.
const std::string& old_stem_prompt = flipsq_prompts.old_stem;
const std::string& extension_prompt = flipsq_prompts.extension;
const std::string& new_stem_prompt = flipsq_prompts.new_stem;
const std::string& first_prompt = flipsq_prompts.first;
const std::string& last_prompt = flipsq_prompts.last;
const std::string& report = flipsq_report;

// The default stems differ because the program asks again when the new stem names the same files
// as the old one. Most tests override only the range.
struct flipsq_answers {
  std::string old_stem = "ANIM", extension = "TGA", new_stem = "REVS";
  std::string first, last;
};

const walk_prompts& prompts = flipsq_prompts;

testing::AssertionResult type_answers(pty_session& s, const flipsq_answers& a) {
  return answer_walk(s, prompts, a);
}

// Sources and targets share one directory, so the prefix tells them apart. The match heeds letter
// case, and the names keep the order of dir.names(), on which comparisons with whole lists rely.
std::vector<std::string> names_with_prefix(const scratch_dir& dir, std::string_view prefix) {
  std::vector<std::string> found;
  for (const auto& name : dir.names())
    if (name.starts_with(prefix)) found.push_back(name);
  return found;
}

// Frame n is copied to number 90 + 100 - n: 90 goes to 100, 95 stays at 95 and 100 goes to 90.
TEST(Flipsq, ReversesNinetyToHundredAsTheExampleShows) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 90, 100));
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(answer(s, old_stem_prompt, "ANIM"));
  ASSERT_TRUE(answer(s, extension_prompt, "TGA"));
  ASSERT_TRUE(answer(s, new_stem_prompt, "REVS"));
  ASSERT_TRUE(answer(s, first_prompt, "90"));
  ASSERT_TRUE(s.wait_for_text(last_prompt + "? "));

  // The title block and the questions, as they stand before the last answer.
  EXPECT_EQ(s.row(1), "                             FLIPSQ");
  EXPECT_EQ(s.row(2), "");
  EXPECT_EQ(s.row(3), "           REVERSES Frame Number of 3D Studio Images.");
  EXPECT_EQ(s.row(5), "                           KELMORAST");
  for (int row = 9; row <= 11; ++row) EXPECT_EQ(s.row(row), "") << row;
  // The question marks line up in column 68. Columns count from 1 and string positions from 0,
  // hence 67 in substr. The row is taken untrimmed because substr throws when its start lies past
  // the end, which a short trimmed row would cause.
  for (auto [row, typed] : {std::pair{12, "ANIM"}, {13, "TGA"}, {14, "REVS"}}) {
    EXPECT_EQ(s.cell_at(row, 68).text, "?") << row;
    EXPECT_EQ(s.row(row, trim::none).substr(67, 2 + std::string(typed).size()),
              "? " + std::string(typed))
        << row;
  }
  EXPECT_EQ(s.row(16), "     **** WARNING **** Be sure to use a different name! *****");
  EXPECT_EQ(s.row(18), first_prompt + "? 90");
  EXPECT_EQ(s.row(19), last_prompt + "?");
  // With "?" in column 68 and a blank in 69, column 70 holds the first typed letter.
  EXPECT_TRUE(s.cell_at(12, 70).grey_on_black());

  s.send("100\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(3), report + "REVS");
  EXPECT_EQ(s.row(25), "");
  for (auto [target, source] : {std::pair{"REVS0100.TGA", "ANIM0090.TGA"},
                                {"REVS0095.TGA", "ANIM0095.TGA"},
                                {"REVS0090.TGA", "ANIM0100.TGA"}})
    EXPECT_EQ(dir.read(target), frame_bytes(source)) << target;
  // Both ends are included: 100 - 90 + 1 = 11 frames.
  EXPECT_EQ(names_with_prefix(dir, "REVS").size(), 11u);
  EXPECT_EQ(names_with_prefix(dir, "ANIM").size(), 11u);  // the originals stay
}

// An empty copies list has a meaning of its own: the walk takes no frame, and the test then
// expects status 1 instead of 0.
struct range_case {
  const char* name;
  std::string first, last;
  std::vector<std::string> sources;                         // files made beforehand
  std::vector<std::pair<std::string, std::string>> copies;  // target <- source
};

class FlipsqRange : public testing::TestWithParam<range_case> {};

TEST_P(FlipsqRange, CopiesEachFrameToItsMirror) {
  const range_case& c = GetParam();
  scratch_dir dir;
  write_frames(dir, c.sources);
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(type_answers(s, {.first = c.first, .last = c.last}));
  // A walk that takes no frame fails, the report shown all the same.
  EXPECT_EQ(s.wait_exit(), c.copies.empty() ? 1 : 0);
  EXPECT_EQ(s.row(3), report + "REVS");
  std::vector<std::string> expected_targets;
  for (const auto& [target, source] : c.copies) {
    EXPECT_EQ(dir.read(target), frame_bytes(source)) << target;
    expected_targets.push_back(target);
  }
  // The cases list their copies in the order of the walk, with targets going down, while the
  // directory listing goes up. Without the sort, equal sets of names would compare as different.
  std::sort(expected_targets.begin(), expected_targets.end());
  EXPECT_EQ(names_with_prefix(dir, "REVS"), expected_targets);
}

// With the last frame capped at 999, frame 995 goes to 995 + 999 - 995 = 999. From 0.5 to 3 the
// walk takes 0.5, 1.5 and 2.5 and stops before 3.5, while the targets count down 3, 2, 1. The
// source names show "000" put before the number, with 0.5 written as ".5": ANIM000.5.TGA, but
// ANIM0001.5.TGA.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FlipsqRange,
    testing::Values(
        range_case{"OneFrame", "1", "1", {"ANIM0001.TGA"}, {{"REVS0001.TGA", "ANIM0001.TGA"}}},
        range_case{"FirstAboveLast", "5", "3", frame_names("ANIM", 3, 5), {}},
        range_case{"LastCappedAt999",
                   "995",
                   "1200",
                   frame_names("ANIM", 995, 999),
                   {{"REVS0999.TGA", "ANIM0995.TGA"},
                    {"REVS0998.TGA", "ANIM0996.TGA"},
                    {"REVS0997.TGA", "ANIM0997.TGA"},
                    {"REVS0996.TGA", "ANIM0998.TGA"},
                    {"REVS0995.TGA", "ANIM0999.TGA"}}},
        range_case{"FractionalFirstFrame",
                   "0.5",
                   "3",
                   {"ANIM000.5.TGA", "ANIM0001.5.TGA", "ANIM0002.5.TGA"},
                   {{"REVS0003.TGA", "ANIM000.5.TGA"},
                    {"REVS0002.TGA", "ANIM0001.5.TGA"},
                    {"REVS0001.TGA", "ANIM0002.5.TGA"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Flipsq, ANewStemTooLongForTheReportRowStartsTheNextRow) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA"});
  // A stem of 39 characters still ends on the report's row; with 40 the whole stem moves to row 4
  // and is not split. Both passes share the directory, but their stems differ in length, so
  // neither meets the other's target.
  for (auto [length, first_row, second_row] :
       {std::tuple{39, report + std::string(39, 'N'), std::string()},
        std::tuple{40, std::string("FRAME SEQUENCE REVERSED TO IMAGE SEQENCE"),
                   std::string(40, 'N')}}) {
    pty_session s(program_in("flipsq", dir));
    ASSERT_TRUE(type_answers(s, {.new_stem = std::string(length, 'N'), .first = "1", .last = "1"}));
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(3), first_row) << length;
    EXPECT_EQ(s.row(4), second_row) << length;
  }
}

// The line is "COPY ", two names and a blank between them. Each name is the stem and the 8
// characters of "0001.TGA", so the length is 5 + 59 + 1 + 59 = 124.
TEST(Flipsq, StemsOfFiftyOneCharactersMakeTheLongestCommandLine) {
  scratch_dir dir;
  std::string old_stem(51, 'A'), new_stem(51, 'B');
  write_frames(dir, {old_stem + "0001.TGA"});
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(
      type_answers(s, {.old_stem = old_stem, .new_stem = new_stem, .first = "1", .last = "1"}));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(dir.read(new_stem + "0001.TGA"), frame_bytes(old_stem + "0001.TGA"));
}

// One more character in each stem lengthens the COPY line by two, to 126, and the run ends with an
// error instead of a copy.
TEST(Flipsq, StemsOfFiftyTwoCharactersEndWithTheReportBeforeAnyCopy) {
  scratch_dir dir;
  std::string old_stem(52, 'A'), new_stem(52, 'B');
  write_frames(dir, {old_stem + "0001.TGA", old_stem + "0002.TGA"});
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(
      type_answers(s, {.old_stem = old_stem, .new_stem = new_stem, .first = "1", .last = "2"}));
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
  // The text is matched only up to the colon, so the rest of the address is left open.
  EXPECT_TRUE(s.screen_contains("Illegal function call in module FLIPSQ   at address 0001:"))
      << s.screen_dump();
  // The program waits for a key before it ends. Its status 5 equals BASIC's error number for
  // "Illegal function call".
  EXPECT_EQ(s.press_until_exit(), 5);
  EXPECT_TRUE(names_with_prefix(dir, "B").empty());
}

// Frame 3 of 1 to 5 is its own mirror, so its absence leaves a gap at REVS0003 and nowhere else.
TEST(Flipsq, AMissingSourceFrameIsCountedAndTheWalkGoesOn) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA", "ANIM0002.TGA", "ANIM0004.TGA", "ANIM0005.TGA"});
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(type_answers(s, {.first = "1", .last = "5"}));
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.row(3), report + "REVS");
  EXPECT_EQ(s.row(4), "              FRAMES FAILED 1");
  EXPECT_EQ(
      names_with_prefix(dir, "REVS"),
      (std::vector<std::string>{"REVS0001.TGA", "REVS0002.TGA", "REVS0004.TGA", "REVS0005.TGA"}));
  // Frame 5 comes after the gap, so its copy shows that the walk reached the end.
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0005.TGA"));
}

TEST(Flipsq, TheSameStemInOtherLetterCaseIsAskedAgain) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(answer(s, old_stem_prompt, "ANIM"));
  ASSERT_TRUE(answer(s, extension_prompt, "TGA"));
  ASSERT_TRUE(answer(s, new_stem_prompt, "anim"));
  ASSERT_TRUE(s.wait_for_row(15, "     The new name must differ from the old name."));
  // The same prompt also stands on row 14 beside the refused answer, so the repeated question is
  // awaited by its row and not by its text alone.
  ASSERT_TRUE(s.wait_for_row(16, new_stem_prompt + "?"));
  s.send("REVS\r");
  ASSERT_TRUE(answer(s, first_prompt, "1"));
  ASSERT_TRUE(answer(s, last_prompt, "2"));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));
  // Had "anim" been accepted, the targets would have fallen on the sources, so the original is
  // checked too.
  EXPECT_EQ(dir.read("ANIM0001.TGA"), frame_bytes("ANIM0001.TGA"));
}

// Another spelling of the old stem names the same files: refused like the stem itself.
// Accepted, it copied frames 1 and 2 over frames 4 and 3 before they were read.
struct same_place {
  // The new_stem here is the spelling that must be refused. The stem finally used is REVS, in the
  // same directory as the old one.
  const char* name;
  const char* old_stem;
  const char* new_stem;
};

// GoogleTest finds this through the type's namespace and prints the two stems for a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const same_place& c, std::ostream* os) { *os << c.old_stem << " then " << c.new_stem; }

class FlipsqSamePlace : public ::testing::TestWithParam<same_place> {};

TEST_P(FlipsqSamePlace, IsAskedAgainAndNoFrameIsLost) {
  scratch_dir dir;
  std::filesystem::create_directory(dir.file("sub"));
  // The link's target is relative, so it resolves beside the link, inside the scratch directory.
  std::filesystem::create_directory_symlink("sub", dir.file("link"));
  const same_place& c = GetParam();
  // This is empty for the "./ANIM" case, where the frames lie in the scratch directory itself.
  std::string old_dir = std::string(c.old_stem).starts_with("sub/") ? "sub/" : "";
  auto names = frame_names("ANIM", 1, 4);
  for (const auto& name : names) dir.write(old_dir + name, frame_bytes(name));

  // The refused stem takes up one line of input and the accepted one the next. If the program took
  // the first, the lines after it would answer the wrong questions.
  auto run = run_redirected(redirected_program_in(
      "flipsq", dir,
      std::string(c.old_stem) + "\nTGA\n" + c.new_stem + "\n" + old_dir + "REVS\n1\n4\n"));

  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.output.find("? " + std::string(c.new_stem) +
                            "\r\n     The new name must differ from the old name.\r\n"),
            std::string::npos)
      << show_bytes(run.output);
  // Each frame is checked twice: the source keeps its own bytes, and its mirror holds them too,
  // with frame 1 in REVS0004 and frame 4 in REVS0001.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(dir.read(old_dir + names[n - 1]), frame_bytes(names[n - 1])) << n;
    EXPECT_EQ(dir.read(old_dir + frame_names("REVS", 5 - n, 5 - n)[0]), frame_bytes(names[n - 1]))
        << n;
  }
}

// The last case combines two differences, a symbolic link to the directory and another letter
// case.
INSTANTIATE_TEST_SUITE_P(
    Spellings, FlipsqSamePlace,
    ::testing::Values(same_place{"OtherSeparator", "sub/ANIM", "sub\\ANIM"},
                      same_place{"DotDirectory", "ANIM", "./ANIM"},
                      same_place{"LinkToTheDirectory", "sub/ANIM", "link/anim"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Flipsq, RedirectedRunWritesTheWholeDialogueAsAByteStream) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  auto run =
      run_redirected(redirected_program_in("flipsq", dir, "ANIM\r\nTGA\r\nREVS\r\n1\r\n3\r\n"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(show_bytes(run.output), show_bytes(read_fixture("flipsq_transcript.txt")));
  // Frame 1 of 1 to 3 lands on 3, which shows the reversal in the files, beyond what the
  // transcript tells.
  EXPECT_EQ(dir.read("REVS0003.TGA"), frame_bytes("ANIM0001.TGA"));
}

}  // namespace
