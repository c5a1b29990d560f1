// The bundled interpreter's commands (doscmd/interpreter.h) carried out in this process,
// as the doscmd program would carry them out in its own.
#pragma once

#include <optional>
#include <string>

#include "files/files.hpp"

namespace seq::platform {

// What the run asked of every COPY.
struct bundled_rules {
  bool no_clobber = false;  // replace no target that exists ("File exists")
  bool sync = false;        // flush each copy to disk before it gets its name
};

struct bundled_outcome {
  // 0 done, 2 a COPY that left its existing target alone for no clobbering ("File
  // exists"), 1 any other refusal, 128 + SIGINT when a break ended the line (in a walk,
  // 128 + the signal that stopped the walk).
  int exit_status;
  // What a COPY put in place, when asked: the file its bytes came from and the file it
  // made.
  std::optional<copied_files> copied;
};

// Carries out one command line (UTF-8), its messages written to standard output. While
// it runs, a break or a quit (SIGINT, SIGQUIT: Ctrl-C and Ctrl-\ on a terminal in the
// user's mode) ends the line at the copy's next chunk, leaving no partial target; a
// termination or a hang-up (SIGTERM, SIGHUP) removes the copy's temporary name, if it
// has one, and then gets the action this process had for it; a file-size limit makes
// the copy fail instead of ending the program. Signals this process ignores stay
// ignored. Every signal's action is as it was when it returns.
//
// In a walk (walk_signals.hpp) no signal's action changes: the walk's state is in
// effect, a stop it noted ends the line at the copy's next chunk (a termination too),
// and the messages join the bytes standard output holds (put_standard_output_later),
// in their order.
// `report_copy`: tell what a COPY made (two more system calls). Allocates nothing.
bundled_outcome run_bundled_line(const std::string& line, const bundled_rules& rules,
                                 bool report_copy);

}  // namespace seq::platform
