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
#include <vector>

namespace seq {

// Where a list's lines go: standard error when none is given; a test gives its own.
using cause_writer = std::function<void(std::string_view line)>;

// A run's causes: the command they are told under, what is noted, and where the lines
// go. For as long as it lives it is the list the calls below use; one made while another
// lives stands in for it until it goes, told under its command and written where it
// writes unless given its own (a run's list inside a test's, for one). Nothing noted
// passes from one list to another: what a list holds when it goes is let go.
class cause_list {
 public:
  explicit cause_list(std::string_view command_name = {}, cause_writer writer = {});
  ~cause_list();
  cause_list(const cause_list&) = delete;
  cause_list& operator=(const cause_list&) = delete;

 private:
  friend void name_causes(std::string_view command_name);
  friend void note_cause(std::string cause);
  friend void write_causes();

  std::string command_;
  std::vector<std::string> noted_;
  cause_writer writer_;
  cause_list* before_;
};

// The command the current list's lines begin with ("flipsq"); none until it is named.
void name_causes(std::string_view command_name);

// Notes a cause: one line's text without the command's name and without a line end;
// whatever it holds of outside text is quoted (failures/quoted.hpp).
void note_cause(std::string cause);

// Writes each cause noted, in the order noted, as "NAME: CAUSE\n" ("CAUSE\n" while no
// command is named), one write per line; then none is left. Never fails: a line that
// cannot be written is lost, there being nobody left to tell.
void write_causes();

}  // namespace seq
