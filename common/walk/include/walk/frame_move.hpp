// Moving one frame to its new name: SEQMOVER's step for each frame of its walk.
#pragma once

#include "console/text_value.hpp"
#include "failures/call_site.hpp"

namespace seq {

// Moves the frame file `source` to `target` by the two command lines "COPY source target"
// and "DEL source" (command_lines.hpp), the DEL run only once the copy is seen to have
// landed (copy_check.hpp). Where this process carries out the lines itself and both
// would succeed on one file system, one rename stands for them, with the same messages,
// records and outcomes (run_command_line's for each line); the frame keeps its file.
// Returns whether the frame moved: both lines succeeded. Raises what run_command_line
// raises.
bool move_frame(const text& source, const text& target, call_site where = {__builtin_LINE()});

}  // namespace seq
