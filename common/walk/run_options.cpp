#include "walk/run_options.hpp"

#include <utility>

#include "proc/process.hpp"

namespace seq {
namespace {

// The options in use: those of the run that lives, else none.
const run_options_in_use* current = nullptr;
const run_options no_options;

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

void hand_rules_to_interpreter(const run_options& options) {
  hand_to_interpreter(no_clobber_variable, options.no_clobber);
  hand_to_interpreter(sync_variable, options.sync);
  hand_backup_to_interpreter(options);
}

}  // namespace

run_options_in_use::run_options_in_use(run_options options)
    : options_(std::move(options)), before_(current) {
  current = this;
  hand_rules_to_interpreter(options_);
}

run_options_in_use::~run_options_in_use() {
  current = before_;
  hand_rules_to_interpreter(current_run_options());
}

const run_options& current_run_options() { return current ? current->options_ : no_options; }

}  // namespace seq
