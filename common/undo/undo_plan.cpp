// Planning an undo from the record, and judging each step on what the names hold now.
#include "undo/undo_plan.hpp"

#include <cstddef>
#include <optional>

namespace seq::undo {
namespace {

bool succeeded(const recorded_line& line) {
  return line.outcome == "ok" || line.outcome == "ok (replaced)";
}

// The step that undoes a COPY whose made file is still where the run left it.
undo_step copy_undo(const recorded_line& copy, bool moved_away) {
  undo_step step;
  step.frame = copy.frame;
  step.line_number = copy.line_number;
  step.name = copy.target;
  step.made = *copy.made;
  if (!copy.replaced) {
    step.kind = step_kind::remove_made;
  } else if (copy.backup) {
    step.kind = step_kind::restore_backup;
    step.from = *copy.backup;
    step.kept = *copy.kept;
    step.made_moved_away = moved_away;
  } else {
    step.kind = step_kind::not_restorable;
    step.why = "the file the run replaced was not kept (the run made no backup)";
  }
  return step;
}

// The steps of one frame's lines, [first, last), taken from the last line back.
void plan_frame(const std::vector<recorded_line>& lines, std::size_t first, std::size_t last,
                std::vector<undo_step>& steps) {
  std::vector<bool> moved(last - first, false);  // a COPY that a move back stands for
  for (std::size_t i = last; i-- > first;) {
    const recorded_line& line = lines[i];
    if (!succeeded(line)) continue;
    if (line.what == verb::copy) {
      // A moved frame's copy left with the move back, unless it replaced a file.
      if (!line.made || (moved[i - first] && !line.replaced)) continue;
      steps.push_back(copy_undo(line, moved[i - first]));
      continue;
    }
    if (line.what != verb::del) continue;
    // The copy of the removed file that the frame made before it: where it is now.
    std::optional<std::size_t> copy;
    for (std::size_t j = i; j-- > first && !copy;) {
      const recorded_line& c = lines[j];
      if (c.what == verb::copy && succeeded(c) && c.made && c.source == line.source &&
          !moved[j - first])
        copy = j;
    }
    undo_step step;
    step.frame = line.frame;
    step.line_number = line.line_number;
    step.name = line.source;
    if (!copy) {
      step.kind = step_kind::not_restorable;
      step.why = "the run removed it and kept no copy of it";
    } else {
      moved[*copy - first] = true;
      step.kind = step_kind::move_back;
      step.from = lines[*copy].target;
      step.made = *lines[*copy].made;
    }
    steps.push_back(std::move(step));
  }
}

}  // namespace

bool same_file_as(const file_id& a, const file_id& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_seconds == b.modified_seconds &&
         a.modified_nanoseconds == b.modified_nanoseconds;
}

std::vector<undo_step> plan_undo(const recorded_run& run) {
  std::vector<undo_step> steps;
  const std::vector<recorded_line>& lines = run.lines;
  std::size_t end = lines.size();
  while (end > 0) {
    std::size_t first = end - 1;
    while (first > 0 && lines[first - 1].frame == lines[end - 1].frame) --first;
    plan_frame(lines, first, end, steps);
    end = first;
  }
  return steps;
}

namespace {

bool is_file(const seen& s, const file_id& id) { return s && s->regular && s->id == id; }
bool is_same_file(const seen& s, const file_id& id) {
  return s && s->regular && same_file_as(s->id, id);
}
// A copy of `id` put under a name: its size and modification time, another inode.
bool looks_like_copy_of(const seen& s, const file_id& id) {
  return s && s->regular && s->id.size == id.size &&
         s->id.modified_seconds == id.modified_seconds &&
         s->id.modified_nanoseconds == id.modified_nanoseconds;
}

judgement left(std::string why) { return {verdict::left, std::move(why)}; }

judgement judge_removal(const undo_step& step, const seen& at_name) {
  if (!at_name) return {verdict::done, {}};
  if (is_file(at_name, step.made)) return {verdict::take, {}};
  return left("it changed since the run (another file, or other bytes, under its name)");
}

judgement judge_restore(const undo_step& step, const seen& at_name, const seen& at_backup) {
  if (!at_backup && is_same_file(at_name, step.kept)) return {verdict::done, {}};
  if (!at_backup) return left("its backup '" + step.from + "' is gone");
  if (!is_file(at_backup, step.kept))
    return left("its backup '" + step.from + "' changed since the run");
  if (!at_name) return {verdict::take, {}};
  if (step.made_moved_away) return left("its name is taken since the run");
  if (is_file(at_name, step.made)) return {verdict::take, {}};
  return left("it changed since the run (another file, or other bytes, under its name)");
}

judgement judge_move(const undo_step& step, const seen& at_name, const seen& at_from) {
  if (is_file(at_from, step.made)) {
    if (!at_name) return {verdict::take, {}};
    // A copy put back by an undo that was stopped before it removed the moved file.
    if (looks_like_copy_of(at_name, step.made)) return {verdict::take, {}};
    return left("its name is taken since the run");
  }
  // Back under its name already (renamed, or copied with its size and time): whatever
  // `from` holds now is no longer the run's.
  if (looks_like_copy_of(at_name, step.made)) return {verdict::done, {}};
  if (!at_from) return left("the file it was moved to, '" + step.from + "', is gone");
  return left("the file it was moved to, '" + step.from + "', changed since the run");
}

}  // namespace

judgement judge_step(const undo_step& step, const seen& at_name, const seen& at_from) {
  switch (step.kind) {
    case step_kind::remove_made:
      return judge_removal(step, at_name);
    case step_kind::restore_backup:
      return judge_restore(step, at_name, at_from);
    case step_kind::move_back:
      return judge_move(step, at_name, at_from);
    case step_kind::not_restorable:
      break;
  }
  return left(step.why);
}

}  // namespace seq::undo
