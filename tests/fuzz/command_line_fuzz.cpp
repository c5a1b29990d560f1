// The command line reading on any arguments, against a model of getopt_long's rules as
// the programs use them, written apart from the code under test.
//
// The input is split at NUL bytes into the arguments after the program's name (an empty
// input is none). The request, the usage error's text, and for a run the options and
// the answers must be the model's. The model: options and answers in any order; "--"
// ends the options; a lone "-" is an answer; a long option by its whole name or by a
// beginning of it that begins no other option's, a value ("--dry-run=x") refused except
// by --log and --max-frame, which need one: after "=" (empty too) or else the next
// argument, whatever it holds, a usage error when there is none, the last one given
// counting; --max-frame's a whole number from 1 to 9999999 in decimal digits, leading
// zeros allowed, any other a usage error; short options grouped ("-nh"), each taken in
// turn, -h being --help; the first help, version or error request decides and nothing
// after it is read; an answer holding a line end is a usage error.
// A usage error's line must be one line of printable bytes (printable ASCII and
// well-formed UTF-8 without C1 controls), the program's name first, whose escapes read
// back to the error's text exactly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.hpp"
#include "dialogue/options_internal.hpp"

namespace {

using request = seq::command_line::request;

std::vector<std::string_view> arguments_of(std::string_view input) {
  std::vector<std::string_view> args;
  if (input.empty()) return args;
  for (;;) {
    std::size_t nul = input.find('\0');
    args.push_back(input.substr(0, nul));
    if (nul == std::string_view::npos) return args;
    input.remove_prefix(nul + 1);
  }
}

// --- The model ------------------------------------------------------------------------

struct model_outcome {
  request what = request::run;
  bool dry_run = false, no_clobber = false, sync = false;
  std::vector<std::string> answers;
  std::optional<std::string> log_file;
  std::optional<long> max_frame;
  std::string error;
};

constexpr std::string_view long_names[] = {"dry-run", "no-clobber", "sync",   "log",
                                           "max-frame", "help",      "version"};

void refuse(model_outcome& m, std::string error) {
  m.what = request::usage_error;
  m.error = std::move(error);
}

void take_named(std::string_view long_name, model_outcome& m) {
  if (long_name == "dry-run") m.dry_run = true;
  if (long_name == "no-clobber") m.no_clobber = true;
  if (long_name == "sync") m.sync = true;
  if (long_name == "help") m.what = request::help;
  if (long_name == "version") m.what = request::version;
}

// What a long option's written name stands for: the option it spells out in full, else
// the only one whose name begins with it (`whole` empty when there is no such one), and
// how many options' names begin with it.
struct name_match {
  std::string_view whole;
  std::size_t beginning_with;
};

name_match match_of(std::string_view written) {
  name_match m{{}, 0};
  for (std::string_view n : long_names) {
    if (n == written) return {n, 1};
    if (n.substr(0, written.size()) == written) {
      ++m.beginning_with;
      m.whole = n;
    }
  }
  if (m.beginning_with != 1) m.whole = {};
  return m;
}

// --max-frame's value: the digits without their leading zeros, at most seven of them and
// not none.
void model_max_frame(std::string_view value, model_outcome& m) {
  bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  std::string_view significant = value.substr(std::min(value.find_first_not_of('0'), value.size()));
  if (!digits || significant.empty() || significant.size() > 7)
    return refuse(m, "invalid argument '" + std::string(value) +
                         "' for '--max-frame': a whole number from 1 to 9999999 is wanted");
  m.max_frame = std::stol(std::string(significant));
}

// Returns how many of the arguments after `arg` it took: 1 when --log's or --max-frame's
// value is the next.
std::size_t model_long(std::string_view arg, const std::string_view* next, model_outcome& m) {
  std::string_view written = arg.substr(2);
  std::size_t equals = written.find('=');
  name_match match = match_of(written.substr(0, equals));
  if (match.beginning_with == 0) {
    refuse(m, "unrecognized option '" + std::string(arg) + "'");
    return 0;
  }
  if (match.whole.empty()) {
    refuse(m, "option '" + std::string(arg) + "' is ambiguous");
    return 0;
  }
  if (match.whole == "log" || match.whole == "max-frame") {
    std::size_t taken = 0;
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = written.substr(equals + 1);
    } else if (next != nullptr) {
      value = *next;
      taken = 1;
    } else {
      refuse(m, "option '--" + std::string(match.whole) + "' requires an argument");
      return 0;
    }
    if (match.whole == "log")
      m.log_file = std::string(value);
    else
      model_max_frame(value, m);
    return taken;
  }
  if (equals != std::string_view::npos) {
    refuse(m, "option '--" + std::string(match.whole) + "' doesn't allow an argument");
    return 0;
  }
  take_named(match.whole, m);
  return 0;
}

void model_short_group(std::string_view arg, model_outcome& m) {
  bool number_like = (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.';
  for (std::size_t i = 1; i < arg.size(); ++i) {
    if (arg[i] == 'n') {
      m.dry_run = true;
      continue;
    }
    if (arg[i] == 'h') {
      m.what = request::help;
      return;
    }
    std::string error = "invalid option -- '" + std::string(1, arg[i]) + "'";
    if (number_like) error += ", an answer that starts with '-' goes after '--'";
    return refuse(m, error);
  }
}

void model_answer(std::string_view arg, model_outcome& m) {
  if (arg.find('\n') != std::string_view::npos || arg.find('\r') != std::string_view::npos)
    return refuse(m, "an answer cannot hold a line end");
  m.answers.emplace_back(arg);
}

model_outcome model_of(const std::vector<std::string_view>& args) {
  model_outcome m;
  bool only_answers = false;
  for (std::size_t i = 0; i < args.size() && m.what == request::run; ++i) {
    std::string_view arg = args[i];
    if (only_answers || arg.size() < 2 || arg[0] != '-')
      model_answer(arg, m);
    else if (arg == "--")
      only_answers = true;
    else if (arg[1] == '-')
      i += model_long(arg, i + 1 < args.size() ? &args[i + 1] : nullptr, m);
    else
      model_short_group(arg, m);
  }
  return m;
}

// --- The usage error's line -----------------------------------------------------------

bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// The length of the well-formed UTF-8 sequence at the start of `s` that is not a C1
// control (U+0080 to U+009F), by the table of well-formed byte sequences; 0 if none.
std::size_t printable_utf8_at(std::string_view s) {
  struct form {
    unsigned lead_lo, lead_hi, second_lo, second_hi;
    std::size_t length;
  };
  constexpr form forms[] = {
      {0xc2, 0xc2, 0xa0, 0xbf, 2}, {0xc3, 0xdf, 0x80, 0xbf, 2}, {0xe0, 0xe0, 0xa0, 0xbf, 3},
      {0xe1, 0xec, 0x80, 0xbf, 3}, {0xed, 0xed, 0x80, 0x9f, 3}, {0xee, 0xef, 0x80, 0xbf, 3},
      {0xf0, 0xf0, 0x90, 0xbf, 4}, {0xf1, 0xf3, 0x80, 0xbf, 4}, {0xf4, 0xf4, 0x80, 0x8f, 4},
  };
  auto byte = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (const form& f : forms) {
    if (!in(byte(0), f.lead_lo, f.lead_hi) || s.size() < f.length) continue;
    if (!in(byte(1), f.second_lo, f.second_hi)) return 0;
    for (std::size_t i = 2; i < f.length; ++i)
      if (!in(byte(i), 0x80, 0xbf)) return 0;
    return f.length;
  }
  return 0;
}

bool is_printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Printable ASCII and printable UTF-8 only: no control byte, no line end.
bool is_printable_text(std::string_view s) {
  while (!s.empty()) {
    std::size_t length =
        is_printable_ascii(static_cast<unsigned char>(s[0])) ? 1 : printable_utf8_at(s);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes the quoted text stands for. Each backslash starts an escape: "\e", "\n",
// "\r", "\t", "\\", or "\x" and two lower-case hex digits of a byte that has no escape
// of its own and is not printable ASCII. Anything else fails the property.
std::string read_back(std::string_view quoted) {
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      bytes += quoted[i];
      continue;
    }
    FUZZ_REQUIRE(i + 1 < quoted.size());
    char kind = quoted[++i];
    constexpr std::string_view named = "e\x1bn\nr\rt\t\\\\";
    std::size_t at = named.find(kind);
    if (kind != 'x') {
      FUZZ_REQUIRE(at != std::string_view::npos && at % 2 == 0);
      bytes += named[at + 1];
      continue;
    }
    FUZZ_REQUIRE(i + 2 < quoted.size());
    int high = hex_digit(quoted[i + 1]), low = hex_digit(quoted[i + 2]);
    FUZZ_REQUIRE(high >= 0 && low >= 0);
    auto byte = static_cast<unsigned char>(high * 16 + low);
    FUZZ_REQUIRE(!is_printable_ascii(byte));
    FUZZ_REQUIRE(std::string_view("\x1b\n\r\t").find(static_cast<char>(byte)) ==
                 std::string_view::npos);
    bytes += static_cast<char>(byte);
    i += 2;
  }
  return bytes;
}

void check_usage_error_line(std::string_view error) {
  constexpr std::string_view name = "flipsq";
  const std::string head = std::string(name) + ": ";
  const std::string tail = " (try '" + std::string(name) + " --help')\n";
  std::string line = seq::usage_error_line(name, error);
  FUZZ_REQUIRE(line.starts_with(head) && line.ends_with(tail));
  FUZZ_REQUIRE(line.size() >= head.size() + tail.size());
  FUZZ_REQUIRE(is_printable_text(std::string_view(line).substr(0, line.size() - 1)));
  std::string_view middle(line.data() + head.size(), line.size() - head.size() - tail.size());
  FUZZ_REQUIRE(read_back(middle) == error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> args = arguments_of({reinterpret_cast<const char*>(data), size});
  seq::command_line line = seq::read_command_line(args);
  model_outcome expected = model_of(args);
  FUZZ_REQUIRE(line.what == expected.what);
  FUZZ_REQUIRE(line.error == expected.error);
  if (line.what == request::run) {
    FUZZ_REQUIRE(line.options.dry_run == expected.dry_run);
    FUZZ_REQUIRE(line.options.no_clobber == expected.no_clobber);
    FUZZ_REQUIRE(line.options.sync == expected.sync);
    FUZZ_REQUIRE(line.answers == expected.answers);
    FUZZ_REQUIRE(line.log_file == expected.log_file);
    FUZZ_REQUIRE(line.max_frame == expected.max_frame);
  }
  if (line.what == request::usage_error) check_usage_error_line(line.error);
  return 0;
}
