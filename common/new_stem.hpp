// The new stem of a sequence that is copied or moved must name other files than the
// old stem. On a filesystem that ignores letter case ANIM and anim are the same files,
// so the comparison ignores ASCII letter case.
#pragma once

#include "common/call_site.hpp"

#include "common/text_value.hpp"

namespace seq {

bool same_stem(const text& a, const text& b);

// Asks for the new stem until it differs from old_stem; each refusal prints one line
// saying so.
text ask_new_stem(const text& prompt, const text& old_stem,
                  call_site where = {__builtin_LINE()});

}  // namespace seq
