// The cap of a walk's last frame: 999 unless --max-frame sets another.
#pragma once

#include <optional>
#include <string>

namespace seq {

// The caps --max-frame may set: a whole number from 1 to 9999999 (every one of them a
// float exactly).
inline constexpr long default_last_frame_cap = 999;
inline constexpr long highest_last_frame_cap = 9999999;

// A run's cap (none: the default) and the last frame as answered where the cap lowered
// it. For as long as it lives it is the cap the calls below use; one made while another
// lives stands in for it until it goes.
class last_frame_cap {
 public:
  explicit last_frame_cap(std::optional<long> cap = {});
  ~last_frame_cap();
  last_frame_cap(const last_frame_cap&) = delete;
  last_frame_cap& operator=(const last_frame_cap&) = delete;


 private:
  friend float cap_last_frame(float last);
  friend std::string why_no_frame(float first, float last);
  friend void forget_answered_last();

  std::optional<long> cap_;
  std::optional<float> answered_last_;
  last_frame_cap* before_;
};

// A last frame above the cap becomes the cap; the cap or below (NaN included) stays as
// it is.
float cap_last_frame(float last);

// Why a walk from `first` to `last` (as capped) took no frame, for standard error: "no
// frame to walk: the first frame 10 is past the last frame 5". The cap is named only
// where it made the difference, with --max-frame where that could raise it.
std::string why_no_frame(float first, float last);

// The walk is over: the last frame as answered is forgotten.
void forget_answered_last();

}  // namespace seq
