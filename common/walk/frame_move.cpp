#include "walk/frame_move.hpp"

#include <optional>

#include "command_internal.hpp"
#include "failures/failure_raise.hpp"
#include "walk/command.hpp"
#include "walk/command_lines.hpp"
#include "walk/copy_check.hpp"

namespace seq {

bool move_frame(const text& source, const text& target, call_site where) {
  statement_scope statement(where);
  const text copy_line = copy_command_line(source, target);
  const text delete_line = delete_command_line(source);
  // One rename where it stands for both lines; every other frame by the lines themselves.
  if (std::optional<bool> renamed = run_lines_as_rename(copy_line, delete_line, source))
    return *renamed;
  frame_copy_watch copy(source, target);
  const copy_line_run copied = run_copy_line(copy_line);
  return copied.succeeded && copy.copy_landed(copied.copied ? &*copied.copied : nullptr) &&
         run_command_line(delete_line);
}

}  // namespace seq
