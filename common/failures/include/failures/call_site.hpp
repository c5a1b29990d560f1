// The program statement that calls a shared operation: its source line, taken where
// the call is written. Every operation a program calls ends its parameters with
// `call_site where = {__builtin_LINE()}`; GCC and Clang both evaluate the builtin in a
// default argument at the caller's line, so the failure location names the statement.
#pragma once

namespace seq {

struct call_site {
  unsigned line;
};

}  // namespace seq
