// What the command line asked of a run besides its answers, for the operations that
// carry out command lines. Set once, before the program starts.
#pragma once


namespace seq {

struct run_options {
  bool dry_run = false;     // show each command line instead of running it
  bool no_clobber = false;  // a copy never replaces an existing target
  bool sync = false;        // each copy is flushed to disk before it gets its name
};

// The environment variable that hands the no-clobber rule to the bundled interpreter,
// which every started interpreter inherits. An interpreter named by COMSPEC decides for
// itself.
inline constexpr const char* no_clobber_variable = "DOSCMD_NO_CLOBBER";
// The same for the rule that each copy is flushed to disk before it is named.
inline constexpr const char* sync_variable = "DOSCMD_SYNC";

// Records the options; sets no_clobber_variable for a run without clobbering and
// sync_variable for a run that flushes each copy, and takes each out of the environment
// otherwise.
void set_run_options(const run_options& options);
const run_options& current_run_options();

inline bool dry_run() { return current_run_options().dry_run; }
inline bool no_clobber() { return current_run_options().no_clobber; }
inline bool sync_copies() { return current_run_options().sync; }

}  // namespace seq
