// What the command line asked of a run besides its answers, for the operations that
// carry out command lines. A run holds them (run_options_in_use) from its start to its
// end.
#pragma once

#include <string>

namespace seq {

// Which backup a copy keeps of a target it replaces (GNU cp's version controls).
enum class backup_control { none, simple, numbered, existing };

struct run_options {
  bool dry_run = false;     // show each command line instead of running it
  bool no_clobber = false;  // a copy never replaces an existing target
  bool sync = false;        // each copy is flushed to disk before it gets its name
  backup_control backup = backup_control::none;
  std::string backup_suffix = "~";  // a simple backup's
};

// The environment variable that hands the no-clobber rule to the bundled interpreter,
// which every started interpreter inherits. An interpreter named by COMSPEC decides for
// itself.
inline constexpr const char* no_clobber_variable = "DOSCMD_NO_CLOBBER";
// The same for the rule that each copy is flushed to disk before it is named.
inline constexpr const char* sync_variable = "DOSCMD_SYNC";

// The same for the backup control ("simple", "numbered", "existing") and the suffix of a
// simple backup.
inline constexpr const char* backup_variable = "DOSCMD_BACKUP";
inline constexpr const char* suffix_variable = "DOSCMD_SUFFIX";

// A run's options. For as long as it lives they are the ones the calls below tell; one
// made while another lives stands in for it until it goes. Each hands its rules to the
// interpreter: no_clobber_variable set for a run without clobbering, sync_variable for a
// run that flushes each copy, backup_variable and suffix_variable for a run that keeps
// backups, and each taken out of the environment otherwise; going, it hands back the
// rules of the options it stood in for (none while no run's options live).
class run_options_in_use {
 public:
  explicit run_options_in_use(run_options options);
  ~run_options_in_use();
  run_options_in_use(const run_options_in_use&) = delete;
  run_options_in_use& operator=(const run_options_in_use&) = delete;

 private:
  friend const run_options& current_run_options();

  run_options options_;
  const run_options_in_use* before_;
};

// The options of the run that lives; the defaults (nothing asked) while none does.
const run_options& current_run_options();

inline bool dry_run() { return current_run_options().dry_run; }
inline bool no_clobber() { return current_run_options().no_clobber; }
inline bool sync_copies() { return current_run_options().sync; }

}  // namespace seq
