// The interpreter's command line reading and the DOS name helpers, on any bytes.
//
// The input's first three bytes are sizes: the room of two joined-name buffers and a
// directory length. The rest is split at NUL bytes into the arguments after /C, which
// are joined by blanks into the line, as doscmd joins them. The command read from them
// must be the one their words make (COPY with one or two names, DEL with one, a refusal
// otherwise), by the word rule: a word that starts with a double quote runs to the next
// one, which ends it, and is its bytes between them (unclosed: to the end of the line);
// any other word runs to the next blank, its double quotes ordinary bytes. Each name
// must be its word's bytes, non-empty (an empty quoted word is a missing parameter),
// lying where the word lies in the line's buffer, and hold a blank only when quoted. The
// names then go through the name helpers: "\" to "/", the base name and the directory
// length, which agree; the join, which never writes past its room and fails exactly
// when the name does not fit; and the comparison that ignores letter case, which is
// reflexive, symmetric and agrees with a plain comparison of ASCII-lowered bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"

extern "C" {
#include "command_words.h"
}
#include "dos_names/dos_names.h"

namespace {

struct argument {
  std::string original;
  std::unique_ptr<char[]> buffer;  // exactly its bytes and the NUL
  std::size_t size;
};

// The line the arguments make, in a buffer of exactly its bytes and the NUL.
std::vector<argument> arguments_of(std::string_view rest) {
  std::string line(rest);
  std::replace(line.begin(), line.end(), '\0', ' ');
  argument a{line, std::make_unique<char[]>(line.size() + 1), line.size()};
  std::memcpy(a.buffer.get(), line.data(), line.size());
  std::vector<argument> arguments;
  arguments.push_back(std::move(a));
  return arguments;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of one argument: where each one's bytes start, the bytes, and whether it was
// quoted.
struct word {
  std::size_t argument, offset;
  std::string text;
  bool quoted;
};

std::vector<word> words_of(const std::vector<argument>& arguments) {
  std::vector<word> words;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& s = arguments[i].original;
    for (std::size_t at = 0; at < s.size();) {
      if (is_blank(s[at])) {
        ++at;
        continue;
      }
      if (s[at] == '"') {
        std::size_t close = std::min(s.find('"', at + 1), s.size());
        words.push_back({i, at + 1, s.substr(at + 1, close - at - 1), true});
        at = close + 1;
        continue;
      }
      std::size_t end = at;
      while (end < s.size() && !is_blank(s[end])) ++end;
      words.push_back({i, at, s.substr(at, end - at), false});
      at = end;
    }
  }
  return words;
}

std::string ascii_lowered(std::string_view s) {
  std::string lowered(s);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool plain_equal_ignoring_case(const char* a, const char* b) {
  return ascii_lowered(a) == ascii_lowered(b);
}

// The name lies inside one argument's buffer, where the bytes of the word it stands for
// start, and is that word; it holds a blank only when the word was quoted.
void check_name(const char* name, const std::vector<argument>& arguments, const word& expected) {
  FUZZ_REQUIRE(name != nullptr);
  const argument& a = arguments[expected.argument];
  FUZZ_REQUIRE(name == a.buffer.get() + expected.offset);
  std::size_t length = std::strlen(name);
  FUZZ_REQUIRE(length > 0 && expected.offset + length <= a.size);
  FUZZ_REQUIRE(expected.quoted || std::none_of(name, name + length, is_blank));
  FUZZ_REQUIRE(name == expected.text);
}

struct expected_command {
  doscmd_verb verb;
  const char* refusal;
  std::size_t names;
};

expected_command command_of(const std::vector<word>& words) {
  constexpr const char* missing = "Required parameter missing";
  constexpr const char* too_many = "Too many parameters";
  std::size_t n = words.size();
  if (n == 0) return {doscmd_nothing, nullptr, 0};
  std::string verb = ascii_lowered(words[0].text);
  std::size_t most = verb == "copy" ? 2 : verb == "del" ? 1 : 0;
  if (most == 0) return {doscmd_not_a_command, "Bad command or file name", 0};
  if (n < 2) return {doscmd_not_a_command, missing, 0};
  if (n - 1 > most) return {doscmd_not_a_command, too_many, 0};
  if (std::any_of(words.begin() + 1, words.end(), [](const word& w) { return w.text.empty(); }))
    return {doscmd_not_a_command, missing, 0};
  return {verb == "copy" ? doscmd_copy : doscmd_del, nullptr, n - 1};
}

void check_command(const doscmd_command& c, const std::vector<argument>& arguments,
                   const std::vector<word>& words) {
  expected_command e = command_of(words);
  FUZZ_REQUIRE(c.verb == e.verb);
  if (e.refusal != nullptr)
    FUZZ_REQUIRE(c.refusal != nullptr && std::strcmp(c.refusal, e.refusal) == 0);
  else
    FUZZ_REQUIRE(c.refusal == nullptr);
  if (e.names >= 1)
    check_name(c.source, arguments, words[1]);
  else
    FUZZ_REQUIRE(c.source == nullptr);
  if (e.names >= 2)
    check_name(c.target, arguments, words[2]);
  else
    FUZZ_REQUIRE(c.target == nullptr);
}

std::string slashed(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Joins into a buffer of exactly `room` bytes with guard bytes after it, which must stay
// as they were; on success the buffer holds the joined name.
void check_join(const char* dir, std::size_t dir_length, const char* leaf, std::size_t room) {
  constexpr std::size_t guard = 16;
  constexpr char guard_byte = '\x5A';
  std::string joined(dir, dir_length);
  if (dir_length > 0 && dir[dir_length - 1] != '/') joined += '/';
  joined += leaf;
  std::vector<char> out(room + guard, guard_byte);
  bool fits = dos_join_name(out.data(), room, dir, dir_length, leaf);
  FUZZ_REQUIRE(fits == (joined.size() + 1 <= room));
  FUZZ_REQUIRE(std::all_of(out.begin() + static_cast<long>(room), out.end(),
                           [](char c) { return c == guard_byte; }));
  if (fits) FUZZ_REQUIRE(std::string_view(out.data()) == joined);
}

// What the interpreter does with a name: "\" to "/" in place, then its directory part
// and base name, joined with another name's base as a copy into a directory does.
void check_name_helpers(const char* original, const char* other, const std::uint8_t* sizes) {
  std::string name(original);
  dos_to_slashes(name.data());
  FUZZ_REQUIRE(name == slashed(original));
  const char* base = dos_base_name(name.c_str());
  std::size_t dir_length = dos_directory_length(name.c_str());
  FUZZ_REQUIRE(base == name.c_str() + dir_length);
  FUZZ_REQUIRE(std::strchr(base, '/') == nullptr);
  FUZZ_REQUIRE(dir_length == 0 || name[dir_length - 1] == '/');

  std::string other_name = slashed(other);
  const char* leaf = dos_base_name(other_name.c_str());
  check_join(name.c_str(), dir_length, leaf, sizes[0]);
  check_join(name.c_str(), std::min<std::size_t>(sizes[2], name.size()), leaf, sizes[1]);
  check_join("", 0, leaf, sizes[1]);
}

void check_equal_ignoring_case(const char* a, const char* b) {
  FUZZ_REQUIRE(dos_equal_ignoring_case(a, a));
  bool ab = dos_equal_ignoring_case(a, b);
  FUZZ_REQUIRE(ab == dos_equal_ignoring_case(b, a));
  FUZZ_REQUIRE(ab == plain_equal_ignoring_case(a, b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t size_bytes = 3;
  if (size < size_bytes) return 0;
  std::vector<argument> arguments =
      arguments_of({reinterpret_cast<const char*>(data) + size_bytes, size - size_bytes});
  std::vector<word> words = words_of(arguments);
  doscmd_command c = doscmd_read_command(arguments.front().buffer.get());
  check_command(c, arguments, words);

  std::vector<const char*> names;
  for (const char* n : {c.source, c.target})
    if (n != nullptr) names.push_back(n);
  for (const char* n : names) check_name_helpers(n, names.back(), data);

  for (const argument& a : arguments) {
    check_equal_ignoring_case(a.original.c_str(), "COPY");
    check_equal_ignoring_case(a.original.c_str(), arguments.front().original.c_str());
    for (const char* n : names) check_equal_ignoring_case(a.original.c_str(), n);
  }
  return 0;
}
