// The frames of a walk, counted one by one as the walk leaves them, and the report's
// lines that count those that failed and those that were kept.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "failures/call_site.hpp"

namespace seq {

// A walk's count, nothing counted or noted yet: made with the run (ending.hpp). For as
// long as it lives it is the count the calls below count in and tell; one made while
// another lives stands in for it until it goes.
class walk_tally {
 public:
  walk_tally();
  ~walk_tally();
  walk_tally(const walk_tally&) = delete;
  walk_tally& operator=(const walk_tally&) = delete;

  struct state;

 private:
  std::unique_ptr<state> state_;
  state* before_;
};

// Counts one frame of the walk, `frame` being its number as the walk gave it. `done`:
// every command line of the frame succeeded. A frame not done is kept when its COPY was
// left alone under --no-clobber because the target exists (the interpreter's status 2),
// and failed otherwise; a failed frame makes the normal end unsuccessful. Prints nothing.
void count_frame(float frame, bool done, call_site where = {__builtin_LINE()});

// The report's count lines, each printed with print_text then print_number_line: when
// frames failed "              FRAMES FAILED" and their count, then when frames were kept
// "              FRAMES KEPT" and theirs. Nothing when neither.
void report_frames(call_site where = {__builtin_LINE()});

// --------------------------------------------------------------------------------------
// The counts, for the ending, the run's record and the command lines.

struct frame_counts {
  long frames = 0;  // counted so far
  long failed = 0;
  long kept = 0;
};

const frame_counts& counted_frames();

// The COPY line that just ended was kept (the interpreter left the existing target
// alone under no clobbering): the frame counted next is kept if it is not done.
void note_copy_kept();
// The COPY line that just ended put its copy in place of an existing file: the frame
// counted next replaced one, whatever becomes of it.
void note_copy_replaced();
// Why the frame counted next did not get done, in plain words, naming the file: why its
// line failed ("WALK0010.TGA: Is a directory"), or why its source stays. The first cause
// noted for the frame is the one told.
void note_frame_cause(std::string cause);

// At most this many failed frames are told one a line on standard error.
inline constexpr long failed_frames_told = 20;

// "3 of 24 frames failed: 5-6, 17": how many failed of how many counted, and which, as
// ranges of frames counted one after the other, each frame by its number text (2.5, -3,
// 1E+07). Empty when none failed.
std::string failed_frames_summary();

// What standard error says of the frames at the end, one line each: after the lines of
// the first failed frames (noted as they were counted, "frame 10: CAUSE"),
// "... and N more (see --log)" for those past them; the summary of the failed frames;
// "3 existing files were replaced: frames 1-3"; and a dry run's preflight (preflight.hpp).
std::vector<std::string> frames_told_at_the_end();

}  // namespace seq
