// DUMMY on a terminal and with redirected input and output, on real files.
#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

// The prompts leave out the "? " that the program writes after each of them, so the tests add it.
// Leading and trailing spaces count, because whole rows are compared with prompt and answer
// joined.
const std::string stem_prompt = "     ( Should have same name as Animation file.) ";
const std::string image_prompt = "     ( Should be a single Image with four letter name.)";
const std::string extension_prompt = "     Enter Image File Extension  (3) Characters        ";
const std::string first_prompt = "     Enter the Beginning Dummy Frame Number";
const std::string last_prompt = "     Enter the Ending Dummy Frame Number";

// Only first and last lack a default, so a case names just the answers it changes: {.image =
// "NONE", .first = "1", .last = "2"} keeps ANIM and TGA. Designated initializers must follow the
// order of declaration here.
struct dummy_answers {
  std::string stem = "ANIM", image = "BLNK", extension = "TGA";
  std::string first, last;
};

// The pairs stand in the order in which the program asks. The result is returned rather than
// asserted here, so that the caller's ASSERT_TRUE ends the test instead of going on to wait for a
// program that still has a question open.
testing::AssertionResult type_answers(pty_session& s, const dummy_answers& a) {
  return answer_all(s, {{stem_prompt, a.stem},
                        {image_prompt, a.image},
                        {extension_prompt, a.extension},
                        {first_prompt, a.first},
                        {last_prompt, a.last}});
}

// Every frame is a copy of the one image, so comparing a frame with this text shows that it was
// filled and not merely created.
const std::string placeholder = "placeholder image\n";

TEST(Dummy, FillsEightToElevenAsTheExampleShows) {
  scratch_dir dir;
  dir.write("BLNK.TGA", placeholder);
  pty_session s(program_in("dummy", dir));
  ASSERT_TRUE(answer(s, stem_prompt, "ANIM"));
  ASSERT_TRUE(answer(s, image_prompt, "BLNK"));
  ASSERT_TRUE(answer(s, extension_prompt, "TGA"));
  ASSERT_TRUE(answer(s, first_prompt, "8"));
  // The last answer is held back until the title and the questions have been checked, because the
  // report then takes over row 3. Waiting for the prompt also keeps the checks from reading a
  // screen that is still being written.
  ASSERT_TRUE(s.wait_for_text(last_prompt + "? "));
  EXPECT_EQ(s.row(1), "                           DUMMY");
  EXPECT_EQ(s.row(3), "          Creates Sequential Numbered DUMMY Frames.");
  EXPECT_EQ(s.row(12), "     Enter Four Letter Name for Dummy Image File Sequence");
  EXPECT_EQ(s.row(13), stem_prompt + "? ANIM");
  EXPECT_EQ(s.row(15), "     Enter the Image Name to Replicate in Dummy Sequence");
  EXPECT_EQ(s.row(16), image_prompt + "? BLNK");
  EXPECT_EQ(s.row(17), extension_prompt + "? TGA");
  EXPECT_EQ(s.row(19), first_prompt + "? 8");

  s.send("11\r");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.row(3), "              DUMMY FILE SEQUENCE ANIM CREATED");
  EXPECT_EQ(s.row(4), "              FRAMES  8 TO  11");
  // The whole listing is compared, so a frame 7 or 12 would fail the test, and so would the loss
  // of BLNK.TGA. Both ends of the range are included: 8 to 11 gives four frames.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"ANIM0008.TGA", "ANIM0009.TGA", "ANIM0010.TGA",
                                                   "ANIM0011.TGA", "BLNK.TGA"}));
  for (const auto& name : frame_names("ANIM", 8, 11)) EXPECT_EQ(dir.read(name), placeholder);
}

// The last question stands on row 20; a refused answer there uses the rows below it.
TEST(Dummy, ARefusedAnswerOnRowTwentyIsAskedAgainBelowIt) {
  // A number too large adds an "Overflow" row above "Redo from start", so the question comes back
  // one row lower than it does after text that is no number.
  const struct {
    std::string typed;
    std::vector<std::string> rows;  // rows 20 onward
  } cases[] = {
      {"abc", {last_prompt + "? abc", "", "Redo from start", last_prompt + "?"}},
      {"1E39", {last_prompt + "? 1E39", "", "Overflow", "Redo from start", last_prompt + "?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    scratch_dir dir;
    dir.write("BLNK.TGA", placeholder);
    pty_session s(program_in("dummy", dir));
    ASSERT_TRUE(answer_all(s, {{stem_prompt, "ANIM"},
                               {image_prompt, "BLNK"},
                               {extension_prompt, "TGA"},
                               {first_prompt, "1"},
                               {last_prompt, c.typed}}));
    // Four rows end on row 23 and five on row 24.
    int last_row = 20 + static_cast<int>(c.rows.size()) - 1;
    // The last expected row is written last, so once it stands the rows above it can be read. The
    // expected text ends at "?" because the blank after it is trimmed from the row.
    ASSERT_TRUE(s.wait_for_row(last_row, c.rows.back()));
    for (int row = 20; row <= last_row; ++row) EXPECT_EQ(s.row(row), c.rows[row - 20]) << row;
    EXPECT_EQ(s.cursor().row, last_row);
    // Columns count from 1: the prompt, then "? ", then the cursor. With a prompt of 40 characters
    // that is column 43.
    EXPECT_EQ(s.cursor().col, static_cast<int>(last_prompt.size()) + 3);
    EXPECT_EQ(s.row(25), "");
    // A valid answer after the refusal must still be taken as the last frame, which makes the
    // range 1 to 1.
    s.send("1\r");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(dir.read("ANIM0001.TGA"), placeholder);
  }
}

// Only the rows listed are compared, so a case that must rule out a further row has to list it as
// empty. The names in made must stand in the order in which the directory is listed.
struct dummy_case {
  const char* name;
  dummy_answers answers;
  std::vector<std::string> rows;  // rows 3 onward
  std::vector<std::string> made;  // frame files afterwards
  int exit_status;
};

class DummyRange : public testing::TestWithParam<dummy_case> {};

TEST_P(DummyRange, MakesTheFramesAndReportsTheAnswers) {
  const dummy_case& c = GetParam();
  scratch_dir dir;
  dir.write("BLNK.TGA", placeholder);
  pty_session s(program_in("dummy", dir));
  ASSERT_TRUE(type_answers(s, c.answers));
  EXPECT_EQ(s.wait_exit(), c.exit_status);
  int row = 3;
  for (const auto& expected : c.rows) EXPECT_EQ(s.row(row++), expected);
  std::vector<std::string> made;
  // The image itself is left out, so an empty made means that no frame was written, even where the
  // report still says CREATED.
  for (const auto& name : dir.names())
    if (name != "BLNK.TGA") made.push_back(name);
  EXPECT_EQ(made, c.made);
}

// The cap shows in both the report and the files: 998 to 1500 becomes 998 to 999, two frames. With
// a missing image both frames fail, which adds a "FRAMES FAILED 2" row and gives status 1. The
// image typed as "blnk" still finds BLNK.TGA.
INSTANTIATE_TEST_SUITE_P(
    Answers, DummyRange,
    // A walk that takes no frame fails, the report shown all the same.
    testing::Values(dummy_case{"FirstAboveLastDoesNothing",
                               {.first = "12", .last = "11"},
                               {"              DUMMY FILE SEQUENCE ANIM CREATED",
                                "              FRAMES  12 TO  11"},
                               {},
                               1},
                    dummy_case{"LastFrameCappedAt999",
                               {.first = "998", .last = "1500"},
                               {"              DUMMY FILE SEQUENCE ANIM CREATED",
                                "              FRAMES  998 TO  999"},
                               {"ANIM0998.TGA", "ANIM0999.TGA"},
                               0},
                    dummy_case{"AStemThatDoesNotFitStartsTheNextRow",
                               {.stem = std::string(50, 'D'), .first = "1", .last = "1"},
                               {"              DUMMY FILE SEQUENCE",
                                std::string(50, 'D') + " CREATED", "              FRAMES  1 TO  1"},
                               {std::string(50, 'D') + "0001.TGA"},
                               0},
                    dummy_case{"AMissingImageFailsEveryFrame",
                               {.image = "NONE", .first = "1", .last = "2"},
                               {"              DUMMY FILE SEQUENCE ANIM CREATED",
                                "              FRAMES  1 TO  2", "              FRAMES FAILED 2"},
                               {},
                               1},
                    dummy_case{"AnImageNameOfOtherLengthIsUsedAsTyped",
                               {.image = "blnk", .first = "3", .last = "3"},
                               {"              DUMMY FILE SEQUENCE ANIM CREATED",
                                "              FRAMES  3 TO  3"},
                               {"ANIM0003.TGA"},
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dummy, RedirectedRunWritesTheWholeDialogueAsAByteStream) {
  scratch_dir dir;
  dir.write("BLNK.TGA", placeholder);
  // The five answers are tied to the fixture: changing one of them changes the expected transcript
  // too.
  auto run =
      run_redirected(redirected_program_in("dummy", dir, "ANIM\r\nBLNK\r\nTGA\r\n8\r\n9\r\n"));
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(show_bytes(run.output), show_bytes(read_fixture("dummy_transcript.txt")));
  // The transcript says nothing of file contents, so the last frame of the range is read as well.
  EXPECT_EQ(dir.read("ANIM0009.TGA"), placeholder);
}

}  // namespace
