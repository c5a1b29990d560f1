// A test-only program that runs one console or ending scene, chosen by its first
// argument, the way the programs do: inside run_program, through the console's own
// operations. The second argument, when given, is the module name (FLIPSQ otherwise).
//
//   normal   two lines, then the normal end
//   scroll   30 numbered lines on a 25-row screen, then the normal end
//   fkeys    the function-key row switched on, then a clear and the 30 lines
//   failure  a line, then failure 5 "Illegal function call"
//   wait     a line, then waits (for a signal from the test)
#include <unistd.h>

#include <string>

#include "console/console.hpp"
#include "failures/call_site.hpp"
#include "support/scenes.hpp"
#include "walk/ending.hpp"

namespace {

void normal() {
  seq::clear_screen();
  seq::print_text("FIRST ");
  seq::print_line("LINE");
  seq::print_line("SECOND LINE");
  seq::end_program();
}

void thirty_lines() {
  for (int i = 1; i <= 30; ++i) seq::print_line(seq::text("LINE " + std::to_string(i)));
}

void scroll() {
  seq::clear_screen();
  thirty_lines();
  seq::end_program();
}

void function_keys() {
  seq::switch_function_key_row();
  seq::clear_screen();
  thirty_lines();
  seq::end_program();
}

// Stands for a shared operation that meets failure 5 below the program's statement.
void failing_operation(seq::call_site where = {__builtin_LINE()}) {
  seq::statement_scope statement(where);
  seq::raise_failure(seq::illegal_function_call);
}

void failure() {
  seq::clear_screen();
  seq::print_line("BEFORE THE FAILURE");
  failing_operation();
}

void wait_for_signal() {
  seq::clear_screen();
  seq::print_line("WAITING");
  seq::flush_screen();
  for (;;) pause();
}

constexpr seq::testing::scene scenes[] = {
    {"normal", normal},   {"scroll", scroll},        {"fkeys", function_keys},
    {"failure", failure}, {"wait", wait_for_signal},
};

}  // namespace

int main(int argc, char** argv) {
  return seq::testing::run_scene(scenes, argc > 1 ? argv[1] : "", argc > 2 ? argv[2] : "FLIPSQ",
                                 "console_driver");
}
