// A dry run's preflight: what each line it shows would meet, judged by the bundled
// interpreter's rules against the files as they stand (doscmd/line_preview.hpp), gathered
// by frame and told on standard error at the end, one line for each thing met, with its
// frames as ranges. A frame that would fail makes the run unsuccessful; a target that
// would be replaced or kept does not.
#pragma once

#include <string>
#include <vector>

namespace seq {

// A line the dry run shows instead of running it (UTF-8); its frame is the one counted
// next. Once a line of the frame would fail, the frame's later lines would not run and
// are not judged.
void foresee_command_line(const std::string& line);
// The frame counted next has its copy checked before its source is deleted: a target
// that is a folder, which takes the copy inside, keeps the source and fails the frame.
void foresee_copy_check();
// The frame the walk took as its `index`th (counting from 0) gets what its lines met.
void count_foreseen(long index, float frame);
// "dry run: sources missing: frames 5-6, 17", one line for each thing met, in a fixed
// order; then, when frames would fail, "dry run: 3 of 24 frames would fail: 5-6, 17"
// (`frames`: how many the walk took). None outside a dry run.
std::vector<std::string> foreseen_summary(long frames);
void forget_foreseen();

}  // namespace seq
