#include <string_view>
#include <utility>
#include <vector>

#include "failures/causes.hpp"
#include "console/console.hpp"
#include "failures/failure_raise.hpp"
#include "walk/outcome.hpp"
#include "walk/frame_count.hpp"
#include "frame_ranges.hpp"
#include "walk/frame_names.hpp"
#include "preflight.hpp"

namespace seq {
namespace {

constexpr std::string_view failed_frames_text = "              FRAMES FAILED";
constexpr std::string_view kept_frames_text = "              FRAMES KEPT";

frame_counts counts;
frame_ranges failed_frames;
frame_ranges replaced_frames;
long failed_frames_noted = 0;   // told one a line as they were counted
long failed_frames_untold = 0;  // past those
// What the lines of the frame being walked noted, for its count.
bool copy_kept = false;
bool copy_replaced = false;
std::string frame_cause;

// A failed frame is told with its cause as it is counted, the first ones only.
void count_failed(long index, float frame, const std::string& cause) {
  ++counts.failed;
  note_command_failed();
  failed_frames.add(index, frame);
  if (cause.empty()) return;
  if (failed_frames_noted == failed_frames_told) {
    ++failed_frames_untold;
    return;
  }
  ++failed_frames_noted;
  note_cause("frame " + frame_number_text(frame).str() + ": " + cause);
}

void print_count(std::string_view line, long count, call_site where) {
  if (count <= 0) return;
  print_text(line, where);
  print_number_line(static_cast<float>(count), where);
}

std::string replaced_summary() {
  const long n = replaced_frames.count();
  if (n == 0) return {};
  return std::to_string(n) +
         (n == 1 ? " existing file was replaced: " : " existing files were replaced: ") +
         replaced_frames.frames_text();
}

}  // namespace

void count_frame(float frame, bool done, call_site where) {
  statement_scope scope(where);
  // What a line noted is its own frame's, whatever the frame's outcome.
  const bool kept = std::exchange(copy_kept, false) && !done;
  const bool replaced = std::exchange(copy_replaced, false);
  const std::string cause = std::exchange(frame_cause, {});
  const long index = counts.frames++;
  if (kept) ++counts.kept;
  if (replaced) replaced_frames.add(index, frame);
  if (!done && !kept) count_failed(index, frame, cause);
  count_foreseen(index, frame);
}

void report_frames(call_site where) {
  statement_scope scope(where);
  print_count(failed_frames_text, counts.failed, where);
  print_count(kept_frames_text, counts.kept, where);
}

const frame_counts& counted_frames() { return counts; }

void note_copy_kept() { copy_kept = true; }

void note_copy_replaced() { copy_replaced = true; }

void note_frame_cause(std::string cause) {
  if (frame_cause.empty()) frame_cause = std::move(cause);
}

std::string failed_frames_summary() {
  if (counts.failed == 0) return {};
  return std::to_string(counts.failed) + " of " + std::to_string(counts.frames) +
         " frames failed: " + failed_frames.text();
}

std::vector<std::string> frames_told_at_the_end() {
  std::vector<std::string> lines;
  if (failed_frames_untold > 0)
    lines.push_back("... and " + std::to_string(failed_frames_untold) + " more (see --log)");
  for (std::string line : {failed_frames_summary(), replaced_summary()})
    if (!line.empty()) lines.push_back(std::move(line));
  for (std::string& line : foreseen_summary(counts.frames)) lines.push_back(std::move(line));
  return lines;
}

void forget_counted_frames() {
  counts = {};
  failed_frames = {};
  replaced_frames = {};
  failed_frames_noted = 0;
  failed_frames_untold = 0;
  copy_kept = false;
  copy_replaced = false;
  frame_cause.clear();
  forget_foreseen();
}

}  // namespace seq
