// A walk asked to stop: a break (Ctrl-C) or a quit (Ctrl-\) typed or sent while the walk
// runs, a termination or a hang-up (SIGTERM, SIGHUP), or an interpreter named by COMSPEC
// that a break ended. The line that runs ends as a break ends it (it fails, leaving
// nothing half-made), no further line is run and no further frame touched, and the
// program ends: a break or a quit as a break at a question does (failure.hpp's ending,
// exit status 130), a termination or a hang-up by the signal itself, after the record's
// last line and the causes. Standard error says where the walk stopped and which frames
// it did not walk: "stopped by Ctrl-C at frame 51 of 120; frames 52-120 were not walked".
#pragma once

#include <string>

#include "proc/walk_signals.hpp"

namespace seq {

// The walk over the frames from first to last, for as long as the object lives: its
// signal state is set, and keys typed from now on are looked at for a break.
class walk_in_progress {
 public:
  walk_in_progress(float first, float last);
  ~walk_in_progress();
  walk_in_progress(const walk_in_progress&) = delete;
  walk_in_progress& operator=(const walk_in_progress&) = delete;

  // Frame `frame` is to be walked next: ends the program first when the walk was asked
  // to stop since the last frame began.
  void begin_frame(float frame);
  // The walk is over: ends the program when it was asked to stop during its last frame.
  void end();

 private:
  platform::walk_signals signals_;
};

// Whether a walk runs.
bool walk_running();
// Whether a walk runs and was asked to stop: no further command line is run.
bool walk_stop_asked();
// An interpreter's process of a line of the walk ended with `status`: one that a break or
// a quit ended (128 + SIGINT or SIGQUIT) stops the walk.
void note_interpreter_status(int status);
// What a stop by the signal is said to be by, as the walk's stop says it: "by Ctrl-C",
// "by Ctrl-\\", "by SIGTERM", "by SIGHUP".
std::string stop_by_text(int signal_number);

}  // namespace seq
