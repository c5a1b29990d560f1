// Running a command line through the command interpreter.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/causes.hpp"
#include "common/command_internal.hpp"
#include "common/console_internal.hpp"
#include "common/failure_internal.hpp"
#include "common/frame_count_internal.hpp"
#include "common/quoted.hpp"
#include "common/run_options.hpp"
#include "common/run_record.hpp"
#include "common/walk_stop.hpp"
#include "cp437/cp437.hpp"
#include "proc/bundled_interpreter.hpp"
#include "proc/process.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_command_line = 124;
// The bundled interpreter's status for a COPY that left an existing target alone under
// no clobbering ("File exists").
constexpr int kept_status = 2;
// The status of a line that a break ended, as of a process the break killed.
constexpr int interrupted_status = 128 + SIGINT;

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
  platform::bundled_outcome outcome = platform::run_bundled_line(
      line, {.no_clobber = no_clobber(), .sync = sync_copies()}, report_copy);
  last_copy = outcome.copied;
  return {0, outcome.exit_status};
}

// The interpreter could not be started: said on standard error at the end and in the
// run's record, then the failure the start maps to.
[[noreturn]] void not_started(const std::string& interpreter, const std::string& line, int error) {
  note_cause("the interpreter '" + seq::quoted(interpreter) + "' could not be started: " +
             std::strerror(error));
  record_command_line(line, "not started (" + std::string(std::strerror(error)) + ")");
  raise_failure(error == ENOMEM ? out_of_memory : illegal_function_call);
}

// Under no clobbering a COPY whose target exists is left alone, with status 2 from the
// bundled interpreter: its frame is kept, and the line counts as no failure of the run.
bool copy_kept(const text& line, int status) {
  return no_clobber() && status == kept_status && line.bytes().starts_with("COPY ");
}

// Whether the line succeeded; a line that did not makes the normal end unsuccessful,
// unless it is a copy kept.
bool line_ended(const text& line, const std::string& utf8_line, int status) {
  if (status == 0) {
    record_command_line(utf8_line, "ok");
    return true;
  }
  if (copy_kept(line, status)) {
    note_copy_kept();
    record_command_line(utf8_line, "kept (status " + std::to_string(status) + ")");
    return false;
  }
  note_command_failed();
  record_command_line(utf8_line, "failed (status " + std::to_string(status) + ")");
  return false;
}

}  // namespace

bool run_command_line(const text& line, call_site where) {
  statement_scope statement(where);
  if (line.size() > longest_command_line) raise_failure(illegal_function_call);
  last_copy.reset();
  const bool report_asked = std::exchange(copy_report_asked, false);
  const std::string utf8_line = platform::cp437_to_utf8(line.bytes());
  if (dry_run()) {
    record_command_line(utf8_line, "not run (dry run)");
    return show_command_line(line);
  }

  // A walk asked to stop runs no further line.
  if (walk_stop_asked()) {
    note_command_failed();
    record_command_line(utf8_line, "not run (stopped)");
    return false;
  }

  // Everything that can fail for want of memory is made before the screen is handed over.
  const std::optional<std::string> interpreter = named_interpreter();
  const std::vector<std::string> args =
      interpreter ? std::vector<std::string>{"/C", utf8_line} : std::vector<std::string>{};
  // The output held so far comes before the line's: another process writes it, or, out
  // of a walk, this one straight to standard output. In a walk the bundled interpreter's
  // messages join the held output.
  if (interpreter || !walk_running()) flush_screen();

  platform::spawn_outcome outcome{};
  {
    terminal_lent lent;
    outcome = interpreter ? platform::spawn_and_wait(*interpreter, args)
                          : run_bundled(utf8_line, report_asked);
  }

  if (outcome.spawn_error != 0)
    not_started(interpreter.value_or(std::string()), utf8_line, outcome.spawn_error);
  if (interpreter) note_interpreter_status(outcome.exit_status);
  return line_ended(line, utf8_line, outcome.exit_status);
}

std::optional<bool> run_lines_as_rename(const text& copy_line, const text& delete_line,
                                        const text& source) {
  // A walk asked to stop leaves the lines to say so, as they would not be run.
  if (dry_run() || walk_stop_asked() || copy_line.size() > longest_command_line ||
      delete_line.size() > longest_command_line || named_interpreter())
    return std::nullopt;
  const std::string utf8_copy = platform::cp437_to_utf8(copy_line.bytes());
  const std::string utf8_delete = platform::cp437_to_utf8(delete_line.bytes());
  platform::bundled_move move(utf8_copy, utf8_delete,
                              {.no_clobber = no_clobber(), .sync = sync_copies()});
  if (!move.planned()) return std::nullopt;
  last_copy.reset();
  copy_report_asked = false;

  platform::bundled_move::renamed renamed;
  {
    terminal_lent lent;
    renamed = move.rename();
  }
  switch (renamed) {
    case platform::bundled_move::renamed::refused:
      return std::nullopt;
    case platform::bundled_move::renamed::stopped:
      return line_ended(copy_line, utf8_copy, interrupted_status);
    case platform::bundled_move::renamed::unconfirmed:
      note_cause("'" + seq::quoted(platform::cp437_to_utf8(source.bytes())) +
                 "' was renamed, but the rename could not be confirmed");
      return line_ended(copy_line, utf8_copy, 1);
    case platform::bundled_move::renamed::moved:
      break;
  }
  if (!line_ended(copy_line, utf8_copy, 0)) return false;
  int delete_status;
  {
    terminal_lent lent;  // the DEL's, as the line would have it
    delete_status = move.finish_delete();
  }
  return line_ended(delete_line, utf8_delete, delete_status);
}

void report_copy_of_next_line() { copy_report_asked = true; }

const std::optional<platform::copied_files>& copy_made_by_last_line() { return last_copy; }

}  // namespace seq
