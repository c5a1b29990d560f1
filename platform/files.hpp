// File facts the programs need beyond the interpreter's work.
#pragma once

#include <string_view>

namespace seq::platform {

// True when target exists, is another file than source, has source's size, and it and
// its directory have been flushed to disk. Names are read as the interpreter reads
// them (platform/dos_names.h), so the source is the file the copy was made from.
bool copy_is_on_disk(std::string_view dos_source, std::string_view dos_target);

// Whether the directory parts of two names (up to their last "\" or "/"; none is the
// current directory) are one directory: the same device and inode, so that "sub\" and
// "sub/", "./" and "", or a link to a directory and the directory itself all agree. Where
// either cannot be looked up, the two parts are compared as text, "\" read as "/".
bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b);

}  // namespace seq::platform
