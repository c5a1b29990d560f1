#include "common/run_options.hpp"

namespace seq {
namespace {
run_options chosen;
}

void set_run_options(const run_options& options) { chosen = options; }

const run_options& current_run_options() { return chosen; }

}  // namespace seq
