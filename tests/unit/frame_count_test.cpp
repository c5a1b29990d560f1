// The frames of a walk counted one by one: the report's count lines, the exit status,
// and the lines on standard error that name the frames that failed, each with its cause,
// and the frames that replaced an existing file; and frames as ranges.
#include "walk/frame_count.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "failures/causes.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/memory_screen.hpp"
#include "support/program_body.hpp"
#include "walk/frame_ranges.hpp"

namespace seq {
namespace {

using testing::run_program_status;

enum class outcome { done, failed, kept };

struct counted {
  float frame;
  outcome how;
};

// The walk the program body counts: static, as a body is a plain function.
std::vector<counted> walk;

void count_walk_then_report() {
  print_line("REPORT");
  for (const counted& c : walk) {
    // A kept frame is one whose COPY the interpreter left alone under no clobbering.
    if (c.how == outcome::kept) note_copy_kept();
    count_frame(c.frame, c.how == outcome::done);
  }
  report_frames();
  end_program();
}

std::vector<counted> whole_frames(int first, int last, std::vector<int> failed) {
  std::vector<counted> frames;
  for (int n = first; n <= last; ++n) {
    bool fails = std::find(failed.begin(), failed.end(), n) != failed.end();
    frames.push_back({static_cast<float>(n), fails ? outcome::failed : outcome::done});
  }
  return frames;
}

struct count_case {
  const char* name;
  std::vector<counted> walk;
  std::string report;  // what follows "REPORT\r\n"
  int status;
  std::string errors;
};

void PrintTo(const count_case& c, std::ostream* out) { *out << c.name; }

// Runs program bodies on a memory screen and a captured byte stream, with standard
// error's lines captured too.
class Counting : public ::testing::Test, protected testing::program_body_run {
 protected:
  void SetUp() override { start("flipsq"); }
  void TearDown() override { stop(); }
};

class FrameCount : public Counting, public ::testing::WithParamInterface<count_case> {};

TEST_P(FrameCount, ReportsTheCountsAndNamesTheFramesThatFailed) {
  const count_case& c = GetParam();
  walk = c.walk;
  EXPECT_EQ(run_program_status("FLIPSQ", count_walk_then_report), c.status);
  EXPECT_EQ(written, "REPORT\r\n" + c.report);
  EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, FrameCount,
    ::testing::Values(
        count_case{"EveryFrameDone", whole_frames(1, 3, {}), "", 0, ""},
        count_case{"NoFrameAtAll", {}, "", 0, ""},
        count_case{"RangesAndSingles", whole_frames(1, 24, {5, 6, 17}),
                   "              FRAMES FAILED 3 \r\n", 1,
                   "flipsq: 3 of 24 frames failed: 5-6, 17\n"},
        count_case{"EveryFrameFailed", whole_frames(1, 2, {1, 2}),
                   "              FRAMES FAILED 2 \r\n", 1, "flipsq: 2 of 2 frames failed: 1-2\n"},
        // Kept frames alone leave the run successful and name nothing.
        count_case{"KeptOnly",
                   {{1, outcome::kept}, {2, outcome::done}, {3, outcome::kept}},
                   "              FRAMES KEPT 2 \r\n",
                   0,
                   ""},
        // A kept frame ends a range of failed ones; the note of a kept copy is its frame's
        // alone, so the failed frame after it is failed.
        count_case{
            "KeptBetweenFailed",
            {{1, outcome::failed}, {2, outcome::kept}, {3, outcome::failed}, {4, outcome::failed}},
            "              FRAMES FAILED 3 \r\n              FRAMES KEPT 1 \r\n",
            1,
            "flipsq: 3 of 4 frames failed: 1, 3-4\n"},
        // Frames by the walk's number texts; a range is frames one after the other in the
        // walk, not whole numbers.
        count_case{"Fractions",
                   {{2.5f, outcome::failed},
                    {3.5f, outcome::failed},
                    {4.5f, outcome::done},
                    {5.5f, outcome::failed}},
                   "              FRAMES FAILED 3 \r\n",
                   1,
                   "flipsq: 3 of 4 frames failed: 2.5-3.5, 5.5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each failed frame is told on a line of its own with its cause, the first 20 only; then
// how many more, and the summary.
TEST_F(Counting, TellsTheFirstTwentyFailedFramesAndHowManyMore) {
  const struct {
    int frames;
    int more;  // lines past the 20th
  } cases[] = {{19, 0}, {20, 0}, {21, 1}, {25, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    errors.clear();
    written.clear();
    walk = whole_frames(1, c.frames, {});
    for (counted& frame : walk) frame.how = outcome::failed;
    EXPECT_EQ(
        run_program_status("FLIPSQ",
                           [] {
                             for (const counted& c : walk) {
                               const std::string n = std::to_string(static_cast<int>(c.frame));
                               note_frame_cause("ANIM" + n + ".TGA: No such file or directory");
                               note_frame_cause("a later cause of the same frame, not told");
                               count_frame(c.frame, false);
                             }
                             end_program();
                           }),
        1);
    std::string expected;
    for (int n = 1; n <= std::min(c.frames, 20); ++n)
      expected += "flipsq: frame " + std::to_string(n) + ": ANIM" + std::to_string(n) +
                  ".TGA: No such file or directory\n";
    if (c.more > 0) expected += "flipsq: ... and " + std::to_string(c.more) + " more (see --log)\n";
    expected += "flipsq: " + std::to_string(c.frames) + " of " + std::to_string(c.frames) +
                " frames failed: 1-" + std::to_string(c.frames) + "\n";
    EXPECT_EQ(errors, expected);
  }
}

// A cause noted for a frame that got done or was kept is not told, nor carried over to
// the next frame.
TEST_F(Counting, ACauseIsItsOwnFramesAlone) {
  EXPECT_EQ(run_program_status("FLIPSQ",
                               [] {
                                 note_frame_cause("REVS0001.TGA: a cause of a frame that got done");
                                 count_frame(1, true);
                                 note_copy_kept();
                                 note_frame_cause("REVS0002.TGA: a cause of a frame that was kept");
                                 count_frame(2, false);
                                 count_frame(3, false);
                                 end_program();
                               }),
            1);
  EXPECT_EQ(errors, "flipsq: 1 of 3 frames failed: 3\n");
}

// How many existing files were replaced, and at which frames, whatever became of the
// frames: one line after the summary of the failed frames.
TEST_F(Counting, TellsWhichFramesReplacedAnExistingFile) {
  const struct {
    const char* name;
    std::vector<int> replaced;
    std::vector<int> failed;
    std::string errors;
  } cases[] = {
      {"None", {}, {}, ""},
      {"One", {7}, {}, "flipsq: 1 existing file was replaced: frame 7\n"},
      {"Ranges", {1, 2, 3, 7}, {}, "flipsq: 4 existing files were replaced: frames 1-3, 7\n"},
      {"AfterTheFailed",
       {2, 3},
       {3},
       "flipsq: 1 of 8 frames failed: 3\nflipsq: 2 existing files were replaced: frames 2-3\n"},
  };
  static std::vector<int> replaced_frames, failed_frames;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    replaced_frames = c.replaced;
    failed_frames = c.failed;
    run_program_status("FLIPSQ", [] {
      for (int n = 1; n <= 8; ++n) {
        if (std::count(replaced_frames.begin(), replaced_frames.end(), n)) note_copy_replaced();
        count_frame(static_cast<float>(n),
                    std::count(failed_frames.begin(), failed_frames.end(), n) == 0);
      }
      end_program();
    });
    EXPECT_EQ(errors, c.errors);
  }
}

// Frames as ranges: those the walk took one after the other, by their number texts.
TEST(FrameRanges, NamesFramesTakenOneAfterTheOtherAsARange) {
  const struct {
    const char* name;
    std::vector<std::pair<long, float>> added;  // the walk's index, the frame
    std::string text, frames_text;
  } cases[] = {
      {"None", {}, "", ""},
      {"One", {{6, 7}}, "7", "frame 7"},
      {"ARange", {{0, 1}, {1, 2}, {2, 3}}, "1-3", "frames 1-3"},
      {"RangesAndSingles", {{4, 5}, {5, 6}, {16, 17}}, "5-6, 17", "frames 5-6, 17"},
      {"TwoSingles", {{0, 1}, {2, 3}}, "1, 3", "frames 1, 3"},
      {"Fractions", {{1, 3.5f}, {2, 4.5f}}, "3.5-4.5", "frames 3.5-4.5"},
      {"Negative", {{0, -2}, {1, -1}, {2, 0}}, "-2-0", "frames -2-0"},
      {"PastTheSevenDigits", {{0, 1E7f}}, "1E+07", "frame 1E+07"},
      // Frames one after the other in the walk, whatever their numbers.
      {"TheWalksOrder", {{0, 9999998}, {1, 1E7f}}, "9999998-1E+07", "frames 9999998-1E+07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame_ranges ranges;
    for (const auto& [index, frame] : c.added) ranges.add(index, frame);
    EXPECT_EQ(ranges.count(), static_cast<long>(c.added.size()));
    EXPECT_EQ(ranges.text(), c.text);
    EXPECT_EQ(ranges.frames_text(), c.frames_text);
  }
}

// A run that follows counts from nothing.
TEST_F(Counting, EachRunCountsFromNothing) {
  walk = whole_frames(1, 2, {2});
  EXPECT_EQ(run_program_status("FLIPSQ", count_walk_then_report), 1);
  written.clear();
  errors.clear();
  walk = whole_frames(1, 2, {});
  EXPECT_EQ(run_program_status("FLIPSQ", count_walk_then_report), 0);
  EXPECT_EQ(written, "REPORT\r\n");
  EXPECT_EQ(errors, "");
}

}  // namespace
}  // namespace seq
