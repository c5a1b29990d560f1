// The main of a test-only driver program: its first argument names one of its scenes,
// which runs inside run_program the way a program's body does.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "walk/ending.hpp"

namespace seq::testing {

struct scene {
  std::string_view name;
  void (*body)();
};

// Runs the scene named `wanted` under the module name `module`; run_program ends the
// process. An unknown scene is reported on standard error with status 2.
inline int run_scene(std::span<const scene> scenes, std::string_view wanted,
                     std::string_view module, const char* driver) {
  for (const auto& s : scenes)
    if (s.name == wanted) run_program(module, s.body);
  std::fprintf(stderr, "%s: unknown scene \"%.*s\"\n", driver, static_cast<int>(wanted.size()),
               wanted.data());
  return 2;
}

}  // namespace seq::testing
