/*
 * Keeps the address of the key source in use, which must outlive that use; standard input is the
 * default.
 */
#include "common/key_input.hpp"

namespace seq {
namespace {
platform::key_source* chosen = nullptr;
}

void use_key_source(platform::key_source& keys) { chosen = &keys; }

platform::key_source& key_input() {
  if (chosen == nullptr) chosen = &platform::standard_input_keys();
  return *chosen;
}

}  // namespace seq
