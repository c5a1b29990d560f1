// A dry run's preflight: what each line it shows would meet, judged by the bundled
// interpreter's rules against the files as they stand (doscmd/line_preview.hpp), gathered
// by frame and told on standard error at the end, one line for each thing met, with its
// frames as ranges. A frame that would fail makes the run unsuccessful; a target that
// would be replaced or kept does not.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "frame_ranges.hpp"

namespace seq {

// How many kinds of things a line may meet, as standard error tells them apart.
inline constexpr std::size_t foreseen_kinds = 15;

// A walk's preflight: what the frame being walked would meet, and the frames that met
// each thing. Made with the walk's count (frame_count.hpp), which hands it each frame; for
// as long as it lives it is the preflight the two calls below note in; one made while
// another lives stands in for it until it goes.
class foresight {
 public:
  foresight();
  ~foresight();
  foresight(const foresight&) = delete;
  foresight& operator=(const foresight&) = delete;

  // The frame the walk took as its `index`th (counting from 0) gets what its lines met.
  void count(long index, float frame);
  // "dry run: sources missing: frames 5-6, 17", one line for each thing met, in a fixed
  // order; then, when frames would fail, "dry run: 3 of 24 frames would fail: 5-6, 17"
  // (`frames`: how many the walk took). None outside a dry run.
  std::vector<std::string> summary(long frames) const;

 private:
  friend void foresee_command_line(const std::string& line);
  friend void foresee_copy_check();
  void note_met(std::size_t entry);

  // What the frame being walked met so far.
  std::array<bool, foreseen_kinds> met_{};
  bool fails_ = false;
  std::array<frame_ranges, foreseen_kinds> frames_met_;
  frame_ranges frames_failing_;
  foresight* before_;
};

// A line the dry run shows instead of running it (UTF-8); its frame is the one counted
// next. Once a line of the frame would fail, the frame's later lines would not run and
// are not judged.
void foresee_command_line(const std::string& line);
// The frame counted next has its copy checked before its source is deleted: a target
// that is a folder, which takes the copy inside, keeps the source and fails the frame.
void foresee_copy_check();

}  // namespace seq
