// The walk over a frame range.
#include "walk/frames.hpp"

#include <cfloat>
#include <optional>
#include <string>

#include "failures/causes.hpp"
#include "console/console.hpp"
#include "walk/ending.hpp"
#include "failures/quoted.hpp"
#include "console/number_text.hpp"
#include "walk/run_record.hpp"
#include "walk_stop.hpp"

namespace seq {

// Frame numbers are single precision and every sum is rounded to single precision as it
// is made; a target that keeps float intermediates wider would walk differently.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round each operation to float");

namespace {

// --max-frame's cap; none: the default, 999.
std::optional<long> chosen_cap;
// The last frame as answered, when the cap lowered it: what the walk's end says of it.
std::optional<float> answered_last;

std::string shown(float frame) { return frame_number_text(frame).str(); }

// Why a walk from `first` to `last` took no frame, for standard error. The cap is named
// only where it made the difference: the first frame is past the cap but not past the
// last frame answered.
std::string why_no_frame(float first, float last) {
  std::string why =
      "no frame to walk: the first frame " + shown(first) + " is past the last frame ";
  if (!answered_last || first > *answered_last) return why + shown(answered_last.value_or(last));
  why += shown(last) + " (the last frame is at most " + shown(last);
  if (chosen_cap.value_or(default_last_frame_cap) < highest_last_frame_cap)
    why += "; --max-frame raises it";
  return why + ")";
}

}  // namespace

void set_last_frame_cap(long cap) { chosen_cap = cap; }

// The default cap is kept as the stored literals "0999" (what the last frame is compared
// with) and "999" (what replaces it), read by the literal conversion as every constant of
// the programs is; both read as exactly 999, the leading zero counting for nothing. The
// comparison is made in double precision, which holds every float exactly, as it holds
// every cap --max-frame gives.
float cap_last_frame(float last) {
  answered_last.reset();
  const double limit = chosen_cap ? static_cast<double>(*chosen_cap) : text_to_number("0999");
  if (!(last > limit)) return last;
  answered_last = last;
  return static_cast<float>(chosen_cap ? static_cast<double>(*chosen_cap) : text_to_number("999"));
}

void walk_frames(float first, float last, const std::function<void(float)>& action,
                 call_site where) {
  {
    // The dialogue is written out before any frame is touched: a stream that takes no
    // more ends the run here, and a reader of it sees the answers before the walk.
    statement_scope statement(where);
    flush_screen();
  }
  record_walk_begins();
  walk_in_progress walk(first, last);
  const float limit = last;
  const float step = 1.0f;
  bool walked = false;
  for (float counter = first; !(counter > limit);) {
    walked = true;
    walk.begin_frame(counter);
    action(counter);
    float next = counter + step;
    // Far from zero a float cannot hold the next whole number and the sum rounds back
    // to the counter; that pass is the last instead of the same frame forever.
    if (!(next > counter)) break;
    counter = next;
  }
  walk.end();
  // Nothing was asked of the interpreter: no frame failed, yet the run did nothing.
  if (!walked) {
    note_cause(why_no_frame(first, last));
    note_run_unsuccessful();
  }
  answered_last.reset();
}

namespace {

// The name of a walk's file that the run's record is found under, or nothing.
std::string record_among(const walk_files& files, float first, float last) {
  for (const text& stem : files.stems)
    for (const std::string& name : record_names_beside(stem))
      if (names_a_frame(name, stem, files.extension, first, last)) return name;
  for (const text& file : files.single_files)
    for (const std::string& name : record_names_beside(file))
      if (names_the_file(name, file)) return name;
  return {};
}

}  // namespace

void walk_frames(float first, float last, const walk_files& files,
                 const std::function<void(float)>& action, call_site where) {
  const std::string clash = record_among(files, first, last);
  if (!clash.empty()) {
    give_up_record();
    end_on_refused_operand("the log file '" + seq::quoted(record_name()) +
                           "' is one of the walk's files ('" + seq::quoted(clash) + "')");
  }
  walk_frames(first, last, action, where);
}

}  // namespace seq
