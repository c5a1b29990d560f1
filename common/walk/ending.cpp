// The ends of a program: the failure report, the break, the normal end, and the one
// ending they share (the hit-any-key prompt, the restore, the exit status).
#include "walk/ending.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "console/console.hpp"
#include "console/key_input.hpp"
#include "failures/causes.hpp"
#include "proc/walk_signals.hpp"
#include "tty/signals.hpp"
#include "tty/streams.hpp"
#include "tty/terminal.hpp"
#include "walk/frame_cap.hpp"
#include "walk/frame_count.hpp"
#include "walk/run_options.hpp"
#include "walk/run_record.hpp"

namespace seq {
namespace {

enum class end_reason {
  normal,
  numbered_failure,
  user_break,
  refused_operand,
  signalled,  // a termination or a hang-up: the program ends by the signal
};

constexpr std::string_view hit_any_key = "Hit any key to return to system";
constexpr std::string_view dry_run_ended = "Dry run: no file was created, changed or removed.";
constexpr std::size_t module_name_width = 8;

}  // namespace

// What a run knows of its ending, and what it holds from its start to its end.
struct program_run::state {
  run_settings settings;
  std::string module_name = std::string(module_name_width, ' ');
  bool ending_begun = false;
  // The signal a walk was stopped by and how the record tells it; none for other endings.
  int stopped_by = 0;
  std::string stop_record;
  // What standard error gets once the terminal is given back.
  cause_list causes;
  // Whether a command line or the walk went wrong: the normal end's status.
  run_outcome outcome;
  // The walk's frames as they are counted, for the report and standard error.
  walk_tally frames;
  // What the command line asked: none for the run of no program, whose calls get what
  // their units give when no run lives.
  std::optional<run_options_in_use> options;
  std::optional<last_frame_cap> cap;
  std::optional<run_record> record;
  std::unique_ptr<platform::key_source> answers;
  std::optional<key_source_in_use> answers_in_use;
};

namespace {

// The run whose ending the endings end: the one that lives, else the run of no program
// at all (nothing started, the process ended by std::exit).
program_run::state no_run;
program_run::state* current = &no_run;

program_run::state& run() { return *current; }

bool prompt_wanted(end_reason reason) {
  bool numbered_or_break =
      reason == end_reason::numbered_failure || reason == end_reason::user_break;
  return numbered_or_break && input_is_console() && output_is_screen();
}

void wait_for_any_key() {
  end_line();
  put_bytes(hit_any_key);
  flush_screen();
  std::this_thread::sleep_for(run().settings.pause_before_key_wait);
  // Keys typed before the prompt or during its pause do not end the wait; nor can
  // a keyboard that fails stop the program from ending.
  try {
    key_input().discard_typed_ahead();
    while (key_input().next_key().type == platform::key::kind::terminal_changed) flush_screen();
  } catch (...) {
  }
  end_line();
}

// A failure ends with its code as the exit status.
exit_status status_of_ending(end_reason reason, failure_code failed) {
  switch (reason) {
    case end_reason::normal:
      return run_unsuccessful() ? exit_unsuccessful : exit_success;
    case end_reason::numbered_failure:
      return exit_status_of(failed);
    case end_reason::user_break:
      return exit_break;
    case end_reason::refused_operand:
      return exit_usage;
    case end_reason::signalled:
      break;
  }
  return exit_status_of_signal(run().stopped_by);
}

// Once the terminal is the user's again: what the screen's report does not say, on
// standard error, and the run record's last line.
void tell_how_the_run_ended(exit_status status) {
  try {
    if (platform::sys_error error = platform::standard_output_error())
      note_cause(std::string("standard output could not be written: ") + std::strerror(error.value));
    for (std::string& line : frames_told_at_the_end()) note_cause(std::move(line));
  } catch (const std::bad_alloc&) {
    // No memory for the summary: the count on the screen stays the only word of it.
  }
  record_run_end(counted_frames(), status, run().stop_record);
  write_causes();
}

[[noreturn]] void finish(exit_status status, end_reason reason = end_reason::normal) {
  // Ended by a signal: by the signal itself, where no test has set a process end of its own.
  const process_end end = run().settings.end;
  if (reason == end_reason::signalled && end == nullptr) platform::end_by_signal(run().stopped_by);
  if (end != nullptr) end(status);
  std::exit(status.value);  // a process end that returned
}

[[noreturn]] void the_ending(end_reason reason, failure_code failed = {}) {
  if (prompt_wanted(reason)) wait_for_any_key();
  restore_screen();
  platform::restore_terminal();
  const exit_status status = status_of_ending(reason, failed);
  tell_how_the_run_ended(status);
  finish(status, reason);
}

// From here on nothing the ending writes can raise a failure of its own.
void begin_ending() {
  run().ending_begun = true;
  ignore_stream_errors();
}

// The start of a program: a broken pipe and a write past the file-size limit made
// failed writes, and the console (and the terminal) started.
void start_program() {
  platform::catch_broken_pipe();  // EPIPE is failure 25 "Device fault"
  // A write past the file-size limit fails (EFBIG): a copy or the run's record.
  platform::ignore_file_size_limit();
  // A console already started (on a test's own devices) is kept, and the terminal with it.
  if (!console_started()) {
    console_start();
    if (console_on_display()) platform::start_terminal();
  }
}

[[noreturn]] void end_unexpectedly() {
  begin_ending();
  restore_screen();
  platform::restore_terminal();
  tell_how_the_run_ended(exit_unsuccessful);
  finish(exit_unsuccessful);
}

}  // namespace

program_run::program_run(std::string_view name, run_request&& request, run_settings settings)
    : state_(std::make_unique<state>()), before_(current) {
  take(name, request, settings);
}

program_run::program_run(std::string_view name, run_settings settings)
    : state_(std::make_unique<state>()), before_(current) {
  run_request nothing_asked;
  take(name, nothing_asked, settings);
}

void program_run::take(std::string_view name, run_request& request, run_settings settings) {
  state_->settings = settings;
  state_->module_name = std::string(name);
  if (state_->module_name.size() < module_name_width)
    state_->module_name.resize(module_name_width, ' ');
  if (!request.command.empty()) name_causes(request.command);
  state_->options.emplace(request.options);
  state_->cap.emplace(request.last_frame_cap);
  state_->record.emplace(std::move(request.record));
  state_->answers = std::move(request.answers);
  if (state_->answers) state_->answers_in_use.emplace(*state_->answers);
  current = state_.get();
}

program_run::~program_run() { current = before_; }

namespace {

// Starts the program of the run that lives and runs its body (run_program).
[[noreturn]] void run_body(void (*body)()) {
  try {
    start_program();
    body();  // ends the program: its last statement is end_program
  } catch (const failure& f) {
    if (run().ending_begun) throw;
    end_on_failure(f);
  } catch (...) {
    // Something thrown by a process end that does not exit belongs to whoever set it.
    if (run().ending_begun) throw;
  }
  // A body that returned, or threw something other than a failure, did not end the
  // program as it should: an unsuccessful end, with the terminal given back.
  end_unexpectedly();
}

}  // namespace

void run_program(std::string_view name, void (*body)(), run_request&& request,
                 run_settings settings) {
  const program_run program(name, std::move(request), settings);
  run_body(body);
}

void run_program(std::string_view name, void (*body)(), run_settings settings) {
  const program_run program(name, settings);
  run_body(body);
}

void end_on_failure(const failure& f) {
  begin_ending();
  end_line();
  put_bytes(f.message());
  put_bytes(" in ");
  put_bytes("module ");
  put_bytes(run().module_name);
  put_bytes(" at address ");
  put_bytes(f.location());
  end_line();
  the_ending(end_reason::numbered_failure, f.code());
}

void end_on_break() {
  begin_ending();
  try {
    key_input().discard_typed_ahead();
  } catch (...) {
  }
  put_bytes("*Break*");
  the_ending(end_reason::user_break);
}

void end_on_walk_stop(int signal_number, std::string cause, std::string record_fields) {
  begin_ending();
  // From here on a signal does what it did before the walk (a termination keeps its few
  // seconds: an ending that blocks is ended all the same).
  platform::put_back_walk_signals();
  run().stopped_by = signal_number;
  run().stop_record = std::move(record_fields);
  note_cause(std::move(cause));
  if (signal_number == SIGINT || signal_number == SIGQUIT) {
    try {
      key_input().discard_typed_ahead();
    } catch (...) {
    }
    put_bytes("*Break*");
    the_ending(end_reason::user_break);
  }
  the_ending(end_reason::signalled);
}

void end_on_refused_operand(std::string cause) {
  begin_ending();
  note_cause(std::move(cause));
  the_ending(end_reason::refused_operand);
}

void end_program(call_site where) {
  {
    statement_scope statement(where);
    if (dry_run()) print_line(dry_run_ended);
    // What the byte stream still holds is part of the run's output: a write of it that
    // fails is this statement's failure.
    flush_screen();
  }
  begin_ending();
  the_ending(end_reason::normal);
}

}  // namespace seq
