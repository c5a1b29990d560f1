// Running a command line through the command interpreter.
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_internal.hpp"
#include "console/console.hpp"
#include "cp437/cp437.hpp"
#include "doscmd/bundled_interpreter.hpp"
#include "doscmd/interpreter.h"
#include "doscmd/line_preview.hpp"
#include "failures/causes.hpp"
#include "failures/failure_raise.hpp"
#include "failures/quoted.hpp"
#include "preflight.hpp"
#include "proc/process.hpp"
#include "walk/frame_count.hpp"
#include "walk/outcome.hpp"
#include "walk/run_options.hpp"
#include "walk/run_record.hpp"
#include "walk_stop.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_command_line = 124;
using interpreter::line_status;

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

interpreter::backup_rule bundled_backup(backup_control control) {
  switch (control) {
    case backup_control::simple:
      return interpreter::backup_rule::simple;
    case backup_control::numbered:
      return interpreter::backup_rule::numbered;
    case backup_control::existing:
      return interpreter::backup_rule::existing;
    case backup_control::none:
      break;
  }
  return interpreter::backup_rule::none;
}

// The run's rules for a line, and whether the record asks what each line did.
interpreter::bundled_rules bundled_rules() {
  const run_options& options = current_run_options();
  return {.no_clobber = options.no_clobber,
          .sync = options.sync,
          .backup = bundled_backup(options.backup),
          .backup_suffix = options.backup_suffix.c_str(),
          .facts = record_wanted()};
}

interpreter::bundled_outcome run_bundled(const std::string& line, bool report_copy) {
  return interpreter::run_bundled_line(line, bundled_rules(), report_copy);
}

// A line of an interpreter named by COMSPEC, which tells nothing but its exit status:
// whether its COPY replaced a file is seen by the target's being there before it ran.
platform::spawn_outcome run_named(const std::string& interpreter,
                                  const std::vector<std::string>& args, bool target_existed,
                                  line_result& result) {
  platform::spawn_outcome outcome = platform::spawn_and_wait(interpreter, args);
  result.status = line_status{outcome.exit_status};
  result.replaced = target_existed && outcome.exit_status == 0;
  return outcome;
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
bool copy_kept(const text& line, line_status status) {
  return no_clobber() && status == interpreter::line_kept && line.bytes().starts_with("COPY ");
}

std::string status_text(line_status status) { return "status " + std::to_string(status.value); }

// Why a failed line failed its frame, for the frame's line on standard error.
std::string frame_cause(const text& line, const std::string& utf8_line, const line_result& result) {
  const std::string reason = result.reason.empty()
                                 ? "the interpreter ended with " + status_text(result.status)
                                 : result.reason;
  if (result.name.empty()) return seq::quoted(utf8_line) + ": " + reason;
  if (line.bytes().starts_with("DEL ")) return result.name + " not deleted: " + reason;
  return result.name + ": " + reason;
}

}  // namespace

namespace {

// A line this process carried out that ended with `status`: one a stop ended (128 + the
// signal) says by what, as the walk's stop does.
line_result own_line_result(line_status status) {
  line_result result;
  result.status = status;
  if (status.stopped()) result.reason = "stopped " + stop_by_text(status.value - 128);
  return result;
}

}  // namespace

line_result bundled_line_result(const std::string& line, const interpreter::bundled_outcome& outcome) {
  line_result result = own_line_result(outcome.exit_status);
  result.replaced = outcome.replaced;
  result.facts = outcome.facts;
  if (!outcome.exit_status.done() && !outcome.exit_status.stopped()) {
    result.name = seq::quoted(interpreter::refused_name(line, outcome.refusal));
    result.reason = seq::quoted(interpreter::refusal_reason(outcome.refusal));
  }
  return result;
}

std::string recorded_outcome(const text& line, const line_result& result) {
  if (result.status.done()) return result.replaced ? "ok (replaced)" : "ok";
  if (copy_kept(line, result.status)) return "kept (" + status_text(result.status) + ")";
  std::string outcome = "failed (" + status_text(result.status) + ")";
  if (result.reason.empty()) return outcome;
  return outcome + ": " + (result.name.empty() ? "" : result.name + ": ") + result.reason;
}

bool line_ended(const text& line, const line_result& result) {
  const std::string utf8_line = platform::cp437_to_utf8(line.bytes());
  record_command_line(utf8_line, recorded_outcome(line, result),
                      result.facts ? &*result.facts : nullptr);
  if (result.replaced) note_copy_replaced();
  if (result.status.done()) return true;
  if (copy_kept(line, result.status)) {
    note_copy_kept();
    return false;
  }
  note_command_failed();
  note_frame_cause(frame_cause(line, utf8_line, result));
  return false;
}

namespace {

// A command line, run; `report_copy`: what its COPY put in place is told too.
copy_line_run run_line(const text& line, bool report_copy, call_site where) {
  statement_scope statement(where);
  if (line.size() > longest_command_line) raise_failure(illegal_function_call);
  const std::string utf8_line = platform::cp437_to_utf8(line.bytes());
  if (dry_run()) {
    record_command_line(utf8_line, "not run (dry run)");
    foresee_command_line(utf8_line);
    return {show_command_line(line), std::nullopt};
  }

  // A walk asked to stop runs no further line.
  if (walk_stop_asked()) {
    note_command_failed();
    record_command_line(utf8_line, "not run (stopped)");
    return {false, std::nullopt};
  }

  // Everything that can fail for want of memory is made before the screen is handed over.
  const std::optional<std::string> interpreter = named_interpreter();
  const std::vector<std::string> args =
      interpreter ? std::vector<std::string>{"/C", utf8_line} : std::vector<std::string>{};
  const bool target_existed = interpreter && interpreter::copy_target_exists(utf8_line);
  // Another process tells nothing of what it did: the record's facts are looked at here.
  std::optional<interpreter::line_watch> watch;
  if (interpreter && record_wanted()) watch.emplace(utf8_line, bundled_rules());
  // The output held so far comes before the line's: another process writes it, or, out
  // of a walk, this one straight to standard output. In a walk the bundled interpreter's
  // messages join the held output.
  if (interpreter || !walk_running()) flush_screen();

  platform::spawn_outcome started{};
  interpreter::bundled_outcome bundled{};
  line_result result;
  {
    terminal_lent lent;
    if (interpreter)
      started = run_named(*interpreter, args, target_existed, result);
    else
      bundled = run_bundled(utf8_line, report_copy);
  }

  if (started.spawn_error)
    not_started(interpreter.value_or(std::string()), utf8_line, started.spawn_error.value);
  if (interpreter) note_interpreter_status(started.exit_status);
  if (!interpreter) result = bundled_line_result(utf8_line, bundled);
  if (watch) result.facts = watch->after(result.status.value);
  return {line_ended(line, result), std::move(bundled.copied)};
}

}  // namespace

bool run_command_line(const text& line, call_site where) {
  return run_line(line, false, where).succeeded;
}

copy_line_run run_copy_line(const text& line, call_site where) {
  return run_line(line, true, where);
}

std::optional<bool> run_lines_as_rename(const text& copy_line, const text& delete_line,
                                        const text& source) {
  // A walk asked to stop leaves the lines to say so, as they would not be run.
  if (dry_run() || walk_stop_asked() || copy_line.size() > longest_command_line ||
      delete_line.size() > longest_command_line || named_interpreter())
    return std::nullopt;
  const std::string utf8_copy = platform::cp437_to_utf8(copy_line.bytes());
  const std::string utf8_delete = platform::cp437_to_utf8(delete_line.bytes());
  interpreter::bundled_move move(utf8_copy, utf8_delete, bundled_rules());
  if (!move.planned()) return std::nullopt;

  interpreter::bundled_move::renamed renamed;
  {
    terminal_lent lent;
    renamed = move.rename();
  }
  switch (renamed) {
    case interpreter::bundled_move::renamed::refused:
      return std::nullopt;
    case interpreter::bundled_move::renamed::stopped:
      return line_ended(copy_line, own_line_result(interpreter::line_stopped));
    case interpreter::bundled_move::renamed::unconfirmed: {
      // The frame's line and the record tell it, as any failed COPY's cause.
      line_result unconfirmed = own_line_result(interpreter::line_refused);
      unconfirmed.name = seq::quoted(platform::cp437_to_utf8(source.bytes()));
      unconfirmed.reason = "renamed, but the rename could not be confirmed";
      return line_ended(copy_line, unconfirmed);
    }
    case interpreter::bundled_move::renamed::moved:
      break;
  }
  // The rename took the place of the target as the COPY would have: "ok (replaced)".
  line_result copied = own_line_result(interpreter::line_done);
  copied.replaced = move.replaced();
  if (record_wanted()) copied.facts = move.copy_facts();
  if (!line_ended(copy_line, copied)) return false;
  line_status delete_status;
  {
    terminal_lent lent;  // the DEL's, as the line would have it
    delete_status = move.finish_delete();
  }
  line_result deleted = own_line_result(delete_status);
  if (record_wanted()) {
    deleted.facts = move.delete_facts();
    if (!delete_status.done()) deleted.facts->removed.reset();
  }
  return line_ended(delete_line, deleted);
}

}  // namespace seq
