/*
 * Gathers what a dry run's command lines would run into and sums it up by frame. Each finding
 * becomes an index into one table of texts, and the same index serves the flags of the frame in
 * hand and the frame ranges of the whole walk. A frame's findings pile up until count() files them
 * under its number and clears them, so it has to come after that frame's lines and before the next
 * frame's. summary() reads only what count() has filed.
 */
#include "preflight.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "doscmd/line_preview.hpp"
#include "failures/failure_raise.hpp"
#include "frame_ranges.hpp"
#include "walk/outcome.hpp"
#include "walk/run_options.hpp"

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

// The row order is both the order of the printed lines and the index into met_ and frames_met_.
// target_a_folder has two rows: harmless for a plain copy (row 3, from 0), failing where the copy
// is checked (row 4).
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
// The arrays in foresight are sized by foreseen_kinds, so a row added here without raising it
// would index past their end.
static_assert(kinds == foreseen_kinds, "a kind met is told by one text");

// The entry of what was met; none for a line with nothing in its way.
std::optional<std::size_t> entry_of(foreseen met, bool copy_checked) {
  for (std::size_t i = 0; i < kinds; ++i)
    if (texts[i].met == met && texts[i].copy_checked == copy_checked) return i;
  return std::nullopt;
}

// What is noted while no walk's count lives (a test of a unit alone).
foresight no_walk;
foresight* current = &no_walk;

}  // namespace

foresight::foresight() : before_(current) { current = this; }

foresight::~foresight() { current = before_; }

void foresight::note_met(std::size_t entry) {
  met_[entry] = true;
  fails_ = fails_ || texts[entry].fails;
}

void foresee_command_line(const std::string& line) {
  foresight& f = *current;
  if (f.fails_) return;
  if (std::optional<std::size_t> e = entry_of(interpreter::foresee_line(line, no_clobber()), false))
    f.note_met(*e);
}

// Works on what the COPY line already left, so it must follow that line's judging. Example: entry
// 3 is cleared, entry 4 set and fails_ becomes true, after which a DEL line of the same frame is
// not judged.
void foresee_copy_check() {
  foresight& f = *current;
  const std::size_t folder = *entry_of(foreseen::target_a_folder, false);
  if (!f.met_[folder]) return;
  f.met_[folder] = false;
  f.note_met(*entry_of(foreseen::target_a_folder, true));
}

void foresight::count(long index, float frame) {
  for (std::size_t m = 0; m < kinds; ++m)
    if (met_[m]) frames_met_[m].add(index, frame);
  if (fails_) {
    frames_failing_.add(index, frame);
    note_run_unsuccessful();
  }
  // Left standing, these would be charged to the next frame as well, and a set fails_ would stop
  // its lines from being judged.
  met_ = {};
  fails_ = false;
}

std::vector<std::string> foresight::summary(long frames) const {
  std::vector<std::string> lines;
  if (!dry_run()) return lines;
  // A frame can stand in several of these lines, so their counts need not add up to the failing
  // total.
  for (std::size_t m = 0; m < kinds; ++m)
    if (frames_met_[m].count() > 0)
      lines.push_back("dry run: " + std::string(texts[m].said) + ": " +
                      frames_met_[m].frames_text());
  if (frames_failing_.count() > 0)
    lines.push_back("dry run: " + std::to_string(frames_failing_.count()) + " of " +
                    std::to_string(frames) + " frames would fail: " + frames_failing_.text());
  return lines;
}

}  // namespace seq
