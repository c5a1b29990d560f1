// Whether the run has done what it was asked: the normal end exits with status 1 once
// anything noted here went wrong, with 0 otherwise.
#pragma once

namespace seq {

// A run's outcome, nothing noted yet. For as long as it lives it is the outcome the
// calls below note and tell; one made while another lives stands in for it until it goes.
class run_outcome {
 public:
  run_outcome();
  ~run_outcome();
  run_outcome(const run_outcome&) = delete;
  run_outcome& operator=(const run_outcome&) = delete;

 private:
  friend void note_command_failed();
  friend void note_run_unsuccessful();
  friend bool run_unsuccessful();

  bool unsuccessful_ = false;
  run_outcome* before_;
};

// Notes that a command line did not succeed; the normal end then exits with status 1.
void note_command_failed();
// Notes that the run did not do what it was asked though nothing failed (a walk that
// took no frame); the normal end then exits with status 1 as well.
void note_run_unsuccessful();

// Whether either was noted since the run's outcome was made.
bool run_unsuccessful();

}  // namespace seq
