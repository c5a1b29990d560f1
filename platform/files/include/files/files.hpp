// File facts the programs need beyond the interpreter's work.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace seq::platform {

// What a file is and how it stands, as stat gives it.
struct file_state {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};  // the inode's change time, which nobody can set back
  bool regular = false;

  bool same_file(const file_state& other) const;
  // The same file, of the same size, neither written nor changed in any other way.
  bool unchanged_from(const file_state& other) const;
};

// The state of the file `facts` describes.
file_state state_from_stat(const struct stat& facts);

// What a copy made in this process says of the file it copied from and the file it made.
struct copied_files {
  file_state source;
  file_state target;
};

// A frame's copy watched from before its COPY line until its source may be deleted: it
// notes the source and the target as they stand when it is made, and holds the source
// open. Where the kernel grants a read lease (the user owns the file, or has CAP_LEASE,
// on a local file system), the lease tells whether anyone has the source open for
// writing: asked when the watch begins and again at the check, and held from the check
// until the watch ends, so that a writer who opens the source in that time waits until
// the delete is done (at most the kernel's lease-break time). Names are read as the
// interpreter reads them (platform/dos_names.h), so the source is the file the copy is
// made from.
class copy_watch {
 public:
  copy_watch(std::string_view dos_source, std::string_view dos_target);
  ~copy_watch();
  copy_watch(const copy_watch&) = delete;
  copy_watch& operator=(const copy_watch&) = delete;

  // Whether the copy made since the watch began holds the source's bytes in place:
  //   - nobody had the source open for writing when the watch began, nor has now;
  //   - the source is the file noted, unchanged (size, modification and change time);
  //   - the target is a regular file, not the source itself, made by the copy (another
  //     file than the one there before, or one changed since), with the source's size
  //     and modification time;
  //   - the target's bytes equal the source's: read and compared, unless
  //     `copied_in_process` says this process made the copy itself, from the source
  //     noted and unchanged, into the very target file found now: that stands in for
  //     the reading;
  //   - the target and its directory are flushed to disk (fsync).
  // Anything short of that is false: the source must stay. The source is checked last.
  // The delete that follows goes by name: a source replaced between this check and the
  // delete is deleted unchecked (a known race, accepted).
  bool copy_landed(const copied_files* copied_in_process = nullptr);

 private:
  // A read lease on the source; false with errno EAGAIN when someone has it open for
  // writing, with another errno when no lease can be had here.
  bool take_lease();
  void release_lease();

  std::string source_;  // the source's name as found (letter case resolved)
  std::string target_;
  std::optional<file_state> source_before_;
  std::optional<file_state> target_before_;
  int source_fd_ = -1;  // the source, open read-only from the start
  bool lease_held_ = false;
  bool open_for_writing_ = false;  // someone had the source open for writing at the start
};

// Whether the directory parts of two names (up to their last "\" or "/"; none is the
// current directory) are one directory: the same device and inode, so that "sub\" and
// "sub/", "./" and "", or a link to a directory and the directory itself all agree. Where
// either cannot be looked up, the two parts are compared as text, "\" read as "/".
bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b);

}  // namespace seq::platform
