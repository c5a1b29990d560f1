// COPY's counts as the interpreter writes them, spelt once for the tests that expect them.
#pragma once

#include <string>

namespace seq::testing {

inline const std::string copied_one = "        1 file(s) copied\r\n";
inline const std::string copied_none = "        0 file(s) copied\r\n";

}  // namespace seq::testing
