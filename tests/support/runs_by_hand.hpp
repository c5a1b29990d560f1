// Runs made by hand in a folder, with the record a run keeps (format 2) written line by
// line as the files change: what an undo's tests start from. Each change is made as the
// walk makes it (a COPY puts the whole copy in place with the source's modification
// time, a backup is linked before the copy takes the name, a SEQMOVER frame is moved by
// a rename or by a copy and a delete), and each line's facts are the files' states.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/recorded_id.hpp"

namespace seq::testing {

// The regular files below `folder`, name for name and byte for byte (and each folder, by
// its name alone), but for the names in `besides`.
inline std::map<std::string, std::string> tree_of(const std::string& folder,
                                                  const std::string& besides = "run.log") {
  std::map<std::string, std::string> tree;
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name == besides || name.starts_with("undo")) continue;
    if (entry.is_directory()) {
      tree[name + "/"] = "";
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree[name] = bytes.str();
  }
  return tree;
}

class run_by_hand {
 public:
  run_by_hand(const std::string& folder, const std::string& program)
      : folder_(std::filesystem::canonical(folder).string()) {
    line("begin\t" + program + " 1.0.0\trecord 2\t" + folder_ + "\tANSWERS");
  }

  // COPY source target, as the walk's copy: a replaced target kept under `backup` first
  // (linked, so that it is never gone) when a backup is asked.
  void copy(const std::string& frame, const std::string& source, const std::string& target,
            const std::string& backup = {}) {
    std::string facts;
    struct stat before;
    const bool replacing = lstat(path(target).c_str(), &before) == 0;
    if (replacing && !backup.empty() && link(path(target).c_str(), path(backup).c_str()) != 0)
      throw std::runtime_error("link " + backup);
    const std::string temporary = path(target) + ".part";
    std::filesystem::copy_file(path(source), temporary);
    copy_modification_time(source, temporary);
    std::filesystem::rename(temporary, path(target));
    facts += "\tmade=" + id(target);
    if (replacing) facts += "\treplaced=" + id_of(before);
    if (replacing && !backup.empty()) facts += "\tbackup=" + backup + "\tkept=" + id(backup);
    line("line\t" + frame + "\tCOPY\t" + source + "\t" + target + "\t" +
         (replacing ? "ok (replaced)" : "ok") + facts);
  }

  // A SEQMOVER frame moved by one rename: the lines of a COPY and a DEL.
  void rename_move(const std::string& frame, const std::string& source, const std::string& target) {
    struct stat before;
    lstat(path(source).c_str(), &before);
    std::filesystem::rename(path(source), path(target));
    line("line\t" + frame + "\tCOPY\t" + source + "\t" + target + "\tok\tmade=" + id(target));
    line("line\t" + frame + "\tDEL\t" + source + "\t\tok\tremoved=" + id_of(before));
  }

  // A SEQMOVER frame moved by a copy and a delete.
  void copy_move(const std::string& frame, const std::string& source, const std::string& target) {
    copy(frame, source, target);
    del(frame, source);
  }

  void del(const std::string& frame, const std::string& name) {
    const std::string removed = id(name);
    std::filesystem::remove(path(name));
    line("line\t" + frame + "\tDEL\t" + name + "\t\tok\tremoved=" + removed);
  }

  // A line that changed nothing.
  void unchanged(const std::string& frame, const std::string& verb, const std::string& source,
                 const std::string& target, const std::string& outcome) {
    line("line\t" + frame + "\t" + verb + "\t" + source + "\t" + target + "\t" + outcome);
  }

  std::string text() const {
    return text_ + "2026-12-26T05:00:00+0000\tend\tframes 1\tfailed 0\tkept 0\texit status 0\n";
  }
  void write(const std::string& record = "run.log") const {
    std::ofstream(path(record), std::ios::binary) << text();
  }
  const std::string& folder() const { return folder_; }

  static std::string id_of(const struct stat& st) { return recorded_id_of(st); }
  std::string id(const std::string& name) const {
    struct stat st;
    if (lstat(path(name).c_str(), &st) != 0) throw std::runtime_error("stat " + name);
    return id_of(st);
  }

 private:
  // A name as the record holds it: relative to the run's folder unless absolute.
  std::string path(const std::string& name) const {
    return name.starts_with('/') ? name : folder_ + "/" + name;
  }
  void copy_modification_time(const std::string& source, const std::string& made) const {
    struct stat st;
    lstat(path(source).c_str(), &st);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, made.c_str(), times, 0);
  }
  void line(const std::string& fields) { text_ += "2026-12-26T05:00:00+0000\t" + fields + "\n"; }

  std::string folder_;
  std::string text_;
};

}  // namespace seq::testing
