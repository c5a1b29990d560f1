/*
 * Judges whether a frame's COPY landed before its source may go; a copy not proved leaves the
 * source kept, with the cause noted for the frame and the DEL recorded as not run.
 */
#include "walk/copy_check.hpp"

#include <string>

#include "cp437/cp437.hpp"
#include "failures/quoted.hpp"
#include "files/files.hpp"
#include "preflight.hpp"
#include "walk/command_lines.hpp"
#include "walk/frame_count.hpp"
#include "walk/run_options.hpp"
#include "walk/run_record.hpp"

namespace seq {

frame_copy_watch::frame_copy_watch(const text& source, const text& target) : source_name_(source) {
  if (dry_run()) return;  // no copy is made, and none is to be checked
  source_ = platform::cp437_to_utf8(source.bytes());
  watch_ = std::make_unique<platform::copy_watch>(source_, platform::cp437_to_utf8(target.bytes()));
}

frame_copy_watch::~frame_copy_watch() = default;

bool frame_copy_watch::copy_landed(const platform::copied_files* made_here) {
  // No watch means the constructor saw a dry run, so source_ is still empty here.
  if (watch_ == nullptr) {
    foresee_copy_check();
    return true;
  }
  platform::copy_verdict verdict = watch_->copy_landed(made_here);
  if (verdict == platform::copy_verdict::landed) return true;
  const std::string cause(platform::verdict_cause(verdict));
  note_frame_cause(quoted(source_) + " kept: " + cause);
  // The DEL line is rebuilt from the unconverted name, then turned to UTF-8 whole, as run_line
  // does for its records.
  record_command_line(platform::cp437_to_utf8(delete_command_line(source_name_).bytes()),
                      "not run (" + cause + ")");
  return false;
}

}  // namespace seq
