// A run's record (--log's file, format 2) read back as runs, their command lines and
// what each line did to which file: what an undo works from. Text in, values out; no
// file is opened here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace seq::undo {

// A file as a line left or found it: DEV:INO:SIZE:MTIME:CTIME in the record.
struct file_id {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;

  bool operator==(const file_id&) const = default;
};

enum class verb { copy, del, rename };

// One command line of a run, as it ended.
struct recorded_line {
  int line_number = 0;  // in the record, from 1
  std::string frame;    // "42", "2.5"
  verb what = verb::copy;
  std::string source;                 // COPY's source, DEL's name (unescaped)
  std::string target;                 // COPY's target; empty for DEL
  std::string outcome;                // "ok", "ok (replaced)", "failed (status 1): ..."
  std::optional<file_id> made;        // the file now under the target
  std::optional<file_id> replaced;    // the file the copy took the place of
  std::optional<std::string> backup;  // the name the replaced file is kept under
  std::optional<file_id> kept;        // that file, as the line left it
  std::optional<file_id> removed;     // the file a DEL removed
};

// One run: a `begin` line (or an undo's `undo` line) and the lines after it.
struct recorded_run {
  int line_number = 0;   // of its first line
  bool is_undo = false;  // an `undo` line began it
  int format = 2;        // 1: an older record, whose lines say too little to undo
  std::string program;   // "flipsq"
  std::string version;   // "1.0.0"
  std::string folder;    // the working folder its names are relative to
  std::vector<recorded_line> lines;
  bool ended = false;  // an `end` or `stopped` line closed it
};

struct record_error {
  int line_number = 0;
  std::string message;
};

// The runs of `text`, in order, or the first line that cannot be read and why. A record
// may hold runs of older formats: they are returned with format 1 and no lines.
std::variant<std::vector<recorded_run>, record_error> read_record(std::string_view text);

// A field with the record's escapes ("\\", "\t", "\n", "\r", "\e", "\xNN") undone; none
// when it is not the one spelling of its text that the writer's quoting gives (an
// escape it never writes, a byte it always escapes).
std::optional<std::string> unescaped(std::string_view field);

// The `begin` runs only, as --run counts them from 1; an undo's own runs are not counted.
std::vector<const recorded_run*> begin_runs(const std::vector<recorded_run>& runs);

}  // namespace seq::undo
