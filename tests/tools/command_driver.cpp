// A test-only program that runs command lines the way the programs do, inside
// run_program, so that the hand-over of the terminal around the interpreter can be
// watched:
//
//   command_driver LINES COMMAND...
//
// clears the screen, prints LINES numbered lines, then "BEFORE" (staying on the row);
// runs each COMMAND through run_command_line and prints "OK" or "FAILED" after each,
// staying on the row; ends the row and asks the question "NEXT"; then the normal end.
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "dialogue/answers_internal.hpp"
#include "walk/command.hpp"
#include "walk/ending.hpp"

namespace {

int lines_before = 0;
std::vector<std::string> commands;

void body() {
  seq::clear_screen();
  for (int i = 1; i <= lines_before; ++i) seq::print_line(seq::text("LINE " + std::to_string(i)));
  seq::print_text("BEFORE");
  for (const auto& command : commands)
    seq::print_text(seq::run_command_line(seq::text(command)) ? "OK" : "FAILED");
  seq::print_line("");
  seq::ask_text("NEXT");
  seq::end_program();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  lines_before = std::atoi(argv[1]);
  commands.assign(argv + 2, argv + argc);
  seq::run_program("DRIVER", body);
}
