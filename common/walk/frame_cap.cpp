#include "walk/frame_cap.hpp"

#include "console/number_text.hpp"
#include "walk/frame_names.hpp"

namespace seq {
namespace {

// The cap in use: the run's that lives, else the default one's.
last_frame_cap no_run_cap;
last_frame_cap* current = &no_run_cap;

last_frame_cap& cap_in_use() { return *current; }

std::string shown(float frame) { return frame_number_text(frame).str(); }

}  // namespace

last_frame_cap::last_frame_cap(std::optional<long> cap) : cap_(cap), before_(current) {
  current = this;
}

last_frame_cap::~last_frame_cap() { current = before_; }

// The default cap is kept as the stored literals "0999" (what the last frame is compared
// with) and "999" (what replaces it), read by the literal conversion as every constant of
// the programs is; both read as exactly 999, the leading zero counting for nothing. The
// comparison is made in double precision, which holds every float exactly, as it holds
// every cap --max-frame gives.
float cap_last_frame(float last) {
  last_frame_cap& in_use = cap_in_use();
  in_use.answered_last_.reset();
  const std::optional<long> cap = in_use.cap_;
  const double limit = cap ? static_cast<double>(*cap) : text_to_number("0999");
  if (!(last > limit)) return last;
  in_use.answered_last_ = last;
  return static_cast<float>(cap ? static_cast<double>(*cap) : text_to_number("999"));
}

std::string why_no_frame(float first, float last) {
  const last_frame_cap& in_use = cap_in_use();
  const std::optional<float> answered = in_use.answered_last_;
  std::string why =
      "no frame to walk: the first frame " + shown(first) + " is past the last frame ";
  if (!answered || first > *answered) return why + shown(answered.value_or(last));
  why += shown(last) + " (the last frame is at most " + shown(last);
  if (in_use.cap_.value_or(default_last_frame_cap) < highest_last_frame_cap)
    why += "; --max-frame raises it";
  return why + ")";
}

void forget_answered_last() { cap_in_use().answered_last_.reset(); }

}  // namespace seq
