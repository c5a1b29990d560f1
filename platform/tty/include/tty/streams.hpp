// Standard input and output as byte streams, and whether they are terminals.
#pragma once

#include "sys_error/sys_error.hpp"

#include <cstddef>
#include <string_view>

namespace seq::platform {

// Opens /dev/null (for reading as standard input, for writing as output and error) on
// each of the descriptors 0, 1 and 2 that is closed, so that no file the program opens
// later becomes one of them: a log opened with standard error closed would get the
// causes written into it.
void open_closed_standard_streams();

bool standard_input_is_terminal();
bool standard_output_is_terminal();
// Standard input is a terminal in its own line mode that echoes what is typed (canonical
// input with echo).
bool standard_input_echoes();

// Writes all bytes to standard output, waiting where standard output was left
// non-blocking. Returns none, or the errno of the write that failed (what it means, such as
// a full disk, is the caller's to say).
sys_error write_standard_output(std::string_view bytes);
// The errno of the first write_standard_output that failed, or none.
sys_error standard_output_error();

// Standard output as the program's byte stream: where it is not a terminal (a file, a
// pipe) the bytes are held and written in blocks of 16 KiB, not a system call per
// message; on a terminal, whose reader reads it as it comes, at once. The block is
// written when it is full and by flush_standard_output, which its callers make wherever
// order matters: before a wait, before another process writes to the same file, at the
// end. Returns none, or the errno of a write that failed (written by write_standard_output,
// and lost): this one's, or an earlier one that put_standard_output_later could not tell.
sys_error put_standard_output(std::string_view bytes);
// The same for bytes whose writer has nobody to tell of a failure (the interpreter's
// messages): a write of them that fails is told by the next put_standard_output or
// flush_standard_output.
void put_standard_output_later(std::string_view bytes);
// Writes the bytes held; none or the errno of the write that failed (or an earlier untold
// one).
sys_error flush_standard_output();

// Writes bytes to standard error in one write(2) (made again only when a signal
// interrupted it before it wrote anything), so that a line of this program stays whole
// among the lines of others that share the stream. Returns none, or the errno of the write
// that failed; a write that took only part of the bytes is left at that part.
sys_error write_standard_error(std::string_view bytes);

}  // namespace seq::platform
