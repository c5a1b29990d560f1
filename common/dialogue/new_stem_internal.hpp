// The test the new-stem question makes, for the question and its tests.
#pragma once


#include "dialogue/new_stem.hpp"

namespace seq {

// Whether two stems name the same files: their last parts (after the last "\" or "/")
// are equal with ASCII letter case ignored, as the interpreter finds a source in any
// case, and their directory parts are one directory (by device and inode, so "sub\ANIM"
// and "sub/ANIM", "./ANIM" and "ANIM", or a link to the directory all count as one),
// or else one place seen twice (platform::same_place: a mirror of the folder, found out
// with a probe file that goes again at once).
bool same_stem(const text& a, const text& b);

}  // namespace seq
