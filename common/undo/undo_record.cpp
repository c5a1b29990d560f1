// Reading a run's record back: each line split at its tabs, its fields unescaped, and
// the facts of each command line checked against what its writer puts there, so that a
// line edited by hand is refused with its number rather than undone on a guess.
#include "undo/undo_record.hpp"

#include <charconv>
#include <cstddef>

#include "failures/quoted.hpp"

namespace seq::undo {
namespace {

// Turns a record's text into runs in one pass: record_reader cuts it at line feeds and tabs, and
// adds each command line to the last run while that run is open. The first failure sets error_,
// ends the loop and is returned instead of the runs read so far. Texts pass through unescaped,
// which accepts only the spelling quoted() gives. The lines of a `begin` run must also have facts
// that fit their outcome, which the planning of an undo relies on.
constexpr std::string_view record_format_field = "record 2";

// Keeps empty fields and gives at least one: "a::b" at ':' gives "a", "" and "b", and an empty
// line gives one empty field. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // the writer spells its hex digits in lower case only
}

// A byte the writer always writes as a named escape ("\e", "\n", ...) or as itself.
bool has_named_escape(unsigned char c) {
  return c == 0x1b || c == '\n' || c == '\r' || c == '\t' || c == '\\';
}

// "2024-05-01T14:03:07+0200": digits where the writer puts digits.
bool is_time_field(std::string_view field) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd+dddd";
  if (field.size() != shape.size()) return false;
  // Only the shape is compared, not the ranges: a month of 99 passes. The time itself is not kept.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = field[i];
    if (shape[i] == 'd'   ? (c < '0' || c > '9')
        : shape[i] == '+' ? (c != '+' && c != '-')
                          : c != shape[i])
      return false;
  }
  return true;
}

// Takes one spelling of a number and nothing after it: "0" and "42" are read, "007", "42a" and an
// empty text are not. from_chars reports a value too large for Number as an error, so it is
// refused rather than wrapped.
template <typename Number>
bool read_number(std::string_view text, Number& n) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size();
}

// "SECONDS.NNNNNNNNN", nine digits of nanoseconds.
bool read_time(std::string_view text, std::int64_t& seconds, std::int64_t& nanoseconds) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return false;
  std::string_view whole = text.substr(0, dot);
  // The sign is taken off first so that read_number sees a leading zero behind it: "-07" is
  // refused. It applies to the seconds alone, so "-3.500000000" gives -3 and 500000000.
  bool negative = whole.starts_with('-');
  if (negative) whole.remove_prefix(1);
  if (!read_number(whole, seconds)) return false;
  if (negative) seconds = -seconds;
  std::string_view fraction = text.substr(dot + 1);
  auto [end, error] = std::from_chars(fraction.data(), fraction.data() + 9, nanoseconds);
  // from_chars accepts a minus sign for a signed number, so "-12345678" would fill the nine
  // places; the test of the first character refuses it.
  return error == std::errc() && end == fraction.data() + 9 && fraction[0] != '-' &&
         fraction[0] != '+';
}

// "8:131:42:100.000000000:101.500000000" gives device 8, inode 131, size 42, modified at 100 s and
// changed at 101 s and 500000000 ns. One bad part drops the whole id.
std::optional<file_id> read_file_id(std::string_view text) {
  std::vector<std::string_view> parts = split(text, ':');
  file_id id;
  if (parts.size() != 5 || !read_number(parts[0], id.device) || !read_number(parts[1], id.inode) ||
      !read_number(parts[2], id.size) ||
      !read_time(parts[3], id.modified_seconds, id.modified_nanoseconds) ||
      !read_time(parts[4], id.changed_seconds, id.changed_nanoseconds))
    return std::nullopt;
  return id;
}

// The reading of one record, line by line.
class record_reader {
 public:
  // Good for one call, as it moves the runs out; read_record makes a new reader each time. An
  // empty text gives an empty list, not an error.
  std::variant<std::vector<recorded_run>, record_error> read(std::string_view text) {
    while (!text.empty() && !error_) {
      ++line_number_;
      std::size_t end = text.find('\n');
      if (end == std::string_view::npos) {
        fail("the line is not ended by a line feed (the record was cut short)");
        break;
      }
      read_line(text.substr(0, end));
      text.remove_prefix(end + 1);
    }
    if (error_) return *error_;
    return std::move(runs_);
  }

 private:
  // Keeps the first failure, so a caller that fails again on the way out cannot hide the cause.
  void fail(std::string message) {
    if (!error_) error_ = record_error{line_number_, std::move(message)};
  }

  // When this gives none the error is already set, and the caller only has to return.
  std::optional<std::string> field_text(std::string_view field, std::string_view what) {
    std::optional<std::string> text = unescaped(field);
    if (!text)
      fail("the " + std::string(what) + " holds an escape or a byte that the record never has");
    return text;
  }

  // Only the last run can be open. The pointer goes into runs_ and may dangle once another run is
  // pushed, so it must not be used after that.
  recorded_run* open_run() {
    if (runs_.empty() || runs_.back().ended) return nullptr;
    return &runs_.back();
  }

  void read_line(std::string_view line) {
    std::vector<std::string_view> fields = split(line, '\t');
    if (fields.size() < 2 || !is_time_field(fields[0]))
      return fail("the line does not begin with a time and a kind, as every line does");
    recorded_run* run = open_run();
    const std::string_view kind = fields[1];
    // These lines are passed over unchecked. A `begin` or `undo` goes on below, where it closes
    // this run and starts the next.
    if (run && run->format == 1) {
      // An older record's lines: the command line itself stands in the kind's place.
      if (kind == "end" || kind == "stopped") run->ended = true;
      if (kind != "begin" && kind != "undo") return;
    }
    // Comes before the test for an open run, because a first line is the one kind that needs none.
    if (kind == "begin" || kind == "undo") return read_first_line(fields, kind == "undo");
    if (run == nullptr) return fail("a '" + std::string(kind) + "' line outside a run");
    if (kind == "line") return read_command_line(fields, *run);
    if (kind == "end" || kind == "stopped") return read_last_line(fields, *run);
    fail("a line of an unknown kind '" + std::string(kind) + "'");
  }

  void read_first_line(const std::vector<std::string_view>& fields, bool is_undo) {
    if (recorded_run* run = open_run()) run->ended = true;  // a run killed before its end
    recorded_run run;
    run.line_number = line_number_;
    run.is_undo = is_undo;
    if (fields.size() < 4) return fail("the run's first line lacks its fields");
    // The last blank divides the two, so a program's name may itself hold blanks: "my tool 1.0.0"
    // gives "my tool" and "1.0.0".
    std::size_t blank = fields[2].rfind(' ');
    if (blank == std::string_view::npos || blank == 0)
      return fail("the run's first line does not name a program and its version");
    run.program = std::string(fields[2].substr(0, blank));
    run.version = std::string(fields[2].substr(blank + 1));
    // "record 2" goes on below. Another "record ..." is refused, and so is any other text on an
    // `undo` line; on a `begin` line other text marks an older run.
    if (fields[3] != record_format_field) {
      if (is_undo || fields[3].starts_with("record ")) {
        return fail("the record is of a format this version does not read ('" +
                    std::string(fields[3]) + "')");
      }
      run.format = 1;  // a folder stands where the format is named
      runs_.push_back(std::move(run));
      return;
    }
    if (fields.size() < 5) return fail("the run's first line lacks its folder");
    std::optional<std::string> folder = field_text(fields[4], "folder");
    if (!folder) return;
    // A relative folder would depend on where the undo is started, and chdir could enter a
    // different one.
    if (!folder->starts_with('/')) return fail("the run's folder is not an absolute path");
    run.folder = std::move(*folder);
    // The remaining fields are checked for their spelling but not kept.
    for (std::size_t i = 5; i < fields.size(); ++i)
      if (!field_text(fields[i], is_undo ? "undo's field" : "answer")) return;
    runs_.push_back(std::move(run));
  }

  // The counts are neither stored nor compared with the lines read.
  void read_last_line(const std::vector<std::string_view>& fields, recorded_run& run) {
    for (std::size_t i = 2; i < fields.size(); ++i)
      if (!field_text(fields[i], "count")) return;
    run.ended = true;
  }

  void read_command_line(const std::vector<std::string_view>& fields, recorded_run& run) {
    if (fields.size() < 7) return fail("a command line's line lacks some of its fields");
    recorded_line line;
    line.line_number = line_number_;
    // Each field is read only if the one before it was good, so an empty `outcome` means that one
    // of the four failed and its error is set.
    std::optional<std::string> frame = field_text(fields[2], "frame");
    std::optional<std::string> source = frame ? field_text(fields[4], "source") : std::nullopt;
    std::optional<std::string> target = source ? field_text(fields[5], "target") : std::nullopt;
    std::optional<std::string> outcome = target ? field_text(fields[6], "outcome") : std::nullopt;
    if (!outcome) return;
    if (frame->empty()) return fail("a command line's line has no frame");
    line.frame = std::move(*frame);
    if (fields[3] == "COPY") {
      line.what = verb::copy;
    } else if (fields[3] == "DEL") {
      line.what = verb::del;
    } else if (fields[3] == "RENAME" && run.is_undo) {
      // Accepted only in an undo's own run; in a `begin` run the same word ends up as an unknown
      // verb.
      line.what = verb::rename;
    } else {
      return fail("a command line of an unknown verb '" + std::string(fields[3]) + "'");
    }
    line.source = std::move(*source);
    line.target = std::move(*target);
    line.outcome = std::move(*outcome);
    if (line.source.empty()) return fail("a command line without its file's name");
    // Refuses both mismatches: a DEL with a target (true != false) and a COPY or RENAME without
    // one (false != true).
    if ((line.what == verb::del) != line.target.empty())
      return fail("a DEL has no target and every other command line has one");
    if (!read_facts(fields, line)) return;
    // An undo's lines are held to the order and form of their facts only. The test of outcomes
    // knows just DEL and COPY and would judge a RENAME as a COPY.
    if (!run.is_undo && !facts_fit_outcome(line)) return;
    run.lines.push_back(std::move(line));
  }

  // The facts in the writer's order, each once: made, replaced, backup, kept, removed.
  bool read_facts(const std::vector<std::string_view>& fields, recorded_line& line) {
    constexpr std::string_view keys[] = {"made", "replaced", "backup", "kept", "removed"};
    std::size_t next_key = 0;
    for (std::size_t i = 7; i < fields.size(); ++i) {
      std::string_view fact = fields[i];
      std::size_t equals = fact.find('=');
      std::string_view key = fact.substr(0, equals);
      // The search starts behind the last key found, which enforces order and uniqueness at once.
      // After "made" (0) and "backup" (2) it starts at 3, so a later "replaced" or second "made"
      // is not found. Facts may be left out.
      std::size_t k = next_key;
      while (k < std::size(keys) && keys[k] != key) ++k;
      // Without an equals sign the key is the whole fact, so a bare "made" would match; that is
      // why `equals` is tested as well.
      if (equals == std::string_view::npos || k == std::size(keys)) {
        fail("the fact '" + std::string(fact.substr(0, 40)) +
             "' is unknown here, repeated or out of its order");
        return false;
      }
      next_key = k + 1;
      // Cut at the first equals sign, so a backup's name may contain others.
      std::string_view value = fact.substr(equals + 1);
      if (key == "backup") {
        std::optional<std::string> name = field_text(value, "backup's name");
        if (!name) return false;
        if (name->empty()) return fail("a backup without a name"), false;
        line.backup = std::move(*name);
        continue;
      }
      std::optional<file_id> id = read_file_id(value);
      if (!id) {
        fail("the fact '" + std::string(key) + "' is not a file's DEV:INO:SIZE:MTIME:CTIME");
        return false;
      }
      (key == "made"       ? line.made
       : key == "replaced" ? line.replaced
       : key == "kept"     ? line.kept
                           : line.removed) = id;
    }
    // The plan reads `kept` without a test whenever `backup` is set, so this rule must hold for
    // each line let through.
    if (line.backup.has_value() != line.kept.has_value()) {
      fail("a backup's name and the file kept under it go together");
      return false;
    }
    return true;
  }

  // What a line's writer records for each outcome: a line whose facts say otherwise
  // was changed by hand.
  bool facts_fit_outcome(const recorded_line& line) {
    const bool succeeded = line.outcome == "ok" || line.outcome == "ok (replaced)";
    // `kept` need not be asked for: read_facts has made sure that it comes only with `backup`.
    const bool has_facts = line.made || line.replaced || line.backup || line.removed;
    if (!succeeded) {
      if (has_facts) fail("a command line that did not succeed has facts of files it changed");
      return !has_facts;
    }
    if (line.what == verb::del) {
      if (!line.removed || line.made || line.replaced || line.backup)
        return fail("a DEL that succeeded names the file it removed and no other"), false;
      if (line.outcome != "ok") return fail("a DEL replaces nothing"), false;
      return true;
    }
    if (!line.made || line.removed)
      return fail("a COPY that succeeded names the file it made and removes none"), false;
    // The plan chooses by the `replaced` fact, not by the outcome's text, so the two must agree.
    // "ok (replaced)" without a backup is valid: it becomes a step that cannot be restored.
    if ((line.outcome == "ok (replaced)") != line.replaced.has_value())
      return fail("a COPY's outcome and its 'replaced' fact disagree"), false;
    if (line.backup && !line.replaced)
      return fail("a backup of a file that no COPY replaced"), false;
    return true;
  }

  std::vector<recorded_run> runs_;
  std::optional<record_error> error_;
  // Raised before each line is read, so the first line is 1.
  int line_number_ = 0;
};

}  // namespace

std::optional<std::string> unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;  // always escaped
    // Bytes from 0x80 up also pass here as they are; the comparison with quoted() at the end
    // decides whether they may stand unescaped.
    if (c != '\\') {
      text.push_back(static_cast<char>(c));
      continue;
    }
    // Steps onto the character after the backslash. A backslash that ends the field has none and
    // is refused.
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\':
        text.push_back('\\');
        break;
      case 't':
        text.push_back('\t');
        break;
      case 'n':
        text.push_back('\n');
        break;
      case 'r':
        text.push_back('\r');
        break;
      case 'e':
        text.push_back('\x1b');
        break;
      case 'x': {
        // `i` stands on the 'x', so it and two digits must remain: in "\x0" only 2 characters are
        // left, in "\x01" there are 3.
        if (field.size() - i < 3) return std::nullopt;
        int high = hex_digit(field[i + 1]), low = hex_digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "\x01" gives 1 and is taken. "\x41" gives 65, a printable letter, and "\x0a" gives a
        // line feed, which has a named escape, so both are refused.
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        // Printable ASCII goes out as itself, the named bytes by name.
        if ((byte >= 0x20 && byte < 0x7f) || has_named_escape(byte)) return std::nullopt;
        text.push_back(static_cast<char>(byte));
        // Passes the two digits; the loop's own step passes the 'x'.
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Each byte has one spelling in the record: the one quoted() writes.
  if (quoted(text) != field) return std::nullopt;
  return text;
}

std::variant<std::vector<recorded_run>, record_error> read_record(std::string_view text) {
  return record_reader().read(text);
}

// The pointers go into `runs` and hold only while that vector lives unchanged. Older runs are
// included, so they take a number as well.
std::vector<const recorded_run*> begin_runs(const std::vector<recorded_run>& runs) {
  std::vector<const recorded_run*> found;
  for (const recorded_run& run : runs)
    if (!run.is_undo) found.push_back(&run);
  return found;
}

}  // namespace seq::undo
