// What undoing a run takes, frame by frame, and whether each step may be taken as the
// files stand now: decisions only, made on the record's facts and on what is found
// under the names; the steps themselves are undo_steps'.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "undo/undo_record.hpp"

namespace seq::undo {

enum class step_kind {
  remove_made,     // a file the run made goes, if it is still that file
  restore_backup,  // the file the run replaced comes back from its backup
  move_back,       // a file the run moved goes back to the name it had
  not_restorable,  // the run left nothing to put back from
};

// One step of one frame, as the record gives it.
struct undo_step {
  step_kind kind = step_kind::remove_made;
  std::string frame;
  int line_number = 0;  // the record's line it undoes
  std::string name;     // the name put back, or the name of the file removed
  std::string from;     // restore_backup: the backup; move_back: where the file is now
  file_id made;         // the file the run left under `name` (move_back: under `from`)
  file_id kept;         // restore_backup: the backup as the run left it
  // restore_backup after a move back: the run's copy has already left `name`, which
  // must then be free, so that the moved file is never lost under the backup.
  bool made_moved_away = false;
  std::string why;  // not_restorable: why not
};

// The steps that undo `run`, in the order to take them: its frames from the last to the
// first, each frame's lines from its last to its first. A frame SEQMOVER moved (a COPY
// and the DEL of its source) is one move back.
std::vector<undo_step> plan_undo(const recorded_run& run);

// What is under a name now: nothing, or a file (a regular one or not).
struct seen_file {
  file_id id;
  bool regular = true;
};
using seen = std::optional<seen_file>;

enum class verdict {
  done,  // what the step puts back is there already (an undo run before)
  take,  // the step may be taken
  left,  // something changed since the run: left as it is
};
struct judgement {
  verdict what = verdict::left;
  std::string why;  // for `left`
};

// Whether `step` may be taken with `at_name` under its name and `at_from` under its
// `from` now. Nothing the run did not make is ever overwritten or removed: a file it
// made is removed, or renamed over, only while it is the very file (same identity, size
// and times); a name is taken only while it is free. A move back whose copy stands
// under `name` already (an undo killed before it removed `from`) is taken again to
// finish, once the carrying out has proved the bytes.
judgement judge_step(const undo_step& step, const seen& at_name, const seen& at_from);

// The same file, with the same bytes as far as its size and modification time tell,
// whatever happened to its change time (a rename, a link).
bool same_file_as(const file_id& a, const file_id& b);

}  // namespace seq::undo
