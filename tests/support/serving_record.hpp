// The record tests/tools/serving_recorder.cpp keeps of the lines it was handed, written
// and read back: one entry per line, in the order the lines came.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace seq::testing {

struct served_line {
  pid_t pid;             // the interpreter that carried it out
  std::string terminal;  // "none", or "ICANON=1,ECHO=1,ISIG=1"
  std::string line;      // the bytes handed over
};

// "line <pid> <terminal> <length> <bytes>\n", appended in one write.
inline void append_serving_record(const char* file, pid_t pid, const std::string& terminal,
                                  const std::string& line) {
  const std::string entry = "line " + std::to_string(pid) + " " + terminal + " " +
                            std::to_string(line.size()) + " " + line + "\n";
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] ssize_t n = write(fd, entry.data(), entry.size());
  close(fd);
}

// The lines recorded so far; none when the file does not exist.
inline std::vector<served_line> read_serving_record(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<served_line> lines;
  for (std::size_t at = 0; all.compare(at, 5, "line ") == 0;) {
    std::size_t pid_end = all.find(' ', at + 5);
    std::size_t mode_end = all.find(' ', pid_end + 1);
    std::size_t length_end = all.find(' ', mode_end + 1);
    if (length_end == std::string::npos) break;
    const std::size_t length = std::stoul(all.substr(mode_end + 1, length_end - mode_end - 1));
    lines.push_back({static_cast<pid_t>(std::stol(all.substr(at + 5, pid_end - at - 5))),
                     all.substr(pid_end + 1, mode_end - pid_end - 1),
                     all.substr(length_end + 1, length)});
    at = length_end + 1 + length + 1;
  }
  return lines;
}

}  // namespace seq::testing
