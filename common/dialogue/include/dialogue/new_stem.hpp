// The new stem of a sequence that is copied or moved must name other files than the
// old stem, or the walk would copy frames onto themselves or over frames not yet read.
#pragma once

#include "console/text_value.hpp"
#include "failures/call_site.hpp"

namespace seq {

// Asks for the new stem until it names other files than old_stem; each refusal prints
// one line saying so. A refused new stem given as an operand ends the run instead, as
// every refused operand does (answers.hpp).
text ask_new_stem(const text& prompt, const text& old_stem, call_site where = {__builtin_LINE()});

}  // namespace seq
