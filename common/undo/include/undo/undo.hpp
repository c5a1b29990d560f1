// --undo RECORD: a program puts back what one of its runs did, as that run's record
// tells. Not interactive: plain lines on standard output, what could not be put back on
// standard error, and the exit status (0 all put back, 1 not all, 2 a record it cannot
// read or a run that is not this program's).
#pragma once

#include <functional>

#include "dialogue/options.hpp"

namespace seq::undo {

// Undoes the run `request` names and returns the exit status; the program then ends.
int undo_recorded_run(const undo_request& request);
// The same, with `after_change` run after each change it makes to the files: where a
// test stops it, as a kill would.
int undo_recorded_run(const undo_request& request, std::function<void()> after_change);

}  // namespace seq::undo
