#include "walk/run_record.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "failures/causes.hpp"
#include "failures/quoted.hpp"
#include "common/version.hpp"
#include "cp437/cp437.hpp"
#include "files/appended_file.hpp"
#include "files/same_place.hpp"

namespace seq {
namespace {

struct record_state {
  platform::appended_file file;
  std::string path;
  std::string program;
  std::vector<std::string> answers;  // UTF-8
  bool begun = false;
  bool write_failed = false;
};

record_state record;

// "2024-05-01T14:03:07+0200": the local time, to the second, with its offset from UTC.
std::string time_now() {
  std::time_t now = std::time(nullptr);
  char shown[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(shown, sizeof shown, "%Y-%m-%dT%H:%M:%S%z", local);
  return shown;
}

std::string working_folder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  return error ? std::string("?") : seq::quoted(folder.native());
}

// One line, the time first, in one write. A record that cannot be written is said once on
// standard error at the end; the run goes on, its work being more than its record.
void write_line(std::string fields) {
  std::string line = time_now() + "\t" + fields + "\n";
  int error = record.file.append(line);
  if (error == 0 || record.write_failed) return;
  record.write_failed = true;
  note_cause("the run's record could not be written to '" + seq::quoted(record.path) +
             "': " + std::strerror(error));
}

}  // namespace

std::string open_run_record(const std::string& path, std::string_view program) {
  record.path = path;
  record.program = std::string(program);
  switch (int error = record.file.open(path)) {
    case 0:
      return {};
    case ENXIO:
      return "it is a pipe that nobody reads";
    case EINVAL:
      return "it is neither a regular file nor a pipe";
    default:
      return std::strerror(error);
  }
}

std::vector<std::string> record_names_beside(const text& dos_name) {
  std::vector<std::string> names;
  std::optional<platform::file_state> open_file = record.file.state();
  if (!open_file) return names;
  const std::string name = platform::cp437_to_utf8(dos_name.bytes());
  names = platform::names_of_file_beside(*open_file, name);
  // A directory that may be searched but not read still has the record's own name.
  if (platform::same_directory(record.path, name))
    names.push_back(std::filesystem::path(record.path).filename());
  return names;
}

std::string record_name() { return record.path; }

void give_up_record() {
  record.file.close_unused();
  record.answers.clear();
}

void record_answer(const text& answer) {
  if (record.file.is_open()) record.answers.push_back(platform::cp437_to_utf8(answer.bytes()));
}

void record_walk_begins() {
  if (!record.file.is_open() || record.begun) return;
  record.begun = true;
  std::string fields =
      "begin\t" + record.program + " " + std::string(version) + "\t" + working_folder();
  for (const std::string& answer : record.answers) fields += "\t" + answer;
  write_line(fields);
}

void record_command_line(std::string_view line, std::string_view outcome) {
  if (record.begun) write_line(std::string(line) + "\t" + std::string(outcome));
}

void record_run_end(const frame_counts& counts, int exit_status, std::string_view stopped) {
  // The ending calls this: no memory for a line loses the line, not the ending.
  try {
    const std::string first = stopped.empty() ? "end" : "stopped\t" + std::string(stopped);
    if (record.begun)
      write_line(first + "\tframes " + std::to_string(counts.frames) + "\tfailed " +
                 std::to_string(counts.failed) + "\tkept " + std::to_string(counts.kept) +
                 "\texit status " + std::to_string(exit_status));
    if (!record.file.still_named())
      note_cause("the log file '" + seq::quoted(record.path) +
                 "' was renamed, removed or replaced during the run: the record written to it "
                 "is no longer under that name");
  } catch (const std::bad_alloc&) {
  }
  record.begun = false;
}

}  // namespace seq
