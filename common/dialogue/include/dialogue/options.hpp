// The command line of a program: `NAME [OPTION]... [ANSWER]...`.
//
// It is read before the program starts, so that --help, --version and a usage error
// end the process without touching the terminal or the screen. The answers then wait
// as keys typed ahead of standard input: each answers the next question as if typed and
// ended with Enter.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "walk/ending.hpp"

namespace seq {

// What --undo RECORD asks: the run of the record to put back (--run N: the Nth run the
// record begins, from 1; none: its last), and how.
struct undo_request {
  std::string_view program;  // "flipsq": only its own runs are undone
  std::string record;        // RECORD as given
  std::optional<long> run;
  bool dry_run = false;
  std::optional<std::string> log_file;  // the undo's own record
};
// Carries out an undo and returns the exit status.
using undo_entry = int (*)(const undo_request&);

// What a program's --help says of it; the options, environment and exit statuses are
// the same for every program and are added to it.
struct program_about {
  std::string_view name;     // the command: "flipsq"
  std::string_view purpose;  // what a run does: lines of at most 80 columns, each ended
  std::span<const std::string_view> questions;  // each question, in the order asked
  std::string_view example;                     // a whole run's answers: "ANIM TGA ..."
  std::string_view example_effect;              // what that run does: lines, each ended
  undo_entry undo = nullptr;                    // what --undo runs, before any dialogue
};

// Reads argv: prints the help or the version and ends (status 0), or prints a usage
// error on one line of standard error and ends (status 2); otherwise returns what the
// run is to be made with (run_program): the options, the cap, the record opened, and
// the answers as keys ahead of the keys of standard input. With --undo it runs
// about.undo instead and ends with its status.
run_request take_command_line(int argc, char** argv, const program_about& about);

}  // namespace seq
