// The frames of a walk counted one by one: the report's count lines, the exit status,
// and the line on standard error that names the frames that failed.
#include "common/frame_count.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/causes.hpp"
#include "common/console.hpp"
#include "common/frame_count_internal.hpp"
#include "support/console_setup.hpp"
#include "support/ending.hpp"
#include "support/memory_screen.hpp"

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
class Counting : public ::testing::Test {
 protected:
  void SetUp() override {
    console_start({&screen, false, false, testing::capture_stream(written)});
    name_causes("flipsq");
    set_cause_writer([this](std::string_view line) { errors += line; });
  }
  void TearDown() override { set_cause_writer(nullptr); }

  testing::endings_throw endings;
  testing::memory_screen screen;
  testing::recording_keys keys;
  testing::keys_in_use keys_used{keys};
  std::string written, errors;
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
