// Outside text (command line arguments, paths, answers) in a message line of this
// program's, such as a usage error or a cause on standard error.
#pragma once

#include <string>
#include <string_view>

namespace seq {

// `text` with its printable characters as they are and every other byte escaped, so that
// it shows as one line and sends the terminal no control byte: printable ASCII and valid
// UTF-8 printable characters stay, a backslash goes out as "\\", ESC, line feed,
// carriage return and tab as "\e", "\n", "\r" and "\t", and any other byte as "\xNN"
// (lower-case hex), so that each escape reads back one way. Each byte of `text` takes at
// most four.
std::string quoted(std::string_view text);

}  // namespace seq
