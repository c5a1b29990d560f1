#include "common/run_record.hpp"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "common/causes.hpp"
#include "common/quoted.hpp"
#include "common/version.hpp"
#include "cp437/cp437.hpp"
#include "files/appended_file.hpp"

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

int open_run_record(const std::string& path, std::string_view program) {
  record.path = path;
  record.program = std::string(program);
  return record.file.open(path);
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

void record_run_end(const frame_counts& counts, int exit_status) {
  if (!record.begun) return;
  record.begun = false;
  // The ending calls this: no memory for the line loses the line, not the ending.
  try {
    write_line("end\tframes " + std::to_string(counts.frames) + "\tfailed " +
               std::to_string(counts.failed) + "\tkept " + std::to_string(counts.kept) +
               "\texit status " + std::to_string(exit_status));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace seq
