// The run's record (--log FILE): what a run did, appended to a file the user keeps, to
// see it afterwards or undo it by hand. Plain UTF-8 lines, each one write, each starting
// with the local time ("2024-05-01T14:03:07+0200") and a tab; fields apart by tabs:
//
//   TIME  begin  flipsq 1.0.0  FOLDER  ANSWER  ANSWER ...   when the walk begins
//   TIME  COMMAND LINE  OUTCOME                             as each command line ends
//   TIME  end  frames N  failed N  kept N  exit status N    at the end, after a begin
//
// A walk that a break, a quit, a termination or a hang-up stopped ends with a "stopped"
// line instead, which says by what and where before the counts:
//
//   TIME  stopped  by Ctrl-C  at frame 51 of 120  frames N  failed N  kept N  exit status N
//
// ("by Ctrl-\" for a quit, "by SIGTERM", "by SIGHUP").
//
// OUTCOME is "ok", "ok (replaced)" (a COPY over an existing file), "failed (status N)",
// with ": CAUSE" where the program knows why ("failed (status 1): WALK0010.TGA: Is a
// directory"), "kept (status 2)", "not run (dry run)", "not run (stopped)", "not run
// (REASON)" (SEQMOVER's DEL of a source kept) or "not started (REASON)"
// (command_internal.hpp's recorded_outcome). Command lines and answers are as the
// interpreter gets them
// (UTF-8, names as the command lines have them); no answer holds a tab or a line end,
// which the answer editor never puts in a line. The folder is quoted
// (failures/quoted.hpp), being any bytes the system allows. Without a record open nothing
// here does anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "walk/frame_count.hpp"
#include "console/text_value.hpp"

namespace seq {

// Opens the record for `program` ("flipsq"): appended to `path`, made when it is not
// there. A regular file, or a pipe that someone reads. Returns nothing, or why it
// cannot be the record ("No such file or directory", "it is a pipe that nobody reads").
std::string open_run_record(const std::string& path, std::string_view program);

// The record's file among the walk's: the last parts of the names under which it is
// found in the directory of `dos_name` (a name as the interpreter reads it, "\" or "/"
// between directories): its own name when it was opened in that directory, and any
// entry that leads to the same file (a hard or symbolic link). None without a record.
std::vector<std::string> record_names_beside(const text& dos_name);
// The name the record was opened by (--log's FILE).
std::string record_name();
// The run keeps no record after all: closed, and removed when this run made it and has
// written nothing to it.
void give_up_record();

// An answer the program took (code page 437), for the first line.
void record_answer(const text& answer);
// The first line; only once, at the walk's start.
void record_walk_begins();
// A command line (UTF-8) as it ends, and how it ended; after the first line only.
void record_command_line(std::string_view line, std::string_view outcome);
// The last line, when there was a first: "end", or for a walk that was stopped "stopped"
// and `stopped` (its fields: how, where); and, when the record's name no longer leads to
// the file it was opened as (renamed, removed or replaced during the run), a cause that
// says so.
void record_run_end(const frame_counts& counts, int exit_status, std::string_view stopped = {});

}  // namespace seq
