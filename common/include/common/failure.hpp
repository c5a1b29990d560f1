// The ends of a program, as the programs see them: the run that reports any failure and
// ends the program, and the normal end.
//
// A failure never reaches a program's own steps: every operation that cannot go on
// raises one, and run_program writes its report and ends the program.
#pragma once

#include <string_view>

#include "common/call_site.hpp"

namespace seq {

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
