// The new stem of a sequence that is copied or moved must name other files than the
// old stem, or the walk would copy frames onto themselves or over frames not yet read.
#pragma once

#include "common/call_site.hpp"
#include "common/text_value.hpp"

namespace seq {

// Whether two stems name the same files: their last parts (after the last "\" or "/")
// are equal with ASCII letter case ignored, as the interpreter finds a source in any
// case, and their directory parts are one directory (by device and inode, so "sub\ANIM"
// and "sub/ANIM", "./ANIM" and "ANIM", or a link to the directory all count as one).
bool same_stem(const text& a, const text& b);

// Asks for the new stem until it names other files than old_stem; each refusal prints
// one line saying so.
text ask_new_stem(const text& prompt, const text& old_stem, call_site where = {__builtin_LINE()});

}  // namespace seq
