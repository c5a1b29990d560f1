// Frame file names: frame 42 of stem ANIM with extension TGA is ANIM0042.TGA.
#pragma once

#include <string_view>

#include "console/text_value.hpp"

namespace seq {

// stem + pad + number text + "." + extension.
text frame_file_name(const text& stem, float frame, const text& extension);

// "000", "00", "0" or the empty text: what brings a frame number to four digits.
text frame_pad(float frame);
// The frame's number text without its leading blanks.
text frame_number_text(float frame);

// Whether `leaf` (UTF-8, the last part of a name) is, with ASCII letter case ignored, the
// last part of the name of a frame of `stem` with `extension` numbered from first to last.
bool names_a_frame(std::string_view leaf, const text& stem, const text& extension, float first,
                   float last);

// Whether `leaf` (UTF-8) is, with ASCII letter case ignored, the last part of `name`.
bool names_the_file(std::string_view leaf, const text& name);

}  // namespace seq
