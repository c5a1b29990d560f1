// The walk over a frame range.
#pragma once

#include <functional>
#include <vector>

#include "console/text_value.hpp"
#include "failures/call_site.hpp"
#include "walk/frame_names.hpp"

namespace seq {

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

}  // namespace seq
