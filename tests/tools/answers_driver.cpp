// A test-only program that asks questions the way the programs do, inside run_program,
// and prints what it was answered. The first argument chooses the scene:
//
//   questions  a 67-character text question, a number question, a short text question;
//              then the three answers, each between brackets
//   fkeys      a question, a clear, a question, a clear, a question
//   ahead      "WAITING", then waits (reading no key) until the file "go" exists in the
//              working directory, then one question
#include <unistd.h>

#include <string>

#include "console/console.hpp"
#include "dialogue/answers_internal.hpp"
#include "support/scenes.hpp"
#include "walk/ending.hpp"

namespace {

seq::text bracketed(const seq::text& t) { return seq::text("[") + t + seq::text("]"); }

void questions() {
  seq::clear_screen();
  seq::print_line("ANSWERS");
  std::string prompt = "ENTER THE STEM ";
  prompt.resize(67, '.');
  seq::text stem = seq::ask_text(seq::text(prompt));
  float first = seq::ask_number("ENTER THE FIRST FRAME");
  seq::text extension = seq::ask_text("ENTER THE EXTENSION");
  seq::print_line(bracketed(stem));
  seq::print_number_line(first);
  seq::print_line(bracketed(extension));
  seq::end_program();
}

void function_keys() {
  seq::clear_screen();
  seq::ask_text("SWITCH");
  seq::clear_screen();
  seq::print_line("CLEARED");
  seq::ask_text("AGAIN");
  seq::clear_screen();
  seq::print_line("CLEARED AGAIN");
  seq::ask_text("END");
  seq::end_program();
}

void typed_ahead() {
  seq::clear_screen();
  seq::print_line("WAITING");
  seq::flush_screen();
  while (access("go", F_OK) != 0) usleep(10000);
  seq::print_line(bracketed(seq::ask_text("NAME")));
  seq::end_program();
}

constexpr seq::testing::scene scenes[] = {
    {"questions", questions},
    {"fkeys", function_keys},
    {"ahead", typed_ahead},
};

}  // namespace

int main(int argc, char** argv) {
  return seq::testing::run_scene(scenes, argc > 1 ? argv[1] : "", "ANSWERS", "answers_driver");
}
