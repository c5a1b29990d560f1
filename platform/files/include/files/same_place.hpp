// Whether two names reach one thing where their device and inode numbers cannot tell:
// a folder and a mirror of it (a FUSE file system such as bindfs, an overlay), and the
// names a file has in a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/files.hpp"

namespace seq::platform {

// Whether the directory parts of two names (as same_directory reads them) are one place
// seen twice: a file made in either directory shows in the other. Found out with a probe
// file, made (with a name no other file has) in one directory, looked for in the other,
// and removed at once; then the same the other way round. No signal is taken in between,
// so that nothing ends the program with the probe still there. False where no probe can
// be made in either directory (neither can be written: nothing can be copied into it).
bool same_place(std::string_view dos_name_a, std::string_view dos_name_b);

// The names in the directory part of `dos_name` (the entries' last parts) under which
// `file` is found there, by device and inode: its own, hard links to it, and symbolic
// links that lead to it. Empty where the directory cannot be read.
std::vector<std::string> names_of_file_beside(const file_state& file, std::string_view dos_name);

}  // namespace seq::platform
