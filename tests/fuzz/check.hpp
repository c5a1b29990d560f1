// What a fuzz target does when one of its properties does not hold: it names the
// property and aborts, so that libFuzzer (or the seed driver) reports the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace seq::fuzz {

[[noreturn]] inline void property_failed(const char* property, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
  std::abort();
}

}  // namespace seq::fuzz

#define FUZZ_REQUIRE(property) \
  ((property) ? static_cast<void>(0) : seq::fuzz::property_failed(#property, __FILE__, __LINE__))
