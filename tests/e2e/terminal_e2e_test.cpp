// The programs on the terminals users have: VT102-class emulators (pyte) beside
// libvterm, terminals the display cannot drive (TERM=dumb and co.), NO_COLOR, a resize,
// and a stop and continue by job control. After each the terminal is the user's again.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "harness.hpp"
#include "sequences.hpp"
#include "support/held_file.hpp"

namespace {

using namespace e2e;

// FLIPSQ's prompts, as the tests below answer them.
const walk_prompts& ask = flipsq_prompts;
const std::string report = flipsq_report + "REVS";

// FLIPSQ's questions for frames 1 to `last` of ANIM, reversed to REVS.
std::vector<question> flipsq_questions(const std::string& last) {
  return {{ask.old_stem, "ANIM"},
          {ask.extension, "TGA"},
          {ask.new_stem, "REVS"},
          {ask.first, "1"},
          {ask.last, last}};
}

pty_options flipsq_in(const scratch_dir& dir, std::vector<std::pair<std::string, std::string>> env,
                      int rows = 25, int cols = 80) {
  auto options = program_in("flipsq", dir);
  // A library is preloaded only into a dynamically linked program: the same FLIPSQ
  // linked so stands in where one is (the program itself may be a static one).
  for (const auto& [name, value] : env)
    if (name == "LD_PRELOAD") options.program = tool_path("flipsq_dynamic");
  options.env = std::move(env);
  options.rows = rows;
  options.cols = cols;
  return options;
}

// The terminal is the user's again: mode, cursor, scroll region, autowrap, attributes.
// `rows`: the terminal's rows as the program was told them, when not libvterm's.
void expect_given_back(const pty_session& s, int rows = 0) {
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  auto at = s.cursor();
  EXPECT_TRUE(at.visible);
  auto m = s.modes();
  EXPECT_TRUE(m.scroll_region_full(rows > 0 ? rows : s.rows()))
      << m.scroll_top << ";" << m.scroll_bottom;
  EXPECT_TRUE(m.autowrap);
  EXPECT_TRUE(m.pen_default);
}

// ---------------------------------------------------------------------------------
// A VT102-class emulator: the same byte stream shows the same screen in pyte

struct pyte_screen {
  std::vector<std::string> rows;
  int cursor_row = 0, cursor_col = 0;
  std::string error;
};

// A terminal's size before a resize in the middle of its output, and the bytes written
// before the resize.
struct resized_from {
  std::size_t at;
  int rows, cols;
};

// `rows` by `cols`: the size the screen ends with; `from`: the resizes on the way there,
// in order.
pyte_screen replay_in_pyte(const std::string& output, int rows, int cols,
                           const std::vector<resized_from>& from = {}) {
  pyte_screen screen;
  scratch_dir dir;
  dir.write("output", output);
  std::string command = std::string("/usr/bin/python3 ") + SEQ_PYTE_REPLAY + " " +
                        dir.file("output") + " ";
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (i == 0) command += std::to_string(from[i].rows) + " " + std::to_string(from[i].cols) + " ";
    const bool last = i + 1 == from.size();
    command += std::to_string(from[i].at) + " " +
               std::to_string(last ? rows : from[i + 1].rows) + " " +
               std::to_string(last ? cols : from[i + 1].cols) + " ";
  }
  if (from.empty()) command += std::to_string(rows) + " " + std::to_string(cols) + " ";
  command += "2>&1";
  FILE* replay = popen(command.c_str(), "r");
  if (replay == nullptr) {
    screen.error = "cannot run " + command;
    return screen;
  }
  std::string text;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, replay)) text.append(buffer, n);
  int status = pclose(replay);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("|")) {
      screen.rows.push_back(line.substr(1));
    } else if (std::sscanf(line.c_str(), "cursor %d %d", &screen.cursor_row, &screen.cursor_col) !=
               2) {
      screen.error += line + "\n";
    }
  }
  if (status != 0 || static_cast<int>(screen.rows.size()) != rows)
    screen.error = "pyte replay failed (python3-pyte installed? `make deps`):\n" + text;
  return screen;
}

testing::AssertionResult pyte_agrees(const pty_session& s) {
  pyte_screen pyte = replay_in_pyte(s.output(), s.rows(), s.cols());
  if (!pyte.error.empty()) return testing::AssertionFailure() << pyte.error;
  std::string differences;
  for (int r = 1; r <= s.rows(); ++r)
    if (pyte.rows[r - 1] != s.row(r))
      differences += "row " + std::to_string(r) + ": libvterm \"" + s.row(r) + "\", pyte \"" +
                     pyte.rows[r - 1] + "\"\n";
  if (pyte.cursor_row != s.cursor().row || pyte.cursor_col != s.cursor().col)
    differences += "cursor: libvterm " + std::to_string(s.cursor().row) + "," +
                   std::to_string(s.cursor().col) + ", pyte " + std::to_string(pyte.cursor_row) +
                   "," + std::to_string(pyte.cursor_col) + "\n";
  if (differences.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differences << "libvterm's screen:\n" << s.screen_dump();
}

struct emulator_case {
  const char* term;
  int rows;
};
void PrintTo(const emulator_case& c, std::ostream* os) { *os << c.term << " 80x" << c.rows; }

class OnAVt102ClassEmulator : public testing::TestWithParam<emulator_case> {};

// At 80x10 the questions scroll the text area: pyte has no SU (CSI S), only the line
// feed on the region's bottom row that every VT100 has.
TEST_P(OnAVt102ClassEmulator, EveryQuestionAndTheReportShowAsOnLibvterm) {
  const auto& c = GetParam();
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  pty_session s(flipsq_in(dir, {{"TERM", c.term}}, c.rows));
  for (const auto& q : flipsq_questions("3")) {
    ASSERT_TRUE(s.wait_for_text(q.prompt_end + "? "));
    EXPECT_TRUE(pyte_agrees(s)) << "at " << q.prompt_end;
    s.send(q.typed + "\r");
  }
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(3), report);
  EXPECT_TRUE(pyte_agrees(s)) << "at the end";
  expect_given_back(s);
  EXPECT_EQ(dir.read("REVS0003.TGA"), frame_bytes("ANIM0001.TGA"));
}

INSTANTIATE_TEST_SUITE_P(Terms, OnAVt102ClassEmulator,
                         testing::Values(emulator_case{"vt102", 25}, emulator_case{"vt102", 10},
                                         emulator_case{"linux", 25}, emulator_case{"linux", 10}),
                         [](const auto& info) {
                           return std::string(info.param.term) + "_80x" +
                                  std::to_string(info.param.rows);
                         });

// What each entry lacks is not sent: the Linux console prints DECSCUSR's "q", a VT102
// knows neither cursor visibility nor colours.
TEST(TerminfoEntries, OnlyWhatTheTerminalHasIsSent) {
  struct {
    const char* term;
    bool cursor_shape, cursor_visibility, colours;
  } cases[] = {
      {"xterm", true, true, true},
      {"linux", false, true, true},
      {"vt102", false, false, false},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    auto options = program_in("flipsq", dir);
    options.env = {{"TERM", c.term}};
    pty_session s(options);
    ASSERT_TRUE(answer(s, ask.old_stem, "ANIM")) << c.term;
    ASSERT_TRUE(s.wait_for_text(ask.extension + "? ")) << c.term;
    s.send_ctrl('c');
    ASSERT_EQ(s.press_until_exit(), 130) << c.term;
    const std::string& out = s.output();
    EXPECT_EQ(out.find("\x1b[0 q") != std::string::npos, c.cursor_shape) << c.term;
    EXPECT_EQ(out.find("\x1b[?25l") != std::string::npos, c.cursor_visibility) << c.term;
    EXPECT_EQ(out.find("\x1b[37m") != std::string::npos, c.colours) << c.term;
    EXPECT_EQ(out.find("\x1b[S"), std::string::npos) << c.term;
    EXPECT_TRUE(s.cell_at(12, 1).grey_on_black() == c.colours) << c.term;
    expect_given_back(s);
  }
}

// ---------------------------------------------------------------------------------
// Entries of the test's own

// Compiles the terminfo entry `name`, xterm's with `changes` (capabilities in terminfo's
// source form, each ended by a comma) put in place of its own, into dir/terminfo with
// tic, and returns the environment that has a program use it.
std::vector<std::pair<std::string, std::string>> crafted_entry(const scratch_dir& dir,
                                                               const std::string& name,
                                                               const std::string& changes) {
  dir.write("entry.src",
            name + "|xterm with capabilities of the test's own,\n\t" + changes + " use=xterm,\n");
  const std::string database = dir.file("terminfo");
  const std::string tic =
      "tic -x -o '" + database + "' '" + dir.file("entry.src") + "' 2>/dev/null";
  if (std::system(tic.c_str()) != 0) ADD_FAILURE() << "failed: " << tic;
  return {{"TERMINFO", database}, {"TERM", name}};
}

// An entry whose colour or cursor-shape string cannot be formatted from the numbers the
// display passes (a string parameter, a parameter it does not give) works without it.
struct unformattable_case {
  const char* name;
  const char* changes;
  bool colours, cursor_shape;
};
void PrintTo(const unformattable_case& c, std::ostream* os) { *os << c.name; }

class WithAnUnformattableString : public testing::TestWithParam<unformattable_case> {};

TEST_P(WithAnUnformattableString, TheScreenIsDrawnWithoutIt) {
  const auto& c = GetParam();
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  pty_session s(flipsq_in(dir, crafted_entry(dir, "seq-crafted", c.changes)));
  ASSERT_TRUE(answer_all(s, flipsq_questions("2")));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(3), report);
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));
  EXPECT_EQ(s.cell_at(3, 1).grey_on_black(), c.colours) << s.screen_dump();
  const std::string& out = s.output();
  EXPECT_EQ(out.find("\x1b[37m") != std::string::npos, c.colours) << show_bytes(out);
  EXPECT_EQ(out.find("\x1b[4 q") != std::string::npos, c.cursor_shape) << show_bytes(out);
  expect_given_back(s);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WithAnUnformattableString,
    testing::Values(unformattable_case{"string_in_setaf", "setaf=\\E[3%p1%sm,", false, true},
                    unformattable_case{"second_parameter_in_setab", "setab=\\E[4%p2%dm,", false,
                                       true},
                    unformattable_case{"string_length_in_Ss", "Ss=\\E[%p1%l q,", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Terminals the display cannot drive: the byte stream, and lines in the terminal's mode

struct undriven_case {
  const char* name;
  const char* term;  // nullptr: TERM unset
  // When set, TERM names an entry of the test's own: xterm's with these capabilities
  // in terminfo's source form (crafted_entry).
  const char* changes = nullptr;
};
void PrintTo(const undriven_case& c, std::ostream* os) { *os << c.name; }

pty_options undriven_flipsq(const scratch_dir& dir, const undriven_case& c) {
  auto options = program_in("flipsq", dir);
  if (c.changes != nullptr)
    options.env = crafted_entry(dir, c.term, c.changes);
  else if (c.term != nullptr)
    options.env = {{"TERM", c.term}};
  else
    options.unset_env = {"TERM"};
  return options;
}

class OnATerminalWithoutDisplay : public testing::TestWithParam<undriven_case> {};

TEST_P(OnATerminalWithoutDisplay, QuestionsAreLinesInTheTerminalsModeAndNothingIsDrawn) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  pty_session s(undriven_flipsq(dir, GetParam()));
  ASSERT_TRUE(s.wait_for_text(ask.old_stem + "? "));
  // Waiting at a question, the terminal is in the user's own mode.
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  // The terminal's own line editing: the typed mistake is erased before the program
  // reads the line.
  s.send("ANIX");
  s.send(std::string(1, static_cast<char>(s.initial_mode().c_cc[VERASE])));
  s.send("M\r");
  ASSERT_TRUE(answer_all(s, {{ask.extension, "TGA"},
                             {ask.new_stem, "REVS"},
                             {ask.first, "1"},
                             {ask.last, "2"}}));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << show_bytes(s.output());
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));
  // Each answer once: the terminal's echo shows it, the stream does not repeat it.
  std::string screen = s.screen_text();
  EXPECT_NE(screen.find(ask.old_stem + "? ANIM\n"), std::string::npos) << s.screen_dump();
  EXPECT_EQ(screen.find("\nANIM\n"), std::string::npos) << s.screen_dump();
  EXPECT_NE(screen.find(ask.last + "? 2\n"), std::string::npos) << s.screen_dump();
  EXPECT_NE(screen.find(report), std::string::npos) << s.screen_dump();
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
}

// Ctrl-C is the terminal's own interrupt there: the program ends at once as interrupted
// (130), with nothing of the terminal to give back.
TEST_P(OnATerminalWithoutDisplay, CtrlCEndsTheProgramAsInterrupted) {
  scratch_dir dir;
  pty_session s(undriven_flipsq(dir, GetParam()));
  ASSERT_TRUE(answer(s, ask.old_stem, "ANIM"));
  ASSERT_TRUE(s.wait_for_text(ask.extension + "? "));
  s.send_ctrl('c');
  EXPECT_EQ(s.wait_exit(), 128 + SIGINT);
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << show_bytes(s.output());
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
}

INSTANTIATE_TEST_SUITE_P(
    Terms, OnATerminalWithoutDisplay,
    testing::Values(undriven_case{"dumb", "dumb"}, undriven_case{"unknown", "no-such-terminal"},
                    undriven_case{"unset", nullptr}, undriven_case{"without_scroll_region", "ansi"},
                    undriven_case{"string_parameters_in_cup", "seq-crafted", "cup=%p1%s%p2%s,"},
                    undriven_case{"third_parameter_in_csr", "seq-crafted",
                                  "csr=\\E[%i%p1%d;%p3%dr,"},
                    // xterm's entry without one of what the display needs, each alone.
                    undriven_case{"xterm_without_csr", "seq-crafted", "csr@,"},
                    undriven_case{"xterm_without_sc", "seq-crafted", "sc@,"},
                    undriven_case{"xterm_without_el", "seq-crafted", "el@,"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// NO_COLOR

TEST(NoColor, SetAndNotEmptyLeavesTheTerminalsOwnColours) {
  struct {
    bool set;
    const char* value;
    bool grey_on_black;
  } cases[] = {{false, "", true}, {true, "", true}, {true, "1", false}};
  for (const auto& c : cases) {
    pty_options options{.program = tool_path("console_driver"), .args = {"scroll"}};
    if (c.set) options.env = {{"NO_COLOR", c.value}};
    pty_session s(options);
    ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
    EXPECT_EQ(s.row(1), "LINE 8");
    for (int r : {1, 23, 24, 25}) {
      auto cell = s.cell_at(r, 1);
      EXPECT_EQ(cell.grey_on_black(), c.grey_on_black) << c.set << c.value << " row " << r;
      if (!c.grey_on_black) {
        EXPECT_EQ(cell.fg.type, colour::kind::default_colour) << r;
        EXPECT_EQ(cell.bg.type, colour::kind::default_colour) << r;
      }
    }
    expect_given_back(s);
  }
}

// ---------------------------------------------------------------------------------
// A resize: W and R follow, the region is set again, the console cursor stays inside

struct resize_case {
  const char* name;
  int rows, cols;
};
void PrintTo(const resize_case& c, std::ostream* os) { *os << c.name; }

// The rows one after the other, untrimmed: a text that the console wrapped at the
// terminal's width reads on as one.
std::string rows_run_together(const pty_session& s) {
  std::string text;
  for (int r = 1; r <= s.rows(); ++r) text += s.row(r, trim::none);
  return text;
}

// Waits until `text` shows, wrapped at the terminal's width or not.
testing::AssertionResult wait_for_wrapped_text(pty_session& s, const std::string& text) {
  return s.wait_until([&] { return rows_run_together(s).find(text) != std::string::npos; },
                      default_timeout, "wrapped text \"" + text + "\"");
}

// FLIPSQ's dialogue up to its last question, where "3" is typed and not yet entered; at
// any width.
testing::AssertionResult type_to_last_question(pty_session& s) {
  auto questions = flipsq_questions("2");
  questions.pop_back();
  for (const auto& q : questions) {
    if (auto asked = wait_for_wrapped_text(s, q.prompt_end + "? "); !asked) return asked;
    s.send(q.typed + "\r");
  }
  if (auto asked = wait_for_wrapped_text(s, ask.last + "? "); !asked) return asked;
  s.send("3");
  return wait_for_wrapped_text(s, ask.last + "? 3");
}

// The rows and the cursor of two terminals that must show the same.
testing::AssertionResult same_screen(const pty_session& a, const pty_session& b) {
  if (a.screen_text() == b.screen_text() && a.cursor().row == b.cursor().row &&
      a.cursor().col == b.cursor().col)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "resized:\n" << a.screen_dump() << "typed at that size:\n"
                                     << b.screen_dump();
}

// The output replayed into pyte through the resizes `from` shows what `typed` shows.
void expect_pyte_shows(const std::string& output, const std::vector<resized_from>& from,
                       const pty_session& typed) {
  pyte_screen pyte = replay_in_pyte(output, typed.rows(), typed.cols(), from);
  ASSERT_TRUE(pyte.error.empty()) << pyte.error;
  for (int r = 1; r <= typed.rows(); ++r)
    EXPECT_EQ(pyte.rows[r - 1], typed.row(r)) << "row " << r;
  EXPECT_EQ(pyte.cursor_row, typed.cursor().row);
  EXPECT_EQ(pyte.cursor_col, typed.cursor().col);
}

// Backspace and a 2 in both, at the last question: the answer edited in place; then the
// two screens show the same.
testing::AssertionResult edit_answer_alike(pty_session& s, pty_session& typed) {
  for (pty_session* t : {&s, &typed}) t->send(std::string("\x7f") + "2");
  for (pty_session* t : {&s, &typed})
    if (auto edited = wait_for_wrapped_text(*t, ask.last + "? 2"); !edited) return edited;
  return same_screen(s, typed);
}

// Enter in both: both runs end with status 0.
void end_alike(pty_session& s, pty_session& typed) {
  for (pty_session* t : {&s, &typed}) t->send("\r");
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(typed.wait_exit(), 0) << typed.screen_dump();
}

class ResizeAtAQuestion : public testing::TestWithParam<resize_case> {};

// Resized at a question, the screen is drawn again as the same dialogue typed at the new
// size shows it, the answer being typed where it was and still open to editing; in
// libvterm and in pyte.
TEST_P(ResizeAtAQuestion, TheScreenIsDrawnAgainAsTypedAtTheNewSize) {
  const auto& c = GetParam();
  scratch_dir dir, reference_dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  write_frames(reference_dir, frame_names("ANIM", 1, 2));
  pty_session s(flipsq_in(dir, {}));
  pty_session typed(flipsq_in(reference_dir, {}, c.rows, c.cols));
  ASSERT_TRUE(type_to_last_question(s));
  ASSERT_TRUE(type_to_last_question(typed));
  const resized_from before{s.output().size(), s.rows(), s.cols()};
  s.resize(c.rows, c.cols);
  EXPECT_TRUE(s.wait_until([&] { return same_screen(s, typed); }, std::chrono::seconds(5)))
      << same_screen(s, typed).message();

  ASSERT_TRUE(edit_answer_alike(s, typed));
  expect_pyte_shows(s.output(), {before}, typed);

  end_alike(s, typed);
  // Narrower than the report, the report wraps as typed there.
  if (c.cols >= 80) {
    EXPECT_EQ(s.row(3), report);
  }
  EXPECT_EQ(s.screen_text(), typed.screen_text());
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0002.TGA"));
  expect_given_back(s);
}

// Narrowed at a question and widened again, the screen is drawn at each size as typed
// there: the rows wrapped at the narrow width, then whole again; in libvterm and in pyte.
class ResizeAtAQuestionAndBack : public testing::TestWithParam<int> {};

TEST_P(ResizeAtAQuestionAndBack, DrawsTheRowsWholeAgain) {
  const int narrow = GetParam();
  scratch_dir dir, narrow_dir, wide_dir;
  for (const scratch_dir* d : {&dir, &narrow_dir, &wide_dir})
    write_frames(*d, frame_names("ANIM", 1, 2));
  pty_session s(flipsq_in(dir, {}));
  pty_session typed_narrow(flipsq_in(narrow_dir, {}, 25, narrow));
  pty_session typed(flipsq_in(wide_dir, {}));
  for (pty_session* t : {&s, &typed_narrow, &typed}) ASSERT_TRUE(type_to_last_question(*t));

  const resized_from wide{s.output().size(), 25, 80};
  s.resize(25, narrow);
  EXPECT_TRUE(s.wait_until([&] { return same_screen(s, typed_narrow); }, std::chrono::seconds(5)))
      << same_screen(s, typed_narrow).message();
  const resized_from narrowed{s.output().size(), 25, narrow};
  s.resize(25, 80);
  EXPECT_TRUE(s.wait_until([&] { return same_screen(s, typed); }, std::chrono::seconds(5)))
      << same_screen(s, typed).message();

  ASSERT_TRUE(edit_answer_alike(s, typed));
  expect_pyte_shows(s.output(), {wide, narrowed}, typed);
  typed_narrow.send("\x7f" "2\r");
  EXPECT_EQ(typed_narrow.wait_exit(), 0);
  end_alike(s, typed);
  EXPECT_EQ(s.row(3), report);
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0002.TGA"));
}

INSTANTIATE_TEST_SUITE_P(Widths, ResizeAtAQuestionAndBack, testing::Values(40, 50),
                         [](const auto& info) { return "from80to" + std::to_string(info.param); });

// Stopped at a question and continued, the program draws its screen again over what the
// shell wrote meanwhile: the same dialogue as typed without a stop, the answer still open.
TEST(JobControl, ContinuedAtAQuestionTheScreenIsDrawnAgain) {
  scratch_dir dir, reference_dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  write_frames(reference_dir, frame_names("ANIM", 1, 2));
  pty_options options = flipsq_in(dir, {});
  options.as_job = true;
  pty_session s(options);
  pty_session typed(flipsq_in(reference_dir, {}));
  ASSERT_TRUE(type_to_last_question(s));
  ASSERT_TRUE(type_to_last_question(typed));
  s.kill(SIGTSTP);
  ASSERT_TRUE(s.wait_stopped());
  ASSERT_TRUE(s.wait_for_text("[1]+  Stopped"));
  ASSERT_TRUE(s.continue_job());
  EXPECT_TRUE(s.wait_until([&] { return same_screen(s, typed); }, std::chrono::seconds(5)))
      << same_screen(s, typed).message();
  ASSERT_TRUE(edit_answer_alike(s, typed));
  end_alike(s, typed);
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0002.TGA"));
}

// A resize while a key is awaited is taken in at once, before any key comes: the
// scroll region for the new size is set.
TEST_P(ResizeAtAQuestion, IsTakenInAtOnce) {
  const auto& c = GetParam();
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  pty_session s(flipsq_in(dir, {}));
  auto questions = flipsq_questions("2");
  questions.pop_back();
  ASSERT_TRUE(answer_all(s, questions));
  ASSERT_TRUE(s.wait_for_text(ask.last + "? "));
  s.resize(c.rows, c.cols);
  EXPECT_TRUE(s.wait_until([&] { return s.modes().scroll_bottom == c.rows - 1; },
                           std::chrono::seconds(5), "the new scroll region"));
  s.send("2\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
}

// The last question stands on row 19: shrunk to 10 rows the text above it has scrolled
// away as it would have at that size; grown, nothing moves; narrowed, every row wraps at
// the new width and the text area scrolls as it would have there.
INSTANTIATE_TEST_SUITE_P(Sizes, ResizeAtAQuestion,
                         testing::Values(resize_case{"shrunk", 10, 80},
                                         resize_case{"grown", 40, 120},
                                         resize_case{"narrowed_to_40", 25, 40},
                                         resize_case{"narrowed_to_50", 25, 50},
                                         resize_case{"narrowed_to_40_and_shrunk", 10, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// FLIPSQ, started in dir on 999 frames as s, answered; `resize` changes the terminal's
// size while the walk waits in the copy of frame 500 (a lease held on its source). The
// output from the change on, once the program has ended with status 0; nothing where no
// lease can be held.
std::optional<std::string> resized_during_walk(pty_session& s, const scratch_dir& dir,
                                               const std::function<void()>& resize) {
  seq::testing::held_file frame_500(dir.file("ANIM0500.TGA"));
  if (!frame_500.held()) return std::nullopt;
  EXPECT_TRUE(answer_all(s, flipsq_questions("999")));
  EXPECT_TRUE(s.wait_until([&] { return frame_500.opened(); }));
  std::size_t resized_at = s.output().size();
  resize();
  frame_500.let_go();
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  return s.output().substr(resized_at);
}

// The scroll regions set after the resize fit the new size.
TEST(Resize, DuringAWalkTheRegionFollowsTheNewSize) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 999));
  pty_session s(flipsq_in(dir, {}));
  std::optional<std::string> after = resized_during_walk(s, dir, [&] { s.resize(12, 80); });
  if (!after) GTEST_SKIP() << "no file leases here";
  EXPECT_EQ(s.row(3), report);
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0999.TGA"));
  // What was on its way as the terminal changed size may still have the old region;
  // from the first region for the new size on, none for the old comes.
  std::size_t followed = after->find("\x1b[1;11r");
  ASSERT_NE(followed, std::string::npos) << show_bytes(*after);
  EXPECT_EQ(after->find("\x1b[1;24r", followed), std::string::npos) << show_bytes(*after);
  expect_given_back(s);
}

// The largest size a terminal can report (the kernel counts rows and columns in 16
// bits): the program starts and walks there as on any terminal, and follows a resize to
// it. Its output is drawn on libvterm's small screen.
constexpr int largest_size = 65535;

TEST(AnySize, AWalkOnTheLargestTerminalEndsWithTheTerminalGivenBack) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  auto options = flipsq_in(dir, {});
  options.reported_rows = options.reported_cols = largest_size;
  pty_session s(options);
  ASSERT_TRUE(answer_all(s, flipsq_questions("3")));
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(3), report);
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0003.TGA"));
  EXPECT_NE(s.output().find("\x1b[1;65534r"), std::string::npos);
  expect_given_back(s, largest_size);
}

TEST(AnySize, AResizeToTheLargestDuringAWalkIsFollowed) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 999));
  pty_session s(flipsq_in(dir, {}));
  std::optional<std::string> after =
      resized_during_walk(s, dir, [&] { s.report_size(largest_size, largest_size); });
  if (!after) GTEST_SKIP() << "no file leases here";
  EXPECT_EQ(s.row(3), report);
  EXPECT_EQ(dir.read("REVS0001.TGA"), frame_bytes("ANIM0999.TGA"));
  EXPECT_NE(after->find("\x1b[1;65534r"), std::string::npos);
  expect_given_back(s, largest_size);
}

// ---------------------------------------------------------------------------------
// A fatal signal: the terminal is put back, then the program ends by the signal

// Whether the sanitizers' runtime has a handler of its own for the signal (ASan's for
// SIGSEGV, SIGBUS and SIGFPE), which the program's passes it on to: the run then ends
// in its report and exit status 1.
bool sanitizer_handles(int signal) {
#ifdef SEQ_SANITIZED
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE;
#else
  (void)signal;
  return false;
#endif
}

// No core file for the programs this test ends by a fault.
class no_core_files {
 public:
  no_core_files() {
    getrlimit(RLIMIT_CORE, &was_);
    rlimit none = was_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
  }
  ~no_core_files() { setrlimit(RLIMIT_CORE, &was_); }
  no_core_files(const no_core_files&) = delete;
  no_core_files& operator=(const no_core_files&) = delete;

 private:
  rlimit was_{};
};

struct fatal_case {
  const char* name;
  int signal;
  const char* fault;  // what fault_on_key makes of Ctrl-\; nullptr: the signal is sent
};
void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.name; }

class AFatalSignalAtAQuestion : public testing::TestWithParam<fatal_case> {};

TEST_P(AFatalSignalAtAQuestion, EndsTheProgramByItWithTheTerminalGivenBack) {
  const auto& c = GetParam();
  no_core_files no_cores;
  scratch_dir dir;
  pty_session s(flipsq_in(dir, {{"LD_PRELOAD", tool_path("fault_on_key.so")},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"SEQ_FAULT", c.fault != nullptr ? c.fault : ""}}));
  ASSERT_TRUE(answer(s, ask.old_stem, "ANIM"));
  // An answer being typed: the cursor shown with the program's look.
  s.send("TG");
  ASSERT_TRUE(s.wait_for_text(ask.extension + "? TG"));
  ASSERT_EQ(s.cursor().shape, cursor_underline);
  if (c.fault != nullptr)
    s.send("\x1c");
  else
    s.kill(c.signal);
  const int status = s.wait_exit();
  if (sanitizer_handles(c.signal)) {
    EXPECT_EQ(status, 1);
    EXPECT_NE(s.output().find("AddressSanitizer"), std::string::npos) << show_bytes(s.output());
  } else {
    EXPECT_EQ(status, 128 + c.signal) << s.screen_dump();
  }
  expect_given_back(s);
  EXPECT_EQ(s.cursor().shape, cursor_block);
  EXPECT_TRUE(s.cursor().blink);
}

INSTANTIATE_TEST_SUITE_P(Signals, AFatalSignalAtAQuestion,
                         testing::Values(fatal_case{"segv_fault", SIGSEGV, "segv"},
                                         fatal_case{"bus_fault", SIGBUS, "bus"},
                                         fatal_case{"fpe_fault", SIGFPE, "fpe"},
                                         fatal_case{"ill_fault", SIGILL, "ill"},
                                         fatal_case{"sent_segv", SIGSEGV, nullptr},
                                         fatal_case{"sent_bus", SIGBUS, nullptr},
                                         fatal_case{"sent_fpe", SIGFPE, nullptr},
                                         fatal_case{"sent_ill", SIGILL, nullptr},
                                         fatal_case{"sent_abrt", SIGABRT, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The action the program's handler replaced (here fault_on_key's stand-in for a
// sanitizer's) gets the signal as it came: a fault the kernel raised with the kernel's
// code, since the instruction faults again; a sent one as sent.
TEST(AFatalSignal, TheActionItReplacedGetsTheFaultItself) {
  struct {
    const char* fault;  // nullptr: sent
    int signal;
    bool kernel_code;
  } cases[] = {{"segv", SIGSEGV, true}, {"ill", SIGILL, true}, {nullptr, SIGSEGV, false}};
  no_core_files no_cores;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault != nullptr ? c.fault : "sent");
    scratch_dir dir;
    pty_session s(flipsq_in(dir, {{"LD_PRELOAD", tool_path("fault_on_key.so")},
                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                  {"SEQ_FAULT", c.fault != nullptr ? c.fault : ""},
                                  {"SEQ_FAULT_WATCH", "1"}}));
    ASSERT_TRUE(s.wait_for_text(ask.old_stem + "? "));
    if (c.fault != nullptr)
      s.send("\x1c");
    else
      s.kill(c.signal);
    EXPECT_EQ(s.wait_exit(), 128 + c.signal) << s.screen_dump();
    const std::string seen = "previous action: signal " + std::to_string(c.signal) + ", code ";
    std::size_t at = s.output().find(seen);
    ASSERT_NE(at, std::string::npos) << show_bytes(s.output());
    const int code = std::atoi(s.output().c_str() + at + seen.size());
    EXPECT_EQ(code > 0, c.kernel_code) << code;
    expect_given_back(s);
  }
}

// Any other signal whose default action ends the program: the terminal is given back,
// then the program ends by the signal, as it would have without the handler.
struct ending_signal_case {
  const char* name;
  int signal;
};
void PrintTo(const ending_signal_case& c, std::ostream* os) { *os << c.name; }

class AnEndingSignalAtAQuestion : public testing::TestWithParam<ending_signal_case> {};

TEST_P(AnEndingSignalAtAQuestion, EndsTheProgramByItWithTheTerminalGivenBack) {
  const auto& c = GetParam();
  no_core_files no_cores;
  scratch_dir dir;
  pty_session s(flipsq_in(dir, {}));
  ASSERT_TRUE(answer(s, ask.old_stem, "ANIM"));
  s.send("TG");
  ASSERT_TRUE(s.wait_for_text(ask.extension + "? TG"));
  ASSERT_EQ(s.cursor().shape, cursor_underline);
  s.kill(c.signal);
  EXPECT_EQ(s.wait_exit(), 128 + c.signal) << s.screen_dump();
  expect_given_back(s);
  EXPECT_EQ(s.cursor().shape, cursor_block);
  EXPECT_TRUE(s.cursor().blink);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AnEndingSignalAtAQuestion,
    testing::Values(ending_signal_case{"sigio", SIGIO}, ending_signal_case{"sigusr1", SIGUSR1},
                    ending_signal_case{"sigusr2", SIGUSR2}, ending_signal_case{"sigalrm", SIGALRM},
                    ending_signal_case{"sigxcpu", SIGXCPU}, ending_signal_case{"sigprof", SIGPROF},
                    ending_signal_case{"sigvtalrm", SIGVTALRM},
                    ending_signal_case{"sigpwr", SIGPWR},
                    ending_signal_case{"sigstkflt", SIGSTKFLT},
                    ending_signal_case{"sigsys", SIGSYS}, ending_signal_case{"sigtrap", SIGTRAP},
                    ending_signal_case{"sigrtmin", SIGRTMIN},
                    ending_signal_case{"sigrtmin_plus_7", SIGRTMIN + 7},
                    ending_signal_case{"sigrtmax", SIGRTMAX}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal the program was started with ignored (nohup and the like) stays ignored: the
// program goes on at its question.
TEST(AnEndingSignal, IgnoredSinceTheStartStaysIgnored) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 1));
  pty_session s({.program = "/bin/sh",
                 .args = {"-c", "trap '' USR1 RTMIN; exec \"$0\"", bin_path("flipsq")},
                 .cwd = dir.path()});
  ASSERT_TRUE(answer(s, ask.old_stem, "ANIM"));
  ASSERT_TRUE(s.wait_for_text(ask.extension + "? "));
  s.kill(SIGUSR1);
  s.kill(SIGRTMIN);
  ASSERT_TRUE(answer(s, ask.extension, "TGA"));
  ASSERT_TRUE(answer(s, ask.new_stem, "REVS"));
  ASSERT_TRUE(answer(s, ask.first, "1"));
  ASSERT_TRUE(answer(s, ask.last, "1"));
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  expect_given_back(s);
}

// A signal that comes while the terminal is handed to the interpreter, between the
// switch being recorded and being made, waits until both are done: the ending it causes
// then knows which mode the terminal is in.
TEST(AnEndingSignal, RightAsTheUsersModeComesBackStillGivesTheModeBack) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 1));
  pty_session s(flipsq_in(dir, {{"LD_PRELOAD", tool_path("term_signal_after_raw_mode.so")},
                                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                {"SEQ_RAISE_BEFORE_USER_MODE", std::to_string(SIGUSR1)}}));
  ASSERT_TRUE(answer_all(s, flipsq_questions("1")));
  EXPECT_EQ(s.wait_exit(), 128 + SIGUSR1) << s.screen_dump();
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
}

// ---------------------------------------------------------------------------------
// Job control

pty_options answers_as_job() {
  return {.program = tool_path("answers_driver"),
          .args = {"questions"},
          .adjust_mode = [](termios& t) { t.c_cc[VERASE] = 8; },
          .as_job = true};
}

std::string stem_prompt() {
  std::string prompt = "ENTER THE STEM ";
  prompt.resize(67, '.');
  return prompt + "? ";
}

TEST(JobControl, StoppedAtAQuestionTheTerminalIsTheShellsAndContinuedThePrograms) {
  pty_session s(answers_as_job());
  ASSERT_TRUE(s.wait_for_text(stem_prompt()));
  s.send("AB");
  ASSERT_TRUE(s.wait_for_row(2, stem_prompt() + "AB"));

  s.kill(SIGTSTP);
  ASSERT_TRUE(s.wait_stopped());
  ASSERT_TRUE(s.wait_for_text("[1]+  Stopped"));
  // While stopped: the user's mode, cursor shown with its default look, the whole
  // screen scrolling, autowrap on, attributes reset.
  expect_given_back(s);
  EXPECT_EQ(s.cursor().shape, cursor_block);
  EXPECT_TRUE(s.cursor().blink);

  ASSERT_TRUE(s.continue_job());
  // Taken again: raw mode, the program's region and autowrap, the cursor where the
  // console has it (after "AB"), shown for typing, whatever the shell's lines did.
  ASSERT_TRUE(s.wait_until([&] { return !s.modes().autowrap && s.cursor().row == 2; }))
      << s.screen_dump();
  EXPECT_EQ(s.mode().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(s.modes().scroll_bottom, 24);
  EXPECT_TRUE(s.cursor().visible);
  EXPECT_EQ(s.cursor().col, 72);
  EXPECT_EQ(s.cursor().shape, cursor_underline);

  s.send("C\r");
  ASSERT_TRUE(s.wait_for_text("ENTER THE FIRST FRAME? "));
  EXPECT_EQ(s.row(2), stem_prompt() + "ABC");
  s.send("7\rEXT\r");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_TRUE(s.screen_contains("[ABC]"));
  expect_given_back(s);
}

// A stop that comes while the interpreter has the terminal (Ctrl-Z there is the
// terminal's own) finds the terminal the user's already; continued, the program leaves
// it so until the interpreter ends.
TEST(JobControl, CtrlZWhileTheInterpreterRunsLeavesTheTerminalTheUsers) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 1));
  auto options = flipsq_in(dir, {{"COMSPEC", tool_path("record_interpreter")},
                                 {"SEQ_RECORD_FILE", dir.file("record")},
                                 {"SEQ_RECORD_PRINT", "INTERPRETER WAITS\r\n"},
                                 {"SEQ_RECORD_WAIT", "1"}});
  options.as_job = true;
  pty_session s(options);
  ASSERT_TRUE(answer_all(s, flipsq_questions("1")));
  ASSERT_TRUE(s.wait_for_text("INTERPRETER WAITS"));
  s.send_ctrl('z');
  ASSERT_TRUE(s.wait_stopped());
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  ASSERT_TRUE(s.continue_job());
  // Anything the program would send on SIGCONT comes at once; nothing may come.
  std::size_t before = s.output().size();
  (void)s.wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(s.output().substr(before).find('\x1b'), std::string::npos)
      << show_bytes(s.output().substr(before));
  EXPECT_TRUE(same_mode(s.initial_mode(), s.mode()));
  // Ends the interpreter, whose line failed, and with it the walk, as a break does.
  s.send_ctrl('c');
  ASSERT_TRUE(s.wait_for_text("Hit any key to return to system"));
  EXPECT_EQ(s.press_until_exit(), 130) << s.screen_dump();
  expect_given_back(s);
}

}  // namespace
