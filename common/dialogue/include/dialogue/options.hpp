// The command line of a program: `NAME [OPTION]... [ANSWER]...`.
//
// It is read before the program starts, so that --help, --version and a usage error
// end the process without touching the terminal or the screen. The answers then wait
// as keys typed ahead of standard input: each answers the next question as if typed and
// ended with Enter.
#pragma once

#include <span>
#include <string_view>

namespace seq {

// What a program's --help says of it; the options, environment and exit statuses are
// the same for every program and are added to it.
struct program_about {
  std::string_view name;     // the command: "flipsq"
  std::string_view purpose;  // what a run does: lines of at most 80 columns, each ended
  std::span<const std::string_view> questions;  // each question, in the order asked
  std::string_view example;                     // a whole run's answers: "ANIM TGA ..."
  std::string_view example_effect;              // what that run does: lines, each ended
};

// Reads argv: prints the help or the version and ends (status 0), or prints a usage
// error on one line of standard error and ends (status 2); otherwise records the
// options and puts the answers ahead of the keys of standard input.
void take_command_line(int argc, char** argv, const program_about& about);

}  // namespace seq
