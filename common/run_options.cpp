#include "common/run_options.hpp"

#include "proc/process.hpp"

namespace seq {
namespace {
run_options chosen;
}

void set_run_options(const run_options& options) {
  chosen = options;
  // The bundled interpreter keeps the no-clobber rule where it makes the copy; the option
  // alone decides it, not what the environment held before.
  if (options.no_clobber)
    platform::set_environment(no_clobber_variable, "1");
  else
    platform::remove_environment(no_clobber_variable);
}

const run_options& current_run_options() { return chosen; }

}  // namespace seq
