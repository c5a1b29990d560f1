// The record's reader on any bytes, and the undo's plan of what it reads.
//
// read_record returns the runs or the first line it cannot read, with a number within
// the text; the runs' lines come in the order of the text, each within its run; a
// command line of a program's run that succeeded names the files it made or removed;
// the plan of each run has a step for no line outside it. The field escapes read back
// what the writer's quoting wrote, for the input's bytes as one field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "failures/quoted.hpp"
#include "undo/undo_plan.hpp"
#include "undo/undo_record.hpp"

namespace {

using namespace seq::undo;

int lines_in(std::string_view text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

void check_run(const recorded_run& run, int lines, int& last_line) {
  FUZZ_REQUIRE(run.line_number > last_line && run.line_number <= lines + 1);
  last_line = run.line_number;
  FUZZ_REQUIRE(run.format == 2 || run.lines.empty());
  FUZZ_REQUIRE(run.format == 1 || run.folder.starts_with('/'));
  for (const recorded_line& line : run.lines) {
    FUZZ_REQUIRE(line.line_number > last_line && line.line_number <= lines);
    last_line = line.line_number;
    FUZZ_REQUIRE(!line.frame.empty() && !line.source.empty());
    const bool ok = line.outcome == "ok" || line.outcome == "ok (replaced)";
    if (!run.is_undo && ok)
      FUZZ_REQUIRE(line.what == verb::del ? line.removed.has_value() : line.made.has_value());
    FUZZ_REQUIRE(line.backup.has_value() == line.kept.has_value());
  }
  for (const undo_step& step : plan_undo(run)) {
    bool from_a_line = false;
    for (const recorded_line& line : run.lines)
      from_a_line =
          from_a_line || (line.line_number == step.line_number && line.frame == step.frame);
    FUZZ_REQUIRE(from_a_line);
    FUZZ_REQUIRE(!step.name.empty());
    FUZZ_REQUIRE(step.kind == step_kind::remove_made || step.kind == step_kind::not_restorable ||
                 !step.from.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = read_record(text);
  const int lines = lines_in(text);
  if (const record_error* error = std::get_if<record_error>(&read)) {
    FUZZ_REQUIRE(error->line_number >= 1 && error->line_number <= lines + 1);
    FUZZ_REQUIRE(!error->message.empty());
  } else {
    int last_line = 0;
    for (const recorded_run& run : std::get<std::vector<recorded_run>>(read))
      check_run(run, lines, last_line);
  }
  // The escapes: the writer's spelling reads back as the bytes, and only it does.
  const std::string written = seq::quoted(text);
  FUZZ_REQUIRE(unescaped(written) == std::string(text));
  if (std::optional<std::string> back = unescaped(text)) FUZZ_REQUIRE(seq::quoted(*back) == text);
  return 0;
}
