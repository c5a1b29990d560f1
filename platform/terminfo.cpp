#include "platform/terminfo.hpp"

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

}  // namespace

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
  for (const std::string* needed : {&c.cursor_address, &c.scroll_region, &c.save_cursor,
                                    &c.restore_cursor, &c.erase_to_line_end})
    if (needed->empty()) return std::nullopt;
  return c;
}

std::string format_capability(const std::string& capability, int first, int second) {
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
