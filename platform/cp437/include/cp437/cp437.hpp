// Code page 437 and UTF-8: what the PC's character set looks like on a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace seq::platform {

// The UTF-8 text of one code page 437 glyph (bytes 1 to 31 and 127 to 255 included;
// byte 0 shows as a blank): 1 to 3 bytes, never empty.
std::string_view cp437_glyph(unsigned char code);
// The UTF-8 for a run of code page 437 bytes as text (ASCII unchanged; no glyphs for
// control codes). For the byte stream and command lines. At most 3 bytes per byte (the
// code page's letters and symbols above 127 are 2 or 3); never fails.
std::string cp437_to_utf8(std::string_view cp437);
// The code page 437 byte of a Unicode code point, if the code page has it: code points
// 0 to 127 are themselves, and the glyphs of bytes 1 to 31 and 127 to 255 give those
// bytes (U+263A gives 1, U+2302 gives 127, U+00C7 gives 128).
std::optional<unsigned char> cp437_from_unicode(char32_t code_point);

}  // namespace seq::platform
