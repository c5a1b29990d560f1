// The ends of a program: its run (program_run, run_program), the report of a failure,
// the break, a refused operand answer, a stopped walk, the normal end, and the ending
// they share, which gives the terminal back and then writes the causes on standard
// error (failures/causes.hpp) and the run record's last line (run_record.hpp). Raising
// a failure is failure_raise.hpp's; whether the run went unsuccessful, outcome.hpp's.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failures/call_site.hpp"
#include "failures/exit_status.hpp"
#include "failures/failure_raise.hpp"
#include "keys/keyboard.hpp"
#include "walk/outcome.hpp"
#include "walk/run_options.hpp"
#include "walk/run_record.hpp"

namespace seq {

// The report of a failure and the ending for its kind; used by run_program.
[[noreturn]] void end_on_failure(const failure& f);
// Discards typed-ahead keys, writes "*Break*" at the cursor, and ends (status 130).
[[noreturn]] void end_on_break();
// A walk stopped by signal_number (walk_stop.hpp): the walk's signal state put back,
// `cause` noted for standard error and the record's last line "stopped" with
// `record_fields`; then a break or a quit (SIGINT, SIGQUIT) ends as end_on_break does,
// and a termination or a hang-up (SIGTERM, SIGHUP) with no "*Break*" and no prompt, by
// the signal itself (a test's process end gets 128 + the signal).
[[noreturn]] void end_on_walk_stop(int signal_number, std::string cause,
                                   std::string record_fields);
// An answer given as an operand was refused: ends at once, before any command line, with
// the usage error's status 2; `cause` goes to standard error after the restore.
[[noreturn]] void end_on_refused_operand(std::string cause);

// What the command line asks of a run (take_command_line makes it; run_program takes
// it): everything a run is told before it starts, in one place.
struct run_request {
  std::string command;                 // "flipsq": what standard error's lines begin with
  run_options options;                 // walk/run_options.hpp
  std::optional<long> last_frame_cap;  // --max-frame's N (walk/frame_cap.hpp); none: 999
  record_file record;                  // --log's file, opened; none without --log
  std::unique_ptr<platform::key_source> answers;  // the operands as keys typed ahead
};

// What a run is made with besides: how the process ends once the ending is done (null: by
// std::exit, or by the signal that stopped a walk; tests give one that throws, so that
// an ending can be watched without ending the test), and the pause before the
// hit-any-key wait.
using process_end = void (*)(exit_status status);
struct run_settings {
  process_end end = nullptr;
  std::chrono::milliseconds pause_before_key_wait{250};
};

// A program's run: the module name padded with blanks to eight characters, what was
// asked of it and its settings, and nothing counted or noted yet. For as long as it
// lives it is the run the endings above end, its options, cap, record and answers the
// ones in use (the answers ahead of the keys in use when it was made); a run made while
// another lives stands in for it until it goes.
class program_run {
 public:
  program_run(std::string_view module_name, run_request&& request, run_settings settings = {});
  // A run asked nothing: the defaults of each option, no record, no answers.
  explicit program_run(std::string_view module_name, run_settings settings = {});
  ~program_run();
  program_run(const program_run&) = delete;
  program_run& operator=(const program_run&) = delete;

  struct state;

 private:
  // Makes the run the one that lives, holding what `request` asked.
  void take(std::string_view module_name, run_request& request, run_settings settings);

  std::unique_ptr<state> state_;
  state* before_;
};

// --------------------------------------------------------------------------------------
// For the programs: the run and its normal end.
//
// Runs a program: its run made (program_run, from `request`) and the program started (a
// broken pipe and a write past the file-size limit made failed writes, the console and
// the terminal started unless a console is started already, as on a test's own
// devices), then body, which ends the program with end_program as its last statement.
// A failure that reaches it is reported and ends the program; any other exception, or a
// body that returns, is an unsuccessful end. Returns nothing: every way out ends the
// process.
[[noreturn]] void run_program(std::string_view module_name, void (*body)(),
                              run_request&& request, run_settings settings = {});
// The same for a run asked nothing.
[[noreturn]] void run_program(std::string_view module_name, void (*body)(),
                              run_settings settings = {});

// The normal end: writes nothing (a dry run: one last line, that nothing was changed);
// status 0 unless a command line or a frame failed (frame_count.hpp).
[[noreturn]] void end_program(call_site where = {__builtin_LINE()});

}  // namespace seq
