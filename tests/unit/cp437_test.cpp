/*
 * Checks the code page 437 tables in both directions: fixed samples pin single glyphs and text,
 * and a sweep over all 256 bytes sends each through UTF-8 and back, with decode() turning the
 * strings into code points.
 */
#include "cp437/cp437.hpp"
#include "cp437/glyphs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace seq::platform {
namespace {

// Decodes one UTF-8 character of at most three bytes.
char32_t decode(std::string_view utf8) {
  auto b = [&](std::size_t i) {
    // Through unsigned char first, since a signed char would sign-extend bytes from 0x80 up.
    return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
  };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  // U+263A is E2 98 BA: 0x2000 | 0x600 | 0x3A.
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

TEST(Cp437, GlyphsOfTheSymbolsAndBlocks) {
  struct glyph_case {
    unsigned char code;
    const char* utf8;
  };
  const glyph_case cases[] = {
      {0, " "},        {1, "\u263A"},   {13, "\u266A"},  {31, "\u25BC"},  {65, "A"},
      {127, "\u2302"}, {128, "\u00C7"}, {176, "\u2591"}, {219, "\u2588"}, {255, "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_glyph(c.code), c.utf8) << int(c.code);
}

TEST(Cp437, EveryByteComesBackFromItsUnicode) {
  for (int code = 0; code < 256; ++code) {
    auto byte = static_cast<unsigned char>(code);
    std::string as_text = cp437_to_utf8(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(cp437_from_unicode(decode(as_text)), byte) << code;
    // Byte 0 has the glyph of a space, which belongs to byte 32, so it cannot come back.
    if (code > 0) {
      EXPECT_EQ(cp437_from_unicode(decode(cp437_glyph(byte))), byte) << code;
    }
    EXPECT_EQ(decode(cp437_glyph(byte)), cp437_glyph_code_point(byte)) << code;
  }
}

TEST(Cp437, TextKeepsAsciiAndControlCodes) {
  EXPECT_EQ(cp437_to_utf8("COPY A\x01.TGA\r\n"), "COPY A\x01.TGA\r\n");
  // Bytes from 0x80 up do become Unicode characters.
  EXPECT_EQ(cp437_to_utf8("\x9c\xe1"), "\u00A3\u00DF");
}

TEST(Cp437, CharactersOutsideTheCodePageAreRefused) {
  for (char32_t c : {U'\u20AC', U'\u0100', U'\U0001F600', U'\u00C0'})
    EXPECT_FALSE(cp437_from_unicode(c).has_value()) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace seq::platform
