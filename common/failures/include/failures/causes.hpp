// What standard error says at the end of a run: the causes the report on the screen does
// not name (an operand answer refused, the question at which input ended, an interpreter
// that could not be started, the frames that failed). Each is noted where it is found
// and written by the ending once the terminal is given back, so that it stands below
// the screen's last line, in the user's own terminal mode; standard output never gets
// them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace seq {

// The command the lines begin with ("flipsq"); none until it is named.
void name_causes(std::string_view command_name);

// Notes a cause: one line's text without the command's name and without a line end;
// whatever it holds of outside text is quoted (failures/quoted.hpp).
void note_cause(std::string cause);

// Writes each cause noted, in the order noted, as "NAME: CAUSE\n" ("CAUSE\n" while no
// command is named), one write per line; then none is left. Never fails: a line that
// cannot be written is lost, there being nobody left to tell.
void write_causes();

// Where the lines go: standard error unless a test sets its own (nullptr: standard
// error again).
void set_cause_writer(std::function<void(std::string_view line)> writer);

}  // namespace seq
