// Outside text made safe for one line of a message.
#include "failures/quoted.hpp"

#include <cstddef>

namespace seq {
namespace {

// The length of the UTF-8 character at the start of `s` if it is a printable one: in
// shortest form, no surrogate, at most U+10FFFF, and not a C1 control (some terminals
// take U+009B as CSI). 0 otherwise.
std::size_t printable_utf8_length(std::string_view s) {
  auto byte = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || lead > 0xf4 || s.size() < length) return 0;
  char32_t code = lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3fu);
  }
  constexpr char32_t shortest_from[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid =
      code >= shortest_from[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
  return valid && code >= 0xa0 ? length : 0;
}

// The bytes escaped by name; any other goes out as "\\xNN".
struct named_escape {
  unsigned char byte;
  std::string_view shown;
};
constexpr named_escape named_escapes[] = {
    {0x1b, "\\e"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\\', "\\\\"}};

// One byte that is not printable ASCII, or a backslash, as an escape.
std::string escaped(unsigned char c) {
  for (const named_escape& e : named_escapes)
    if (e.byte == c) return std::string(e.shown);
  constexpr char hex[] = "0123456789abcdef";
  return {'\\', 'x', hex[c >> 4], hex[c & 0xf]};
}

// How many bytes at the start of `text` (not empty) go out as they are: a printable
// ASCII character other than the backslash, or a printable UTF-8 character. 0: the first
// byte goes out escaped.
std::size_t plain_length(std::string_view text) {
  auto c = static_cast<unsigned char>(text.front());
  if (c >= 0x80) return printable_utf8_length(text);
  return c >= 0x20 && c < 0x7f && c != '\\' ? 1 : 0;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t length = plain_length(text);
    if (length > 0) {
      out.append(text.substr(0, length));
    } else {
      out.append(escaped(static_cast<unsigned char>(text.front())));
      length = 1;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace seq
