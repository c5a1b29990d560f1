// Whether the run has done what it was asked.
#include "walk/outcome.hpp"

namespace seq {
namespace {

bool unsuccessful = false;

}  // namespace

void note_command_failed() { unsuccessful = true; }

void note_run_unsuccessful() { unsuccessful = true; }

bool run_unsuccessful() { return unsuccessful; }

void forget_outcome() { unsuccessful = false; }

}  // namespace seq
