// The run's record (--log FILE): what a run did, appended to a file the user keeps, to
// see it afterwards or undo it (format 2, which the RECORD section of the programs' man
// pages describes for other tools). Plain UTF-8 lines, each one write, each ended by a
// line feed, its fields apart by one tab, the first the local time
// ("2024-05-01T14:03:07+0200"), the second the line's kind:
//
//   TIME  begin  flipsq 1.0.0  record 2  FOLDER  ANSWER ...      when the walk begins
//   TIME  line  FRAME  VERB  SOURCE  TARGET  OUTCOME  [FACT ...]  as each command line ends
//   TIME  end  frames N  failed N  kept N  exit status N         at the end, after a begin
//
// A walk that a break, a quit, a termination or a hang-up stopped ends with a "stopped"
// line instead, which says by what and where before the counts:
//
//   TIME  stopped  by Ctrl-C  at frame 51 of 120  frames N  failed N  kept N  exit status N
//
// ("by Ctrl-\" for a quit, "by SIGTERM", "by SIGHUP").
//
// FRAME is the frame's number as its names spell it without the pad ("42", "2.5"); VERB
// COPY or DEL; SOURCE COPY's source or DEL's name, TARGET COPY's target (empty for DEL),
// both as the file system names them: as the interpreter found them ("/" between
// folders, a source's letter case as on disk, a copy into a folder under the source's
// name), as written with "\" read as "/" for a line that did not get so far, relative
// to FOLDER unless absolute. OUTCOME is "ok", "ok (replaced)" (a COPY over an existing
// file), "failed (status N)", with ": CAUSE" where the program knows why ("failed
// (status 1): WALK0010.TGA: Is a directory"), "kept (status 2)", "not run (dry run)",
// "not run (stopped)", "not run (REASON)" (SEQMOVER's DEL of a source kept) or "not
// started (REASON)" (command_internal.hpp's recorded_outcome). The FACTs, in this order
// where they apply: made=ID (the file a COPY put under TARGET, after the line),
// replaced=ID (the file it replaced, before), backup=NAME and kept=ID (the name the
// replaced file is kept under, and that file after the line), removed=ID (the file a DEL
// removed, before). An ID is DEV:INO:SIZE:MTIME:CTIME, the times SECONDS.NNNNNNNNN.
// Every field of outside text (the folder, the answers, the names, the causes) is
// escaped as failures/quoted.hpp escapes, so that none holds a tab or a line end.
// Without a record open nothing here does anything.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_value.hpp"
#include "failures/exit_status.hpp"
#include "walk/frame_count.hpp"

namespace seq::platform {
struct file_state;     // files/files.hpp
class appended_file;   // files/appended_file.hpp
}  // namespace seq::platform
namespace seq::interpreter {
struct line_facts;  // doscmd/bundled_interpreter.hpp
}  // namespace seq::interpreter

namespace seq {

// The time that starts each of a record's lines, "2024-05-01T14:03:07+0200": the local
// time, to the second, with its offset from UTC (at most 24 characters).
std::string record_time_now();

// A record's file, opened before its run is made (take_command_line) and handed to it.
struct record_file {
  record_file();
  ~record_file();
  record_file(record_file&&) noexcept;
  record_file& operator=(record_file&&) noexcept;

  std::unique_ptr<platform::appended_file> file;  // none: not opened
  std::string path;                               // --log's FILE
  std::string program;                            // "flipsq"
  std::string why_not;                            // why it was not opened; empty when it was
};

// Opens the record for `program` ("flipsq"): appended to `path`, made when it is not
// there. A regular file, or a pipe that someone reads. Otherwise no file, and why it
// cannot be the record ("No such file or directory", "it is a pipe that nobody reads").
record_file open_run_record(const std::string& path, std::string_view program);

// A run's record: its file (none: the run keeps none) and what it has written. For as
// long as it lives it is the record the calls below write; one made while another lives
// stands in for it until it goes. The file is closed when it goes.
class run_record {
 public:
  explicit run_record(record_file opened = {});
  ~run_record();
  run_record(const run_record&) = delete;
  run_record& operator=(const run_record&) = delete;

  struct state;

 private:
  std::unique_ptr<state> state_;
  state* before_;
};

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
// Whether the run writes its record: what each line did is then worth finding out.
bool record_wanted();
// The frame the walk is at, as its names spell the number ("42"), for the lines to come.
void record_frame(std::string_view number);
// A command line (UTF-8) as it ends, how it ended and what it did (its names as the
// file system has them and its files); without facts, its names as written. After the
// first line only.
void record_command_line(std::string_view line, std::string_view outcome,
                         const interpreter::line_facts* facts = nullptr);
// How a file stands in the record: DEV:INO:SIZE:MTIME:CTIME.
std::string recorded_id(const platform::file_state& file);
// The last line, when there was a first: "end", or for a walk that was stopped "stopped"
// and `stopped` (its fields: how, where); and, when the record's name no longer leads to
// the file it was opened as (renamed, removed or replaced during the run), a cause that
// says so.
void record_run_end(const frame_counts& counts, exit_status status, std::string_view stopped = {});

}  // namespace seq
