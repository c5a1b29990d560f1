// An undo from the record to its report: the run chosen and checked, its folder entered,
// its steps taken from the last frame back, and what came of each frame told.
#include "undo/undo.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/version.hpp"
#include "failures/quoted.hpp"
#include "files/appended_file.hpp"
#include "undo/undo_plan.hpp"
#include "undo/undo_record.hpp"
#include "undo/undo_steps.hpp"
#include "walk/run_record.hpp"

namespace seq::undo {
namespace {

// Undoes one run of a record: the record is read whole, a run is chosen by number, its folder is
// entered, and the planned steps go one by one through a single undo_steps object. The record and
// the log file are opened before the folder is entered, so their relative names count from the
// caller's directory. Each refusal before that point returns 2 with none of the run's files
// changed. Afterwards one step that is left makes the status 1, while the other steps are still
// tried.
constexpr int all_put_back = 0;
constexpr int not_all_put_back = 1;
constexpr int cannot_undo = 2;

// The undo's own record (--log): an `undo` line, a line per change, an `end` line.
class undo_record_file {
 public:
  std::string open(const std::string& path) {
    if (platform::sys_error error = file_.open(path)) return std::strerror(error.value);
    return {};
  }
  // Does nothing when no log was opened, so callers need not ask first. Fields are joined with
  // tabs as they are: the caller must have escaped them, or a tab in a name would shift the fields
  // that follow.
  void write(const std::string& kind, const std::vector<std::string>& fields) {
    if (!file_.is_open()) return;
    std::string line = record_time_now() + "\t" + kind;
    for (const std::string& f : fields) line += "\t" + f;
    line += "\n";
    const platform::append_result appended = file_.append(line);
    // A failed append does not stop the undo. Only the first failure is told, though later lines
    // are still tried.
    if (appended.went != platform::append_result::how::written && !failed_) {
      failed_ = true;
      std::fprintf(stderr, "the undo's record could not be written: %s\n",
                   platform::append_failure_reason(appended).c_str());
    }
  }

 private:
  platform::appended_file file_;
  bool failed_ = false;
};

// The two counts are of frames, while `left` gets an entry for each step left: a frame with two
// such steps adds 1 to not_put_back and two entries here.
struct frame_tally {
  int put_back = 0;
  int not_put_back = 0;
  std::vector<std::string> left;  // each "frame F: NAME not put back: WHY"
};

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// quoted() escapes control bytes, so a name holding a line feed still takes one line of the
// report.
std::string told_name(const std::string& name) { return "'" + quoted(name) + "'"; }

// What a step did (or, in a dry run, would do), as the line on standard output says it.
std::string step_line(const undo_step& step, verdict what, bool dry_run) {
  const std::string frame = " (frame " + quoted(step.frame) + ")";
  if (what == verdict::done) return "already put back: " + told_name(step.name) + frame;
  std::string done;
  switch (step.kind) {
    case step_kind::remove_made:
      done =
          (dry_run ? "would remove " : "removed ") + told_name(step.name) + ", which the run made";
      break;
    case step_kind::restore_backup:
      done = (dry_run ? "would put back " : "put back ") + told_name(step.name) +
             " from its backup " + told_name(step.from);
      break;
    case step_kind::move_back:
      done = (dry_run ? "would move " : "moved ") + told_name(step.from) + " back to " +
             told_name(step.name);
      break;
    // judge_step answers `left` for this kind, and carry_out words those steps itself.
    case step_kind::not_restorable:
      break;
  }
  return done + frame;
}

// A frame is a stretch of neighbouring steps with the same frame text: steps of frames 3, 3, 2
// make two groups, [0, 2) and [2, 3). One undo_steps serves them all, since a dry run keeps in it
// what earlier steps would have done to the names.
frame_tally carry_out(const std::vector<undo_step>& plan, bool dry_run, undo_record_file& log,
                      std::function<void()> after_change) {
  frame_tally tally;
  undo_steps steps(dry_run, std::move(after_change));
  for (std::size_t first = 0; first < plan.size();) {
    std::size_t end = first;
    while (end < plan.size() && plan[end].frame == plan[first].frame) ++end;
    bool whole = true;
    for (std::size_t i = first; i < end; ++i) {
      const undo_step& step = plan[i];
      step_outcome outcome = steps.take(step);
      // Logged before the verdict is looked at, so the lines of a step that ends as `left` are
      // kept too.
      for (const auto& fields : outcome.record_lines) log.write("line", fields);
      if (outcome.what == verdict::left) {
        whole = false;
        const std::string why =
            told_name(step.name) + " (frame " + quoted(step.frame) + "): " + quoted(outcome.why);
        say("not put back: " + why);
        tally.left.push_back(why);
      } else {
        say(step_line(step, outcome.what, dry_run));
      }
    }
    // The conditional picks which counter to raise. One step left is enough to count the whole
    // frame as not put back.
    ++(whole ? tally.put_back : tally.not_put_back);
    first = end;
  }
  return tally;
}

// Gives the file's bytes unchanged; `why` is set only on failure. An empty file is no failure
// here: it gives an empty text, which is later refused as holding no run.
std::optional<std::string> whole_file(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    why = "it could not be read";
    return std::nullopt;
  }
  return text.str();
}

// Returns the status so that a caller can refuse in one return statement. The precision in the
// format is needed because a string_view need not end in a null byte.
int refuse(std::string_view program, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               message.c_str());
  return cannot_undo;
}

}  // namespace

int undo_recorded_run(const undo_request& request) { return undo_recorded_run(request, {}); }

int undo_recorded_run(const undo_request& request, std::function<void()> after_change) {
  const std::string_view program = request.program;
  const std::string shown_record = quoted(request.record);
  std::string why;
  std::optional<std::string> text = whole_file(request.record, why);
  if (!text) return refuse(program, "cannot read the record '" + shown_record + "': " + why);
  auto read = read_record(*text);
  if (const record_error* error = std::get_if<record_error>(&read))
    return refuse(program, shown_record + ":" + std::to_string(error->line_number) + ": " +
                               error->message + ": the record cannot be undone");
  // `begun` and `run` point into this vector, so `read` has to stay unchanged until the undo is
  // over.
  const std::vector<recorded_run>& runs = std::get<std::vector<recorded_run>>(read);
  const std::vector<const recorded_run*> begun = begin_runs(runs);
  if (begun.empty()) return refuse(program, "the record '" + shown_record + "' holds no run");
  // Without a number the last run is taken: of 3 begun runs, number 3, at index 2. Both 0 and 4
  // are refused.
  const long number = request.run.value_or(static_cast<long>(begun.size()));
  if (number < 1 || number > static_cast<long>(begun.size()))
    return refuse(program, "the record '" + shown_record + "' holds " +
                               std::to_string(begun.size()) + " runs, no run " +
                               std::to_string(number));
  const recorded_run& run = *begun[static_cast<std::size_t>(number - 1)];
  const std::string where = shown_record + ":" + std::to_string(run.line_number) + ": ";
  // Such a run keeps its number but has no lines. Let through, it would give an empty plan and
  // report success with 0 of 0 frames.
  if (run.format == 1)
    return refuse(program, where +
                               "the run is recorded in an older format, which does not "
                               "say what each line did to which file: it cannot be undone");
  if (run.program != program)
    return refuse(program, where + "the run is one of " + quoted(run.program) + "'s, not of " +
                               std::string(program) + ": " + quoted(run.program) + " undoes it");
  undo_record_file log;
  if (request.log_file) {
    std::string cannot = log.open(*request.log_file);
    if (!cannot.empty())
      return refuse(program,
                    "cannot open the log file '" + quoted(*request.log_file) + "': " + cannot);
  }
  // The recorded names are relative to this folder, so no step may be taken before this succeeds.
  // The change holds for the whole process and is not reverted on return.
  if (chdir(run.folder.c_str()) != 0) {
    // Nothing of the run can be put back from here: not all was put back.
    refuse(program, where + "cannot enter the run's folder '" + quoted(run.folder) +
                        "': " + std::strerror(errno));
    return not_all_put_back;
  }
  // Laid out as read_first_line expects it: program and version, format, folder, then further
  // fields. A dry run writes this line too.
  log.write("undo", {std::string(program) + " " + std::string(version), "record 2",
                     quoted(run.folder), quoted(request.record), "run " + std::to_string(number)});
  say(std::string(request.dry_run ? "A dry run of the undo of run " : "Undoing run ") +
      std::to_string(number) + " of '" + shown_record + "' in '" + quoted(run.folder) + "'");
  const std::vector<undo_step> plan = plan_undo(run);
  const frame_tally tally = carry_out(plan, request.dry_run, log, std::move(after_change));
  // Counts only frames that gave a step. A frame whose lines all failed in the run has nothing to
  // undo and is missing from both numbers.
  const int frames = tally.put_back + tally.not_put_back;
  const int left = tally.not_put_back;
  say(std::to_string(tally.put_back) + " of " + std::to_string(frames) + " frames " +
      (request.dry_run ? "would be put back" : "put back") +
      (left > 0 ? ", " + std::to_string(left) + " not" : std::string()));
  // Told again on standard error, so the failures can be seen apart from the progress lines.
  for (const std::string& l : tally.left)
    std::fprintf(stderr, "%.*s: not put back: %s\n", static_cast<int>(program.size()),
                 program.data(), l.c_str());
  const int status = left == 0 ? all_put_back : not_all_put_back;
  if (left > 0)
    std::fprintf(stderr, "%.*s: %d of %d frames %s be put back\n", static_cast<int>(program.size()),
                 program.data(), left, frames, request.dry_run ? "would not" : "could not");
  log.write("end", {"frames " + std::to_string(frames), "failed " + std::to_string(left), "kept 0",
                    "exit status " + std::to_string(status)});
  std::fflush(stdout);
  return status;
}

}  // namespace seq::undo
