// The parts of a frame file name, for the frame unit and its tests.
#pragma once


#include <string_view>

#include "common/frames.hpp"

namespace seq {

// The cap of the last frame: 999 unless --max-frame sets another, a whole number from 1
// to 9999999 (every one of them a float exactly). For the whole run.
inline constexpr long default_last_frame_cap = 999;
inline constexpr long highest_last_frame_cap = 9999999;
void set_last_frame_cap(long cap);

// "000", "00", "0" or the empty text: what brings a frame number to four digits.
text frame_pad(float frame);
// The frame's number text without its leading blanks.
text frame_number_text(float frame);

// Whether `leaf` (UTF-8, the last part of a name) is, with ASCII letter case ignored, the
// last part of the name of a frame of `stem` with `extension` numbered from first to last.
bool names_a_frame(std::string_view leaf, const text& stem, const text& extension, float first,
                   float last);

}  // namespace seq
