// The counts of the walk, for the ending, the run's record and the command lines.
#pragma once

#include <string>

#include "common/frame_count.hpp"

namespace seq {

struct frame_counts {
  long frames = 0;  // counted so far
  long failed = 0;
  long kept = 0;
};

const frame_counts& counted_frames();

// The COPY line that just ended was kept (the interpreter left the existing target
// alone under no clobbering): the frame counted next is kept if it is not done.
void note_copy_kept();

// "3 of 24 frames failed: 5-6, 17": how many failed of how many counted, and which, as
// ranges of frames counted one after the other, each frame by its number text (2.5, -3,
// 1E+07). Empty when none failed.
std::string failed_frames_summary();

// A run starts counting from nothing.
void forget_counted_frames();

}  // namespace seq
