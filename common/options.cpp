// The command line: options with getopt_long's rules, the answers, and the texts of
// --help and --version.
#include "common/options_internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/operand_answers.hpp"
#include "common/version.hpp"

namespace seq {
namespace {

struct option_spec {
  std::string_view long_name;
  char short_name;  // 0: long form only
  void (*take)(command_line& line);
};

constexpr option_spec option_table[] = {
    {"dry-run", 'n', [](command_line& l) { l.options.dry_run = true; }},
    {"no-clobber", 0, [](command_line& l) { l.options.no_clobber = true; }},
    {"help", 0, [](command_line& l) { l.what = command_line::request::help; }},
    {"version", 0, [](command_line& l) { l.what = command_line::request::version; }},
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

// `arg` is "--NAME" or "--NAME=VALUE"; none of the options takes a value.
void take_long_option(std::string_view arg, command_line& line) {
  std::string_view body = arg.substr(2);
  std::string_view name = body.substr(0, body.find('='));
  std::vector<const option_spec*> found = long_options_named(name);
  if (found.empty()) return usage_error(line, "unrecognized option '" + std::string(arg) + "'");
  if (found.size() > 1) return usage_error(line, "option '" + std::string(arg) + "' is ambiguous");
  const option_spec& o = *found.front();
  if (name.size() < body.size())
    return usage_error(line, "option '--" + std::string(o.long_name) + "' doesn't allow an argument");
  o.take(line);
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
    o->take(line);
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
  for (std::string_view arg : args) {
    if (line.what != command_line::request::run) break;
    if (options_ended || !is_option(arg)) {
      take_answer(arg, line);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg.starts_with("--")) {
      take_long_option(arg, line);
    } else {
      take_short_options(arg, line);
    }
  }
  return line;
}

namespace {

constexpr std::string_view answers_text =
    "Each ANSWER answers the next question as if typed and ended with Enter; the\n"
    "questions left over are asked as usual. A question asked again (after \"Redo\n"
    "from start\", for one) takes the next ANSWER. Put \"--\" before the answers when\n"
    "one of them starts with \"-\", such as a negative frame number.\n";

constexpr std::string_view options_text =
    "Options:\n"
    "  -n, --dry-run     show every command line the run would carry out instead of\n"
    "                    running it: no file is created, changed or removed\n"
    "      --no-clobber  leave a frame whose target already exists alone: it is not\n"
    "                    copied, it counts as failed, and its source stays\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --            end the options: all that follows is answers\n";

constexpr std::string_view environment_text =
    "Environment:\n"
    "  COMSPEC   the command interpreter that carries out each command line, in\n"
    "            place of the bundled doscmd\n"
    "  TERM      the terminal's type; with dumb or a type the terminfo database\n"
    "            lacks, the questions read plain lines and the output is plain text\n"
    "  NO_COLOR  when set and not empty, the screen keeps the terminal's own colours\n";

constexpr std::string_view exit_status_text =
    "Exit status:\n"
    "  0    every command line succeeded\n"
    "  1    a frame failed, or the run ended unsuccessfully in another way\n"
    "  2    a usage error, such as an unknown option: nothing was started\n"
    "  130  Ctrl-C at a question\n"
    "  N    the failure's number after a run-time failure (5, 62, ...)\n";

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

}  // namespace

std::string help_text(const program_about& about) {
  std::string text;
  text.append("Usage: ").append(about.name).append(" [OPTION]... [ANSWER]...\n");
  text.append(about.purpose);
  text.append("\n").append(questions_text(about.questions));
  text.append("\n").append(answers_text);
  text.append("\n").append(options_text);
  text.append("\n").append(environment_text);
  text.append("\n").append(exit_status_text);
  text.append("\nExample:\n  ").append(about.name).append(" ").append(about.example).append("\n");
  text.append(about.example_effect);
  return text;
}

std::string version_text(std::string_view name) {
  std::string text(name);
  text.append(" ").append(version).append("\nPart of ").append(package_name);
  text.append(". Free to use and share, without any warranty.\n");
  return text;
}

namespace {

// The length of the UTF-8 character at the start of `s` if it is a printable one: in
// shortest form, no surrogate, at most U+10FFFF, and not a C1 control (some terminals
// take U+009B as CSI). 0 otherwise.
std::size_t printable_utf8_length(std::string_view s) {
  auto byte = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || lead > 0xf4 || s.size() < length) return 0;
  char32_t code = lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3fu);
  }
  constexpr char32_t shortest_from[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid =
      code >= shortest_from[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
  return valid && code >= 0xa0 ? length : 0;
}

// The bytes escaped by name; any other goes out as "\\xNN".
struct named_escape {
  unsigned char byte;
  std::string_view shown;
};
constexpr named_escape named_escapes[] = {
    {0x1b, "\\e"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'\\', "\\\\"}};

// One byte that is not printable ASCII, or a backslash, as an escape.
std::string escaped(unsigned char c) {
  for (const named_escape& e : named_escapes)
    if (e.byte == c) return std::string(e.shown);
  constexpr char hex[] = "0123456789abcdef";
  return {'\\', 'x', hex[c >> 4], hex[c & 0xf]};
}

// How many bytes at the start of `text` (not empty) go out as they are: a printable
// ASCII character other than the backslash, or a printable UTF-8 character. 0: the first
// byte goes out escaped.
std::size_t plain_length(std::string_view text) {
  auto c = static_cast<unsigned char>(text.front());
  if (c >= 0x80) return printable_utf8_length(text);
  return c >= 0x20 && c < 0x7f && c != '\\' ? 1 : 0;
}

// `text` with its printable characters as they are and every other byte escaped, so
// that it shows as one line and sends the terminal no control byte; a backslash is
// escaped too, so that each escape reads back one way.
std::string quoted(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t length = plain_length(text);
    if (length > 0) {
      out.append(text.substr(0, length));
    } else {
      out.append(escaped(static_cast<unsigned char>(text.front())));
      length = 1;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string usage_error_line(std::string_view name, std::string_view error) {
  std::string line = quoted(name);
  line.append(": ").append(quoted(error)).append(" (try '").append(quoted(name));
  line.append(" --help')\n");
  return line;
}

void take_command_line(int argc, char** argv, const program_about& about) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  command_line line = read_command_line(args);
  switch (line.what) {
    case command_line::request::help:
      print_and_end(help_text(about), about.name);
    case command_line::request::version:
      print_and_end(version_text(about.name), about.name);
    case command_line::request::usage_error:
      end_with_usage_error(about.name, line.error);
    case command_line::request::run:
      break;
  }
  set_run_options(line.options);
  answer_first_with(line.answers);
}

}  // namespace seq
