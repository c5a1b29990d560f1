// The frames of a walk, counted one by one as the walk leaves them, and the report's
// lines that count those that failed and those that were kept.
#pragma once

#include "common/call_site.hpp"

namespace seq {

// Counts one frame of the walk, `frame` being its number as the walk gave it. `done`:
// every command line of the frame succeeded. A frame not done is kept when its COPY was
// left alone under --no-clobber because the target exists (the interpreter's status 2),
// and failed otherwise; a failed frame makes the normal end unsuccessful. Prints nothing.
void count_frame(float frame, bool done, call_site where = {__builtin_LINE()});

// The report's count lines, each printed with print_text then print_number_line: when
// frames failed "              FRAMES FAILED" and their count, then when frames were kept
// "              FRAMES KEPT" and theirs. Nothing when neither.
void report_frames(call_site where = {__builtin_LINE()});

}  // namespace seq
