// The code page's glyph table, for cp437.cpp and its tests.
#pragma once

namespace seq::platform {

// The Unicode code point of a code page 437 glyph: the PC's symbols for bytes 1 to 31
// and 127 to 255, ASCII for 32 to 126; byte 0 shows as a blank.
char32_t cp437_glyph_code_point(unsigned char code);

}  // namespace seq::platform
