#include "walk/command_lines.hpp"

#include <string>
#include <string_view>

#include "failures/failure_raise.hpp"

namespace seq {
namespace {

constexpr std::string_view blanks = " \t";
constexpr char quote = '"';

// What separates the words of a line, as the interpreter reads them (space, tab).
bool separates_words(char c) { return blanks.find(c) != std::string_view::npos; }

// A name with a double quote: as it is, with ".\" before each part that starts with one,
// so that the interpreter takes none of its quotes for an opening one.
std::string with_quotes_unopened(std::string_view name) {
  std::string written;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == quote && (i == 0 || separates_words(name[i - 1]))) written += ".\\";
    written += name[i];
  }
  return written;
}

// The name as the line holds it (command_lines.hpp).
text written_name(const text& name) {
  const std::string_view bytes = name.bytes();
  if (bytes.find(quote) != std::string_view::npos) return text(with_quotes_unopened(bytes));
  if (bytes.find_first_of(blanks) == std::string_view::npos) return name;
  return text("\"") + name + text("\"");
}

}  // namespace

text copy_command_line(const text& source, const text& target, call_site where) {
  statement_scope statement(where);
  return text("COPY ") + written_name(source) + text(" ") + written_name(target);
}

text delete_command_line(const text& name, call_site where) {
  statement_scope statement(where);
  return text("DEL ") + written_name(name);
}

}  // namespace seq
