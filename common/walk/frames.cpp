// The walk over a frame range.
#include "walk/frames.hpp"

#include <cfloat>
#include <string>

#include "console/console.hpp"
#include "console/number_text.hpp"
#include "failures/causes.hpp"
#include "failures/quoted.hpp"
#include "walk/ending.hpp"
#include "walk/frame_cap.hpp"
#include "walk/run_record.hpp"
#include "walk_stop.hpp"

namespace seq {

// Frame numbers are single precision and every sum is rounded to single precision as it
// is made; a target that keeps float intermediates wider would walk differently.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round each operation to float");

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
    if (record_wanted()) record_frame(frame_number_text(counter).str());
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
  forget_answered_last();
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
