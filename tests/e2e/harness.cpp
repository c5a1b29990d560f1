// The end-to-end harness: a pseudo-terminal read through libvterm, and redirected runs.
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

// Starts programs under test, either on a pseudo-terminal or on plain pipes, and lets a test drive
// and inspect them. Both routes build an exec_plan before fork and end in exec_child. A
// pty_session sends keys to the terminal's master side, and read_some stores what comes back
// twice: raw in output_, which modes() scans, and drawn by libvterm, which rows, cells and the
// cursor are read from. The screen therefore shows only what has been read so far, and the waiting
// methods pump output before they look. run_redirected is one call that feeds the input, collects
// both outputs and reaps the program within its timeout.
extern char** environ;

namespace e2e {

// ---------------------------------------------------------------------------------
// Paths

std::string bin_path(std::string_view program) {
  return std::string(SEQ_BIN_DIR) + "/" + std::string(program);
}
std::string tool_path(std::string_view tool) {
  return std::string(SEQ_TOOLS_DIR) + "/" + std::string(tool);
}
std::string fixture_path(std::string_view name) {
  return std::string(SEQ_FIXTURES_DIR) + "/" + std::string(name);
}

// ---------------------------------------------------------------------------------
// Starting a child

namespace {

// Matches the whole name: TERM fits "TERM=xterm" but not "TERMINFO=/x", where the character after
// the prefix is 'I'. The size test comes first so that indexing at name.size() stays inside the
// entry.
bool names_variable(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

void remove_variable(std::vector<std::string>& env, std::string_view name) {
  std::erase_if(env, [&](const std::string& e) { return names_variable(e, name); });
}

// SEQ_E2E_COMSPEC, when set, is the COMSPEC of every program whose test neither sets
// nor removes COMSPEC itself: the suite then runs with a process per command line.
bool test_names_comspec(const std::vector<std::pair<std::string, std::string>>& changes,
                        const std::vector<std::string>& unset) {
  return std::any_of(changes.begin(), changes.end(), [](auto& c) { return c.first == "COMSPEC"; }) ||
         std::find(unset.begin(), unset.end(), "COMSPEC") != unset.end();
}

// Later steps win: inherited variables, then the defaults, then the test's changes, then its
// removals. A name that is both changed and unset ends up absent.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& changes,
    const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  // LINES and COLUMNS describe the terminal the tests were started from, not the one a session
  // creates. The SEQ_E2E_COMSPEC switch itself is kept from the program too.
  for (const char* name : {"COMSPEC", "LINES", "COLUMNS", "TERM", "SEQ_E2E_COMSPEC"})
    remove_variable(env, name);
  env.emplace_back("TERM=xterm");
  const char* suite_comspec = std::getenv("SEQ_E2E_COMSPEC");
  if (suite_comspec && !test_names_comspec(changes, unset))
    env.push_back(std::string("COMSPEC=") + suite_comspec);
  for (const auto& [name, value] : changes) {
    // Dropping the old entry first keeps one entry per name, so a repeated name in changes takes
    // its last value.
    remove_variable(env, name);
    env.push_back(name + "=" + value);
  }
  for (const auto& name : unset) remove_variable(env, name);
  return env;
}

// argv and envp built before fork, so the child only calls async-signal-safe functions.
struct exec_plan {
  // argv and envp point into these strings. The text vectors must not change once the pointers are
  // taken, and a copied plan would still point into the original.
  std::vector<std::string> argv_text, envp_text;
  std::vector<char*> argv, envp;
  std::string cwd;

  exec_plan(const std::string& program, const std::vector<std::string>& args,
            const std::string& dir, const std::vector<std::pair<std::string, std::string>>& env,
            const std::vector<std::string>& unset)
      : envp_text(child_environment(env, unset)), cwd(dir) {
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // Pointers are taken after the last insertion, because a growing vector moves its strings and
    // a short string's characters move with it.
    for (auto& a : argv_text) argv.push_back(a.data());
    // execve finds the end of both arrays by their null pointer.
    argv.push_back(nullptr);
    for (auto& e : envp_text) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

// Must be called straight after the failing call: the reason comes from errno, and the writes
// below may change it.
void child_fail(const char* what) {
  // Shows on the terminal or the captured standard error; 127 like a shell.
  const char* reason = std::strerror(errno);
  [[maybe_unused]] auto n = ::write(2, what, std::strlen(what));
  n = ::write(2, ": ", 2);
  n = ::write(2, reason, std::strlen(reason));
  n = ::write(2, "\n", 1);
  // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
  // otherwise run or be flushed a second time in the child.
  _exit(127);
}

// In the child: every signal back to its default and unblocked (the test process may
// ignore SIGPIPE, and ignored signals survive exec), the directory, then the program.
[[noreturn]] void exec_child(const exec_plan& plan) {
  for (int sig = 1; sig < NSIG; ++sig) std::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The directory changes before execve, so a relative program path is resolved against cwd.
  // execve does not search PATH, and it returns only when it has failed.
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) child_fail(plan.cwd.c_str());
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  child_fail(plan.argv[0]);
  _exit(127);
}

// Carries on after interrupted and partial writes. Other errors end it silently, with the rest of
// the text dropped.
void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The stand-in for a job-control shell (pty_options::as_job), in the session leader: the
// program runs in a process group of its own, in the terminal's foreground. A stop hands
// the terminal to the stand-in until SIGUSR1 (continue_job) says `fg`. Reports the job's
// pid on report_fd; ends as the job ended. Only async-signal-safe calls after the fork.
[[noreturn]] void run_as_job(const exec_plan& plan, int report_fd) {
  const int terminal = STDERR_FILENO;  // never redirected
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, nullptr);  // taking the terminal back from the background
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGUSR1);
  sigprocmask(SIG_BLOCK, &resume, nullptr);
  // Holds the job back until it owns the terminal. Without this gate the program could read the
  // terminal from a background group and be stopped by SIGTTIN.
  int go[2];
  if (pipe(go) != 0) child_fail("pipe");
  pid_t job = fork();
  if (job < 0) child_fail("fork");
  if (job == 0) {
    setpgid(0, 0);
    close(go[1]);
    char c;
    while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    exec_child(plan);
  }
  // Both sides set the group, as either may run first after fork, and tcsetpgrp below needs the
  // group to exist.
  setpgid(job, job);
  tcsetpgrp(terminal, job);
  close(go[0]);
  write_text(go[1], "g");
  close(go[1]);
  // The pid travels as raw bytes, which the constructor reads back into a pid_t. It is sent after
  // the terminal was handed over, so the job is already in the foreground when the constructor
  // goes on.
  write_text(report_fd, std::string_view(reinterpret_cast<const char*>(&job), sizeof job));
  close(report_fd);
  for (;;) {
    int status = 0;
    // WUNTRACED makes waitpid return for a stopped job as well as for an ended one.
    if (waitpid(job, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(127);
    }
    if (WIFSTOPPED(status)) {
      // This change of foreground group is what wait_stopped() looks for.
      tcsetpgrp(terminal, getpgrp());
      write_text(terminal, "\r\n[1]+  Stopped\r\n");
      int signal_number = 0;
      sigwait(&resume, &signal_number);
      write_text(terminal, "$ fg\r\n");
      // The terminal goes back before SIGCONT, so the job does not wake up as a background group.
      // The negative pid continues the whole group.
      tcsetpgrp(terminal, job);
      ::kill(-job, SIGCONT);
      continue;
    }
    if (WIFSIGNALED(status)) {
      struct sigaction default_action {};
      default_action.sa_handler = SIG_DFL;
      sigemptyset(&default_action.sa_mask);
      sigaction(WTERMSIG(status), &default_action, nullptr);
      sigprocmask(SIG_UNBLOCK, &resume, nullptr);
      ::kill(getpid(), WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
    _exit(WEXITSTATUS(status));
  }
}

// An empty path leaves the descriptor as it is. The opened file is close-on-exec but its dup2 copy
// is not, so the program receives the file just once, as fd.
void redirect(const std::string& path, int fd, int flags) {
  if (path.empty()) return;
  int opened = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) child_fail(path.c_str());
}

// Folds both kinds of ending into one number as shells do: exit(3) gives 3, death by SIGSEGV (11)
// gives 139. A status that is neither gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Writing to a pipe whose reader has gone then fails with EPIPE instead of killing the test
// process. The static initialiser makes it happen once.
void ignore_sigpipe() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

using clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". Fractions are cut off, so
// less than one millisecond left already counts as expired.
int remaining_ms(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// The lead byte carries the length and the top bits, each following byte six more bits. U+20AC
// takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C, that is E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The default flags are tested first because libvterm keeps them beside the indexed/RGB type, so a
// default colour would also pass one of the later branches.
colour colour_of(const VTermColor& c) {
  colour out;
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.type = colour::kind::indexed;
    out.index = c.indexed.idx;
  } else {
    out.type = colour::kind::rgb;
    out.red = c.rgb.red;
    out.green = c.rgb.green;
    out.blue = c.rgb.blue;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------
// libvterm

struct pty_session::vterm_parts {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  // Holds what libvterm announces through set_property. The position is not kept here;
  // pty_session::cursor() asks for it when needed.
  cursor_state cursor_props;
  // Points at the session's own counter, which has to outlive this object.
  int* bells = nullptr;
  int master = -1;

  vterm_parts(int rows, int cols, int master_fd, int* bell_count)
      : bells(bell_count), master(master_fd) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    // What the terminal answers (the cursor-position report) goes back to the program.
    vterm_output_set_callback(vt, &vterm_parts::answer, this);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    // The reset follows the callback registration so that the initial cursor properties it
    // announces reach cursor_props.
    vterm_screen_reset(screen, 1);
  }
  ~vterm_parts() { vterm_free(vt); }
  // libvterm holds this object's address as callback data and the destructor frees vt, so a copy
  // would free it twice.
  vterm_parts(const vterm_parts&) = delete;
  vterm_parts& operator=(const vterm_parts&) = delete;

  // Runs inside vterm_input_write, in the middle of read_some. The master is non-blocking, so a
  // full queue shows up as EAGAIN; after a second without room the rest of the answer is dropped.
  static void answer(const char* bytes, size_t len, void* user) {
    auto* self = static_cast<vterm_parts*>(user);
    while (len > 0) {
      ssize_t n = ::write(self->master, bytes, len);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // The program's input queue is full; it frees room as it reads.
        pollfd p{self->master, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return;
        continue;
      }
      if (n <= 0) return;  // the program is gone
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }

  // Returns 1 for properties it does not record as well, since 0 would tell libvterm that the
  // change was refused.
  static int set_property(VTermProp prop, VTermValue* value, void* user) {
    auto& cursor = static_cast<vterm_parts*>(user)->cursor_props;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        cursor.visible = value->boolean;
        break;
      case VTERM_PROP_CURSORBLINK:
        cursor.blink = value->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        cursor.shape = value->number;
        break;
      default:
        break;
    }
    return 1;
  }

  static int ring(void* user) {
    ++*static_cast<vterm_parts*>(user)->bells;
    return 1;
  }

  static constexpr VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &vterm_parts::set_property,
      .bell = &vterm_parts::ring,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

// ---------------------------------------------------------------------------------
// The pseudo-terminal session

pty_session::pty_session(const pty_options& options) : rows_(options.rows), cols_(options.cols) {
  exec_plan plan(options.program, options.args, options.cwd, options.env, options.unset_env);
  winsize size{};
  // The size the kernel reports may differ on purpose from the emulated screen: with rows 25 and
  // reported_rows 50 the program is told 50 while libvterm still draws 25.
  size.ws_row =
      static_cast<unsigned short>(options.reported_rows > 0 ? options.reported_rows : rows_);
  size.ws_col =
      static_cast<unsigned short>(options.reported_cols > 0 ? options.reported_cols : cols_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // Close-on-exec on both sides keeps this terminal out of other programs the test process starts.
  // A stray copy of the slave would hold back the end of output that read_some waits for.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  if (options.adjust_mode) {
    termios mode{};
    tcgetattr(slave, &mode);
    options.adjust_mode(mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  // Taken after adjust_mode and before the fork, so it is the mode the program finds at its start.
  tcgetattr(slave, &initial_mode_);
  vt_ = std::make_unique<vterm_parts>(rows_, cols_, master_, &bells_);

  int job_report[2] = {-1, -1};
  if (options.as_job && pipe2(job_report, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  pid_ = fork();
  if (pid_ < 0) {
    close(slave);
    close(master_);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    // login_tty: a new session with the terminal as controlling terminal and as
    // standard input, output and error.
    if (login_tty(slave) != 0) child_fail("login_tty");
    redirect(options.stdin_path, 0, O_RDONLY);
    redirect(options.stdout_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.as_job) run_as_job(plan, job_report[1]);
    exec_child(plan);
  }
  // program_ differs from pid_ only for a job whose pid was reported; the methods below use that
  // comparison to tell the two cases apart.
  program_ = pid_;
  if (options.as_job) {
    // Closed before reading, so that a child that fails before reporting yields end of file here.
    // program_ then stays equal to pid_.
    close(job_report[1]);
    pid_t job = -1;
    ssize_t n;
    while ((n = ::read(job_report[0], &job, sizeof job)) < 0 && errno == EINTR) {
    }
    if (n == sizeof job) program_ = job;
    close(job_report[0]);
  }
  // Only the child holds the terminal's slave side, so reading the master ends (EIO)
  // when the program and everything it started have closed it.
  close(slave);
  // Non-blocking, so that a full input queue returns EAGAIN and send() can read meanwhile. With a
  // blocking write, the program stuck on its output and the test stuck on its input would wait for
  // each other.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

// Ends a program that is still running. The emulator goes before the descriptor, because its
// answers are written to master_.
pty_session::~pty_session() {
  if (!exited()) kill_and_reap();
  vt_.reset();
  if (master_ >= 0) close(master_);
}

// Writing may also read: when the queue is full, output is taken in and the screen moves on. If
// the terminal is gone the remaining bytes are dropped without an error.
void pty_session::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The program's input queue is full: let it read, and read what it writes.
      read_some(10);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Cursor keys depend on the application mode found in the output read so far, so wait for the
// program to have set up its screen before sending them.
void pty_session::send_key(key k, unsigned modifiers) {
  send(xterm_key(k, modifiers, modes().application_cursor));
}

// Keeps the low five bits: 'c' (0x63) and 'C' (0x43) both become 0x03.
void pty_session::send_ctrl(char letter) { send(std::string(1, static_cast<char>(letter & 0x1F))); }

void pty_session::send_alt(char c) { send(std::string{'\x1b', c}); }

// True means that bytes arrived. False covers a timeout, an interruption and the end of output
// alike; output_closed_ tells the last one apart.
bool pty_session::read_some(int timeout_ms) {
  if (output_closed_) return false;
  pollfd p{master_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready <= 0) return false;
  char buffer[65536];
  ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) {
    output_.append(buffer, static_cast<size_t>(n));
    vterm_input_write(vt_->vt, buffer, static_cast<size_t>(n));
    return true;
  }
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) output_closed_ = true;  // EIO: all closed
  return false;
}

void pty_session::pump() {
  while (read_some(0)) {
  }
}

// Without block, a program that is still running makes waitpid return 0 and nothing changes. The
// early return matters because a collected pid may be given to another process.
void pty_session::reap(bool block) {
  if (exited()) return;
  int status = 0;
  pid_t done;
  do done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done == pid_) {
    reaped_ = true;
    status_ = decode_status(status);
  }
}

// The condition is checked after each pump and before the deadline, so it is tried at least once
// even with a zero timeout, and once more after the output has ended.
testing::AssertionResult pty_session::wait_until(const std::function<bool()>& condition,
                                                 std::chrono::milliseconds timeout,
                                                 std::string_view what) {
  auto deadline = clock::now() + timeout;
  for (;;) {
    pump();
    if (condition()) return testing::AssertionSuccess();
    if (output_closed_) break;  // nothing more will come
    int left = remaining_ms(deadline);
    if (left == 0) break;
    // The condition may wait on more than the output (a file, another process): it is
    // looked at again at least every 10 ms.
    read_some(std::min(left, 10));
  }
  // Collects the status if the program has just ended, so that the failure message can include it.
  reap(false);
  auto failure = testing::AssertionFailure();
  failure << "waited for " << what << (output_closed_ ? "; the program's output ended" : "")
          << (exited() ? "; exit status " + std::to_string(status_) : "") << "\n"
          << screen_dump();
  return failure;
}

testing::AssertionResult pty_session::wait_for_text(std::string_view text,
                                                    std::chrono::milliseconds timeout) {
  return wait_until([&] { return screen_contains(text); }, timeout,
                    "text \"" + std::string(text) + "\"");
}

testing::AssertionResult pty_session::wait_for_row(int r, std::string_view text,
                                                   std::chrono::milliseconds timeout) {
  return wait_until([&] { return row(r) == text; }, timeout,
                    "row " + std::to_string(r) + " to be \"" + std::string(text) + "\"");
}

// Rows count from 1, and a row outside the screen gives an empty string.
std::string pty_session::row(int r, trim how) const {
  std::string text;
  if (r < 1 || r > rows_) return text;
  for (int c = 0; c < cols_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vt_->screen, VTermPos{r - 1, c}, &cell);
    // An untouched cell has no character; the space keeps later text in its column.
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      append_utf8(text, cell.chars[i]);
    // A wide character occupies two cells but is one character of text. At c = 4 with width 2, c
    // becomes 5 and the loop goes on at 6.
    if (cell.width > 1) c += cell.width - 1;
  }
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  if (how == trim::trailing) text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string pty_session::screen_text() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) text += row(r) + (r < rows_ ? "\n" : "");
  return text;
}

std::string pty_session::screen_dump() const {
  std::string dump;
  for (int r = 1; r <= rows_; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", r);
    dump += number + row(r) + "\n";
  }
  auto at = cursor();
  dump += "cursor " + std::to_string(at.row) + "," + std::to_string(at.col) +
          (at.visible ? " visible" : " hidden");
  return dump;
}

// Searches row by row, so text that wraps onto the next line is not found. Rows stay untrimmed,
// which lets text ending in spaces match.
bool pty_session::screen_contains(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r)
    if (row(r, trim::none).find(text) != std::string::npos) return true;
  return false;
}

// Row and column count from 1. Unlike row(), a cell without a character gives empty text rather
// than a space.
cell pty_session::cell_at(int r, int c) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(vt_->screen, VTermPos{r - 1, c - 1}, &raw);
  cell out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i]; ++i)
    append_utf8(out.text, raw.chars[i]);
  out.fg = colour_of(raw.fg);
  out.bg = colour_of(raw.bg);
  out.bold = raw.attrs.bold;
  // libvterm stores underline as a style number, not as a single bit; any style counts.
  out.underline = raw.attrs.underline != 0;
  out.italic = raw.attrs.italic;
  out.blink = raw.attrs.blink;
  out.reverse = raw.attrs.reverse;
  return out;
}

bool cell::grey_on_black() const {
  return fg.is_index(7) && bg.is_index(0) && !bold && !underline && !italic && !blink && !reverse;
}

// Shape, blink and visibility come from the recorded properties, the position from libvterm's
// current state, moved from 0-based to 1-based.
cursor_state pty_session::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
  cursor_state at = vt_->cursor_props;
  at.row = pos.row + 1;
  at.col = pos.col + 1;
  return at;
}

namespace {

// The CSI sequences of a byte stream: leader ('?' or 0), parameters, final byte.
struct csi_sequence {
  char leader = 0;
  std::vector<int> params;  // -1 for a missing parameter
  // Set by a byte from 0x20 to 0x2F, as the space in CSI 2 SP q. Such a sequence is a different
  // command from one with the same final byte alone.
  bool intermediate = false;
  char final = 0;
};

// Calls visit for each complete CSI sequence and each full reset, in stream order. "\x1b[?1;7h"
// arrives as leader '?', params {1, 7}, final 'h'. Other escapes are passed over.
template <typename Visit>
void scan_sequences(std::string_view out, Visit&& visit) {
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b') continue;
    if (out[i + 1] == 'c') {  // RIS: a full reset
      visit(csi_sequence{0, {}, false, 'c'}, true);
      continue;
    }
    if (out[i + 1] != '[') continue;
    csi_sequence seq;
    size_t j = i + 2;
    if (j < out.size() && (out[j] == '?' || out[j] == '>' || out[j] == '=')) seq.leader = out[j++];
    int value = -1;
    for (; j < out.size(); ++j) {
      char ch = out[j];
      if (ch >= '0' && ch <= '9') {
        value = (value < 0 ? 0 : value * 10) + (ch - '0');
      } else if (ch == ';' || ch == ':') {
        seq.params.push_back(value);
        value = -1;
      } else if (ch >= 0x20 && ch <= 0x2F) {
        seq.intermediate = true;
      } else {
        break;
      }
    }
    // The output read so far ends inside a sequence. It is not reported now; modes() scans from
    // the start again, so a later call sees it whole.
    if (j >= out.size()) return;
    // The last parameter has no separator after it. For CSI sequences params therefore holds at
    // least one entry: "\x1b[r" gives {-1} and "\x1b[;5r" gives {-1, 5}.
    seq.params.push_back(value);
    seq.final = out[j];
    visit(seq, false);
    i = j;
  }
}

bool pen_is_default(VTermState* state) {
  VTermValue v{};
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                         VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE}) {
    vterm_state_get_penattr(state, attr, &v);
    if (attr == VTERM_ATTR_UNDERLINE ? v.number != 0 : v.boolean != 0) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

}  // namespace

// Replays the whole output on each call, with later sequences overriding earlier ones and a reset
// returning to the defaults. The cost grows with the amount of output.
display_modes pty_session::modes() const {
  display_modes m;
  scan_sequences(output_, [&](const csi_sequence& seq, bool reset) {
    if (reset) {
      m = display_modes{};
    } else if (seq.leader == '?' && !seq.intermediate && (seq.final == 'h' || seq.final == 'l')) {
      for (int p : seq.params) {
        if (p == 7) m.autowrap = seq.final == 'h';
        if (p == 1) m.application_cursor = seq.final == 'h';
      }
    } else if (seq.leader == 0 && !seq.intermediate && seq.final == 'r') {
      // Missing or zero margins fall back to top 1 and bottom 0: "\x1b[2;10r" gives 2 and 10,
      // "\x1b[r" gives 1 and 0. A bottom of 0 means that the sequence named none.
      int top = seq.params.size() > 0 ? seq.params[0] : -1;
      int bottom = seq.params.size() > 1 ? seq.params[1] : -1;
      m.scroll_top = top > 0 ? top : 1;
      m.scroll_bottom = bottom > 0 ? bottom : 0;
    }
  });
  // The pen comes from libvterm's state rather than from the scan.
  m.pen_default = pen_is_default(vterm_obtain_state(vt_->vt));
  return m;
}

// Waits for both the exit and the end of output, since a process left behind may still hold the
// terminal. At the deadline the exit alone decides the result. Waits are cut to 20 ms so that a
// silent exit is noticed.
bool pty_session::run_until_ended(std::chrono::steady_clock::time_point deadline) {
  while (!(exited() && output_closed_)) {
    reap(false);
    int left = remaining_ms(deadline);
    if (left == 0) break;
    if (!read_some(std::min(left, 20))) reap(false);
  }
  pump();
  return exited();
}

// The program's session: it and anything it started.
void pty_session::kill_and_reap() {
  if (exited()) return;
  if (program_ != pid_) ::kill(-program_, SIGKILL);
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(true);
  // Replaces the 137 that SIGKILL decodes to, so that a program killed by the harness reads as -1.
  status_ = -1;
}

int pty_session::wait_exit(std::chrono::milliseconds timeout) {
  if (run_until_ended(clock::now() + timeout)) return status_;
  kill_and_reap();
  return -1;
}

// Repeats the keys about every 200 ms until the program ends, for programs that may not be reading
// yet or ask more than once. Surplus copies may be sent, so the bytes must tolerate repetition.
int pty_session::press_until_exit(std::string_view bytes, std::chrono::milliseconds timeout) {
  auto deadline = clock::now() + timeout;
  while (!exited() && remaining_ms(deadline) > 0) {
    send(bytes);
    run_until_ended(std::min(deadline, clock::now() + std::chrono::milliseconds(200)));
  }
  if (run_until_ended(deadline)) return status_;
  kill_and_reap();
  return -1;
}

void pty_session::kill(int signal) {
  if (!exited()) ::kill(program_, signal);
}

void pty_session::resize(int rows, int cols) {
  pump();  // what the program wrote so far is drawn at the old size
  // Nothing is read between this and vterm_set_size, so what the program draws in answer to the
  // new size meets an emulator that already has it.
  report_size(rows, cols);
  vterm_set_size(vt_->vt, rows, cols);
  rows_ = rows;
  cols_ = cols;
}

// Changes the kernel's size only; rows_, cols_ and the emulator keep theirs unless resize() sets
// them.
void pty_session::report_size(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground job
}

testing::AssertionResult pty_session::wait_stopped(std::chrono::milliseconds timeout) {
  // On Linux the master side reads the terminal's foreground process group.
  return wait_until([&] { return program_ != pid_ && tcgetpgrp(master_) == pid_; }, timeout,
                    "the job to stop");
}

// Call it after wait_stopped(). While the job still holds the terminal the condition is already
// true, and the SIGUSR1 would stay pending and undo the next stop at once.
testing::AssertionResult pty_session::continue_job(std::chrono::milliseconds timeout) {
  if (program_ == pid_) return testing::AssertionFailure() << "not started as a job";
  ::kill(pid_, SIGUSR1);
  return wait_until([&] { return tcgetpgrp(master_) == program_; }, timeout,
                    "the job to be continued in the foreground");
}

termios pty_session::mode() const {
  // On Linux the master side reads the terminal's (slave's) mode, also after the
  // program has closed it.
  termios now{};
  tcgetattr(master_, &now);
  return now;
}

// ---------------------------------------------------------------------------------
// Keys

std::string xterm_key(key k, unsigned modifiers, bool application_cursor) {
  const std::string csi = "\x1b[";
  // xterm's modifier parameter is the bit mask plus one: a mask of 5 gives 6, so key::up becomes
  // CSI 1;6A.
  const std::string mod = modifiers ? std::to_string(1 + modifiers) : "";
  // Cursor keys and Home/End: CSI letter, SS3 letter in application mode, and
  // CSI 1;m letter with modifiers. F1-F4: SS3 letter, CSI 1;m letter with modifiers.
  auto letter_key = [&](char final, bool ss3) {
    if (!mod.empty()) return csi + "1;" + mod + final;
    return (ss3 ? std::string("\x1bO") : csi) + final;
  };
  // The editing keypad and F5-F12: CSI number ~, CSI number;m ~ with modifiers.
  auto tilde_key = [&](int number) {
    // Insert with a mask of 4 becomes CSI 2;5~, without modifiers CSI 2~.
    return csi + std::to_string(number) + (mod.empty() ? "" : ";" + mod) + "~";
  };
  switch (k) {
    case key::up:
      return letter_key('A', application_cursor);
    case key::down:
      return letter_key('B', application_cursor);
    case key::right:
      return letter_key('C', application_cursor);
    case key::left:
      return letter_key('D', application_cursor);
    case key::home:
      return letter_key('H', application_cursor);
    case key::end:
      return letter_key('F', application_cursor);
    case key::insert:
      return tilde_key(2);
    case key::del:
      return tilde_key(3);
    case key::page_up:
      return tilde_key(5);
    case key::page_down:
      return tilde_key(6);
    case key::f1:
      return letter_key('P', true);
    case key::f2:
      return letter_key('Q', true);
    case key::f3:
      return letter_key('R', true);
    case key::f4:
      return letter_key('S', true);
    case key::f5:
      return tilde_key(15);
    case key::f6:
      // xterm's numbers for F5 to F12 leave out 16 and 22, so they cannot be computed from the
      // key's position.
      return tilde_key(17);
    case key::f7:
      return tilde_key(18);
    case key::f8:
      return tilde_key(19);
    case key::f9:
      return tilde_key(20);
    case key::f10:
      return tilde_key(21);
    case key::f11:
      return tilde_key(23);
    case key::f12:
      return tilde_key(24);
    case key::shift_tab:
      return csi + "Z";
    case key::enter:
      return (modifiers & alt) ? "\x1b\r" : "\r";
    case key::tab:
      return (modifiers & shift) ? csi + "Z" : "\t";
    case key::backspace:
      return (modifiers & ctrl) ? "\x08" : "\x7f";
    case key::escape:
      return "\x1b";
  }
  return "";
}

// ---------------------------------------------------------------------------------
// Terminal modes

testing::AssertionResult same_mode(const termios& expected, const termios& actual) {
  // Gathers each difference before deciding, so one failure shows them together. The XOR in flag
  // names the changed bits: 0x3b against 0x31 differs in 0xa.
  std::ostringstream diff;
  auto flag = [&](const char* name, tcflag_t want, tcflag_t got) {
    if (want != got)
      diff << name << ": expected 0x" << std::hex << want << ", got 0x" << got << std::dec
           << " (differs in 0x" << std::hex << (want ^ got) << std::dec << ")\n";
  };
  flag("c_iflag", expected.c_iflag, actual.c_iflag);
  flag("c_oflag", expected.c_oflag, actual.c_oflag);
  flag("c_cflag", expected.c_cflag, actual.c_cflag);
  flag("c_lflag", expected.c_lflag, actual.c_lflag);
  for (int i = 0; i < NCCS; ++i)
    if (expected.c_cc[i] != actual.c_cc[i])
      diff << "c_cc[" << i << "]: expected " << int(expected.c_cc[i]) << ", got "
           << int(actual.c_cc[i]) << "\n";
  if (cfgetispeed(&expected) != cfgetispeed(&actual) ||
      cfgetospeed(&expected) != cfgetospeed(&actual))
    diff << "speeds differ\n";
  if (diff.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal modes differ:\n" << diff.str();
}

// ---------------------------------------------------------------------------------
// Redirected runs

namespace {

// There is no destructor; run_redirected closes the ends itself. Close-on-exec matters because a
// program that inherited the writing end of its own input would not see that input end.
struct pipe_pair {
  int read = -1, write = -1;
  pipe_pair() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
};

// Setting -1 makes a second close harmless and makes poll skip the entry, which the loop in
// run_redirected relies on.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Reads what is waiting on fd into out; closes fd at its end.
void drain_into(int& fd, std::string& out) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0)
    out.append(buffer, static_cast<size_t>(n));
  else if (n == 0 || (errno != EAGAIN && errno != EINTR))
    close_fd(fd);
}

}  // namespace

// Runs a program in a session of its own and serves its three pipes from one poll loop. If time
// runs out it is killed, and the output gathered so far comes back with exit_status -1.
run_result run_redirected(const redirected_options& options) {
  ignore_sigpipe();  // the program may end before it has read all of its input
  exec_plan plan(options.program, options.args, options.cwd, options.env, options.unset_env);
  pipe_pair in, out, err;
  // Closed before the fork, so no reading end exists by the time the program writes.
  if (options.stdout_unread || !options.stdout_path.empty()) close_fd(out.read);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    if (dup2(in.read, 0) < 0 || dup2(out.write, 1) < 0 || dup2(err.write, 2) < 0)
      child_fail("dup2");
    // Comes after dup2, so the file replaces the pipe, and a failure to open it is reported on the
    // captured standard error.
    redirect(options.stdout_path, 1, O_WRONLY | O_CREAT | O_TRUNC);
    exec_child(plan);
  }
  // The flag belongs to the open pipe end, which the child shares, so setting it here changes the
  // program's standard input as well.
  if (options.stdin_nonblocking) fcntl(in.read, F_SETFL, O_NONBLOCK);
  // The parent has to drop the child's ends: with its own out.write or err.write open, the outputs
  // would not reach their end.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  // A large input must not block the parent in write while the program is blocked on a full output
  // pipe.
  for (int fd : {in.write, out.read, err.read})
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);

  run_result result{"", "", -1};
  std::string_view input = options.input;
  auto deadline = clock::now() + options.timeout;
  auto input_from = clock::now() + options.input_delay;
  // Without input or delay, standard input ends at once. With a delay and no input it stays open
  // until the delay has passed, and the loop then closes it.
  if (input.empty() && options.input_delay.count() == 0) close_fd(in.write);
  while ((out.read >= 0 || err.read >= 0) && remaining_ms(deadline) > 0) {
    bool input_due = clock::now() >= input_from;
    if (input_due && input.empty()) close_fd(in.write);
    // Until the input is due, poll wakes after 10 ms at most so that the due time is noticed.
    // Afterwards output or room in the pipe ends the wait.
    int wait_ms = input_due ? remaining_ms(deadline) : 10;
    pollfd p[3] = {
        {out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {input_due ? in.write : -1, POLLOUT, 0}};
    if (poll(p, 3, wait_ms) <= 0) continue;
    // Looks at any event, not POLLIN alone: a hang-up has to be read as well, because the read
    // that returns 0 is what closes the descriptor.
    if (p[0].revents) drain_into(out.read, result.output);
    if (p[1].revents) drain_into(err.read, result.errors);
    if (p[2].revents) {
      ssize_t n = ::write(in.write, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A program that stopped reading makes the write fail with EPIPE; the rest of the input is
      // then given up while its output is still collected.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) close_fd(in.write);
    }
  }
  for (int* fd : {&in.write, &out.read, &err.read}) close_fd(*fd);
  // Standard output has ended; the program itself gets what is left of the time.
  int status = 0;
  pid_t done = 0;
  rusage usage{};
  // wait4 is used for the resource usage it returns with the status. The empty poll is a 10 ms
  // sleep between attempts.
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 && remaining_ms(deadline) > 0)
    poll(nullptr, 0, 10);
  // setsid made the program a group leader, so the negative pid reaches what it started, too. The
  // waitpid that follows leaves no zombie behind.
  if (done != pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  result.exit_status = decode_status(status);
  auto microseconds = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  // User and system time together, so cpu_time does not include time spent waiting.
  result.cpu_time = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
  return result;
}

// Makes control bytes visible in failure messages. A newline is shown as \n and followed by a real
// line break, so "a\r\nb" prints as a\r\n with b on the next line. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 readable.
std::string show_bytes(std::string_view bytes) {
  std::string shown;
  // Unsigned, because a signed char would make bytes from 0x80 up negative and send them to the
  // hex branch.
  for (unsigned char b : bytes) {
    if (b == '\r') {
      shown += "\\r";
    } else if (b == '\n') {
      shown += "\\n\n";
    } else if (b == 0x1b) {
      shown += "\\e";
    } else if (b < 0x20 || b == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      shown += hex;
    } else {
      shown += static_cast<char>(b);
    }
  }
  return shown;
}

}  // namespace e2e
