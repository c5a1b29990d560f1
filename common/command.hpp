// Running a command line through the command interpreter.
#pragma once

#include "common/call_site.hpp"
#include "common/text_value.hpp"

namespace seq {

// Runs the command line with the interpreter named by COMSPEC as { path, "/C", line },
// one process per line, and waits for it; without COMSPEC, with the bundled doscmd
// beside the program, one process serving every line of the run (started at the first,
// a new one after a line that ended it). Failure 5 "Illegal function call" for a line
// over 124 characters or an interpreter that cannot be started, 7 "Out of memory" when
// there is no memory to start it. Returns whether the line ended with status 0.
bool run_command_line(const text& line, call_site where = {__builtin_LINE()});

}  // namespace seq
