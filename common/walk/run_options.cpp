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

}  // namespace

void set_run_options(const run_options& options) {
  chosen = options;
  hand_to_interpreter(no_clobber_variable, options.no_clobber);
  hand_to_interpreter(sync_variable, options.sync);
}

const run_options& current_run_options() { return chosen; }

}  // namespace seq
