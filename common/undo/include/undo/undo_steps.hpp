// Taking the steps of an undo on the files, relative to the current directory (the
// run's folder): each step is one change, or a few whose every stopping point the next
// undo finishes (see undo_steps.cpp), and each is judged again on the files as they
// stand right before it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "undo/undo_plan.hpp"

namespace seq::undo {

// What one step came to, and the lines it adds to the undo's own record (each its
// fields after the time and the kind: FRAME, VERB, SOURCE, TARGET, OUTCOME, FACT...,
// already escaped).
struct step_outcome {
  verdict what = verdict::left;  // done: there already; take: taken now (or, dry, would be)
  std::string why;               // for `left`
  std::vector<std::vector<std::string>> record_lines;
};

class undo_steps {
 public:
  // `after_change` runs after each change made to the files (a test stops there to see
  // that a kill at that point loses nothing); `dry_run` judges and changes nothing.
  explicit undo_steps(bool dry_run, std::function<void()> after_change = {});

  step_outcome take(const undo_step& step);

 private:
  step_outcome remove_made(const undo_step& step, const seen& at_name);
  step_outcome restore_backup(const undo_step& step, const seen& at_name);
  step_outcome move_back(const undo_step& step, const seen& at_name);
  step_outcome finish_move_back(const undo_step& step);
  step_outcome move_back_by_copy(const undo_step& step);
  void changed() const;
  // What is under `name`: in a dry run, as the steps judged before would have left it.
  seen look(const std::string& name) const;
  void suppose_taken(const undo_step& step, const seen& at_name, const seen& at_from);

  bool dry_run_;
  std::map<std::string, seen> supposed_;  // a dry run's names as its steps would leave them
  std::function<void()> after_change_;
};

// What is under `name` now (not following a symbolic link).
seen look_at(const std::string& name);

// ID as the record writes it: DEV:INO:SIZE:MTIME:CTIME.
std::string file_id_text(const file_id& id);

}  // namespace seq::undo
