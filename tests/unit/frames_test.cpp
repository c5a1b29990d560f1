#include "walk/frames.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/number_text.hpp"
#include "failures/causes.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/memory_screen.hpp"
#include "support/program_body.hpp"
#include "support/scratch_dir.hpp"
#include "temp_names.h"
#include "walk/frame_cap.hpp"

namespace seq {
namespace {

// The frames a walk visits. A walk that would never end is cut short after more passes
// than any range here has, so the test fails instead of hanging.
struct endless_walk {};

std::vector<float> frames_walked(float first, float last) {
  // What an empty walk notes for standard error is let go with this list: no ending
  // writes it here.
  const cause_list let_go;
  std::vector<float> frames;
  walk_frames(first, last, [&](float frame) {
    if (frames.size() == 5000) throw endless_walk{};
    frames.push_back(frame);
  });
  return frames;
}

std::vector<std::string> texts_walked(float first, float last) {
  const cause_list let_go;
  std::vector<std::string> texts;
  walk_frames(first, last, [&](float frame) { texts.push_back(frame_number_text(frame).str()); });
  return texts;
}

TEST(CapLastFrame, LowersOnlyWhatLiesAbove999) {
  struct cap_case {
    float last;
    float capped;
  } cases[] = {{1000.0f, 999.0f}, {5000.0f, 999.0f}, {999.5f, 999.0f},
               {1e10f, 999.0f},   {999.0f, 999.0f},  {std::nextafter(999.0f, 1000.0f), 999.0f},
               {998.5f, 998.5f},  {-5.0f, -5.0f},    {0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    EXPECT_EQ(cap_last_frame(c.last), c.capped);
  }
}

TEST(CapLastFrame, LowersWhatLiesAboveTheCapThatMaxFrameSets) {
  struct cap_case {
    long cap;
    float last;
    float capped;
  } cases[] = {{1100, 1100.0f, 1100.0f},      {1100, 1100.5f, 1100.0f},
               {1100, 5000.0f, 1100.0f},      {1100, 1000.0f, 1000.0f},
               {1, 1.5f, 1.0f},               {1, -3.0f, -3.0f},
               {9999999, 1e7f, 9999999.0f},   {9999999, 9999999.0f, 9999999.0f},
               {9999999, 1e10f, 9999999.0f},  {999, 1000.0f, 999.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cap) + " " + std::to_string(c.last));
    last_frame_cap cap(c.cap);
    EXPECT_EQ(cap_last_frame(c.last), c.capped);
  }
}

// Past 999 the frames walk one by one up to the cap, and their names have no pad.
TEST(WalkFrames, GoesPast999UpToTheCap) {
  last_frame_cap cap(1100);
  std::vector<float> walked = frames_walked(1001.0f, cap_last_frame(1200.0f));
  ASSERT_EQ(walked.size(), 100u);
  EXPECT_EQ(walked.front(), 1001.0f);
  EXPECT_EQ(walked.back(), 1100.0f);
  EXPECT_EQ(frame_file_name("ANIM", walked.front(), "TGA").str(), "ANIM1001.TGA");
  EXPECT_EQ(frame_file_name("ANIM", 10000.0f, "TGA").str(), "ANIM10000.TGA");
  last_frame_cap highest(highest_last_frame_cap);
  EXPECT_EQ(frames_walked(9999997.0f, cap_last_frame(1e8f)),
            (std::vector<float>{9999997, 9999998, 9999999}));
  EXPECT_EQ(frame_file_name("ANIM", 9999999.0f, "TGA").str(), "ANIM9999999.TGA");
}

// A program body that caps the last frame and walks, for the walk that takes no frame.
float answered_first, answered_last;
int frames_taken;

void cap_and_walk() {
  frames_taken = 0;
  walk_frames(answered_first, cap_last_frame(answered_last), [](float) { ++frames_taken; });
  print_line("REPORT");
  end_program();
}

struct empty_walk_case {
  const char* name;
  long cap;
  float first, last;
  int status;
  std::string errors;  // what standard error says at the end
};

void PrintTo(const empty_walk_case& c, std::ostream* out) { *out << c.name; }

class EmptyWalk : public ::testing::TestWithParam<empty_walk_case>,
                  protected testing::program_body_run {
 protected:
  void SetUp() override { start("flipsq"); }
  void TearDown() override { stop(); }
};

// A walk that takes no frame ends the run unsuccessfully, and standard error says why,
// naming the cap where the cap made the walk empty; the report is printed as ever.
TEST_P(EmptyWalk, FailsAndSaysWhy) {
  const empty_walk_case& c = GetParam();
  answered_first = c.first;
  answered_last = c.last;
  run_request capped;
  capped.last_frame_cap = c.cap;
  EXPECT_EQ(testing::run_program_status("FLIPSQ", cap_and_walk, std::move(capped)), c.status);
  EXPECT_EQ(frames_taken, c.status == 0 ? 1 : 0);
  EXPECT_EQ(written, "REPORT\r\n");
  EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, EmptyWalk,
    ::testing::Values(
        empty_walk_case{"PastTheDefaultCap", 999, 1001, 1100, 1,
                        "flipsq: no frame to walk: the first frame 1001 is past the last frame "
                        "999 (the last frame is at most 999; --max-frame raises it)\n"},
        empty_walk_case{"PastARaisedCap", 1050, 1060, 1100, 1,
                        "flipsq: no frame to walk: the first frame 1060 is past the last frame "
                        "1050 (the last frame is at most 1050; --max-frame raises it)\n"},
        // At the highest cap there is nothing left to raise.
        empty_walk_case{"PastTheHighestCap", 9999999, 1e7f, 2e7f, 1,
                        "flipsq: no frame to walk: the first frame 1E+07 is past the last frame "
                        "9999999 (the last frame is at most 9999999)\n"},
        // Where the cap made no difference it goes unnamed: the first frame is past the
        // last frame as answered.
        empty_walk_case{"FirstAboveLast", 999, 10, 5, 1,
                        "flipsq: no frame to walk: the first frame 10 is past the last frame 5\n"},
        empty_walk_case{"FirstAboveTheLastAnsweredToo", 999, 2000, 1500, 1,
                        "flipsq: no frame to walk: the first frame 2000 is past the last frame "
                        "1500\n"},
        empty_walk_case{"Fractions", 999, 2.5f, -0.5f, 1,
                        "flipsq: no frame to walk: the first frame 2.5 is past the last frame "
                        "-.5\n"},
        // One frame is a walk.
        empty_walk_case{"OneFrameAtTheCap", 999, 999, 1100, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WalkFrames, RunsOncePerFrameInIncreasingOrder) {
  EXPECT_EQ(frames_walked(990.0f, cap_last_frame(1005.0f)),
            (std::vector<float>{990, 991, 992, 993, 994, 995, 996, 997, 998, 999}));
  EXPECT_TRUE(frames_walked(10.0f, 5.0f).empty());
  EXPECT_EQ(frames_walked(7.0f, 7.0f), std::vector<float>{7});
  EXPECT_EQ(frames_walked(0.5f, 3.0f), (std::vector<float>{0.5f, 1.5f, 2.5f}));
  EXPECT_EQ(frames_walked(-2.0f, 0.0f), (std::vector<float>{-2, -1, 0}));
}

TEST(WalkFrames, SumsInSinglePrecisionSoRoundingAccumulates) {
  std::vector<std::string> from_thousandth = texts_walked(0.001f, 11.5f);
  EXPECT_EQ(from_thousandth,
            (std::vector<std::string>{".001", "1.001", "2.001", "3.001", "4.001", "5.001", "6.001",
                                      "7.001", "8.000999", "9.000999", "10.001", "11.001"}));

  std::vector<std::string> from_tenth = texts_walked(0.1f, 999.0f);
  ASSERT_EQ(from_tenth.size(), 999u);
  EXPECT_EQ(from_tenth.front(), ".1");
  for (std::size_t k = 1; k < from_tenth.size(); ++k)
    EXPECT_EQ(from_tenth[k], std::to_string(k) + ".1");

  EXPECT_EQ(texts_walked(-9.9f, 3.0f),
            (std::vector<std::string>{"-9.9", "-8.9", "-7.9", "-6.9", "-5.9", "-4.9", "-3.9",
                                      "-2.9", "-1.9", "-.8999996", ".1000004", "1.1", "2.1"}));
}

TEST(WalkFrames, EndsWhereAddingOneNoLongerMovesTheCounter) {
  ASSERT_NO_THROW(frames_walked(-1e10f, 999.0f));
  // Beyond 2^25 in magnitude a float cannot hold the next whole number.
  EXPECT_EQ(frames_walked(-1e10f, 999.0f), std::vector<float>{-1e10f});
  EXPECT_EQ(frames_walked(-33554432.0f, 999.0f), std::vector<float>{-33554432.0f});
  EXPECT_TRUE(frames_walked(1e10f, 999.0f).empty());
  // Where the whole numbers are still held, the walk goes on as usual.
  EXPECT_EQ(frames_walked(-16777216.0f, -16777213.0f),
            (std::vector<float>{-16777216, -16777215, -16777214, -16777213}));
}

struct name_case {
  float frame;
  const char* pad;
  const char* name;
};

TEST(FramePad, BringsTheFrameNumberToFourDigits) {
  const name_case cases[] = {
      {0.0f, "000", "ANIM0000.TGA"},
      {1.0f, "000", "ANIM0001.TGA"},
      {9.0f, "000", "ANIM0009.TGA"},
      {10.0f, "00", "ANIM0010.TGA"},
      {42.0f, "00", "ANIM0042.TGA"},
      {99.0f, "00", "ANIM0099.TGA"},
      {100.0f, "0", "ANIM0100.TGA"},
      {999.0f, "0", "ANIM0999.TGA"},
      {1000.0f, "", "ANIM1000.TGA"},
      {9.5f, "00", "ANIM009.5.TGA"},
      {99.5f, "0", "ANIM099.5.TGA"},
      {999.5f, "", "ANIM999.5.TGA"},
      {2.5f, "000", "ANIM0002.5.TGA"},
      {0.5f, "000", "ANIM000.5.TGA"},
      {-5.0f, "000", "ANIM000-5.TGA"},
      {10000000.0f, "", "ANIM1E+07.TGA"},
      // Exact comparisons: the floats next to 9 and 10 fall on either side of a rule.
      {std::nextafter(9.0f, 0.0f), "000", "ANIM0008.999999.TGA"},
      {std::nextafter(9.0f, 10.0f), "00", "ANIM009.000001.TGA"},
      {std::nextafter(10.0f, 0.0f), "00", "ANIM009.999999.TGA"},
      {std::nextafter(999.0f, 1000.0f), "", "ANIM999.0001.TGA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_pad(c.frame).str(), c.pad);
    EXPECT_EQ(frame_file_name("ANIM", c.frame, "TGA").str(), c.name);
  }
}

TEST(FrameFileName, UsesStemAndExtensionAsTyped) {
  struct typed_case {
    const char* stem;
    const char* extension;
    const char* name;
  } cases[] = {{"AB", "TGA", "AB0003.TGA"},
               {"", "TGA", "0003.TGA"},
               {"ANIM", "", "ANIM0003."},
               {"anim", "tga", "anim0003.tga"},
               {"LONGSTEM", "JPEG", "LONGSTEM0003.JPEG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_file_name(c.stem, 3.0f, c.extension).str(), c.name);
  }
}

TEST(FrameNumberText, IsTheNumberTextWithoutItsLeadingBlank) {
  EXPECT_EQ(frame_number_text(42.0f).str(), "42");
  EXPECT_EQ(frame_number_text(0.0f).str(), "0");
  EXPECT_EQ(frame_number_text(-5.0f).str(), "-5");
  EXPECT_EQ(frame_number_text(0.5f).str(), ".5");
  EXPECT_EQ(frame_number_text(1e7f).str(), "1E+07");
}

// A last part names a frame of the walk when it is, in any letter case, the name of a
// frame from first to last: every pad, negative and fractional numbers, exponent forms.
TEST(NamesAFrame, IsAFramesNameWithinTheWalk) {
  struct {
    const char* leaf;
    const char* stem;
    float first, last;
    bool named;
  } cases[] = {
      {"ANIM0003.TGA", "ANIM", 1, 5, true},
      {"anim0003.tga", "ANIM", 1, 5, true},
      {"ANIM0003.TGA", "sub\\ANIM", 1, 5, true},
      {"ANIM0001.TGA", "ANIM", 1, 5, true},
      {"ANIM0005.TGA", "ANIM", 1, 5, true},
      {"ANIM0006.TGA", "ANIM", 1, 5, false},
      {"ANIM0000.TGA", "ANIM", 1, 5, false},
      {"ANIM0000.TGA", "ANIM", 0, 5, true},
      {"ANIM0042.TGA", "ANIM", 1, 999, true},
      {"ANIM0999.TGA", "ANIM", 1, 999, true},
      {"ANIM000-5.TGA", "ANIM", -9, 0, true},
      {"ANIM0002.5.TGA", "ANIM", 0.5f, 9.5f, true},
      {"ANIM1E+07.TGA", "ANIM", 1, 2e7f, true},
      {"ANIM003.TGA", "ANIM", 1, 5, false},  // not the pad the rule gives
      {"ANIM00003.TGA", "ANIM", 1, 5, false},
      {"ANIM0003.BMP", "ANIM", 1, 5, false},
      {"REVS0003.TGA", "ANIM", 1, 5, false},
      {"ANIM.TGA", "ANIM", 1, 5, false},
      {"ANIMX.TGA", "ANIM", 1, 5, false},
      {"ANIM0003.TGA", "ANIM", 5, 1, false},  // a walk that takes no frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + " of " + c.stem);
    EXPECT_EQ(names_a_frame(c.leaf, text(c.stem), text("TGA"), c.first, c.last), c.named);
  }
}

// A walk ended at once by a termination that came again, while a copy had its file under
// a temporary name beside its target, leaves no temporary name behind.
TEST(WalkFrames, AnEndAtOnceLeavesNoTemporaryNameOfACopy) {
  testing::scratch_dir dir(testing::scratch_dir::enter::yes);
  const pid_t child = fork();
  if (child == 0) {
    walk_frames(1, 1, [](float) {
      if (doscmd_make_temp_file("WALK0001.TGA", 0644) < 0) _exit(2);
      raise(SIGTERM);
      raise(SIGTERM);
    });
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ADD_FAILURE() << "left behind: " << entry.path().filename();
}

}  // namespace
}  // namespace seq
