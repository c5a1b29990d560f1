// The parts of a frame file name, for the frame unit and its tests.
#pragma once


#include "common/frames.hpp"

namespace seq {

// "000", "00", "0" or the empty text: what brings a frame number to four digits.
text frame_pad(float frame);
// The frame's number text without its leading blanks.
text frame_number_text(float frame);

}  // namespace seq
