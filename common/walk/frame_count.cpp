#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "failures/causes.hpp"
#include "failures/failure_raise.hpp"
#include "frame_ranges.hpp"
#include "preflight.hpp"
#include "walk/frame_count.hpp"
#include "walk/frame_names.hpp"
#include "walk/outcome.hpp"

namespace seq {
namespace {

constexpr std::string_view failed_frames_text = "              FRAMES FAILED";
constexpr std::string_view kept_frames_text = "              FRAMES KEPT";

}  // namespace

// What a walk's count holds.
struct walk_tally::state {
  frame_counts counts;
  frame_ranges failed_frames;
  frame_ranges replaced_frames;
  long failed_frames_noted = 0;   // told one a line as they were counted
  long failed_frames_untold = 0;  // past those
  // What the lines of the frame being walked noted, for its count.
  bool copy_kept = false;
  bool copy_replaced = false;
  std::string frame_cause;
  // A dry run's: what the frame's lines would meet.
  foresight foreseen;
};

namespace {

// The count the calls count in: the one that lives, else that of no walk at all (a test
// of a unit alone).
walk_tally::state no_walk;
walk_tally::state* current = &no_walk;

// A failed frame is told with its cause as it is counted, the first ones only.
void count_failed(walk_tally::state& t, long index, float frame, const std::string& cause) {
  ++t.counts.failed;
  note_command_failed();
  t.failed_frames.add(index, frame);
  if (cause.empty()) return;
  if (t.failed_frames_noted == failed_frames_told) {
    ++t.failed_frames_untold;
    return;
  }
  ++t.failed_frames_noted;
  note_cause("frame " + frame_number_text(frame).str() + ": " + cause);
}

void print_count(std::string_view line, long count, call_site where) {
  if (count <= 0) return;
  print_text(line, where);
  print_number_line(static_cast<float>(count), where);
}

std::string replaced_summary(const walk_tally::state& t) {
  const long n = t.replaced_frames.count();
  if (n == 0) return {};
  return std::to_string(n) +
         (n == 1 ? " existing file was replaced: " : " existing files were replaced: ") +
         t.replaced_frames.frames_text();
}

}  // namespace

walk_tally::walk_tally() : state_(std::make_unique<state>()), before_(current) {
  current = state_.get();
}

walk_tally::~walk_tally() { current = before_; }

void count_frame(float frame, bool done, call_site where) {
  statement_scope scope(where);
  walk_tally::state& t = *current;
  // What a line noted is its own frame's, whatever the frame's outcome.
  const bool kept = std::exchange(t.copy_kept, false) && !done;
  const bool replaced = std::exchange(t.copy_replaced, false);
  const std::string cause = std::exchange(t.frame_cause, {});
  const long index = t.counts.frames++;
  if (kept) ++t.counts.kept;
  if (replaced) t.replaced_frames.add(index, frame);
  if (!done && !kept) count_failed(t, index, frame, cause);
  t.foreseen.count(index, frame);
}

void report_frames(call_site where) {
  statement_scope scope(where);
  print_count(failed_frames_text, current->counts.failed, where);
  print_count(kept_frames_text, current->counts.kept, where);
}

const frame_counts& counted_frames() { return current->counts; }

void note_copy_kept() { current->copy_kept = true; }

void note_copy_replaced() { current->copy_replaced = true; }

void note_frame_cause(std::string cause) {
  if (current->frame_cause.empty()) current->frame_cause = std::move(cause);
}

std::string failed_frames_summary() {
  const walk_tally::state& t = *current;
  if (t.counts.failed == 0) return {};
  return std::to_string(t.counts.failed) + " of " + std::to_string(t.counts.frames) +
         " frames failed: " + t.failed_frames.text();
}

std::vector<std::string> frames_told_at_the_end() {
  const walk_tally::state& t = *current;
  std::vector<std::string> lines;
  if (t.failed_frames_untold > 0)
    lines.push_back("... and " + std::to_string(t.failed_frames_untold) + " more (see --log)");
  for (std::string line : {failed_frames_summary(), replaced_summary(t)})
    if (!line.empty()) lines.push_back(std::move(line));
  for (std::string& line : t.foreseen.summary(t.counts.frames)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace seq
