#include "preflight.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "failures/failure_raise.hpp"
#include "walk/outcome.hpp"
#include "frame_ranges.hpp"
#include "walk/run_options.hpp"
#include "doscmd/line_preview.hpp"

namespace seq {
namespace {

using interpreter::foreseen;

// What a frame's lines may meet, as standard error tells it, in the order told.
struct met_text {
  foreseen met;
  bool copy_checked;  // in a frame whose copy is checked before its source is deleted
  std::string_view said;
  bool fails;
};

constexpr met_text texts[] = {
    {foreseen::source_missing, false, "sources missing", true},
    {foreseen::target_replaced, false, "existing targets that would be replaced", false},
    {foreseen::target_kept, false, "existing targets that would be kept (--no-clobber)", false},
    {foreseen::target_a_folder, false, "targets that are folders, which would take the copy inside",
     false},
    {foreseen::target_a_folder, true, "targets that are folders, so that the source would stay",
     true},
    {foreseen::source_unreadable, false, "sources that cannot be read", true},
    {foreseen::source_not_a_file, false, "sources that are not regular files", true},
    {foreseen::target_is_the_source, false, "targets that are their source itself", true},
    {foreseen::target_not_a_file, false, "targets that are not regular files", true},
    {foreseen::target_write_protected, false, "write-protected targets", true},
    {foreseen::target_folder_missing, false, "target folders that are not there", true},
    {foreseen::target_folder_unwritable, false, "target folders without write permission", true},
    {foreseen::source_write_protected, false, "write-protected sources, which would not be deleted",
     true},
    {foreseen::source_folder_unwritable, false,
     "sources in folders without write permission, which would not be deleted", true},
    {foreseen::line_refused, false, "command lines the interpreter would refuse", true},
};
constexpr std::size_t kinds = std::size(texts);

// The entry of what was met; none for a line with nothing in its way.
std::optional<std::size_t> entry_of(foreseen met, bool copy_checked) {
  for (std::size_t i = 0; i < kinds; ++i)
    if (texts[i].met == met && texts[i].copy_checked == copy_checked) return i;
  return std::nullopt;
}

struct frame_foresight {
  std::array<bool, kinds> met{};
  bool fails = false;
};

frame_foresight this_frame;
std::array<frame_ranges, kinds> frames_met;
frame_ranges frames_failing;

void note_met(std::size_t entry) {
  this_frame.met[entry] = true;
  this_frame.fails = this_frame.fails || texts[entry].fails;
}

}  // namespace

void foresee_command_line(const std::string& line) {
  if (this_frame.fails) return;
  if (std::optional<std::size_t> e = entry_of(interpreter::foresee_line(line, no_clobber()), false))
    note_met(*e);
}

void foresee_copy_check() {
  const std::size_t folder = *entry_of(foreseen::target_a_folder, false);
  if (!this_frame.met[folder]) return;
  this_frame.met[folder] = false;
  note_met(*entry_of(foreseen::target_a_folder, true));
}

void count_foreseen(long index, float frame) {
  for (std::size_t m = 0; m < kinds; ++m)
    if (this_frame.met[m]) frames_met[m].add(index, frame);
  if (this_frame.fails) {
    frames_failing.add(index, frame);
    note_run_unsuccessful();
  }
  this_frame = {};
}

std::vector<std::string> foreseen_summary(long frames) {
  std::vector<std::string> lines;
  if (!dry_run()) return lines;
  for (std::size_t m = 0; m < kinds; ++m)
    if (frames_met[m].count() > 0)
      lines.push_back("dry run: " + std::string(texts[m].said) + ": " +
                      frames_met[m].frames_text());
  if (frames_failing.count() > 0)
    lines.push_back("dry run: " + std::to_string(frames_failing.count()) + " of " +
                    std::to_string(frames) + " frames would fail: " + frames_failing.text());
  return lines;
}

void forget_foreseen() {
  this_frame = {};
  frames_met = {};
  frames_failing = {};
}

}  // namespace seq
