// What the last command line did, for the copy check of the shared operations, and how a
// line's end is taken into the run's record and its frame's count.
#pragma once

#include <optional>
#include <string>

#include "doscmd/bundled_interpreter.hpp"
#include "files/files.hpp"
#include "walk/command.hpp"

namespace seq {

// A frame's COPY line and the DEL line of its source, carried out in this process as one
// rename where that stands for both (interpreter::bundled_move says when): no interpreter
// named by COMSPEC, not a dry run, both lines short enough to run. What is shown and
// recorded is what run_command_line gives for the two lines one after the other: each
// line with the terminal lent, the COPY's message, each line's record and outcome; the
// DEL is not run after a COPY that did not succeed. Returns whether both succeeded; or
// nothing when no rename stands for them, nothing having been done, said or recorded:
// the lines are then to run. `source` names the frame in a cause: a rename that the
// target's name does not confirm fails the COPY line, and standard error says so.
std::optional<bool> run_lines_as_rename(const text& copy_line, const text& delete_line,
                                        const text& source);

// A COPY line run as run_command_line runs it, and what its COPY put in place: nothing
// after a line of an interpreter named by COMSPEC, a dry run's line, or one that copied
// nothing.
struct copy_line_run {
  bool succeeded = false;
  std::optional<platform::copied_files> copied;
};
copy_line_run run_copy_line(const text& line, call_site where = {__builtin_LINE()});

// How a command line ended.
struct line_result {
  interpreter::line_status status;  // the interpreter's exit status
  bool replaced = false;  // a COPY's copy took the place of an existing file
  // For a line that failed: the file it failed on, as the line writes it ("WALK0010.TGA"),
  // empty when none is named; and why, in plain words ("Is a directory"), empty when only
  // the exit status says it. Both quoted (failures/quoted.hpp).
  std::string name;
  std::string reason;
  // What the line did, for the run's record: only while a record is written.
  std::optional<interpreter::line_facts> facts;
};

// The result of a line this process carried out itself (UTF-8), as the bundled
// interpreter told it.
line_result bundled_line_result(const std::string& line, const interpreter::bundled_outcome& outcome);

// The outcome the run's record gives the line: "ok", "ok (replaced)", "kept (status 2)"
// (a COPY under no clobbering), "failed (status N): NAME: REASON" ("failed (status N):
// REASON" when no file is named), or "failed (status N)" when there is no reason.
std::string recorded_outcome(const text& line, const line_result& result);

// Takes the end of a line into the run's record and its frame's count: kept, replaced,
// and why it failed, which the frame's line on standard error tells: "NAME: REASON" for a
// COPY, "NAME not deleted: REASON" for a DEL, and the line in place of the name where none
// is named ("COPY A B: the interpreter ended with status 1" when only the status says
// why). A line that failed makes the normal end unsuccessful, unless it is a copy kept.
// Returns whether the line succeeded (status 0).
bool line_ended(const text& line, const line_result& result);

}  // namespace seq
