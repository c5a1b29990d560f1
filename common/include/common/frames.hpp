// Frame file names and the walk over a frame range.
#pragma once

#include <functional>

#include "common/text_value.hpp"

namespace seq {

// A last frame above 999 becomes 999; 999 or below (NaN included) stays as it is.
float cap_last_frame(float last);

// Runs `action` for each frame from `first` to `last` in single-precision steps of 1.
// The walk also ends after a pass in which adding 1 left the counter unchanged. Its
// start begins the run's record (--log).
void walk_frames(float first, float last, const std::function<void(float)>& action);

// stem + pad + number text + "." + extension.
text frame_file_name(const text& stem, float frame, const text& extension);

}  // namespace seq
