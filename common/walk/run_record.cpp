/*
 * Keeps a run's log: opens the file, gathers the program's answers and appends one time-stamped,
 * tab-separated line for each event. The recording functions work on the state that `current`
 * points to, which a run_record swaps in when made and puts back when destroyed. Answers are only
 * collected until record_walk_begins() writes them out in the first line and sets begun; command
 * lines and the last line are written only while that flag holds. A failed write does not stop the
 * run but becomes a cause, told once.
 */
#include "walk/run_record.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "common/version.hpp"
#include "cp437/cp437.hpp"
#include "doscmd/bundled_interpreter.hpp"
#include "doscmd/line_preview.hpp"
#include "failures/causes.hpp"
#include "failures/quoted.hpp"
#include "files/appended_file.hpp"
#include "files/same_place.hpp"

namespace seq {
namespace {

// The version of the record's format, named in its first line.
constexpr int record_format = 2;

}  // namespace

struct run_record::state {
  std::unique_ptr<platform::appended_file> file;  // none: the run keeps no record
  std::string path;
  std::string program;
  std::vector<std::string> answers;  // UTF-8
  std::string frame;                 // the frame the walk is at, as its names spell it
  // Set only with an open file and cleared at the end; write_line uses file without a test and
  // relies on this.
  bool begun = false;
  bool write_failed = false;

  bool is_open() const { return file && file->is_open(); }
};

namespace {

// The record in use: the run's that lives, else the one of no run, which is never open.
run_record::state no_record;
// Pointing at no_record instead of null lets the calls work without a live run_record: its file is
// empty, so is_open() is false and begun stays false.
run_record::state* current = &no_record;

run_record::state& record() { return *current; }

// Gives "?" when the working folder cannot be found, so the first line keeps its number of fields.
std::string working_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("?") : seq::quoted(folder.native());
}

// One line, the time first, in one write. A record that cannot be written is said once on
// standard error at the end; the run goes on, its work being more than its record.
void write_line(std::string fields) {
  std::string line = record_time_now() + "\t" + fields + "\n";
  const platform::append_result appended = record().file->append(line);
  // Later lines are still tried after a failure; write_failed only holds back a second cause.
  if (appended.went == platform::append_result::how::written || record().write_failed) return;
  record().write_failed = true;
  note_cause("the run's record could not be written to '" + seq::quoted(record().path) +
             "': " + platform::append_failure_reason(appended));
}

}  // namespace

run_record::run_record(record_file opened)
    : state_(std::make_unique<state>()), before_(current) {
  state_->file = std::move(opened.file);
  state_->path = std::move(opened.path);
  state_->program = std::move(opened.program);
  current = state_.get();
}

// Runs before state_ is freed, so current is not left pointing at it. Nested records must go in
// the reverse order of their making.
run_record::~run_record() { current = before_; }

std::string record_time_now() {
  std::time_t now = std::time(nullptr);
  // The format takes 24 characters, so 32 leaves room for the end; where localtime gives null the
  // text is empty.
  char shown[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%S%z", local);
  return shown;
}

namespace {

std::string why_not_opened(platform::sys_error error) {
  switch (error.value) {
    case 0:
      return {};
    case ENXIO:
      return "it is a pipe that nobody reads";
    case EINVAL:
      return "it is neither a regular file nor a pipe";
    default:
      return std::strerror(error.value);
  }
}

}  // namespace

// Defined here, where appended_file is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete one.
record_file::record_file() = default;
record_file::~record_file() = default;
record_file::record_file(record_file&&) noexcept = default;
record_file& record_file::operator=(record_file&&) noexcept = default;

record_file open_run_record(const std::string& path, std::string_view program) {
  record_file opened;
  opened.file = std::make_unique<platform::appended_file>();
  opened.path = path;
  opened.program = std::string(program);
  opened.why_not = why_not_opened(opened.file->open(path));
  if (!opened.why_not.empty()) opened.file.reset();
  return opened;
}

std::vector<std::string> record_names_beside(const text& dos_name) {
  std::vector<std::string> names;
  std::optional<platform::file_state> open_file = (record().is_open() ? record().file->state() : std::nullopt);
  if (!open_file) return names;
  const std::string name = platform::cp437_to_utf8(dos_name.bytes());
  names = platform::names_of_file_beside(*open_file, name);
  // A directory that may be searched but not read still has the record's own name.
  if (platform::same_directory(record().path, name))
    names.push_back(std::filesystem::path(record().path).filename());
  return names;
}

std::string record_name() { return record().path; }

void give_up_record() {
  if (record().file) record().file->close_unused();
  record().answers.clear();
}

void record_answer(const text& answer) {
  if (record().is_open()) record().answers.push_back(platform::cp437_to_utf8(answer.bytes()));
}

void record_walk_begins() {
  if (!record().is_open() || record().begun) return;
  // Set before the write, so a first line that fails to be written is not tried again, while later
  // lines are still attempted.
  record().begun = true;
  std::string fields = "begin\t" + record().program + " " + std::string(version) + "\trecord " +
                       std::to_string(record_format) + "\t" + working_folder();
  for (const std::string& answer : record().answers) fields += "\t" + seq::quoted(answer);
  write_line(fields);
}

bool record_wanted() { return record().begun; }

void record_frame(std::string_view number) { record().frame = number; }

std::string recorded_id(const platform::file_state& file) {
  // Five numbers of up to 20 characters, six separators and two nine-digit fractions make 124,
  // which fits with the end. %09ld keeps the leading zeros: 5 nanoseconds after second 12 is
  // 12.000000005.
  char id[128];
  std::snprintf(id, sizeof id, "%llu:%llu:%lld:%lld.%09ld:%lld.%09ld",
                static_cast<unsigned long long>(file.device),
                static_cast<unsigned long long>(file.inode), static_cast<long long>(file.size),
                static_cast<long long>(file.modified.tv_sec), file.modified.tv_nsec,
                static_cast<long long>(file.changed.tv_sec), file.changed.tv_nsec);
  return id;
}

void record_command_line(std::string_view line, std::string_view outcome,
                         const interpreter::line_facts* facts) {
  if (!record().begun) return;
  const std::string whole(line);
  // A named local, so that told can refer to it until the line is written.
  const interpreter::line_facts as_written = facts ? interpreter::line_facts{} : interpreter::facts_as_written(whole);
  const interpreter::line_facts& told = facts ? *facts : as_written;
  const std::string verb = whole.substr(0, whole.find(' '));
  // outcome goes in unescaped, unlike the names, so the caller must hand it over free of tabs and
  // line ends.
  std::string fields = "line\t" + seq::quoted(record().frame) + "\t" + seq::quoted(verb) + "\t" +
                       seq::quoted(told.source) + "\t" + seq::quoted(told.target) + "\t" +
                       std::string(outcome);
  auto add_id = [&](const char* key, const std::optional<platform::file_state>& file) {
    if (file) fields += std::string("\t") + key + "=" + recorded_id(*file);
  };
  add_id("made", told.made);
  add_id("replaced", told.replaced);
  if (!told.backup.empty()) {
    fields += "\tbackup=" + seq::quoted(told.backup);
    add_id("kept", told.kept);
  }
  add_id("removed", told.removed);
  write_line(fields);
}

void record_run_end(const frame_counts& counts, exit_status status, std::string_view stopped) {
  // The ending calls this: no memory for a line loses the line, not the ending.
  try {
    // stopped brings the tab between its own fields, as between "by Ctrl-C" and "at frame 51 of
    // 120".
    const std::string first = stopped.empty() ? "end" : "stopped\t" + std::string(stopped);
    if (record().begun)
      write_line(first + "\tframes " + std::to_string(counts.frames) + "\tfailed " +
                 std::to_string(counts.failed) + "\tkept " + std::to_string(counts.kept) +
                 "\texit status " + std::to_string(status.value));
    if (record().file && !record().file->still_named())
      note_cause("the log file '" + seq::quoted(record().path) +
                 "' was renamed, removed or replaced during the run: the record written to it "
                 "is no longer under that name");
  } catch (const std::bad_alloc&) {
  }
  // Reached after a caught bad_alloc too; from here a second call writes no second last line and
  // record_wanted() is false.
  record().begun = false;
}

}  // namespace seq
