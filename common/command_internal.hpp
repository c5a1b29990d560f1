// What the last command line did, for the copy check of the shared operations.
#pragma once


#include <optional>

#include "common/command.hpp"
#include "files/files.hpp"

namespace seq {

// A frame's COPY line and the DEL line of its source, carried out in this process as one
// rename where that stands for both (platform::bundled_move says when): no interpreter
// named by COMSPEC, not a dry run, both lines short enough to run. What is shown and
// recorded is what run_command_line gives for the two lines one after the other: each
// line with the terminal lent, the COPY's message, each line's record and outcome; the
// DEL is not run after a COPY that did not succeed. Returns whether both succeeded; or
// nothing when no rename stands for them, nothing having been done, said or recorded:
// the lines are then to run. `source` names the frame in a cause: a rename that the
// target's name does not confirm fails the COPY line, and standard error says so.
std::optional<bool> run_lines_as_rename(const text& copy_line, const text& delete_line,
                                        const text& source);

// Asks that the next command line tell what its COPY put in place.
void report_copy_of_next_line();
// What the last command line's COPY put in place, when it was asked for and this process
// carried the line out itself; nothing after a line of an interpreter named by COMSPEC,
// or one that copied nothing.
const std::optional<platform::copied_files>& copy_made_by_last_line();

}  // namespace seq
