// Running a command line through the command interpreter.
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/command_internal.hpp"
#include "common/console_internal.hpp"
#include "common/failure_internal.hpp"
#include "common/run_options.hpp"
#include "cp437/cp437.hpp"
#include "proc/bundled_interpreter.hpp"
#include "proc/process.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_command_line = 124;

std::optional<platform::copied_files> last_copy;
bool copy_report_asked = false;

// A dry run shows the line instead of running it, and the screen keeps every line shown
// from then on, so that the whole walk can be read. The line counts as succeeded.
bool show_command_line(const text& line) {
  keep_screen();
  print_line(line);
  return true;
}

// The interpreter named by the first environment string that starts with exactly
// "COMSPEC=", used as it stands, one process per line; else nothing, and the bundled
// interpreter's commands are carried out here.
std::optional<std::string> named_interpreter() { return platform::environment_value("COMSPEC="); }

platform::spawn_outcome run_bundled(const std::string& line, bool report_copy) {
  platform::bundled_outcome outcome = platform::run_bundled_line(line, no_clobber(), report_copy);
  last_copy = outcome.copied;
  return {0, outcome.exit_status};
}

}  // namespace

bool run_command_line(const text& line, call_site where) {
  statement_scope statement(where);
  if (line.size() > longest_command_line) raise_failure(illegal_function_call);
  last_copy.reset();
  const bool report_asked = std::exchange(copy_report_asked, false);
  if (dry_run()) return show_command_line(line);

  // Everything that can fail for want of memory is made before the screen is handed over.
  const std::optional<std::string> interpreter = named_interpreter();
  const std::string utf8_line = platform::cp437_to_utf8(line.bytes());
  const std::vector<std::string> args =
      interpreter ? std::vector<std::string>{"/C", utf8_line} : std::vector<std::string>{};

  platform::spawn_outcome outcome{};
  {
    terminal_lent lent;
    outcome = interpreter ? platform::spawn_and_wait(*interpreter, args)
                          : run_bundled(utf8_line, report_asked);
  }

  if (outcome.spawn_error == ENOMEM) raise_failure(out_of_memory);
  if (outcome.spawn_error != 0) raise_failure(illegal_function_call);
  if (outcome.exit_status != 0) {
    note_command_failed();
    return false;
  }
  return true;
}

void report_copy_of_next_line() { copy_report_asked = true; }

const std::optional<platform::copied_files>& copy_made_by_last_line() { return last_copy; }

}  // namespace seq
