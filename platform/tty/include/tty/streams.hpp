// Standard input and output as byte streams, and whether they are terminals.
#pragma once

#include <cstddef>
#include <string_view>

namespace seq::platform {

bool standard_input_is_terminal();
bool standard_output_is_terminal();
// Standard input is a terminal in its own line mode that echoes what is typed (canonical
// input with echo).
bool standard_input_echoes();

// Writes all bytes to standard output. Returns 0, or the errno of a failed write. A full
// disk (ENOSPC, EDQUOT) loses the bytes and counts as success.
int write_standard_output(std::string_view bytes);

}  // namespace seq::platform
