// File facts the programs need beyond the interpreter's work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace seq::platform {

// A name as the interpreter reads it: "\" and "/" both separate directories.
std::string local_path(std::string_view dos_name);
// The existing file a source name refers to: the name itself, or the one entry of its
// directory that differs from it only in ASCII letter case.
std::optional<std::string> resolve_source(std::string_view dos_name);

// True when target exists, is another file than source, has source's size, and it and
// its directory have been flushed to disk.
bool copy_is_on_disk(std::string_view dos_source, std::string_view dos_target);

}  // namespace seq::platform
