// One interpreter serving every command line of a run: started at the first line,
// handed each line in turn over a socket of its own, ended with the program.
//
// The interpreter is started as { path, "/C", line, "/SERVE=<fd>" }: it carries out the
// line it was started with like any other, answers each line's exit status on the
// socket (fd), and reads the next line from it, until the socket closes. An interpreter
// that does not serve simply ends after its line, and its exit status is the line's.
#pragma once

#include <string>

#include "platform/process.hpp"

namespace seq::platform {

// Runs `line` through the serving interpreter at path, with SIGINT and SIGQUIT ignored
// in this process while it runs, and waits for it without a time limit. A new
// interpreter is started, and given the line, when none serves yet, when the last one
// has ended, or when it is another path. The outcome: the start's errno (ENOMEM when
// there was no memory for it), or the line's exit status: the one answered, or the
// interpreter's own (128 + signal when killed) when it ended without answering. The
// started interpreter has the signal state spawn_and_wait gives.
spawn_outcome run_in_session(const std::string& path, const std::string& line);

// Ends the serving interpreter, if any: its socket closed, it ends by itself and is
// waited for, at most about a second; then it is killed. Runs at exit too.
void end_session();

// The serving interpreter's pid, -1 when none was started or it has been ended.
pid_t session_pid();

}  // namespace seq::platform
