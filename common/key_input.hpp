// Where the keys come from: standard input, unless a test sets its own source.
#pragma once

#ifdef SEQ_PROGRAM
#error "the programs use the public headers of common/ only"
#endif

#include "platform/keyboard.hpp"

namespace seq {

void use_key_source(platform::key_source& keys);
platform::key_source& key_input();

}  // namespace seq
