#include "failures/causes.hpp"

#include <new>
#include <utility>
#include <vector>

#include "tty/streams.hpp"

namespace seq {
namespace {

std::string command;
std::vector<std::string> noted;
std::function<void(std::string_view)> writer;

}  // namespace

void name_causes(std::string_view command_name) { command = std::string(command_name); }

void note_cause(std::string cause) { noted.push_back(std::move(cause)); }

void write_causes() {
  std::vector<std::string> causes;
  causes.swap(noted);
  // The ending calls this: no memory for a line loses the line, not the ending.
  try {
    for (const std::string& cause : causes) {
      std::string line = command.empty() ? cause : command + ": " + cause;
      line += '\n';
      if (writer)
        writer(line);
      else
        platform::write_standard_error(line);
    }
  } catch (const std::bad_alloc&) {
  }
}

void set_cause_writer(std::function<void(std::string_view)> w) { writer = std::move(w); }

}  // namespace seq
