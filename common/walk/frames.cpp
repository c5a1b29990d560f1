// Frame file names and the walk over a frame range.
#include "walk/frames.hpp"

#include <cfloat>
#include <charconv>
#include <optional>
#include <string>

#include "failures/causes.hpp"
#include "console/console.hpp"
#include "walk/ending.hpp"
#include "console/number_text.hpp"
#include "failures/quoted.hpp"
#include "walk/run_record.hpp"
#include "walk_stop.hpp"
#include "cp437/cp437.hpp"
#include "dos_names/dos_names.h"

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
  answered_last.reset();
}

namespace {

// The part of a name after its last directory separator.
std::string_view last_part(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

std::string utf8_last_part(const text& name) {
  return platform::cp437_to_utf8(last_part(name.bytes()));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return dos_equal_ignoring_case(std::string(a).c_str(), std::string(b).c_str());
}

// The name of a walk's file that the run's record is found under, or nothing.
std::string record_among(const walk_files& files, float first, float last) {
  for (const text& stem : files.stems)
    for (const std::string& name : record_names_beside(stem))
      if (names_a_frame(name, stem, files.extension, first, last)) return name;
  for (const text& file : files.single_files)
    for (const std::string& name : record_names_beside(file))
      if (equal_ignoring_case(name, utf8_last_part(file))) return name;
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

bool names_a_frame(std::string_view leaf, const text& stem, const text& extension, float first,
                   float last) {
  const std::string stem_part = utf8_last_part(stem);
  const std::string end = "." + platform::cp437_to_utf8(extension.bytes());
  if (leaf.size() <= stem_part.size() + end.size()) return false;
  if (!equal_ignoring_case(leaf.substr(0, stem_part.size()), stem_part) ||
      !equal_ignoring_case(leaf.substr(leaf.size() - end.size()), end))
    return false;
  // What is between is the pad (up to three zeros) and the number's text.
  const std::string_view middle =
      leaf.substr(stem_part.size(), leaf.size() - stem_part.size() - end.size());
  for (std::size_t pad = 0; pad <= 3 && pad < middle.size(); ++pad) {
    if (pad > 0 && middle[pad - 1] != '0') break;
    const std::string_view number = middle.substr(pad);
    float frame = 0;
    auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
    if (error != std::errc{} || stop != number.data() + number.size()) continue;
    if (!(frame >= first && frame <= last)) continue;
    if (equal_ignoring_case(leaf, utf8_last_part(frame_file_name(stem, frame, extension))))
      return true;
  }
  return false;
}

// Each rule that holds replaces the pad an earlier one chose, so the last one decides.
text frame_pad(float frame) {
  const char* pad = "";
  if (frame < 10.0f) pad = "000";
  if (frame < 100.0f && frame > 9.0f) pad = "00";
  if (frame < 1000.0f && frame > 99.0f) pad = "0";
  if (frame > 999.0f) pad = "";
  return text(pad);
}

namespace {

// Removes leading blanks: the character 32 alone, so a tab stops the removal.
text without_leading_blanks(const text& t) {
  std::string_view bytes = t.bytes();
  std::size_t first = bytes.find_first_not_of(' ');
  return text(first == std::string_view::npos ? std::string_view() : bytes.substr(first));
}

}  // namespace

text frame_number_text(float frame) { return without_leading_blanks(number_text(frame)); }

text frame_file_name(const text& stem, float frame, const text& extension) {
  return stem + frame_pad(frame) + frame_number_text(frame) + text(".") + extension;
}

}  // namespace seq
