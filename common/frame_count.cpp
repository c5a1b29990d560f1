/*
 * Keeps the tally of a walk in variables that the functions below share. Each counted frame ends
 * as done, kept or failed, and failures that follow one another are merged into runs as they
 * arrive. The note of a kept copy must come before the count of its frame, which uses it up. The
 * report and the summary only read the tally.
 */
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/failure_internal.hpp"
#include "common/frame_count_internal.hpp"
#include "common/frames_internal.hpp"

namespace seq {
namespace {

constexpr std::string_view failed_frames_text = "              FRAMES FAILED";
constexpr std::string_view kept_frames_text = "              FRAMES KEPT";

// Failed frames counted one after the other.
struct failed_run {
  float first;
  float last;
  long length;
};

frame_counts counts;
std::vector<failed_run> failed_runs;
// True only while failed_runs has a last run to extend, so the two are reset together.
bool last_counted_failed = false;
bool copy_kept = false;

void count_failed(float frame) {
  ++counts.failed;
  note_command_failed();
  // If 5 and 6 fail, 7 is done and 17 fails, the runs are {5, 6, 2} and {17, 17, 1}, shown as
  // "5-6, 17".
  if (last_counted_failed) {
    failed_runs.back().last = frame;
    ++failed_runs.back().length;
  } else {
    failed_runs.push_back({frame, frame, 1});
  }
}

std::string run_text(const failed_run& run) {
  std::string shown = frame_number_text(run.first).str();
  if (run.length > 1) shown += "-" + frame_number_text(run.last).str();
  return shown;
}

void print_count(std::string_view line, long count, call_site where) {
  if (count <= 0) return;
  print_text(line, where);
  print_number_line(static_cast<float>(count), where);
}

}  // namespace

void count_frame(float frame, bool done, call_site where) {
  statement_scope scope(where);
  // The note of a kept copy is its own frame's, whatever the frame's outcome.
  const bool kept = std::exchange(copy_kept, false) && !done;
  ++counts.frames;
  if (kept) ++counts.kept;
  if (!done && !kept) count_failed(frame);
  // A done or kept frame closes the run, so the next failure starts a new one.
  last_counted_failed = !done && !kept;
}

void report_frames(call_site where) {
  statement_scope scope(where);
  print_count(failed_frames_text, counts.failed, where);
  print_count(kept_frames_text, counts.kept, where);
}

const frame_counts& counted_frames() { return counts; }

void note_copy_kept() { copy_kept = true; }

std::string failed_frames_summary() {
  if (counts.failed == 0) return {};
  std::string summary =
      std::to_string(counts.failed) + " of " + std::to_string(counts.frames) + " frames failed: ";
  for (const failed_run& run : failed_runs) {
    if (&run != &failed_runs.front()) summary += ", ";
    summary += run_text(run);
  }
  return summary;
}

void forget_counted_frames() {
  counts = {};
  failed_runs.clear();
  last_counted_failed = false;
  copy_kept = false;
}

}  // namespace seq
