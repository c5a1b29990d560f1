// The console: the only output channel of the programs. Each print operation prints one
// item; an item that does not fit in what is left of the row starts on the next one.
// On a terminal the items go to the screen's text area (rows 1 to R-1); otherwise to
// standard output as a byte stream with CR LF line ends.
#pragma once

#include "common/call_site.hpp"
#include "common/text_value.hpp"

namespace seq {

// Blanks the screen and puts the cursor at row 1, column 1 (nothing goes to the stream).
void clear_screen(call_site where = {__builtin_LINE()});
void print_text(const text& item, call_site where = {__builtin_LINE()});
// The item, then the line ends.
void print_line(const text& item, call_site where = {__builtin_LINE()});
// A number in its printed form: its number text and one blank.
void print_number(float x, call_site where = {__builtin_LINE()});
void print_number_line(float x, call_site where = {__builtin_LINE()});

}  // namespace seq
