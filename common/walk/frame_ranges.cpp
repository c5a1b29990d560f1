/*
 * Merges frames into ranges as they are added, looking only at the newest range, so indexes must
 * arrive in rising order; the text is built on request.
 */
#include "frame_ranges.hpp"

#include "walk/frame_names.hpp"

namespace seq {

void frame_ranges::add(long index, float frame) {
  ++count_;
  // Adjacency goes by index, not frame number: indexes 4, 5, 7 make two ranges.
  if (!ranges_.empty() && ranges_.back().last_index + 1 == index) {
    ranges_.back().last = frame;
    ranges_.back().last_index = index;
    ++ranges_.back().length;
    return;
  }
  ranges_.push_back({frame, frame, index, 1});
}

std::string frame_ranges::text() const {
  std::string shown;
  for (const range& r : ranges_) {
    if (!shown.empty()) shown += ", ";
    shown += frame_number_text(r.first).str();
    if (r.length > 1) shown += "-" + frame_number_text(r.last).str();
  }
  return shown;
}

std::string frame_ranges::frames_text() const {
  if (count_ == 0) return {};
  return (count_ == 1 ? "frame " : "frames ") + text();
}

}  // namespace seq
