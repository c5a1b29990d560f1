#include "terminfo.hpp"

namespace seq::platform {
namespace {

// The library's calls, defined at the end of this file: <term.h> defines a macro for
// every capability name (columns, bell, cursor_address ...), so nothing else may see it.
bool set_up_entry(const char* term, int fd);
std::string string_capability(const char* name);
int number_capability(const char* name);
std::string formatted(const std::string& capability, int first, int second);

// Removes "$<...>" delays: the display's terminals need no padding characters.
std::string without_padding(std::string s) {
  for (std::size_t at = s.find("$<"); at != std::string::npos; at = s.find("$<", at)) {
    std::size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    s.erase(at, end - at + 1);
  }
  return s;
}

// The parameter language, one "%" sequence at a time. Each reader is handed the text
// after the "%" and returns how long the sequence is there, or 0 when it is none the
// display may format (cut short, outside the language, or taking a string).

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// %% and the operators, conditionals and %i, which take nothing after them.
constexpr std::string_view single_letters = "%+-*/m&|^=><AO!~i?te;";
// printf's conversions of a number: %s and %l (a string, its length) are not among
// them, so a capability that takes a string fails the check.
constexpr std::string_view number_conversions = "cdoxX";

// %[[:]flags][width[.precision]]conversion. Without the ":" only "#" and " " are flags:
// "-" and "+" are the operators, read before this.
std::size_t printf_length(std::string_view s) {
  std::size_t i = 0;
  bool colon = i < s.size() && s[i] == ':';
  if (colon) ++i;
  std::string_view flags = colon ? "-+# " : "# ";
  while (i < s.size() && flags.find(s[i]) != std::string_view::npos) ++i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  if (i < s.size() && number_conversions.find(s[i]) != std::string_view::npos) return i + 1;
  return 0;
}

// %{nn}: one or more digits.
std::size_t constant_length(std::string_view s) {
  std::size_t i = 1;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i > 1 && i < s.size() && s[i] == '}' ? i + 1 : 0;
}

std::size_t sequence_length(std::string_view s, int parameters) {
  if (s.empty()) return 0;
  switch (s[0]) {
    case 'p':
      return s.size() >= 2 && is_digit(s[1]) && s[1] != '0' && s[1] - '0' <= parameters ? 2 : 0;
    case 'P':
    case 'g':
      return s.size() >= 2 && is_letter(s[1]) ? 2 : 0;
    case '\'':
      return s.size() >= 3 && s[2] == '\'' ? 3 : 0;
    case '{':
      return constant_length(s);
    default:
      if (single_letters.find(s[0]) != std::string_view::npos) return 1;
      return printf_length(s);
  }
}

// How many numbers the display passes to the strings it formats.
constexpr int two_numbers = 2;  // cup: row, column; csr: top, bottom row
constexpr int one_number = 1;   // setaf, setab: the colour; Ss: the shape

// A capability that fails the check is treated as missing.
void drop_unless_formattable(std::string& capability, int parameters) {
  if (!takes_numbers_only(capability, parameters)) capability.clear();
}

}  // namespace

bool takes_numbers_only(std::string_view capability, int parameters) {
  for (std::size_t at = capability.find('%'); at != std::string_view::npos;
       at = capability.find('%', at)) {
    std::size_t length = sequence_length(capability.substr(at + 1), parameters);
    if (length == 0) return false;
    at += 1 + length;
  }
  return true;
}

std::optional<terminal_capabilities> capabilities_for(const char* term, int fd) {
  if (term == nullptr || *term == '\0' || !set_up_entry(term, fd)) return std::nullopt;
  terminal_capabilities c;
  c.cursor_address = string_capability("cup");
  c.scroll_region = string_capability("csr");
  c.scroll_forward = string_capability("ind");
  if (c.scroll_forward.empty()) c.scroll_forward.push_back('\n');
  c.save_cursor = string_capability("sc");
  c.restore_cursor = string_capability("rc");
  c.autowrap_on = string_capability("smam");
  c.autowrap_off = string_capability("rmam");
  c.attributes_off = string_capability("sgr0");
  c.foreground = string_capability("setaf");
  c.background = string_capability("setab");
  c.cursor_invisible = string_capability("civis");
  c.cursor_normal = string_capability("cnorm");
  c.cursor_style = string_capability("Ss");
  c.erase_to_line_end = string_capability("el");
  c.clear_whole_screen = string_capability("clear");
  c.cursor_position_request = string_capability("u7");
  c.bell = string_capability("bel");
  c.columns = number_capability("cols");
  c.lines = number_capability("lines");
  for (std::string* s : {&c.foreground, &c.background, &c.cursor_style})
    drop_unless_formattable(*s, one_number);
  for (std::string* s : {&c.cursor_address, &c.scroll_region})
    drop_unless_formattable(*s, two_numbers);
  for (const std::string* needed : {&c.cursor_address, &c.scroll_region, &c.save_cursor,
                                    &c.restore_cursor, &c.erase_to_line_end})
    if (needed->empty()) return std::nullopt;
  return c;
}

std::string format_capability(const std::string& capability, int first, int second) {
  // tiparm takes as many arguments as the string names, of the kinds it names: two
  // numbers are all it gets here.
  if (!takes_numbers_only(capability, two_numbers)) return {};
  return without_padding(formatted(capability, first, second));
}

}  // namespace seq::platform

#include <term.h>

namespace seq::platform {
namespace {

bool set_up_entry(const char* term, int fd) {
  int status = 0;
  // With a status to fill in, setupterm prints nothing. Status 1: the entry was found and
  // is neither generic nor hard copy.
  return setupterm(term, fd, &status) == 0 && status == 1;
}

std::string string_capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(value);
}

int number_capability(const char* name) {
  int value = tigetnum(name);
  return value > 0 ? value : 0;
}

std::string formatted(const std::string& capability, int first, int second) {
  const char* s = tiparm(capability.c_str(), first, second);
  return s != nullptr ? std::string(s) : std::string();
}

}  // namespace
}  // namespace seq::platform
