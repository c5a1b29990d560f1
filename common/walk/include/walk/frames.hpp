// The walk over a frame range, and the cap of its last frame.
#pragma once

#include <functional>
#include <vector>

#include "failures/call_site.hpp"
#include "console/text_value.hpp"
#include "walk/frame_names.hpp"

namespace seq {

// A last frame above the cap (999, or --max-frame's N) becomes the cap; the cap or below
// (NaN included) stays as it is.
float cap_last_frame(float last);

// Runs `action` for each frame from `first` to `last` in single-precision steps of 1.
// The walk also ends after a pass in which adding 1 left the counter unchanged. Its
// start writes out what the byte stream holds and begins the run's record (--log). A
// walk that takes no frame at all makes the run unsuccessful and says why on standard
// error at the end, the cap's part in it included. A break, a quit, a termination or a
// hang-up while it runs ends the line that runs and then the program, touching no
// further frame (walk_stop.hpp).
void walk_frames(float first, float last, const std::function<void(float)>& action,
                 call_site where = {__builtin_LINE()});

// The files a walk reads and writes: the frames of each stem, numbered from the walk's
// first frame to its last, with the extension; and single files (such as a placeholder
// image copied to every frame).
struct walk_files {
  std::vector<text> stems;
  text extension;
  std::vector<text> single_files = {};
};
// The walk, once the run's record (--log) is seen to be none of `files`, by name (letter
// case ignored, as the interpreter finds a source) and by identity (a link to one of
// them): a record that is one ends the run before the walk, with the usage error's
// status 2 and the cause on standard error, and is left as it was found.
void walk_frames(float first, float last, const walk_files& files,
                 const std::function<void(float)>& action, call_site where = {__builtin_LINE()});

// The cap of the last frame: 999 unless --max-frame sets another, a whole number from 1
// to 9999999 (every one of them a float exactly). For the whole run.
inline constexpr long default_last_frame_cap = 999;
inline constexpr long highest_last_frame_cap = 9999999;
void set_last_frame_cap(long cap);

}  // namespace seq
