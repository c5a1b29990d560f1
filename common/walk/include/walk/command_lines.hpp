// The command lines the programs give the command interpreter, built in one place so
// that the bundled interpreter reads each name back as the file it names: a word that
// starts with a double quote runs to the next one and is one name without the quotes
// (doscmd/command_words.h).
//
// How a name is written:
//   - with no blank (space or tab) and no double quote: as it is, so that such a line is
//     byte for byte what it always was;
//   - with a blank and no double quote: in double quotes;
//   - with a double quote: as it is, not quoted (a quote in it would end the quoted
//     word), except that a part of it that starts with a double quote, at its start or
//     after a blank, is written after ".\", which names the same file: no quote of the
//     name is read as the start of a quoted word. Such a name is read back as itself
//     when it holds no blank; with a blank it cannot be given as one name, and the line
//     is refused as it always was ("Too many parameters"), naming no other file.
//
// The line is at most "COPY " (or "DEL ") and the names, each 2 bytes longer in quotes
// and 2 for each ".\"; run_command_line refuses a line over 124 characters. Each ends
// the program as joining text values does: failure 5 "Illegal function call" past 32767
// bytes, 14 "Out of string space" when the text store is full.
#pragma once

#include "console/text_value.hpp"
#include "failures/call_site.hpp"

namespace seq {

// "COPY source target", the names written as above.
text copy_command_line(const text& source, const text& target,
                       call_site where = {__builtin_LINE()});
// "DEL name", the name written as above.
text delete_command_line(const text& name, call_site where = {__builtin_LINE()});

}  // namespace seq
