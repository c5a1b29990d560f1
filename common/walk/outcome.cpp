// Whether the run has done what it was asked.
#include "walk/outcome.hpp"

namespace seq {
namespace {

// What is noted while no run lives (a test of a unit alone).
run_outcome no_run;
run_outcome* current = &no_run;

}  // namespace

run_outcome::run_outcome() : before_(current) { current = this; }

run_outcome::~run_outcome() { current = before_; }

void note_command_failed() { current->unsuccessful_ = true; }

void note_run_unsuccessful() { current->unsuccessful_ = true; }

bool run_unsuccessful() { return current->unsuccessful_; }

}  // namespace seq
