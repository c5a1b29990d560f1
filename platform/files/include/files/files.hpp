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

// Whether two names lead to one file (device and inode, links followed).
bool same_file_named(const std::string& a, const std::string& b);

// Whether the bytes of a and b, both open, are the same, a being `size` bytes long: read
// from offset 0 to a's end, and b ends there too.
bool same_bytes(int a, int b, off_t size);

// fsync of a directory; false when it cannot be opened or flushed.
bool sync_directory(const std::string& path);

// What a copy made in this process says of the file it copied from and the file it made.
struct copied_files {
  file_state source;
  file_state target;
};

// What the check of a frame's copy found: landed, or the first reason why the source must
// stay.
enum class copy_verdict {
  landed,
  source_unreadable,        // the source was no regular file that could be opened
  source_open_for_writing,  // someone had the source open for writing (its lease says)
  source_changed,           // the source is not the file noted, or not as it was
  source_may_be_written,    // no lease could be had, and the source changed lately
  target_missing,
  target_not_the_copy,  // not a regular file, the source itself, or the old target untouched
  target_unreadable,    // the target could not be opened to be read and flushed
  target_open_for_writing,  // someone had the target open for writing (its lease says)
  target_differs,           // not the source's size, modification time or bytes
  target_not_flushed,       // the target or its directory could not be flushed to disk
};

// The verdict as the cause of a frame that failed, said of its source: "it may still be
// being written"; empty for `landed`.
std::string_view verdict_cause(copy_verdict verdict);

// How a read lease asked on an open file went: held; refused because someone has the
// file open for writing; refused for any other reason (not the file's owner, a file
// system that keeps none, a break signal that is not the ignored one).
enum class lease { held, writer_open, refused };

// A frame's copy watched from before its COPY line until its source may be deleted. When
// made, it notes the source and the target as they stand, holds the source open, and
// asks the source's read lease once, only to learn whether someone has the source open
// for writing; the lease is let go at once, so that an interpreter that opens the source
// for writing is not kept waiting on this program, which waits for it.
//
// A read lease can be had only while nobody has the file open for writing, and is broken
// when someone opens it for writing; the opener then waits until the lease is let go (at
// most the kernel's lease-break time). The kernel grants one to the file's owner (or
// with CAP_LEASE) on a file system that keeps leases; elsewhere (another user's file, or
// a file system that refuses them) the file's times are all there is to tell a writer
// by. A lease break is told by a signal that is ignored by default: it is set on the
// file before every lease is asked, since letting a lease go sets it back to SIGIO,
// whose default action would end the program; where it cannot be set, no lease is
// asked and it counts as refused. Nothing else is done on a break: the check reads
// whether the lease still stands.
//
// Names are read as the interpreter reads them (dos_names/dos_names.h), so that the source
// is the file the copy is made from.
class copy_watch {
 public:
  copy_watch(std::string_view dos_source, std::string_view dos_target);
  ~copy_watch();  // the leases, if held, end here: after the delete
  copy_watch(const copy_watch&) = delete;
  copy_watch& operator=(const copy_watch&) = delete;

  // Whether the copy made since the watch began holds the source's bytes in place, and
  // the source may go. In this order, the first that fails gives the verdict:
  //   - the source was a regular file, open here since the watch began, and nobody had
  //     it open for writing then (where its lease could be asked); it has not been
  //     written since (the same file, size and modification time), and where no lease
  //     could be asked, it was left alone (see below): asked first, so that the cause is
  //     not hidden behind a copy that differs from a source that changed;
  //   - nobody has the target, opened here now, open for writing: its read lease is
  //     taken and held until the watch ends, through the delete; where the target's
  //     file system grants no lease, the other checks stand alone;
  //   - the target is a regular file, not the source itself, made by the copy (another
  //     file than the one there before, or one changed since);
  //   - the target has the source's size, and its modification time agrees with the
  //     source's within the grain of times its file system keeps: by the file system's
  //     type where that tells (FAT 2 s, exFAT 10 ms, NTFS 100 ns), elsewhere learnt from
  //     the times it stored for the target (ext4 with 128-byte inodes keeps seconds);
  //   - the target's bytes equal the source's, read and compared; only where the times
  //     are equal to the nanosecond and `copied_in_process` says that this process made
  //     the copy itself, from the source noted and unchanged, into the very target file
  //     opened, does that stand in for the reading;
  //   - the target and its directory are flushed to disk (fsync);
  //   - nobody has the source open for writing: its read lease is taken now and held
  //     until the watch ends, and the source, found again under the name found at the
  //     start, is the file noted, unchanged (size, modification and change time). Where
  //     no lease is granted, the source must also have been left alone: its modification
  //     and change times more than two seconds old (source_may_be_written otherwise, as
  //     for a source that changed);
  //   - last, the leases taken still stand (nobody began to open either file for writing
  //     during the check), and the target's name still names the file checked, as it
  //     was checked.
  // Anything short of that: the source must stay. What holds after the check: a writer
  // who opens the source or the target while the leases are held waits until the watch
  // ends, so after the delete, and then writes into a file that is no longer named (for
  // the source) or into the copy (for the target); where no lease is held, nothing keeps
  // a writer off. The delete that follows goes by name: a source replaced between this
  // check and the delete is deleted unchecked (a known race, accepted).
  copy_verdict copy_landed(const copied_files* copied_in_process = nullptr);

 private:
  copy_verdict target_verdict(const copied_files* copied_in_process);
  // Whether the source, by the name found at the start, is another file now, or has
  // another size or modification time, than when the watch began; where no lease could
  // be asked then, also whether it was left alone.
  copy_verdict source_written_verdict() const;
  // The source, by the name found at the start, against its state noted then (its
  // change time too); where no lease is `leased_now`, also whether it was left alone.
  copy_verdict source_verdict(bool leased_now) const;

  std::string source_;  // the source's name as found (letter case resolved)
  std::string target_;
  std::optional<file_state> source_before_;
  std::optional<file_state> target_before_;
  std::optional<file_state> target_checked_;  // the target as the check found it
  int source_fd_ = -1;  // the source, open read-only from the start
  int target_fd_ = -1;  // the target, open read-only from the check
  lease probe_ = lease::refused;  // the source's lease when the watch began
  bool source_leased_ = false;
  bool target_leased_ = false;
};

// A frame's source watched from the moment a rename is planned for it (a move on one file
// system) until the rename is done, by the copy watch's rules for telling that nobody
// writes it: open (by the plan, whose descriptor the watch uses and does not close), and
// its read lease taken and held until that descriptor is closed, after the rename, so
// that someone who opens it for writing meanwhile waits until then and writes into the
// file under its new name; where no lease is granted, a source whose modification or
// change time is within the last two seconds counts as being written. (A writer whose
// open begins between the last look at the lease and the rename is such a late one too:
// the rename keeps the frame whole, under its new name.)
class rename_watch {
 public:
  // `fd`: the source, open for reading as the interpreter found it; `seen`: its state,
  // taken from that descriptor.
  rename_watch(int fd, const file_state& seen);
  rename_watch(const rename_watch&) = delete;
  rename_watch& operator=(const rename_watch&) = delete;

  // Whether the source was left alone when the watch began: a regular file, and nobody
  // had it open for writing (its lease held); where no lease was granted, its times were
  // more than two seconds old.
  bool left_alone_at_start() const { return left_alone_; }
  // Whether it may be renamed now: left alone at the start, and nobody began to open it
  // for writing since (its lease, where held, still stands).
  bool left_alone() const;

 private:
  int fd_ = -1;
  lease lease_ = lease::refused;
  bool left_alone_ = false;  // as the watch began
};

// Whether the directory parts of two names (up to their last "\" or "/"; none is the
// current directory) are one directory: the same device and inode, so that "sub\" and
// "sub/", "./" and "", or a link to a directory and the directory itself all agree. Where
// either cannot be looked up, the two parts are compared as text, "\" read as "/".
bool same_directory(std::string_view dos_name_a, std::string_view dos_name_b);

}  // namespace seq::platform
