// The bundled interpreter's commands (doscmd/interpreter.h) carried out in this process,
// as the doscmd program would carry them out in its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "doscmd/interpreter.h"
#include "files/files.hpp"

namespace seq::interpreter {

// The exit status a command line ended with, as a process ending it gives it: the
// bundled interpreter's (doscmd_status_*, or 128 + the signal that stopped the line), or
// an interpreter's named by COMSPEC, whatever it is.
struct line_status {
  int value = doscmd_status_done;

  bool done() const { return value == doscmd_status_done; }
  // Ended by a stop, as a process a signal killed: 128 + the signal.
  bool stopped() const { return value > 128; }
  friend bool operator==(line_status, line_status) = default;
};
inline constexpr line_status line_done{doscmd_status_done};
inline constexpr line_status line_refused{doscmd_status_refused};
// A COPY that left an existing target alone under no clobbering ("File exists").
inline constexpr line_status line_kept{doscmd_status_kept};
// A line a break ended, as of a process the break killed.
inline constexpr line_status line_stopped{doscmd_status_stopped};

// Which backup a COPY keeps of a target it replaces (GNU's version controls).
enum class backup_rule { none, simple, numbered, existing };

// The control a word names: GNU's words ("none", "off", "simple", "never", "existing",
// "nil", "numbered", "t") or an unambiguous beginning of one; none found, and whether
// the word began several.
struct backup_word_reading {
  std::optional<backup_rule> found;
  bool ambiguous = false;
};
backup_word_reading read_backup_word(const std::string& word);
// The interpreter library's control for a rule.
doscmd_backup library_backup(backup_rule rule);
// A simple backup's suffix as the interpreter takes it: "~" for one that is empty or
// holds a "/".
std::string simple_backup_suffix(const std::string& suffix);

// What the run asked of every COPY.
struct bundled_rules {
  bool no_clobber = false;  // replace no target that exists ("File exists")
  bool sync = false;        // flush each copy to disk before it gets its name
  backup_rule backup = backup_rule::none;
  const char* backup_suffix = nullptr;  // a simple backup's; nullptr for "~"
  bool facts = false;                   // tell the line's names and files (line_facts)
};

// The names and files a line concerns, as the interpreter found them: names as the file
// system has them ("/" between folders, a source's letter case as on disk, the copy
// into a folder under the source's name), and the files' states.
struct line_facts {
  std::string source;  // COPY's source, DEL's name
  std::string target;  // COPY's target; empty for DEL
  std::string backup;  // the replaced file's backup name; empty for none
  std::optional<platform::file_state> made;      // a COPY done: the file under the target after
  std::optional<platform::file_state> replaced;  // a COPY over a file: that file, before the line
  std::optional<platform::file_state> kept;      // the file under the backup name after the line
  std::optional<platform::file_state> removed;   // a DEL done: the file removed, before the line
};

// Why the interpreter refused a line, as it tells its caller (doscmd/interpreter.h).
struct bundled_refusal {
  enum class name { none, source, target };
  name refused = name::none;     // which of the line's names it concerns
  int error = 0;                 // the system's reason (an errno), or 0
  const char* reason = nullptr;  // with no errno, why, in plain words (static text)
};

struct bundled_outcome {
  // 0 done, 2 a COPY that left its existing target alone for no clobbering ("File
  // exists"), 1 any other refusal, 128 + SIGINT when a break ended the line (in a walk,
  // 128 + the signal that stopped the walk).
  line_status exit_status;
  // What a COPY put in place, when asked: the file its bytes came from and the file it
  // made.
  std::optional<platform::copied_files> copied;
  bundled_refusal refusal{};  // for exit status 1
  bool replaced = false;      // a COPY's copy took the place of an existing file
  std::optional<line_facts> facts = std::nullopt;  // with the rules' facts
};

// Carries out one command line (UTF-8), its messages written to standard output. While
// it runs, a break or a quit (SIGINT, SIGQUIT: Ctrl-C and Ctrl-\ on a terminal in the
// user's mode) ends the line at the copy's next chunk, leaving no partial target; a
// termination or a hang-up (SIGTERM, SIGHUP) removes the copy's temporary name, if it
// has one, and then gets the action this process had for it; a file-size limit makes
// the copy fail instead of ending the program. Signals this process ignores stay
// ignored. Every signal's action is as it was when it returns.
//
// In a walk (walk_signals.hpp) no signal's action changes: the walk's state is in
// effect, a stop it noted ends the line at the copy's next chunk (a termination too),
// and the messages join the bytes standard output holds (put_standard_output_later),
// in their order.
// `report_copy`: tell what a COPY made (two more system calls). Allocates nothing but
// the facts, where the rules ask for them.
bundled_outcome run_bundled_line(const std::string& line, const bundled_rules& rules,
                                 bool report_copy);

// The name a refusal of `line` (UTF-8) concerns, as the line writes it ("WALK0010.TGA");
// empty when it names none.
std::string refused_name(const std::string& line, const bundled_refusal& refusal);
// Why, in plain words: the system's ("Is a directory") or the interpreter's ("Too many
// parameters"); empty when nothing says why.
std::string refusal_reason(const bundled_refusal& refusal);

// A frame's COPY line and the DEL line of its source (SEQMOVER's), carried out as one
// rename where both lines would succeed on one file system (doscmd_plan_move in
// doscmd/interpreter.h says when) and nobody writes the source (rename_watch, held from
// the plan until the rename is done). Each part is carried out as run_bundled_line
// carries out a line, its own signal state and all, the COPY's message said as a COPY
// says it: for a caller that lends the terminal around each part as around a line.
class bundled_move {
 public:
  // Plans the move, touching nothing. Allocates nothing but the plan itself.
  bundled_move(const std::string& copy_line, const std::string& delete_line,
               const bundled_rules& rules);
  ~bundled_move();
  bundled_move(const bundled_move&) = delete;
  bundled_move& operator=(const bundled_move&) = delete;

  // Whether one rename may stand for the two lines. Otherwise nothing was done, and the
  // lines are to run.
  bool planned() const;

  enum class renamed {
    moved,        // the COPY's message said: exit status 0
    refused,      // nothing done or said (the rename failed, or the source is written
                  // since the plan): the lines are to run
    stopped,      // a break before the rename: nothing done, the COPY's 128 + SIGINT
    unconfirmed,  // renamed, but the target's name does not hold the source's file (or,
                  // with sync, its folder was not flushed): the COPY line has failed
  };
  // The COPY line's part, once planned: the rename and its proof. The watch ends here.
  renamed rename();
  // The DEL line's exit status, after `moved`: nothing is left to do, but a break or
  // quit that came while the rename's part ran and did not stop it ends the DEL as it
  // would end a DEL that has removed its file: 128 + SIGINT; else 0.
  line_status finish_delete();
  // After `moved`: whether the rename took the place of an existing target, as a COPY
  // over it would have.
  bool replaced() const;
  // After the rename, with the rules' facts: the COPY line's facts (the file moved is
  // the one made), and the DEL line's (the same file, as the plan found it, removed).
  line_facts copy_facts() const;
  line_facts delete_facts() const;

 private:
  void end_watch();  // the source's watch ended and its descriptor closed

  struct plan;
  std::unique_ptr<plan> plan_;
};

}  // namespace seq::interpreter
