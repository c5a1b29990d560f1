// Whether a frame's copy has landed, before its source may be deleted.
#pragma once

#include "common/text_value.hpp"

namespace seq {

// True when the target file exists, is not the source itself (same device and inode),
// has the source's size, and has been flushed to disk with its directory. Names are
// taken as the interpreter takes them: "\" or "/" between directories, and a source
// that does not exist as written found under another letter case.
// In a dry run, where nothing is copied, every copy counts as landed.
// The check and the DEL that follows it are two steps: a source replaced between them is
// deleted unchecked (a known race, accepted; the interpreter deletes by name).
bool copy_landed(const text& source, const text& target);

}  // namespace seq
