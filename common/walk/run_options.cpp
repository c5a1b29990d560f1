#include "walk/run_options.hpp"

#include "proc/process.hpp"

namespace seq {
namespace {
run_options chosen;

// The bundled interpreter keeps a rule where it makes the copy; the option alone decides
// it, not what the environment held before.
void hand_to_interpreter(const char* variable, bool rule) {
  if (rule)
    platform::set_environment(variable, "1");
  else
    platform::remove_environment(variable);
}

const char* control_word(backup_control control) {
  switch (control) {
    case backup_control::simple:
      return "simple";
    case backup_control::numbered:
      return "numbered";
    case backup_control::existing:
      return "existing";
    case backup_control::none:
      break;
  }
  return nullptr;
}

void hand_backup_to_interpreter(const run_options& options) {
  if (const char* word = control_word(options.backup)) {
    platform::set_environment(backup_variable, word);
    platform::set_environment(suffix_variable, options.backup_suffix);
  } else {
    platform::remove_environment(backup_variable);
    platform::remove_environment(suffix_variable);
  }
}

}  // namespace

void set_run_options(const run_options& options) {
  chosen = options;
  hand_to_interpreter(no_clobber_variable, options.no_clobber);
  hand_to_interpreter(sync_variable, options.sync);
  hand_backup_to_interpreter(options);
}

const run_options& current_run_options() { return chosen; }

}  // namespace seq
