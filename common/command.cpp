// Running a command line through the command interpreter.
#include "common/command.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "common/console_internal.hpp"
#include "common/failure_internal.hpp"
#include "common/run_options.hpp"
#include "common/version.hpp"
#include "platform/cp437.hpp"
#include "platform/interpreter_session.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_command_line = 124;

// The interpreter named by the first environment string that starts with exactly
// "COMSPEC=", used as it stands, one process per line; else the bundled doscmd, which
// serves every line of the run: beside the running program (a build folder), else in
// ../libexec/PACKAGE/ from it (an installed or unpacked tree). Where neither is there,
// the one beside the program, whose start then fails. An empty path, when the program's
// own folder is not known, is one that no start can start.
struct interpreter {
  std::string path;
  bool serves;
};

std::string bundled_interpreter() {
  std::string directory = platform::program_directory();
  if (directory.empty()) return {};
  if (directory.back() != '/') directory += '/';
  std::string beside = directory + "doscmd";
  if (platform::is_executable(beside)) return beside;
  std::string installed = directory + "../libexec/";
  installed.append(package_name).append("/doscmd");
  return platform::is_executable(installed) ? installed : beside;
}

interpreter interpreter_to_run() {
  if (auto comspec = platform::environment_value("COMSPEC=")) return {*comspec, false};
  // The program does not move while it runs, so the bundled interpreter is found once.
  static const std::string bundled = bundled_interpreter();
  return {bundled, true};
}

// args: { "/C", line }.
platform::spawn_outcome run_with(const interpreter& chosen, const std::vector<std::string>& args) {
  if (chosen.path.empty()) return {ENOENT, 0};
  if (chosen.serves) return platform::run_in_session(chosen.path, args[1]);
  return platform::spawn_and_wait(chosen.path, args);
}

// A dry run shows the line instead of running it, and the screen keeps every line shown
// from then on, so that the whole walk can be read. The line counts as succeeded.
bool show_command_line(const text& line) {
  keep_screen();
  print_line(line);
  return true;
}

}  // namespace

bool run_command_line(const text& line, call_site where) {
  statement_scope statement(where);
  if (line.size() > longest_command_line) raise_failure(illegal_function_call);
  if (dry_run()) return show_command_line(line);

  // Everything that can fail for want of memory is made before the screen is handed over.
  const interpreter chosen = interpreter_to_run();
  const std::vector<std::string> args{"/C", platform::cp437_to_utf8(line.bytes())};

  platform::enter_user_mode();
  hand_over_screen();
  const platform::spawn_outcome outcome = run_with(chosen, args);
  take_back_screen();
  platform::enter_program_mode();

  if (outcome.spawn_error == ENOMEM) raise_failure(out_of_memory);
  if (outcome.spawn_error != 0) raise_failure(illegal_function_call);
  if (outcome.exit_status != 0) {
    note_command_failed();
    return false;
  }
  return true;
}

}  // namespace seq
