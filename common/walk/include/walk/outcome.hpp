// Whether the run has done what it was asked: the normal end exits with status 1 once
// anything noted here went wrong, with 0 otherwise.
#pragma once

namespace seq {

// Notes that a command line did not succeed; the normal end then exits with status 1.
void note_command_failed();
// Notes that the run did not do what it was asked though nothing failed (a walk that
// took no frame); the normal end then exits with status 1 as well.
void note_run_unsuccessful();

// Whether either was noted since the run started.
bool run_unsuccessful();
// A run starts with nothing noted.
void forget_outcome();

}  // namespace seq
