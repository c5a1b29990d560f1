// What a command line (UTF-8) will meet, seen before it runs: its names read as the
// bundled interpreter reads them (doscmd/command_words.h, dos_names/dos_names.h) and the
// files they name judged by its rules, as they stand now. Nothing is changed.
#pragma once

#include <string>

namespace seq::interpreter {

// Whether the line is a COPY whose target names an existing regular file (a link to one
// included): what the COPY replaces when it succeeds. For an interpreter named by
// COMSPEC, which tells nothing of what it did.
bool copy_target_exists(const std::string& line);

// What carrying the line out would meet first, by the bundled interpreter's rules.
enum class foreseen {
  nothing_in_the_way,        // it would do what it says
  target_replaced,           // COPY: the target exists and would be replaced
  target_kept,               // COPY under no clobbering: the target exists, left alone
  target_a_folder,           // COPY: the target is a folder, which gets the copy inside
  source_missing,            // COPY, DEL: no such file, in any letter case
  source_unreadable,         // COPY: it cannot be reached or opened for reading
  source_not_a_file,         // COPY: a folder, a device, a pipe; DEL: a folder
  target_is_the_source,      // COPY: the target is the source itself
  target_not_a_file,         // COPY: the target is a device, a pipe
  target_write_protected,    // COPY: the target may not be written
  target_folder_missing,     // COPY: the target's folder is not there ("Path not found")
  target_folder_unwritable,  // COPY: no file may be made in the target's folder
  source_write_protected,    // DEL: the file may not be written, so not removed
  source_folder_unwritable,  // DEL: no file may be removed from its folder
  line_refused,              // no command the interpreter takes (a name with * or ?, a
                             // line it cannot read)
};

foreseen foresee_line(const std::string& line, bool no_clobber);

}  // namespace seq::interpreter
