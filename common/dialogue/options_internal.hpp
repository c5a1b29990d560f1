// Reading the command line, and the texts of --help and --version, for the command line
// unit and its tests.
#pragma once


#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue/options.hpp"
#include "walk/ending.hpp"
#include "walk/run_options.hpp"

namespace seq {

// What a command line asks for. The rules are getopt_long's: options and answers may
// come in any order, "--" ends the options, a lone "-" is an answer, long options may
// be shortened to any unambiguous beginning, short options may be grouped ("-nn"), an
// option's required value ("--log FILE") follows "=" or is the next argument, whatever
// it holds. The first help, version or error request met decides. Opens nothing.
struct command_line {
  enum class request { run, help, version, usage_error };
  request what = request::run;
  run_options options;
  std::vector<std::string> answers;
  std::optional<std::string> log_file;  // --log's FILE, the last one given
  std::optional<long> max_frame;        // --max-frame's N, the last one given
  std::string error;  // for a usage error: what is wrong, without the program's name
};

command_line read_command_line(const std::vector<std::string_view>& args);

// The help: usage, the program's purpose and questions, the answers, options,
// environment (naming `interpreter`, the bundled doscmd for COMSPEC), exit statuses, an
// example, and where to report bugs. Lines of at most 80 columns but for a long
// `interpreter`.
std::string help_text(const program_about& about, std::string_view interpreter);
// Where the bundled doscmd is for this program: beside it (a build folder), else where
// the build installs it from the programs' folder (CMAKE_INSTALL_LIBEXECDIR).
std::string bundled_interpreter_path();
// GNU's form: "NAME (PACKAGE) VERSION", a copyright line and the licence in one line.
std::string version_text(std::string_view name);
// The one line a usage error writes to standard error, line end included. What it echoes
// of the command line is quoted: printable ASCII and valid UTF-8 printable characters
// stay as they are, a backslash goes out as "\\", ESC, line feed, carriage return and
// tab as "\e", "\n", "\r" and "\t", and any other byte as "\xNN" (lower-case hex).
// It never holds a control byte but the line feed at its end. Each byte of `name` and
// `error` takes at most four.
std::string usage_error_line(std::string_view name, std::string_view error);

}  // namespace seq
