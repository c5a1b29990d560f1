// Running a command line through the command interpreter.
#include "common/command.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "common/console_internal.hpp"
#include "common/failure_internal.hpp"
#include "platform/cp437.hpp"
#include "platform/process.hpp"
#include "platform/terminal.hpp"

namespace seq {
namespace {

constexpr std::size_t longest_command_line = 124;

// The interpreter named by the first environment string that starts with exactly
// "COMSPEC=", used as it stands; else the bundled doscmd beside the running program.
// Empty when neither is known, which no spawn can start.
std::string interpreter_path() {
  if (auto comspec = platform::environment_value("COMSPEC=")) return *comspec;
  std::string directory = platform::program_directory();
  if (directory.empty()) return {};
  if (directory.back() != '/') directory += '/';
  return directory + "doscmd";
}

}  // namespace

bool run_command_line(const text& line, call_site where) {
  statement_scope statement(where);
  if (line.size() > longest_command_line) raise_failure(illegal_function_call);

  // Everything that can fail for want of memory is made before the screen is handed over.
  const std::string path = interpreter_path();
  const std::vector<std::string> args{"/C", platform::cp437_to_utf8(line.bytes())};

  platform::enter_user_mode();
  hand_over_screen();
  const platform::spawn_outcome outcome =
      path.empty() ? platform::spawn_outcome{ENOENT, 0} : platform::spawn_and_wait(path, args);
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
