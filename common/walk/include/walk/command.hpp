// Running a command line through the command interpreter.
#pragma once

#include "console/text_value.hpp"
#include "failures/call_site.hpp"

namespace seq {

// Runs the command line: with the interpreter named by COMSPEC as { path, "/C", line },
// one process per line, waited for; without COMSPEC, the bundled interpreter's commands
// are carried out in this process, as that interpreter would carry them out (the same
// messages in the same place, the terminal the user's while the line runs, a break that
// ends the line). Failure 5 "Illegal function call" for a line over 124 characters or an
// interpreter that cannot be started, 7 "Out of memory" when there is no memory to start
// it; an interpreter not started is named, with the reason, on standard error at the end.
// Returns whether the line ended with status 0. A line that did not makes the normal end
// unsuccessful, except a COPY that ends with status 2 under --no-clobber: its target
// exists and was left alone, and its frame counts as kept (frame_count.hpp). Each line
// and its outcome go into the run's record (--log).
bool run_command_line(const text& line, call_site where = {__builtin_LINE()});

}  // namespace seq
