// Frame file names and the walk over a frame range.
#pragma once

#include <functional>

#include "common/text_value.hpp"

namespace seq {

// A last frame above the cap (999, or --max-frame's N) becomes the cap; the cap or below
// (NaN included) stays as it is.
float cap_last_frame(float last);

// Runs `action` for each frame from `first` to `last` in single-precision steps of 1.
// The walk also ends after a pass in which adding 1 left the counter unchanged. Its
// start begins the run's record (--log). A walk that takes no frame at all makes the
// run unsuccessful and says why on standard error at the end, the cap's part in it
// included.
void walk_frames(float first, float last, const std::function<void(float)>& action);

// stem + pad + number text + "." + extension.
text frame_file_name(const text& stem, float frame, const text& extension);

}  // namespace seq
