// The command line: options with getopt_long's rules, the answers, and the texts of
// --help and --version.
#include "options_internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

#include "common/version.hpp"
#include "doscmd/bundled_interpreter.hpp"
#include "failures/exit_status.hpp"
#include "failures/quoted.hpp"
#include "operand_answers.hpp"
#include "proc/process.hpp"
#include "tty/streams.hpp"
#include "walk/frame_cap.hpp"
#include "walk/run_record.hpp"

namespace seq {
namespace {

// Whether an option takes a value: a required one follows "=" or is the next argument,
// an optional one follows "=" only. The options with a value have no short form.
enum class value { none, required, optional };

// One row of the table below. `take` is a plain function pointer, which a lambda without captures
// converts to, so the rows can be constexpr data. It returns nothing: a handler refuses its value
// by setting `line.what` to usage_error and filling `line.error`.
struct option_spec {
  std::string_view long_name;
  char short_name;  // 0: long form only
  value takes;
  // The value, or for an optional one not given nullopt.
  void (*take)(command_line& line, std::optional<std::string_view> value);
};

// --max-frame's N: a whole number of decimal digits from 1 to 9999999, leading zeros
// allowed. Past the highest the digits are not added up: it is too high already.
void take_max_frame(command_line& line, std::optional<std::string_view> given) {
  // The table marks this option as required, so a value arrives here; an empty one, as from
  // "--max-frame=", leaves `whole` false and is refused below.
  const std::string_view value = given.value_or("");
  long n = 0;
  bool whole = !value.empty();
  for (char c : value) {
    whole = whole && c >= '0' && c <= '9';
    // The test against the cap comes before the multiplication, so `n` stops growing once it has
    // passed the cap and cannot overflow. With "123456789012" it stops at 12345678, the first
    // value over 9999999, while the loop goes on checking that the rest are digits.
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

// --run's N: a whole number from 1, a run of the record as counted from its first.
void take_run(command_line& line, std::optional<std::string_view> given) {
  const std::string_view value = given.value_or("");
  long n = 0;
  // At most nine characters keep the sum within 999999999, which fits a 32-bit long. Leading zeros
  // count towards the nine, so "0000000001" is refused though its value is 1.
  bool whole = !value.empty() && value.size() <= 9;
  for (char c : value) {
    whole = whole && c >= '0' && c <= '9';
    if (whole) n = n * 10 + (c - '0');
  }
  // Zero passes the digit test but is refused here, because runs are counted from 1.
  if (whole && n >= 1) {
    line.undo_run = n;
    return;
  }
  line.what = command_line::request::usage_error;
  line.error = "invalid argument '" + std::string(value) +
               "' for '--run': a run's number from 1 is wanted";
}

using given = std::optional<std::string_view>;

// Two lookups read this table: long_options_named by long name and short_option by letter. A row
// with a short letter must take no value, since take_short_options passes nullopt to each handler.
// The handlers of required options dereference their value unchecked, relying on take_long_option
// to report a missing one first. -b has a row of its own, without a long name, because it takes no
// CONTROL while --backup may.
constexpr option_spec option_table[] = {
    {"dry-run", 'n', value::none, [](command_line& l, given) { l.options.dry_run = true; }},
    {"no-clobber", 0, value::none, [](command_line& l, given) { l.options.no_clobber = true; }},
    {"sync", 0, value::none, [](command_line& l, given) { l.options.sync = true; }},
    {"log", 0, value::required, [](command_line& l, given file) { l.log_file = *file; }},
    {"max-frame", 0, value::required, take_max_frame},
    {"backup", 0, value::optional,
     [](command_line& l, given control) {
       // Asking for backups is kept apart from naming a control, so that settle_backups can fall
       // back on VERSION_CONTROL when no control was given. A later bare --backup leaves an
       // earlier control standing: "--backup=none --backup" still means none.
       l.backup_asked = true;
       if (control) l.backup_control = *control;
     }},
    {"", 'b', value::none, [](command_line& l, given) { l.backup_asked = true; }},
    {"suffix", 0, value::required,
     [](command_line& l, given suffix) {
       // A suffix alone turns backups on; the control is then settled as for a bare --backup.
       l.backup_asked = true;
       l.backup_suffix = *suffix;
     }},
    {"undo", 0, value::required, [](command_line& l, given file) { l.undo_record = *file; }},
    {"run", 0, value::required, take_run},
    {"help", 'h', value::none,
     [](command_line& l, given) { l.what = command_line::request::help; }},
    {"version", 0, value::none,
     [](command_line& l, given) { l.what = command_line::request::version; }},
};

// Setting `what` to anything but run also ends the loop in read_command_line and makes check_undo
// return at once, so the first error found is the one reported.
void usage_error(command_line& line, std::string error) {
  line.what = command_line::request::usage_error;
  line.error = std::move(error);
}

// The options whose long name is `name`, or else begins with it.
std::vector<const option_spec*> long_options_named(std::string_view name) {
  std::vector<const option_spec*> found;
  for (const option_spec& o : option_table) {
    // Without this skip, "--=x", whose name is empty, would match the row of -b exactly and be
    // taken as that option. As it is, the empty name begins every long name and is reported as
    // ambiguous.
    if (o.long_name.empty()) continue;  // a short form alone
    // An exact name wins over any longer name that begins with it, and drops the partial matches
    // collected so far.
    if (o.long_name == name) return {&o};
    // An abbreviation is good as long as one name begins with it: "--ru" finds run alone, while
    // "--s" finds both sync and suffix, and the caller refuses it as ambiguous. A new long name
    // can therefore make an abbreviation that works today ambiguous.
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
  // The first "=" alone separates name and value, so "--log=a=b" gives the value "a=b". Without
  // one, `equals` is npos and the substr below takes the whole body as the name.
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  std::vector<const option_spec*> found = long_options_named(name);
  if (found.empty()) return usage_error(line, "unrecognized option '" + std::string(arg) + "'");
  if (found.size() > 1) return usage_error(line, "option '" + std::string(arg) + "' is ambiguous");
  const option_spec& o = *found.front();
  // Messages from here on give the option's full name, even when it was typed abbreviated.
  const std::string whole = "--" + std::string(o.long_name);
  if (o.takes == value::none) {
    if (equals != std::string_view::npos)
      return usage_error(line, "option '" + whole + "' doesn't allow an argument");
    return o.take(line, std::nullopt);
  }
  // A "=" with nothing after it gives an empty value, which is not the same as no value:
  // "--backup=" hands over an empty string, "--backup" nullopt.
  if (equals != std::string_view::npos) return o.take(line, body.substr(equals + 1));
  // An optional value is not looked for in the next argument: in "--backup simple" the word
  // "simple" becomes an answer.
  if (o.takes == value::optional) return o.take(line, std::nullopt);
  if (rest.empty()) return usage_error(line, "option '" + whole + "' requires an argument");
  std::string_view value = rest.front();
  // `rest` is the caller's own span, so shortening it here keeps the main loop from reading the
  // value again as an option or an answer.
  rest = rest.subspan(1);
  o.take(line, value);
}

// Returns a pointer into the static table, or null for an unknown letter. The test for 0 keeps
// rows without a short form from matching a NUL character.
const option_spec* short_option(char c) {
  for (const option_spec& o : option_table)
    if (o.short_name != 0 && o.short_name == c) return &o;
  return nullptr;
}

// A negative number given as an answer without "--" before it.
bool looks_like_number(std::string_view arg) {
  // The caller has already seen the leading "-", so the test starts at the second character: "-5"
  // and "-.5" count, "-n5" does not. It chooses only whether the error carries a hint, and does
  // not turn the argument into an answer.
  return arg.size() > 1 && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

// `arg` is "-" followed by one or more short options.
void take_short_options(std::string_view arg, command_line& line) {
  // Letters may be joined, as in "-nb", and are carried out from left to right.
  for (char c : arg.substr(1)) {
    const option_spec* o = short_option(c);
    if (o == nullptr) {
      std::string error = "invalid option -- '" + std::string(1, c) + "'";
      if (looks_like_number(arg)) error += ", an answer that starts with '-' goes after '--'";
      return usage_error(line, error);
    }
    o->take(line, std::nullopt);
    // Help or an error ends the group at once: "-hx" shows the help and the unknown x is not
    // looked at.
    if (line.what != command_line::request::run) return;
  }
}

// One answer per operand: a line end inside it would split it into two answers.
void take_answer(std::string_view arg, command_line& line) {
  // An empty argument passes and is kept as an answer: its keys are then just the Enter that ends
  // it.
  if (arg.find_first_of("\r\n") != std::string_view::npos)
    return usage_error(line, "an answer cannot hold a line end");
  line.answers.emplace_back(arg);
}

// A lone "-" and an empty argument are answers, not options. The length test also comes first so
// that arg[0] is not read from an empty view.
bool is_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// An undo asks no question and runs no walk: the options of a walk have no place in it.
void check_undo(command_line& line) {
  // Help, version or an earlier error stands, whatever the other options are.
  if (line.what != command_line::request::run) return;
  if (line.undo_run && !line.undo_record)
    return usage_error(line, "option '--run' goes with '--undo RECORD'");
  if (!line.undo_record) return;
  if (!line.answers.empty()) return usage_error(line, "'--undo' takes no ANSWER");
  // Of a walk's options, --dry-run and --log are absent from this list because an undo takes both:
  // take_command_line passes them on in the undo_request.
  if (line.options.no_clobber || line.options.sync || line.max_frame || line.backup_asked)
    return usage_error(line, "'--undo' takes none of '--no-clobber', '--sync', '--max-frame', "
                             "'--backup', '--suffix'");
}

}  // namespace

// Options and answers may be mixed: "ANIM -n TGA" gives two answers and a dry run. Reading stops
// at the first argument that asks for something other than a run, so "--help --bogus" shows the
// help while "--bogus --help" is an error.
command_line read_command_line(const std::vector<std::string_view>& args) {
  command_line line;
  bool options_ended = false;
  std::span<const std::string_view> rest(args);
  while (!rest.empty() && line.what == command_line::request::run) {
    std::string_view arg = rest.front();
    rest = rest.subspan(1);
    // Tested before the "--" below, so that only the first "--" ends the options; a second one is
    // an answer like any other argument after it.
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
  // The options are checked against each other only once all are read, so their order does not
  // matter: "--run=2 --undo=FILE" is as good as the reverse.
  check_undo(line);
  return line;
}

namespace {

// The control `word` names, GNU's words or an unambiguous beginning of one; else the
// usage error, naming `context` as GNU's does ("backup type", "$VERSION_CONTROL").
std::optional<backup_control> control_named(std::string_view word, std::string_view context,
                                            std::string& error) {
  const interpreter::backup_word_reading read = interpreter::read_backup_word(std::string(word));
  if (read.found) {
    // Translates the interpreter's enumeration into the run's own. A word that was not found falls
    // through to the error below.
    switch (*read.found) {
      case interpreter::backup_rule::none:
        return backup_control::none;
      case interpreter::backup_rule::simple:
        return backup_control::simple;
      case interpreter::backup_rule::numbered:
        return backup_control::numbered;
      case interpreter::backup_rule::existing:
        return backup_control::existing;
    }
  }
  error = std::string(read.ambiguous ? "ambiguous" : "invalid") + " argument '" +
          std::string(word) + "' for '" + std::string(context) +
          "' (valid: none, off, simple, never, existing, nil, numbered, t)";
  return std::nullopt;
}

}  // namespace

// Fills in `line.options.backup` and its suffix from the options first, then the two environment
// values, which may be null when unset. Returns an empty string when all is settled, else the text
// of a usage error.
std::string settle_backups(command_line& line, const char* version_control,
                           const char* simple_suffix) {
  // The environment alone does not turn backups on: VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX count
  // only once an option has asked.
  if (!line.backup_asked) return {};
  // Comes before the control is read, so even "--backup=none" is refused together with
  // --no-clobber.
  if (line.options.no_clobber) return "options --backup and --no-clobber are mutually exclusive";
  // A control given by option shuts out VERSION_CONTROL even when it is empty: "--backup=" leaves
  // `word` empty and so gives the default, existing.
  const bool from_option = line.backup_control.has_value();
  const std::string word = from_option ? *line.backup_control
                                       : std::string(version_control ? version_control : "");
  std::string error;
  std::optional<backup_control> control = backup_control::existing;
  if (!word.empty())
    control = control_named(word, from_option ? "backup type" : "$VERSION_CONTROL", error);
  if (!control) return error;
  line.options.backup = *control;
  // The option's suffix comes before the environment's; with neither, an empty string goes to the
  // interpreter's own rule for suffixes.
  const std::string suffix = line.backup_suffix.value_or(simple_suffix ? simple_suffix : "");
  line.options.backup_suffix = interpreter::simple_backup_suffix(suffix);
  return {};
}

// Returns an empty string when backups can be kept: COMSPEC is not set, or it names the same file
// as the bundled interpreter. Otherwise returns the usage error that names both.
std::string backups_refused_by(const std::optional<std::string>& comspec,
                               const std::string& bundled_interpreter) {
  if (!comspec || platform::same_file_named(*comspec, bundled_interpreter)) return {};
  return "backups need the bundled interpreter (" + bundled_interpreter + "), and COMSPEC names '" +
         *comspec + "'";
}

namespace {

constexpr std::string_view answers_text =
    "Each ANSWER answers the next question as if typed and ended with Enter; the\n"
    "questions left over are asked as usual. An ANSWER that its question refuses (a\n"
    "number that cannot be read, a new stem that names the old files) ends the run\n"
    "with status 2 before anything is copied, naming it on standard error; a typed\n"
    "or piped answer is asked again. Put \"--\" before the answers when one of them\n"
    "starts with \"-\", such as a negative frame number.\n";

// Written by hand, not built from option_table: an option added, renamed or given another range
// there must be changed here too.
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
    "                    line as it ends with its outcome and the files it made,\n"
    "                    replaced, kept and removed, and the counts (see RECORD in\n"
    "                    the manual page)\n"
    "  -b                like --backup, but takes no CONTROL\n"
    "      --backup[=CONTROL]\n"
    "                    keep each existing target that a copy replaces under a\n"
    "                    backup name: CONTROL none or off (no backup), numbered or\n"
    "                    t (NAME.~N~), existing or nil (numbered where there are\n"
    "                    numbered ones, else simple), simple or never (NAME and the\n"
    "                    suffix); without CONTROL, VERSION_CONTROL's, else existing\n"
    "      --suffix=SUFFIX\n"
    "                    a simple backup's suffix, not SIMPLE_BACKUP_SUFFIX's or ~;\n"
    "                    implies --backup\n"
    "      --max-frame=N\n"
    "                    let the last frame go up to N (1 to 9999999), not 999 only,\n"
    "                    for frames numbered past 999 (ANIM1001.TGA)\n"
    "      --undo=RECORD put back what a run of this program did, as the record\n"
    "                    that --log kept tells, from its last frame back: files it\n"
    "                    made removed, files it replaced back from their backups,\n"
    "                    moved frames moved back; whatever changed since the run is\n"
    "                    left as it is and named on standard error. No question is\n"
    "                    asked; with -n it shows what it would do, with --log it\n"
    "                    keeps its own record. Run again, it finishes what a kill\n"
    "                    stopped and touches nothing that is back already\n"
    "      --run=N       with --undo: the Nth run the record begins (from 1), not its\n"
    "                    last\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --            end the options: all that follows is answers\n";

// The mark in the COMSPEC entry is replaced by help_text with the path of the bundled interpreter.
// Only its first occurrence is replaced, so it should stand here once.
constexpr std::string_view environment_text =
    "Environment:\n"
    "  COMSPEC   a command interpreter that carries out each command line in a\n"
    "            process of its own, in place of this program; the bundled one is\n"
    "            @INTERPRETER@\n"
    "  TERM      the terminal's type; with dumb or a type the terminfo database\n"
    "            lacks, the questions read plain lines and the output is plain text\n"
    "  NO_COLOR  when set and not empty, the screen keeps the terminal's own colours\n"
    "  VERSION_CONTROL, SIMPLE_BACKUP_SUFFIX\n"
    "            the backup control and suffix when --backup and --suffix do not\n"
    "            give them (backups need the bundled interpreter, or no COMSPEC)\n";

// The numbers are plain text, separate from the constants such as exit_usage that the code exits
// with; the two must be kept in step.
constexpr std::string_view exit_status_text =
    "Exit status:\n"
    "  0    the run ended normally and no frame failed (--undo: every frame was\n"
    "       put back)\n"
    "  1    a frame failed (with -n: would fail), the range held no frame to walk,\n"
    "       or the run ended unsuccessfully in another way (--undo: a frame could\n"
    "       not be put back)\n"
    "  2    a usage error, such as an unknown option, or an ANSWER refused: nothing\n"
    "       was copied, moved or removed (--undo: a record that cannot be read,\n"
    "       named with its line, or a run of another program or format)\n"
    "  130  a break: Ctrl-C at a question, or Ctrl-C or Ctrl-\\ during the walk\n"
    "  143  SIGTERM during the walk (129: SIGHUP): the program ended by the signal\n"
    "  N    the failure's number after a run-time failure (5, 62, ...)\n"
    "\n"
    "Standard error tells at the end what the screen's report does not: each\n"
    "failed frame with its cause, the existing files replaced, what a dry run\n"
    "would meet.\n";

// Numbers the questions from 1, the same count that operand_keys::refusal uses, so "operand 4" in
// an error is answer to question 4 in this list.
std::string questions_text(std::span<const std::string_view> questions) {
  std::string text = "Questions, in the order asked:\n";
  int number = 0;
  for (std::string_view q : questions)
    text.append("  ").append(std::to_string(++number)).append(". ").append(q).append("\n");
  return text;
}

// Output to a full disk or a closed pipe may fail only when the buffer is written out, so the text
// is flushed before the status is chosen; ferror adds a failure that fputs met earlier. The name
// is printed with a length because a string_view need not end in a NUL.
[[noreturn]] void print_and_end(const std::string& text, std::string_view name) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) std::exit(exit_success.value);
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(name.size()), name.data(),
               std::strerror(errno));
  std::exit(exit_unsuccessful.value);
}

[[noreturn]] void end_with_usage_error(std::string_view name, std::string_view error) {
  std::fputs(usage_error_line(name, error).c_str(), stderr);
  std::exit(exit_usage.value);
}

// A record that cannot be opened is a usage error: the run would keep no record.
record_file open_log_or_end(const std::string& file, std::string_view name) {
  // Failure comes back as text in `why_not`; an empty one means the record is open and can be
  // handed to the run.
  record_file opened = open_run_record(file, name);
  if (!opened.why_not.empty())
    end_with_usage_error(name, "cannot open the log file '" + file + "': " + opened.why_not);
  return opened;
}

}  // namespace

// Prefers an executable "doscmd" in the program's own directory, else gives the path built from
// interpreter_from_programs. That second path is not checked for existence, and its ".." parts are
// removed as text, without following links.
std::string bundled_interpreter_path() {
  const std::filesystem::path programs = platform::program_directory();
  const std::filesystem::path beside = programs / "doscmd";
  if (platform::is_executable(beside)) return beside;
  return (programs / interpreter_from_programs / "doscmd").lexically_normal();
}

std::string help_text(const program_about& about, std::string_view interpreter) {
  std::string environment(environment_text);
  constexpr std::string_view interpreter_mark = "@INTERPRETER@";
  // The mark must be present in environment_text: without it find gives npos, and replace then
  // throws std::out_of_range.
  environment.replace(environment.find(interpreter_mark), interpreter_mark.size(), interpreter);
  std::string text;
  text.append("Usage: ").append(about.name).append(" [OPTION]... [ANSWER]...\n");
  text.append(about.purpose);
  // Each section ends with a line end of its own, so the "\n" put before the next one makes the
  // blank line between them.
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

// The name and the error go through seq::quoted because an error can repeat an argument just as it
// was given.
std::string usage_error_line(std::string_view name, std::string_view error) {
  std::string line = seq::quoted(name);
  line.append(": ").append(seq::quoted(error)).append(" (try '").append(seq::quoted(name));
  line.append(" --help')\n");
  return line;
}

// The order matters: help, version and usage errors end the process first, then an undo, then the
// checks on backups, and only after these is the record opened and the request filled in. An early
// end therefore leaves the log file unopened here.
run_request take_command_line(int argc, char** argv, const program_about& about) {
  // Must come before any file is opened. POSIX gives a new file the lowest free descriptor, so
  // with standard error closed the log could become descriptor 2 and take in the error messages.
  platform::open_closed_standard_streams();
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  command_line line = read_command_line(args);
  // The cases before run need no break, as the functions they call do not return.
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
  if (line.undo_record) {
    if (about.undo == nullptr) end_with_usage_error(about.name, "this program undoes no run");
    // The undo gets the log file's name and not an open record, so opening it is left to the undo.
    undo_request undo{about.name, *line.undo_record, line.undo_run, line.options.dry_run,
                      line.log_file};
    const int status = about.undo(undo);
    std::fflush(stdout);
    std::exit(status);
  }
  if (std::string error = settle_backups(line, std::getenv("VERSION_CONTROL"),
                                         std::getenv("SIMPLE_BACKUP_SUFFIX"));
      !error.empty())
    end_with_usage_error(about.name, error);
  // Asked only when a backup would really be kept: "--backup=none" goes through with any COMSPEC.
  if (line.options.backup != backup_control::none)
    if (std::string error = backups_refused_by(platform::environment_value("COMSPEC="),
                                               bundled_interpreter_path());
        !error.empty())
      end_with_usage_error(about.name, error);
  run_request request;
  request.command = std::string(about.name);
  if (line.log_file) request.record = open_log_or_end(*line.log_file, about.name);
  request.last_frame_cap = line.max_frame;
  request.options = line.options;
  // Null when no answers were given. The questions must be in the order asked, since a refused
  // operand is matched to its question by position.
  request.answers = keys_of_operands(line.answers, about.questions);
  return request;
}

}  // namespace seq
