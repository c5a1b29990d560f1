// A test-only program that drives its terminal (standard input and output, a pseudo-
// terminal the test holds) through the platform's terminal, keyboard and display, one
// scene at a time, as a fresh process: each of those keeps its state for the life of
// the process, so a test in a process of its own finds them as a program's start does.
//
//   terminal_driver SCENE
//
// Between steps the driver writes a mark, one NUL byte (which nothing else sends), to
// its terminal, and where a scene says "go" it waits for one byte on descriptor 3 from
// the test (the end of that input counts as one). Scenes:
//
//   modes    the terminal started; mark; go; the user's mode; mark; go; the program's
//            mode; mark; go; restored; mark; go; the program's mode asked again; mark
//   holding  the terminal started, the display's states set to "<program>" and
//            "<user>" with the program's in effect; mark; go; then the normal end
//   keys     the terminal started; mark; go; once a key is there to be read, a resize
//            (SIGWINCH) noted; the next key described (keyboard_description); mark; the
//            resize note taken; the next key described; mark
//   display  the display opened and the terminal started; then each step of
//            display_steps below, each followed by a flush and a mark; last the
//            terminal restored as at the end; mark
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "keys/keyboard.hpp"
#include "screen/display.hpp"
#include "tty/terminal.hpp"

namespace {

using namespace seq::platform;

constexpr int go_fd = 3;

void write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void mark() { write_out(std::string_view("\0", 1)); }

void go() {
  char byte;
  while (read(go_fd, &byte, 1) < 0 && errno == EINTR) {
  }
}

std::string described(const key& k) {
  switch (k.type) {
    case key::kind::character:
      return "character " + std::to_string(k.code);
    case key::kind::extended:
      return "extended key";
    case key::kind::end_of_input:
      return "end of input";
    case key::kind::terminal_changed:
      return "terminal changed";
  }
  return "?";
}

int modes() {
  start_terminal();
  mark();
  go();
  enter_user_mode();
  mark();
  go();
  enter_program_mode();
  mark();
  go();
  restore_terminal();
  mark();
  go();
  enter_program_mode();
  mark();
  return 0;
}

int holding() {
  start_terminal();
  set_display_states("<program>", "<user>");
  note_display_in_program_state();
  mark();
  go();
  return 0;  // the restore at exit gives the terminal back
}

int keys() {
  start_terminal();
  mark();
  go();
  pollfd typed{STDIN_FILENO, POLLIN, 0};
  while (poll(&typed, 1, -1) < 0 && errno == EINTR) {
  }
  raise(SIGWINCH);
  key_source& keyboard = terminal_keys();
  write_out(described(keyboard.next_key()));
  mark();
  take_resize_note();
  write_out(described(keyboard.next_key()));
  mark();
  return 0;
}

// The display's steps, in order; the test holds what each sends. "go" comes before the
// step that follows a resize the test makes.
int display_steps() {
  display& screen = terminal_display();
  start_terminal();
  auto step = [&screen](auto operation) {
    operation();
    screen.flush();
    mark();
  };
  step([] {});                                           // opened
  step([&] { screen.write_cells(2, 3, "A\x01\xdb"); });  // cells, code page 437
  step([&] { screen.write_cells(2, 6, "B"); });          // where the cursor stands
  step([&] { screen.clear_rows(1, 25); });               // the whole screen
  step([&] { screen.clear_rows(3, 4); });                // some rows
  step([&] { screen.scroll_up(1, 24); });                // the text area
  step([&] { screen.scroll_up(5, 10); });                // another region
  step([&] { screen.show_cursor({5, 7}, cursor_look::underline); });
  step([&] { screen.show_cursor({5, 8}, cursor_look::block); });
  step([&] { screen.hide_cursor(); });
  step([&] { screen.beep(); });
  step([&] { screen.hand_over({3, 1}); });
  step([&] { screen.take_back(); });
  go();
  step([&] {  // after the test's resize to 30 rows of 100 columns
    bool followed = screen.follow_terminal();
    write_out(followed ? "followed " : "not followed ");
    write_out(std::to_string(screen.rows()) + "x" + std::to_string(screen.columns()) + " ");
  });
  step([&] { screen.restore(); });
  restore_terminal();  // as at the end
  mark();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scene = argc > 1 ? argv[1] : "";
  if (scene == "modes") return modes();
  if (scene == "holding") return holding();
  if (scene == "keys") return keys();
  if (scene == "display") return display_steps();
  std::fprintf(stderr, "terminal_driver: unknown scene \"%s\"\n", scene.c_str());
  return 2;
}
