// The command line: options with getopt_long's rules, the answers, and the texts of
// --help and --version.
#include "options_internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

#include "failures/causes.hpp"
#include "walk/frames.hpp"
#include "operand_answers.hpp"
#include "failures/quoted.hpp"
#include "walk/run_record.hpp"
#include "common/version.hpp"
#include "proc/process.hpp"
#include "tty/streams.hpp"

namespace seq {
namespace {

struct option_spec {
  std::string_view long_name;
  char short_name;    // 0: long form only
  bool takes_value;   // a value is required (the options with one have no short form)
  void (*take)(command_line& line, std::string_view value);
};

// --max-frame's N: a whole number of decimal digits from 1 to 9999999, leading zeros
// allowed. Past the highest the digits are not added up: it is too high already.
void take_max_frame(command_line& line, std::string_view value) {
  long n = 0;
  bool whole = !value.empty();
  for (char c : value) {
    whole = whole && c >= '0' && c <= '9';
    if (whole && n <= highest_last_frame_cap) n = n * 10 + (c - '0');
  }
  if (whole && n >= 1 && n <= highest_last_frame_cap) {
    line.max_frame = n;
    return;
  }
  line.what = command_line::request::usage_error;
  line.error = "invalid argument '" + std::string(value) +
               "' for '--max-frame': a whole number from 1 to 9999999 is wanted";
}

constexpr option_spec option_table[] = {
    {"dry-run", 'n', false, [](command_line& l, std::string_view) { l.options.dry_run = true; }},
    {"no-clobber", 0, false,
     [](command_line& l, std::string_view) { l.options.no_clobber = true; }},
    {"sync", 0, false, [](command_line& l, std::string_view) { l.options.sync = true; }},
    {"log", 0, true, [](command_line& l, std::string_view file) { l.log_file = file; }},
    {"max-frame", 0, true, take_max_frame},
    {"help", 'h', false,
     [](command_line& l, std::string_view) { l.what = command_line::request::help; }},
    {"version", 0, false,
     [](command_line& l, std::string_view) { l.what = command_line::request::version; }},
};

void usage_error(command_line& line, std::string error) {
  line.what = command_line::request::usage_error;
  line.error = std::move(error);
}

// The options whose long name is `name`, or else begins with it.
std::vector<const option_spec*> long_options_named(std::string_view name) {
  std::vector<const option_spec*> found;
  for (const option_spec& o : option_table) {
    if (o.long_name == name) return {&o};
    if (o.long_name.starts_with(name)) found.push_back(&o);
  }
  return found;
}

// `arg` is "--NAME" or "--NAME=VALUE". An option that takes a value has it after the
// "=", or else in the next argument, whatever that holds (taken from `rest`); the
// others refuse one.
void take_long_option(std::string_view arg, std::span<const std::string_view>& rest,
                      command_line& line) {
  std::string_view body = arg.substr(2);
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  std::vector<const option_spec*> found = long_options_named(name);
  if (found.empty()) return usage_error(line, "unrecognized option '" + std::string(arg) + "'");
  if (found.size() > 1) return usage_error(line, "option '" + std::string(arg) + "' is ambiguous");
  const option_spec& o = *found.front();
  const std::string whole = "--" + std::string(o.long_name);
  if (!o.takes_value) {
    if (equals != std::string_view::npos)
      return usage_error(line, "option '" + whole + "' doesn't allow an argument");
    return o.take(line, {});
  }
  if (equals != std::string_view::npos) return o.take(line, body.substr(equals + 1));
  if (rest.empty()) return usage_error(line, "option '" + whole + "' requires an argument");
  std::string_view value = rest.front();
  rest = rest.subspan(1);
  o.take(line, value);
}

const option_spec* short_option(char c) {
  for (const option_spec& o : option_table)
    if (o.short_name != 0 && o.short_name == c) return &o;
  return nullptr;
}

// A negative number given as an answer without "--" before it.
bool looks_like_number(std::string_view arg) {
  return arg.size() > 1 && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

// `arg` is "-" followed by one or more short options.
void take_short_options(std::string_view arg, command_line& line) {
  for (char c : arg.substr(1)) {
    const option_spec* o = short_option(c);
    if (o == nullptr) {
      std::string error = "invalid option -- '" + std::string(1, c) + "'";
      if (looks_like_number(arg)) error += ", an answer that starts with '-' goes after '--'";
      return usage_error(line, error);
    }
    o->take(line, {});
    if (line.what != command_line::request::run) return;
  }
}

// One answer per operand: a line end inside it would split it into two answers.
void take_answer(std::string_view arg, command_line& line) {
  if (arg.find_first_of("\r\n") != std::string_view::npos)
    return usage_error(line, "an answer cannot hold a line end");
  line.answers.emplace_back(arg);
}

bool is_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

command_line read_command_line(const std::vector<std::string_view>& args) {
  command_line line;
  bool options_ended = false;
  std::span<const std::string_view> rest(args);
  while (!rest.empty() && line.what == command_line::request::run) {
    std::string_view arg = rest.front();
    rest = rest.subspan(1);
    if (options_ended || !is_option(arg)) {
      take_answer(arg, line);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      take_long_option(arg, rest, line);
    } else {
      take_short_options(arg, line);
    }
  }
  return line;
}

namespace {

constexpr std::string_view answers_text =
    "Each ANSWER answers the next question as if typed and ended with Enter; the\n"
    "questions left over are asked as usual. An ANSWER that its question refuses (a\n"
    "number that cannot be read, a new stem that names the old files) ends the run\n"
    "with status 2 before anything is copied, naming it on standard error; a typed\n"
    "or piped answer is asked again. Put \"--\" before the answers when one of them\n"
    "starts with \"-\", such as a negative frame number.\n";

constexpr std::string_view options_text =
    "Options:\n"
    "  -n, --dry-run     show every command line the run would carry out instead of\n"
    "                    running it, then tell on standard error what the run would\n"
    "                    meet (sources missing, targets it would replace or keep,\n"
    "                    frames that would fail): no file is created, changed or\n"
    "                    removed\n"
    "      --no-clobber  leave a frame whose target already exists alone: it is not\n"
    "                    copied, its source stays, and it counts as kept, not failed\n"
    "      --sync        flush each copy to disk before it gets its frame's name, so\n"
    "                    that a system crash too leaves every target either as it\n"
    "                    was or the whole copy (a kill does without it)\n"
    "      --log=FILE    append the run's record to FILE: the answers, each command\n"
    "                    line as it ends with its outcome, and the counts\n"
    "      --max-frame=N\n"
    "                    let the last frame go up to N (1 to 9999999), not 999 only,\n"
    "                    for frames numbered past 999 (ANIM1001.TGA)\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --            end the options: all that follows is answers\n";

constexpr std::string_view environment_text =
    "Environment:\n"
    "  COMSPEC   a command interpreter that carries out each command line in a\n"
    "            process of its own, in place of this program; the bundled one is\n"
    "            @INTERPRETER@\n"
    "  TERM      the terminal's type; with dumb or a type the terminfo database\n"
    "            lacks, the questions read plain lines and the output is plain text\n"
    "  NO_COLOR  when set and not empty, the screen keeps the terminal's own colours\n";

constexpr std::string_view exit_status_text =
    "Exit status:\n"
    "  0    the run ended normally and no frame failed\n"
    "  1    a frame failed (with -n: would fail), the range held no frame to walk,\n"
    "       or the run ended unsuccessfully in another way\n"
    "  2    a usage error, such as an unknown option, or an ANSWER refused: nothing\n"
    "       was copied, moved or removed\n"
    "  130  a break: Ctrl-C at a question, or Ctrl-C or Ctrl-\\ during the walk\n"
    "  143  SIGTERM during the walk (129: SIGHUP): the program ended by the signal\n"
    "  N    the failure's number after a run-time failure (5, 62, ...)\n"
    "\n"
    "Standard error tells at the end what the screen's report does not: each\n"
    "failed frame with its cause, the existing files replaced, what a dry run\n"
    "would meet.\n";

std::string questions_text(std::span<const std::string_view> questions) {
  std::string text = "Questions, in the order asked:\n";
  int number = 0;
  for (std::string_view q : questions)
    text.append("  ").append(std::to_string(++number)).append(". ").append(q).append("\n");
  return text;
}

[[noreturn]] void print_and_end(const std::string& text, std::string_view name) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) std::exit(0);
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(name.size()), name.data(),
               std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void end_with_usage_error(std::string_view name, std::string_view error) {
  std::fputs(usage_error_line(name, error).c_str(), stderr);
  std::exit(exit_usage);
}

// A record that cannot be opened is a usage error: the run would keep no record.
void open_log_or_end(const std::string& file, std::string_view name) {
  const std::string why_not = open_run_record(file, name);
  if (!why_not.empty())
    end_with_usage_error(name, "cannot open the log file '" + file + "': " + why_not);
}

}  // namespace

std::string bundled_interpreter_path() {
  const std::filesystem::path programs = platform::program_directory();
  const std::filesystem::path beside = programs / "doscmd";
  if (platform::is_executable(beside)) return beside;
  return (programs / interpreter_from_programs / "doscmd").lexically_normal();
}

std::string help_text(const program_about& about, std::string_view interpreter) {
  std::string environment(environment_text);
  constexpr std::string_view interpreter_mark = "@INTERPRETER@";
  environment.replace(environment.find(interpreter_mark), interpreter_mark.size(), interpreter);
  std::string text;
  text.append("Usage: ").append(about.name).append(" [OPTION]... [ANSWER]...\n");
  text.append(about.purpose);
  text.append("\n").append(questions_text(about.questions));
  text.append("\n").append(answers_text);
  text.append("\n").append(options_text);
  text.append("\n").append(environment);
  text.append("\n").append(exit_status_text);
  text.append("\nExample:\n  ").append(about.name).append(" ").append(about.example).append("\n");
  text.append(about.example_effect);
  text.append("\nReport bugs to: ").append(bug_address).append("\n");
  return text;
}

std::string version_text(std::string_view name) {
  std::string text(name);
  text.append(" (").append(package_name).append(") ").append(version).append("\n");
  text.append("Copyright (C) ").append(copyright_year).append(" The ").append(package_name);
  text.append(" authors\n");
  text.append("License MIT: free to use, change and redistribute; there is NO WARRANTY.\n");
  return text;
}

std::string usage_error_line(std::string_view name, std::string_view error) {
  std::string line = seq::quoted(name);
  line.append(": ").append(seq::quoted(error)).append(" (try '").append(seq::quoted(name));
  line.append(" --help')\n");
  return line;
}

void take_command_line(int argc, char** argv, const program_about& about) {
  platform::open_closed_standard_streams();
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  command_line line = read_command_line(args);
  switch (line.what) {
    case command_line::request::help:
      print_and_end(help_text(about, bundled_interpreter_path()), about.name);
    case command_line::request::version:
      print_and_end(version_text(about.name), about.name);
    case command_line::request::usage_error:
      end_with_usage_error(about.name, line.error);
    case command_line::request::run:
      break;
  }
  name_causes(about.name);
  if (line.log_file) open_log_or_end(*line.log_file, about.name);
  if (line.max_frame) set_last_frame_cap(*line.max_frame);
  set_run_options(line.options);
  answer_first_with(line.answers, about.questions);
}

}  // namespace seq
