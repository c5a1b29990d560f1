/*
 * Reads a command line with doscmd_read_command and answers from the state of the files it names,
 * without running it. foresee_line hands COPY and DEL to a function each, which tests the source
 * first, then the target or its folder, and returns the first obstacle. A line_watch goes around a
 * real run: it must be built before the line runs, to note names and file states the run may
 * change, and after() looks again once the exit status is known.
 */
#include "doscmd/line_preview.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos_names/dos_names.h"
#include "doscmd/interpreter.h"
// Plain C with no guard of its own for C++.
extern "C" {
#include "command_words.h"
}

namespace seq::interpreter {
namespace {

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A name of the line as a path: "\" read as "/".
std::string local_path(const char* dos_name) {
  std::string path(dos_name);
  dos_to_slashes(path.data());
  return path;
}

// AT_EACCESS asks with the effective user and group, as a real open would be judged. False covers
// every failure, a missing path included.
bool may(const std::string& path, int what) {
  return faccessat(AT_FDCWD, path.c_str(), what, AT_EACCESS) == 0;
}

// The folder a path's last part is in ("." for none); empty when it does not fit.
std::string folder_of(const std::string& path) {
  char dir[PATH_MAX];
  return dos_directory_of(path.c_str(), dir, sizeof dir) ? dir : "";
}

// Whether files may be made in, or removed from, the folder of `path`.
bool folder_writable(const std::string& path) { return may(folder_of(path), W_OK | X_OK); }

// COPY's source as the interpreter finds it: a regular file that may be read.
foreseen source_of_copy(const std::string& source, struct stat& found) {
  char name[PATH_MAX + NAME_MAX + 2];
  // The true follows links, so a link is judged by the file it leads to. found goes back to the
  // caller, which later compares its device and inode with the target's.
  int error = dos_resolve_source(source.c_str(), true, name, sizeof name, &found);
  if (error == EACCES) return foreseen::source_unreadable;
  if (error != 0) return foreseen::source_missing;
  if (!S_ISREG(found.st_mode)) return foreseen::source_not_a_file;
  if (!may(name, R_OK)) return foreseen::source_unreadable;
  return foreseen::nothing_in_the_way;
}

// COPY's target, an existing file: judged as the interpreter judges it before it
// replaces one.
foreseen existing_target(const std::string& target, const struct stat& target_st,
                         const struct stat& source_st, bool no_clobber) {
  // Device and inode together identify a file, so another spelling, a hard link or a symbolic link
  // to the source is caught too. Being tested first, it also wins over no_clobber.
  if (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino)
    return foreseen::target_is_the_source;
  if (!S_ISREG(target_st.st_mode)) return foreseen::target_not_a_file;
  if (doscmd_write_protected(target.c_str(), &target_st)) return foreseen::target_write_protected;
  if (no_clobber) return foreseen::target_kept;
  // The copy gets a temporary name beside the target and is renamed over it, so the folder must be
  // writable even when the target itself is.
  if (!folder_writable(target)) return foreseen::target_folder_unwritable;
  return foreseen::target_replaced;
}

// COPY's target, a name not there: its folder must be there and take a new file.
foreseen new_target(const std::string& target) {
  const std::string folder = folder_of(target);
  if (folder.empty()) return foreseen::target_folder_missing;
  struct stat folder_st {};
  // EACCES means a folder on the way may not be searched; other failures count as a missing
  // folder.
  if (stat(folder.c_str(), &folder_st) != 0)
    return errno == EACCES ? foreseen::target_folder_unwritable : foreseen::target_folder_missing;
  if (!S_ISDIR(folder_st.st_mode)) return foreseen::target_folder_missing;
  if (!folder_writable(target)) return foreseen::target_folder_unwritable;
  return foreseen::nothing_in_the_way;
}

foreseen foresee_copy(const char* source_written, const char* target_written, bool no_clobber) {
  const std::string source = local_path(source_written);
  // A COPY without a target goes to the current folder: "." is a directory to the stat below,
  // which gives target_a_folder.
  const std::string target = local_path(target_written != nullptr ? target_written : ".");
  if (has_wildcard(source) || has_wildcard(target)) return foreseen::line_refused;
  struct stat source_st {};
  if (foreseen s = source_of_copy(source, source_st); s != foreseen::nothing_in_the_way) return s;
  struct stat target_st {};
  // stat follows links, so a link that leads nowhere counts as a name not there and goes on to
  // new_target.
  if (stat(target.c_str(), &target_st) == 0) {
    if (S_ISDIR(target_st.st_mode)) return foreseen::target_a_folder;
    return existing_target(target, target_st, source_st, no_clobber);
  }
  if (target.ends_with('/')) return foreseen::target_a_folder;
  return new_target(target);
}

foreseen foresee_delete(const char* name_written) {
  const std::string written = local_path(name_written);
  if (has_wildcard(written)) return foreseen::line_refused;
  char name[PATH_MAX + NAME_MAX + 2];
  struct stat st {};
  int error = dos_resolve_source(written.c_str(), false, name, sizeof name, &st);
  if (error == EACCES) return foreseen::source_folder_unwritable;
  if (error != 0) return foreseen::source_missing;
  if (S_ISDIR(st.st_mode)) return foreseen::source_not_a_file;
  // DEL removes a link and not the file behind it, so write protection is not asked of a link; its
  // folder must still be writable.
  if (!S_ISLNK(st.st_mode) && doscmd_write_protected(name, &st))
    return foreseen::source_write_protected;
  if (!folder_writable(name)) return foreseen::source_folder_unwritable;
  return foreseen::nothing_in_the_way;
}

}  // namespace

line_facts facts_as_written(const std::string& line) {
  std::string words = line;
  doscmd_command command = doscmd_read_command(words.data());
  line_facts facts;
  if (command.verb != doscmd_copy && command.verb != doscmd_del) return facts;
  facts.source = local_path(command.source);
  if (command.verb == doscmd_copy) facts.target = local_path(command.target ? command.target : ".");
  return facts;
}

namespace {

std::optional<platform::file_state> looked_at(const std::string& name, bool follow) {
  struct stat st {};
  if ((follow ? stat(name.c_str(), &st) : lstat(name.c_str(), &st)) != 0) return std::nullopt;
  return platform::state_from_stat(st);
}

// A source as the interpreter finds it (letter case as on disk), or as written.
std::string source_found(const std::string& written, bool follow) {
  char name[PATH_MAX + NAME_MAX + 2];
  struct stat st {};
  return dos_resolve_source(written.c_str(), follow, name, sizeof name, &st) == 0 ? name : written;
}

// Whether the target as written names a folder, which gets the copy under the source's
// name: one there, or a name that is a folder's by its form.
bool names_a_folder(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  const std::string last = dos_base_name(target.c_str());
  return target.ends_with('/') || last == "." || last == "..";
}

}  // namespace

line_watch::line_watch(const std::string& line, const bundled_rules& rules)
    : before_(facts_as_written(line)) {
  std::string words = line;
  doscmd_command command = doscmd_read_command(words.data());
  if (command.verb == doscmd_del) {
    // The name as found on disk replaces the written one before its state is read. Neither step
    // follows links, since DEL takes the link itself.
    before_.source = source_found(before_.source, false);
    before_.removed = looked_at(before_.source, false);
    return;
  }
  if (command.verb != doscmd_copy) return;
  copy_ = true;
  before_.source = source_found(before_.source, true);
  // With OUT a folder, COPY ART\A.TGA OUT gets the target A.TGA inside OUT, in the letter case of
  // the source as found. If the join fails the target stays the folder, and replaced ends up empty
  // below.
  if (names_a_folder(before_.target)) {
    char joined[PATH_MAX + NAME_MAX + 2];
    const std::string folder = before_.target;
    if (dos_join_name(joined, sizeof joined, folder.c_str(), folder.size(),
                      dos_base_name(before_.source.c_str())))
      before_.target = joined;
  }
  before_.replaced = looked_at(before_.target, true);
  if (before_.replaced && !before_.replaced->regular) before_.replaced.reset();
  char backup[PATH_MAX + NAME_MAX + 2];
  // A backup is expected when a regular file is there, clobbering is allowed and a rule asks for
  // one. The name noted here is a candidate, which after() reports once it finds the old file
  // under it.
  if (before_.replaced && !rules.no_clobber && rules.backup != backup_rule::none &&
      doscmd_backup_name(before_.target.c_str(), library_backup(rules.backup),
                         rules.backup_suffix, backup, sizeof backup) == 0)
    before_.backup = backup;
}

line_facts line_watch::after(int exit_status) const {
  line_facts facts;
  facts.source = before_.source;
  facts.target = before_.target;
  // After a failure the names alone are given, with no claim about what was made or removed.
  if (exit_status != 0) return facts;
  if (!copy_) {
    facts.removed = before_.removed;
    return facts;
  }
  facts.made = looked_at(facts.target, false);
  facts.replaced = before_.replaced;
  if (before_.backup.empty() || !facts.replaced) return facts;
  std::optional<platform::file_state> kept = looked_at(before_.backup, false);
  // The backup must be the very file that stood at the target before the run; a different file
  // under that name is not reported.
  if (kept && kept->same_file(*facts.replaced)) {
    facts.backup = before_.backup;
    facts.kept = kept;
  }
  return facts;
}

bool copy_target_exists(const std::string& line) {
  std::string words = line;
  doscmd_command command = doscmd_read_command(words.data());
  if (command.verb != doscmd_copy || command.target == nullptr) return false;
  struct stat target {};
  return stat(local_path(command.target).c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

foreseen foresee_line(const std::string& line, bool no_clobber) {
  std::string words = line;
  doscmd_command command = doscmd_read_command(words.data());
  switch (command.verb) {
    case doscmd_copy:
      return foresee_copy(command.source, command.target, no_clobber);
    case doscmd_del:
      return foresee_delete(command.source);
    case doscmd_nothing:
      return foreseen::nothing_in_the_way;
    case doscmd_not_a_command:
      break;
  }
  // Reached by doscmd_not_a_command and by any verb value without a case above, so an unknown verb
  // is refused.
  return foreseen::line_refused;
}

}  // namespace seq::interpreter
