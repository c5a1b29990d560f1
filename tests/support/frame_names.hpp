// The name of a whole-numbered frame file, as the programs make it: the stem, the number
// in four digits, a point and the extension (ANIM0042.TGA).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace seq::testing {

inline std::string whole_frame_name(std::string_view stem, int number, std::string_view extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return std::string(stem) + digits + "." + std::string(extension);
}

}  // namespace seq::testing
