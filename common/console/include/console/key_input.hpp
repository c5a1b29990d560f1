// Where the keys come from: standard input, unless a test sets its own source.
#pragma once


#include "keys/keyboard.hpp"

namespace seq {

void use_key_source(platform::key_source& keys);
platform::key_source& key_input();

}  // namespace seq
