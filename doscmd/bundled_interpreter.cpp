#include "doscmd/bundled_interpreter.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "doscmd/interpreter.h"
// Plain C with no guard of its own for C++.
extern "C" {
#include "command_words.h"
}
#include "proc/walk_signals.hpp"
#include "signal_rules/signal_rules.h"
#include "tty/streams.hpp"

namespace seq::interpreter {
namespace {

// The interpreter writes into its line, so each line is copied into a buffer of this
// size first: 124 characters of code page 437 are at most 372 bytes of UTF-8, and the
// programs run no longer lines.
constexpr std::size_t line_room = 1024;

volatile sig_atomic_t break_asked = 0;

void on_break(int) { break_asked = 1; }

// The actions the process had for the signals that end it, while a line runs.
struct sigaction termination_before {};
struct sigaction hang_up_before {};

// A termination or a hang-up while a line runs: the copy's temporary name goes, then
// the signal comes again to the action the process had for it (it waits while this
// handler runs), which ends the process, the terminal given back, as at any other time.
void on_ending(int signal_number) {
  int saved_errno = errno;
  doscmd_remove_temporary_name();
  sigaction(signal_number, signal_number == SIGTERM ? &termination_before : &hang_up_before,
            nullptr);
  raise(signal_number);
  errno = saved_errno;
}

// The signal state of a line: a break or a quit asks the copy to stop, a termination or
// a hang-up removes its temporary name first, a file-size limit is a failed write; put
// back as it was when the scope ends. Restarted system calls: the copy looks at the
// request between its chunks.
class line_signals {
 public:
  line_signals() {
    struct sigaction ask_stop {};
    ask_stop.sa_handler = on_break;
    ask_stop.sa_flags = SA_RESTART;
    sigemptyset(&ask_stop.sa_mask);
    catch_unless_ignored(SIGINT, &ask_stop, &interrupt_);
    catch_unless_ignored(SIGQUIT, &ask_stop, &quit_);
    struct sigaction remove_name {};
    remove_name.sa_handler = on_ending;
    remove_name.sa_flags = SA_RESTART;
    sigemptyset(&remove_name.sa_mask);
    sigaddset(&remove_name.sa_mask, SIGTERM);
    sigaddset(&remove_name.sa_mask, SIGHUP);
    catch_unless_ignored(SIGTERM, &remove_name, &termination_before);
    catch_unless_ignored(SIGHUP, &remove_name, &hang_up_before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &file_size_);
  }
  ~line_signals() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
    sigaction(SIGTERM, &termination_before, nullptr);
    sigaction(SIGHUP, &hang_up_before, nullptr);
    sigaction(SIGXFSZ, &file_size_, nullptr);
  }
  line_signals(const line_signals&) = delete;
  line_signals& operator=(const line_signals&) = delete;

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
  struct sigaction file_size_ {};
};

bundled_refusal::name name_refused(doscmd_name name) {
  switch (name) {
    case doscmd_source_name:
      return bundled_refusal::name::source;
    case doscmd_target_name:
      return bundled_refusal::name::target;
    case doscmd_no_name:
      break;
  }
  return bundled_refusal::name::none;
}

// The messages of a line in a walk join the rest of standard output, in its order.
void put_in_standard_output(const struct iovec* pieces, int count) {
  for (int i = 0; i < count; ++i)
    platform::put_standard_output_later(
        std::string_view(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len));
}

// The context of a line: in a walk, whose signal state is set already, the walk's stop
// ends it and its messages join the rest of standard output in its order; alone, its own
// break flag, its messages written at once. What the line tells goes into told.
doscmd_context line_context(const bundled_rules& rules, bool in_walk, doscmd_outcome* told) {
  return {.messages = STDOUT_FILENO,
          .no_clobber = rules.no_clobber,
          .stop = in_walk ? platform::walk_stop_flag() : &break_asked,
          .named_temporary_file = false,
          .sync = rules.sync,
          .put_message = in_walk ? put_in_standard_output : nullptr,
          .outcome = told,
          .backup = library_backup(rules.backup),
          .backup_suffix = rules.backup_suffix,
          .facts = rules.facts};
}

// A state the interpreter saw (st_ino not 0), or nothing.
std::optional<platform::file_state> seen(const struct stat& st) {
  if (st.st_ino == 0) return std::nullopt;
  return platform::state_from_stat(st);
}

line_facts facts_told(const doscmd_outcome& told, bool replaced) {
  line_facts facts{told.source, told.target, told.backup, seen(told.made), std::nullopt,
                   seen(told.kept), seen(told.removed)};
  if (replaced) facts.replaced = seen(told.replaced_file);
  return facts;
}

// Carries out the line with the walk's signal state: no signal's action changes.
doscmd_result run_in_walk(char* text, const bundled_rules& rules, doscmd_copy_report* report,
                          doscmd_outcome* told) {
  const doscmd_context context = line_context(rules, true, told);
  return doscmd_run_line(text, &context, report);
}

// Carries out the line with a signal state of its own, set and put back around it.
doscmd_result run_alone(char* text, const bundled_rules& rules, doscmd_copy_report* report,
                        doscmd_outcome* told) {
  break_asked = 0;
  const doscmd_context context = line_context(rules, false, told);
  line_signals signals;
  return doscmd_run_line(text, &context, report);
}

// The signal whose stop ended a line: the walk's, or a break.
int stopping_signal(bool in_walk) {
  return in_walk && platform::walk_stop() != 0 ? platform::walk_stop() : SIGINT;
}

}  // namespace

bundled_outcome run_bundled_line(const std::string& line, const bundled_rules& rules,
                                 bool report_copy) {
  char text[line_room];
  if (line.size() >= sizeof text) return {line_refused, std::nullopt};
  std::memcpy(text, line.c_str(), line.size() + 1);

  doscmd_copy_report report{};
  doscmd_copy_report* asked = report_copy ? &report : nullptr;
  static doscmd_outcome told;  // large: a line at a time
  const bool in_walk = platform::walk_signals_set();
  const doscmd_result result =
      in_walk ? run_in_walk(text, rules, asked, &told) : run_alone(text, rules, asked, &told);
  // A line a stop ended fails as a process ended by that signal would.
  bundled_outcome outcome{
      {result == doscmd_stopped ? 128 + stopping_signal(in_walk) : doscmd_exit_status(result)},
      std::nullopt};
  if (report.made)
    outcome.copied = platform::copied_files{platform::state_from_stat(report.source),
                                            platform::state_from_stat(report.target)};
  outcome.refusal = {name_refused(told.refused), told.error, told.reason};
  outcome.replaced = told.replaced;
  if (rules.facts) outcome.facts = facts_told(told, told.replaced);
  return outcome;
}

// What the last move told: large, and one move at a time.
namespace {
doscmd_outcome move_told;
}  // namespace

struct bundled_move::plan {
  doscmd_context context;
  doscmd_move move;
  std::optional<platform::rename_watch> watch;
  bool in_walk = false;
  bool planned = false;
  bool break_since_rename = false;
};

bundled_move::bundled_move(const std::string& copy_line, const std::string& delete_line,
                           const bundled_rules& rules)
    : plan_(new plan) {        // default-initialised: the plan fills what it uses
  plan_->move.source_fd = -1;  // nothing open until a plan opens the source
  plan_->in_walk = platform::walk_signals_set();
  // The plan and the rename tell nothing: a refused move's lines run and tell their own.
  plan_->context = line_context(rules, plan_->in_walk, nullptr);
  // Lines as run_bundled_line takes them, each its own buffer, which the reading writes.
  char copy_text[line_room], delete_text[line_room];
  if (copy_line.size() >= sizeof copy_text || delete_line.size() >= sizeof delete_text) return;
  std::memcpy(copy_text, copy_line.c_str(), copy_line.size() + 1);
  std::memcpy(delete_text, delete_line.c_str(), delete_line.size() + 1);
  if (!doscmd_plan_move(copy_text, delete_text, &plan_->context, &plan_->move)) return;
  plan_->watch.emplace(plan_->move.source_fd, platform::state_from_stat(plan_->move.source_st));
  plan_->planned = plan_->watch->left_alone_at_start();
  // The rename tells its names, the file replaced and its backup.
  plan_->context.outcome = &move_told;
}

bundled_move::~bundled_move() { end_watch(); }

void bundled_move::end_watch() {
  // The lease, if held, ends with the source's descriptor.
  plan_->watch.reset();
  doscmd_end_move(&plan_->move);
}

bool bundled_move::planned() const { return plan_->planned; }

bundled_move::renamed bundled_move::rename() {
  if (!plan_->planned) return renamed::refused;
  break_asked = 0;
  std::optional<line_signals> own_signals;  // a walk's are set already
  if (!plan_->in_walk) own_signals.emplace();
  // The lease looked at last, with nothing between it and the rename but the check of a
  // break.
  const doscmd_move_result result = plan_->watch->left_alone()
                                        ? doscmd_carry_out_move(&plan_->move, &plan_->context)
                                        : doscmd_move_refused;
  plan_->break_since_rename = result == doscmd_move_done && *plan_->context.stop != 0;
  own_signals.reset();
  end_watch();
  switch (result) {
    case doscmd_move_done:
      return renamed::moved;
    case doscmd_move_stopped:
      return renamed::stopped;
    case doscmd_move_unconfirmed:
      return renamed::unconfirmed;
    case doscmd_move_refused:
      break;
  }
  return renamed::refused;
}

line_status bundled_move::finish_delete() {
  return {plan_->break_since_rename ? 128 + stopping_signal(plan_->in_walk)
                                    : doscmd_exit_status(doscmd_done)};
}

bool bundled_move::replaced() const { return plan_->planned && plan_->move.target_exists; }

line_facts bundled_move::copy_facts() const { return facts_told(move_told, replaced()); }

line_facts bundled_move::delete_facts() const {
  line_facts facts;
  facts.source = plan_->move.source;
  facts.removed = platform::state_from_stat(plan_->move.source_st);
  return facts;
}

doscmd_backup library_backup(backup_rule rule) {
  switch (rule) {
    case backup_rule::simple:
      return doscmd_simple_backup;
    case backup_rule::numbered:
      return doscmd_numbered_backup;
    case backup_rule::existing:
      return doscmd_existing_backup;
    case backup_rule::none:
      break;
  }
  return doscmd_no_backup;
}

backup_word_reading read_backup_word(const std::string& word) {
  doscmd_backup control = doscmd_no_backup;
  switch (doscmd_read_backup_control(word.c_str(), &control)) {
    case 1:
      break;
    case -1:
      return {std::nullopt, true};
    default:
      return {};
  }
  switch (control) {
    case doscmd_simple_backup:
      return {backup_rule::simple};
    case doscmd_numbered_backup:
      return {backup_rule::numbered};
    case doscmd_existing_backup:
      return {backup_rule::existing};
    case doscmd_no_backup:
      break;
  }
  return {backup_rule::none};
}

std::string simple_backup_suffix(const std::string& suffix) {
  return doscmd_backup_suffix(suffix.c_str());
}

std::string refused_name(const std::string& line, const bundled_refusal& refusal) {
  if (refusal.refused == bundled_refusal::name::none) return {};
  // The names as the interpreter read them: the words of a copy of the line.
  std::string words = line;
  doscmd_command command = doscmd_read_command(words.data());
  const char* name =
      refusal.refused == bundled_refusal::name::source ? command.source : command.target;
  return name != nullptr ? name : "";
}

std::string refusal_reason(const bundled_refusal& refusal) {
  if (refusal.error != 0) return std::strerror(refusal.error);
  return refusal.reason != nullptr ? refusal.reason : "";
}

}  // namespace seq::interpreter
