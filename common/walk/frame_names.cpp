// Frame file names.
#include "walk/frame_names.hpp"

#include <charconv>
#include <string>

#include "console/number_text.hpp"
#include "cp437/cp437.hpp"
#include "dos_names/dos_names.h"

namespace seq {

namespace {

// The part of a name after its last directory separator.
std::string_view last_part(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string utf8_last_part(const text& name) {
  return platform::cp437_to_utf8(last_part(name.bytes()));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return dos_equal_ignoring_case(std::string(a).c_str(), std::string(b).c_str());
}

}  // namespace

bool names_a_frame(std::string_view leaf, const text& stem, const text& extension, float first,
                   float last) {
  const std::string stem_part = utf8_last_part(stem);
  const std::string end = "." + platform::cp437_to_utf8(extension.bytes());
  if (leaf.size() <= stem_part.size() + end.size()) return false;
  if (!equal_ignoring_case(leaf.substr(0, stem_part.size()), stem_part) ||
      !equal_ignoring_case(leaf.substr(leaf.size() - end.size()), end))
    return false;
  // What is between is the pad (up to three zeros) and the number's text.
  const std::string_view middle =
      leaf.substr(stem_part.size(), leaf.size() - stem_part.size() - end.size());
  for (std::size_t pad = 0; pad <= 3 && pad < middle.size(); ++pad) {
    if (pad > 0 && middle[pad - 1] != '0') break;
    const std::string_view number = middle.substr(pad);
    float frame = 0;
    auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    if (error != std::errc{} || stop != number.data() + number.size()) continue;
    if (!(frame >= first && frame <= last)) continue;
    if (equal_ignoring_case(leaf, utf8_last_part(frame_file_name(stem, frame, extension))))
      return true;
  }
  return false;
}

// Each rule that holds replaces the pad an earlier one chose, so the last one decides.
text frame_pad(float frame) {
  const char* pad = "";
  if (frame < 10.0f) pad = "000";
  if (frame < 100.0f && frame > 9.0f) pad = "00";
  if (frame < 1000.0f && frame > 99.0f) pad = "0";
  if (frame > 999.0f) pad = "";
  return text(pad);
}

namespace {

// Removes leading blanks: the character 32 alone, so a tab stops the removal.
text without_leading_blanks(const text& t) {
  std::string_view bytes = t.bytes();
  std::size_t first = bytes.find_first_not_of(' ');
  return text(first == std::string_view::npos ? std::string_view() : bytes.substr(first));
}

}  // namespace

text frame_number_text(float frame) { return without_leading_blanks(number_text(frame)); }

bool names_the_file(std::string_view leaf, const text& name) {
  return equal_ignoring_case(leaf, utf8_last_part(name));
}

text frame_file_name(const text& stem, float frame, const text& extension) {
  return stem + frame_pad(frame) + frame_number_text(frame) + text(".") + extension;
}

}  // namespace seq
