// The run's record (--log) read back by the program tests: its lines without their
// times, the files' identities hidden or looked up, and a command line's record in the
// short form "VERB SOURCE TARGET<TAB>OUTCOME" for tests of outcomes alone.
#pragma once

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/recorded_id.hpp"

namespace e2e {

// Each line of the record without its time (what is before the first tab).
inline std::vector<std::string> record_lines_of(const std::string& record) {
  std::vector<std::string> lines;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('\t') + 1));
  return lines;
}

// A line with each file's identity (KEY=DEV:INO:SIZE:MTIME:CTIME) as KEY=ID.
inline std::string ids_hidden(const std::string& line) {
  static const std::regex id("=[0-9]+:[0-9]+:[0-9]+:-?[0-9]+\\.[0-9]{9}:-?[0-9]+\\.[0-9]{9}");
  return std::regex_replace(line, id, "=ID");
}

// The identity the record gives the file `path` now, or "" when there is none.
inline std::string id_of_file(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "";
  return seq::testing::recorded_id_of(st);
}

// The fields of a line, apart at its tabs.
inline std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(line.substr(at, tab - at));
  fields.push_back(line.substr(at));
  return fields;
}

// A command line's record "line FRAME VERB SOURCE TARGET OUTCOME FACT..." (untimed) as
// "VERB SOURCE TARGET<TAB>OUTCOME" ("DEL SOURCE<TAB>OUTCOME"); other lines as they are.
inline std::string short_form(const std::string& line) {
  const std::vector<std::string> f = fields_of(line);
  if (f.size() < 6 || f[0] != "line") return line;
  return f[2] + " " + f[3] + (f[4].empty() ? "" : " " + f[4]) + "\t" + f[5];
}

inline std::vector<std::string> short_forms(const std::vector<std::string>& lines) {
  std::vector<std::string> shown;
  for (const auto& line : lines) shown.push_back(short_form(line));
  return shown;
}

}  // namespace e2e
