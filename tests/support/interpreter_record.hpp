// The record tests/tools/record_interpreter.cpp appends to SEQ_RECORD_FILE, read back:
// one entry for each time the recording interpreter ran.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace seq::testing {

// One run of the recording interpreter, as it wrote it down.
struct recorded_run {
  std::vector<std::string> argv;  // argv[0] included
  std::string signals;            // "INT=default QUIT=default PIPE=default"
  std::string terminal;           // "none", or "ICANON=1 ECHO=1 ISIG=1 OPOST=1"
};

// The runs in the order they ran; none when the file does not exist.
inline std::vector<recorded_run> read_interpreter_record(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  std::vector<recorded_run> runs;
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = std::min(all.find('\n', at), all.size());
    const std::string line = all.substr(at, end - at);
    if (line == "run") {
      runs.emplace_back();
    } else if (line.starts_with("arg ") && !runs.empty()) {
      // "arg <length> <bytes>": the bytes may hold anything, a line feed included.
      std::size_t digits_end = all.find(' ', at + 4);
      std::size_t length = std::stoul(all.substr(at + 4, digits_end - at - 4));
      runs.back().argv.push_back(all.substr(digits_end + 1, length));
      end = digits_end + 1 + length;
    } else if (line.starts_with("signals ") && !runs.empty()) {
      runs.back().signals = line.substr(8);
    } else if (line.starts_with("terminal ") && !runs.empty()) {
      runs.back().terminal = line.substr(9);
    }
    at = end + 1;
  }
  return runs;
}

}  // namespace seq::testing
