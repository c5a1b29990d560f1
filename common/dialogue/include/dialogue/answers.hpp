// Questions: one prompt, one answer item, asked again after "Redo from start" until the
// line holds exactly one item of the wanted kind. An answer given as an operand on the
// command line that the question refuses ends the run instead (status 2, the operand
// named on standard error): operands never shift into the next question. The answer
// taken goes into the run's record (--log); input that ends before it is named with the
// question on standard error.
#pragma once

#include "console/text_value.hpp"
#include "failures/call_site.hpp"

namespace seq {

// The prompt, "? " and a typed line; the answer is the line's one text item, 0 to 255
// characters: up to a comma, without leading or trailing blanks; or quoted, as it stands
// between its quotes, blanks and all.
text ask_text(const text& prompt, call_site where = {__builtin_LINE()});
// The prompt, "? " and a typed line; the answer is its one number, single precision.
// "Overflow" and "Type mismatch" are shown and the question is asked again.
float ask_number(const text& prompt, call_site where = {__builtin_LINE()});

}  // namespace seq
