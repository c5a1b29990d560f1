// The undo's changes to the files. Each is atomic, or leaves at every stopping point a
// state that the judgement of the next undo finishes:
//   - a file the run made goes by one unlink;
//   - a backup comes back by one rename (over the run's file, or onto a free name with
//     RENAME_NOREPLACE);
//   - a moved file goes back as the walk moves one: on one file system by the
//     interpreter's one-rename move (RENAME_NOREPLACE, then the proof that the name holds
//     the file), else by its COPY that never replaces a file, the copy proved landed by
//     the walk's copy watch, and only then the unlink of the moved file. Stopped between
//     the copy and the unlink, the next undo finds the copy under the name and the moved
//     file still where the run put it: it compares their bytes, flushes the copy, and
//     then removes the moved file.
#include "undo/undo_steps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "doscmd/interpreter.h"
#include "failures/quoted.hpp"
#include "files/files.hpp"
#include "walk/run_record.hpp"

namespace seq::undo {
namespace {

#ifndef RENAME_NOREPLACE
constexpr unsigned rename_noreplace = 1;
#else
constexpr unsigned rename_noreplace = RENAME_NOREPLACE;
#endif

file_id id_from_stat(const struct stat& st) {
  file_id id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modified_seconds = st.st_mtim.tv_sec;
  id.modified_nanoseconds = st.st_mtim.tv_nsec;
  id.changed_seconds = st.st_ctim.tv_sec;
  id.changed_nanoseconds = st.st_ctim.tv_nsec;
  return id;
}

step_outcome left(std::string why) { return {verdict::left, std::move(why), {}}; }
step_outcome taken() { return {verdict::take, {}, {}}; }

std::string why_failed(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The folder part of `name` ("." for none), for its flush.
std::string folder_of(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The file `name` and its folder flushed to disk.
bool flush_with_folder(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0;
  close(fd);
  return flushed && platform::sync_directory(folder_of(name));
}

// Whether the two files hold the same bytes, read through.
bool same_bytes(const std::string& a, const std::string& b) {
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  bool same = fa >= 0 && fb >= 0 && fstat(fa, &st) == 0 && platform::same_bytes(fa, fb, st.st_size);
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

// The interpreter's lines take a name in double quotes, blanks and all; a name that
// holds a quote, "*", "?" or "\" would be read as another.
bool fits_a_line(const std::string& name) {
  return name.find_first_of("\"*?\\") == std::string::npos && name.size() < PATH_MAX;
}

void no_message(const struct iovec*, int) {}

std::vector<std::string> record_line(const undo_step& step, std::string_view verb,
                                     const std::string& source, const std::string& target,
                                     std::string outcome, std::vector<std::string> facts) {
  std::vector<std::string> fields = {quoted(step.frame), std::string(verb), quoted(source),
                                     quoted(target), std::move(outcome)};
  for (std::string& fact : facts) fields.push_back(std::move(fact));
  return fields;
}

}  // namespace

// Spelt as the run's record spells a file (walk's recorded_id), which the reader reads.
std::string file_id_text(const file_id& id) {
  platform::file_state file;
  file.device = static_cast<dev_t>(id.device);
  file.inode = static_cast<ino_t>(id.inode);
  file.size = static_cast<off_t>(id.size);
  file.modified = {static_cast<time_t>(id.modified_seconds), static_cast<long>(id.modified_nanoseconds)};
  file.changed = {static_cast<time_t>(id.changed_seconds), static_cast<long>(id.changed_nanoseconds)};
  return recorded_id(file);
}

seen look_at(const std::string& name) {
  struct stat st;
  if (fstatat(AT_FDCWD, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return seen_file{{}, false};  // something is there, or may be: not the run's file
  }
  return seen_file{id_from_stat(st), S_ISREG(st.st_mode)};
}

undo_steps::undo_steps(bool dry_run, std::function<void()> after_change)
    : dry_run_(dry_run), after_change_(std::move(after_change)) {}

void undo_steps::changed() const {
  if (after_change_) after_change_();
}

seen undo_steps::look(const std::string& name) const {
  auto supposed = supposed_.find(name);
  return supposed != supposed_.end() ? supposed->second : look_at(name);
}

void undo_steps::suppose_taken(const undo_step& step, const seen& at_name, const seen& at_from) {
  switch (step.kind) {
    case step_kind::remove_made:
      supposed_[step.name] = std::nullopt;
      break;
    case step_kind::restore_backup:
      supposed_[step.name] = at_from;
      supposed_[step.from] = std::nullopt;
      break;
    case step_kind::move_back:
      if (!at_name) supposed_[step.name] = at_from;
      supposed_[step.from] = std::nullopt;
      break;
    case step_kind::not_restorable:
      break;
  }
}

step_outcome undo_steps::take(const undo_step& step) {
  const seen at_name = look(step.name);
  const seen at_from = step.from.empty() ? std::nullopt : look(step.from);
  judgement j = judge_step(step, at_name, at_from);
  if (j.what == verdict::left) return left(j.why);
  if (j.what == verdict::done) return {verdict::done, {}, {}};
  if (dry_run_) {
    suppose_taken(step, at_name, at_from);
    return taken();
  }
  switch (step.kind) {
    case step_kind::remove_made:
      return remove_made(step, at_name);
    case step_kind::restore_backup:
      return restore_backup(step, at_name);
    case step_kind::move_back:
      return at_name ? finish_move_back(step) : move_back(step, at_name);
    case step_kind::not_restorable:
      break;
  }
  return left(step.why);
}

step_outcome undo_steps::remove_made(const undo_step& step, const seen& at_name) {
  if (unlink(step.name.c_str()) != 0) return left(why_failed("it could not be removed"));
  changed();
  step_outcome outcome = taken();
  outcome.record_lines.push_back(
      record_line(step, "DEL", step.name, "", "ok", {"removed=" + file_id_text(at_name->id)}));
  return outcome;
}

step_outcome undo_steps::restore_backup(const undo_step& step, const seen& at_name) {
  // Over the run's own file (judged to be it), or onto a name that must stay free.
  const unsigned flags = at_name ? 0 : rename_noreplace;
  if (syscall(SYS_renameat2, AT_FDCWD, step.from.c_str(), AT_FDCWD, step.name.c_str(), flags) != 0)
    return left(why_failed("its backup could not be put back"));
  changed();
  step_outcome outcome = taken();
  const seen now = look_at(step.name);
  std::vector<std::string> facts;
  if (now) facts.push_back("made=" + file_id_text(now->id));
  if (at_name) facts.push_back("replaced=" + file_id_text(at_name->id));
  outcome.record_lines.push_back(record_line(step, "RENAME", step.from, step.name,
                                             at_name ? "ok (replaced)" : "ok", std::move(facts)));
  return outcome;
}

step_outcome undo_steps::move_back(const undo_step& step, const seen&) {
  if (!fits_a_line(step.from) || !fits_a_line(step.name))
    return left("its name holds a character the interpreter's lines cannot carry");
  std::string copy_line = "COPY \"" + step.from + "\" \"" + step.name + "\"";
  std::string delete_line = "DEL \"" + step.from + "\"";
  doscmd_outcome told{};
  doscmd_context context{};
  context.messages = -1;
  context.no_clobber = true;  // never over a file
  context.put_message = no_message;
  context.outcome = &told;
  doscmd_move move{};
  if (!doscmd_plan_move(copy_line.data(), delete_line.data(), &context, &move))
    return move_back_by_copy(step);
  const doscmd_move_result result = doscmd_carry_out_move(&move, &context);
  doscmd_end_move(&move);
  if (result != doscmd_move_done && result != doscmd_move_unconfirmed)
    return move_back_by_copy(step);
  changed();
  if (result == doscmd_move_unconfirmed)
    return left("its name does not hold the moved file after the rename");
  step_outcome outcome = taken();
  const seen now = look_at(step.name);
  const std::string id = now ? file_id_text(now->id) : file_id_text(step.made);
  outcome.record_lines.push_back(
      record_line(step, "COPY", step.from, step.name, "ok", {"made=" + id}));
  outcome.record_lines.push_back(record_line(step, "DEL", step.from, "", "ok", {"removed=" + id}));
  return outcome;
}

step_outcome undo_steps::move_back_by_copy(const undo_step& step) {
  std::string copy_line = "COPY \"" + step.from + "\" \"" + step.name + "\"";
  doscmd_outcome told{};
  doscmd_context context{};
  context.messages = -1;
  context.no_clobber = true;
  context.sync = true;
  context.put_message = no_message;
  context.outcome = &told;
  doscmd_copy_report report{};
  platform::copy_watch watch(step.from, step.name);
  const doscmd_result result = doscmd_run_line(copy_line.data(), &context, &report);
  if (report.made) changed();
  if (result != doscmd_done || !report.made) {
    errno = told.error;
    return left(told.error != 0 ? why_failed("it could not be copied back")
                                : "it could not be copied back");
  }
  const platform::copied_files copied{platform::state_from_stat(report.source),
                                      platform::state_from_stat(report.target)};
  const platform::copy_verdict landed = watch.copy_landed(&copied);
  if (landed != platform::copy_verdict::landed) {
    // The copy this undo made goes again, so that the name is as the undo found it.
    const seen put = look_at(step.name);
    if (put && put->id.device == report.target.st_dev && put->id.inode == report.target.st_ino &&
        unlink(step.name.c_str()) == 0)
      changed();
    return left("the copy put back was not proved: " +
                std::string(platform::verdict_cause(landed)));
  }
  return finish_move_back(step);
}

step_outcome undo_steps::finish_move_back(const undo_step& step) {
  // The name holds a copy of the moved file: proved, flushed, and then the moved file goes.
  if (!same_bytes(step.name, step.from))
    return left("its name is taken since the run by a file with other bytes");
  if (!flush_with_folder(step.name))
    return left(why_failed("the copy put back could not be flushed to disk"));
  const seen moved = look_at(step.from);
  if (!moved || !moved->regular || !(moved->id == step.made))
    return left("the file it was moved to, '" + step.from + "', changed since the run");
  if (unlink(step.from.c_str()) != 0)
    return left(why_failed("the moved file could not be removed"));
  changed();
  step_outcome outcome = taken();
  const seen now = look_at(step.name);
  outcome.record_lines.push_back(record_line(step, "COPY", step.from, step.name, "ok",
                                             {"made=" + file_id_text(now ? now->id : step.made)}));
  outcome.record_lines.push_back(
      record_line(step, "DEL", step.from, "", "ok", {"removed=" + file_id_text(moved->id)}));
  return outcome;
}

}  // namespace seq::undo
