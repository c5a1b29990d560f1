// What the last command line did, for the copy check of the shared operations.
#pragma once


#include <optional>

#include "common/command.hpp"
#include "files/files.hpp"

namespace seq {

// Asks that the next command line tell what its COPY put in place.
void report_copy_of_next_line();
// What the last command line's COPY put in place, when it was asked for and this process
// carried the line out itself; nothing after a line of an interpreter named by COMSPEC,
// or one that copied nothing.
const std::optional<platform::copied_files>& copy_made_by_last_line();

}  // namespace seq
