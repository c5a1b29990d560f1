// Whether a frame's copy has landed, before its source may be deleted.
#pragma once

#include <memory>
#include <string>

#include "console/text_value.hpp"

namespace seq::platform {
class copy_watch;
struct copied_files;
}

namespace seq {

// Watches one frame's copy: made before its COPY line runs, asked right after it, before
// the DEL line.
// Names are taken as the interpreter takes them: "\" or "/" between directories, and a
// source that does not exist as written found under another letter case.
class frame_copy_watch {
 public:
  frame_copy_watch(const text& source, const text& target);
  ~frame_copy_watch();
  frame_copy_watch(const frame_copy_watch&) = delete;
  frame_copy_watch& operator=(const frame_copy_watch&) = delete;

  // True only when the target holds the source's bytes in place and the source is as it
  // was before the copy, written by nobody (platform::copy_watch::copy_landed says what
  // is checked). Otherwise the frame's cause names the source, for standard error
  // ("ANIM0002.TGA kept: it may still be being written"), and the run's record has the
  // DEL line that is not run, with the reason. In a dry run, where nothing is copied,
  // every copy counts as landed, and a target that is a folder is foreseen to keep the
  // source. `made_here`: what the COPY put in place, where this process carried it out
  // itself (run_copy_line tells it), which stands in for reading the bytes; else null.
  bool copy_landed(const platform::copied_files* made_here);

 private:
  std::unique_ptr<platform::copy_watch> watch_;  // none in a dry run
  text source_name_;                             // as the frame's DEL line names it
  std::string source_;                           // as the cause names it (UTF-8)
};

}  // namespace seq
