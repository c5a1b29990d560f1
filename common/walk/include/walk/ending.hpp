// The ends of a program, for the shared operations and their tests: the start, the
// report of a failure, the break, a refused operand answer, the count of failed command
// lines, and the ending they share, which gives the terminal back and then writes the
// causes on standard error (causes.hpp) and the run record's last line (run_record.hpp).
// Raising a failure is failure_raise.hpp's.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "failures/failure_raise.hpp"
#include "failures/call_site.hpp"
#include "walk/outcome.hpp"

namespace seq {

void start_program(std::string_view module_name);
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

// How the process ends once the ending is done: std::exit by default. Tests put in one
// that throws, so that an ending can be watched without ending the test.
using process_end = void (*)(int status);
void set_process_end(process_end end);
// The pause before the hit-any-key wait (a quarter of a second); tests shorten it.
void set_pause_before_key_wait(std::chrono::milliseconds pause);

// Exit statuses.
inline constexpr int exit_break = 130;
inline constexpr int exit_unsuccessful = 1;
// Exit status of a usage error: nothing was started.
inline constexpr int exit_usage = 2;

// --------------------------------------------------------------------------------------
// For the programs: the run and its normal end.
//
// Runs a program: start_program(module_name) (the name is padded with blanks to eight
// characters), then body, which ends the program with end_program as its last statement.
// A failure that reaches it is reported and ends the program; any other exception, or a
// body that returns, is an unsuccessful end. Returns nothing: every way out ends the
// process.
[[noreturn]] void run_program(std::string_view module_name, void (*body)());

// The normal end: writes nothing (a dry run: one last line, that nothing was changed);
// status 0 unless a command line or a frame failed (frame_count.hpp).
[[noreturn]] void end_program(call_site where = {__builtin_LINE()});

}  // namespace seq
