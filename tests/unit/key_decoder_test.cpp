// The key decoders: the bytes a terminal sends and the bytes of redirected input, as
// the keys the answer editor acts on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "keys/key_decoder.hpp"
#include "keys/keyboard.hpp"

namespace {

using seq::platform::extended_key;
using seq::platform::key;

// A tag followed by a number ("c13", "F5").
std::string numbered(std::string_view tag, int number) {
  std::string word(tag);
  word += std::to_string(number);
  return word;
}

// A key as a short word, so that a table can list what a sequence gives.
std::string describe(const key& k) {
  if (k.type == key::kind::end_of_input) return "end";
  if (k.type == key::kind::character) return numbered("c", k.code);
  switch (k.extended) {
    case extended_key::up:
      return "up";
    case extended_key::down:
      return "down";
    case extended_key::left:
      return "left";
    case extended_key::right:
      return "right";
    case extended_key::home:
      return "home";
    case extended_key::end:
      return "end-key";
    case extended_key::insert:
      return "ins";
    case extended_key::del:
      return "del";
    case extended_key::page_up:
      return "pgup";
    case extended_key::page_down:
      return "pgdn";
    case extended_key::ctrl_left:
      return "c-left";
    case extended_key::ctrl_right:
      return "c-right";
    case extended_key::ctrl_home:
      return "c-home";
    case extended_key::ctrl_end:
      return "c-end";
    case extended_key::ctrl_page_up:
      return "c-pgup";
    case extended_key::ctrl_page_down:
      return "c-pgdn";
    case extended_key::function:
      return numbered("F", k.function_number);
    case extended_key::modified_function:
      return numbered("mF", k.function_number);
    case extended_key::shift_tab:
      return "s-tab";
    case extended_key::alt_key:
      return "alt";
    case extended_key::silent:
      return "silent";
    case extended_key::refused:
      return "refused";
    case extended_key::none:
      break;
  }
  return "?";
}

std::string join(const std::vector<std::string>& words) {
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Feeds the chunks in order; between chunks (and after the last) the terminal stays
// silent past the sequence wait when `pause` says so.
std::string decode_terminal(const std::vector<std::string_view>& chunks, bool pause = true) {
  seq::platform::terminal_key_decoder d;
  std::vector<std::string> keys;
  for (auto chunk : chunks) {
    for (char b : chunk) d.feed(static_cast<unsigned char>(b));
    if (pause) d.no_more_bytes();
    while (d.has_key()) keys.push_back(describe(d.take_key()));
  }
  return join(keys);
}

std::string decode_redirected(std::string_view bytes) {
  seq::platform::redirected_byte_decoder d;
  std::vector<std::string> keys;
  for (char b : bytes) d.feed(static_cast<unsigned char>(b));
  d.end_of_input();
  while (d.has_key()) keys.push_back(describe(d.take_key()));
  return join(keys);
}

struct sequence_case {
  std::string_view bytes;
  std::string_view keys;
};

TEST(TerminalKeys, XtermSequencesGiveTheKeysOfTheKeyTable) {
  const sequence_case cases[] = {
      // Cursor and editing keys, normal and application cursor mode.
      {"\x1b[A", "up"},
      {"\x1b[B", "down"},
      {"\x1b[C", "right"},
      {"\x1b[D", "left"},
      {"\x1bOA", "up"},
      {"\x1bOD", "left"},
      {"\x1b[H", "home"},
      {"\x1b[F", "end-key"},
      {"\x1bOH", "home"},
      {"\x1bOF", "end-key"},
      {"\x1b[1~", "home"},
      {"\x1b[4~", "end-key"},
      {"\x1b[7~", "home"},
      {"\x1b[8~", "end-key"},
      {"\x1b[2~", "ins"},
      {"\x1b[3~", "del"},
      {"\x1b[5~", "pgup"},
      {"\x1b[6~", "pgdn"},
      // Ctrl with them; Shift alone changes nothing; Alt and Ctrl-Up give no key.
      {"\x1b[1;5D", "c-left"},
      {"\x1b[1;5C", "c-right"},
      {"\x1b[1;5H", "c-home"},
      {"\x1b[1;5F", "c-end"},
      {"\x1b[5;5~", "c-pgup"},
      {"\x1b[6;5~", "c-pgdn"},
      {"\x1b[1;6D", "c-left"},
      {"\x1b[1;2D", "left"},
      {"\x1b[2;2~", "ins"},
      {"\x1b[1;3D", "silent"},
      {"\x1b[1;7C", "silent"},
      {"\x1b[1;5A", "silent"},
      {"\x1b[3;5~", "silent"},
      {"\x1bOd", "c-left"},
      {"\x1bOc", "c-right"},
      {"\x1b[5^", "c-pgup"},
      // Function keys, plain and with Shift, Ctrl or Alt.
      {"\x1bOP", "F1"},
      {"\x1bOS", "F4"},
      {"\x1b[15~", "F5"},
      {"\x1b[17~", "F6"},
      {"\x1b[21~", "F10"},
      {"\x1b[23~", "F11"},
      {"\x1b[24~", "F12"},
      {"\x1b[[A", "F1"},
      {"\x1b[[E", "F5"},
      {"\x1b[1;2P", "mF1"},
      {"\x1b[1;5R", "mF3"},
      {"\x1b[15;2~", "mF5"},
      {"\x1b[24;3~", "mF12"},
      {"\x1b[21;5~", "mF10"},
      {"\x1bO2Q", "mF2"},
      {"\x1b[25~", "mF1"},
      {"\x1b[34~", "mF8"},
      // Shift-Tab; Alt as an ESC prefix.
      {"\x1b[Z", "s-tab"},
      {"\x1b"
       "a",
       "alt"},
      {"\x1bZ", "alt"},
      {"\x1b"
       "7",
       "alt"},
      {"\x1b-", "alt"},
      {"\x1b=", "alt"},
      {"\x1b\x7f", "silent"},
      {"\x1b,", "silent"},
      // Single bytes: Backspace both ways, the break, Enter, Tab, Ctrl-J, Ctrl-2.
      {"\x7f", "c8"},
      {"\x08", "c8"},
      {"\x03", "c3"},
      {"\r", "c13"},
      {"\t", "c9"},
      {"\n", "c10"},
      {std::string_view("\0", 1), "c0"},
      {"\x1c", "c28"},
      {"\x1f", "c31"},
      // The keypad in application mode.
      {"\x1bOM", "c13"},
      {"\x1bOp", "c48"},
      {"\x1bOy", "c57"},
      {"\x1bOk", "c43"},
      // Sequences no key of the table has.
      {"\x1b[200~", "silent"},
      {"\x1b[<0;3;4M", "silent"},
      {"\x1b[E", "silent"},
      {"\x1b[99~", "silent"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_terminal({c.bytes}), c.keys) << testing::PrintToString(c.bytes);
}

TEST(TerminalKeys, LoneEscIsToldFromTheStartOfASequence) {
  const struct {
    std::vector<std::string_view> chunks;
    std::string_view keys;
  } cases[] = {
      {{"\x1b"}, "c27"},
      {{"\x1b", "[A"}, "c27 c91 c65"},  // the pause ended the Esc before "[A" came
      {{"\x1b\x1b[A"}, "c27 up"},
      {{"\x1b\x03"}, "c27 c3"},  // a break right after Esc is not lost
      {{"\x1bO"}, "alt"},        // ESC O with nothing after it was Alt-O
      {{"\x1b["}, "silent"},
      {{"\x1b[1;"}, "silent"},
      {{"\x1b[1\x03"}, "silent c3"},
      {{"ab\x1b[Dc\x1b"}, "c97 c98 left c99 c27"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_terminal(c.chunks), c.keys) << testing::PrintToString(c.chunks);
}

TEST(TerminalKeys, ASequenceSplitAcrossReadsIsOneKey) {
  seq::platform::terminal_key_decoder d;
  for (char b : std::string_view("\x1b[1;")) d.feed(static_cast<unsigned char>(b));
  EXPECT_TRUE(d.unfinished());
  EXPECT_FALSE(d.has_key());
  for (char b : std::string_view("5D")) d.feed(static_cast<unsigned char>(b));
  EXPECT_FALSE(d.unfinished());
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(describe(d.take_key()), "c-left");
  EXPECT_FALSE(d.has_key());
}

TEST(TerminalKeys, ResetForgetsKeysAndAnUnfinishedSequence) {
  seq::platform::terminal_key_decoder d;
  for (char b : std::string_view("ab\x1b[1")) d.feed(static_cast<unsigned char>(b));
  d.reset();
  EXPECT_FALSE(d.has_key());
  EXPECT_FALSE(d.unfinished());
  d.feed('D');
  EXPECT_EQ(describe(d.take_key()), "c68");
}

// A cursor-position answer that comes after the display stopped waiting for it is no key
// (it looks like a modified F3: ESC [ 1 ; 5 R is Ctrl-F3); only the first such sequence
// once one is due, and none when none is due.
TEST(TerminalKeys, ALateCursorAnswerIsNoKey) {
  struct late_case {
    const char* name;
    bool due;
    std::string_view bytes;
    std::string_view keys;
  } cases[] = {
      {"due", true, "a\x1b[19;41Rb", "c97 c98"},
      {"due, then a real Ctrl-F3", true, "\x1b[1;1R\x1b[1;5R", "mF3"},
      {"none due", false, "\x1b[1;5R", "mF3"},
  };
  for (const auto& c : cases) {
    seq::platform::terminal_key_decoder d;
    if (c.due) d.expect_cursor_answer();
    for (char b : c.bytes) d.feed(static_cast<unsigned char>(b));
    d.no_more_bytes();
    std::vector<std::string> keys;
    while (d.has_key()) keys.push_back(describe(d.take_key()));
    EXPECT_EQ(join(keys), c.keys) << c.name;
  }
}

// The terminal's keys read a late answer as no key once the display says one is due, and
// take the keys kept for them first. In a child, whose standard input is a pipe.
TEST(TerminalKeys, TheKeyboardDropsTheLateAnswerTheDisplayExpects) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    close(input[0]);
    close(input[1]);
    seq::platform::keep_typed_ahead("k");
    seq::platform::expect_late_cursor_answer();
    seq::platform::key_source& keys = seq::platform::terminal_keys();
    std::string seen = describe(keys.next_key());
    seen += " " + describe(keys.next_key());
    _exit(seen == "c107 c113" ? 0 : 1);
  }
  close(input[0]);
  ASSERT_EQ(write(input[1], "\x1b[19;41Rq", 9), 9);
  close(input[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalKeys, Utf8CharactersBecomeCodePage437) {
  const sequence_case cases[] = {
      {"\xc3\xa9", "c130"},         // é
      {"\xc3\x87", "c128"},         // Ç
      {"\xe2\x96\x91", "c176"},     // ░
      {"\xc2\xa0", "c255"},         // no-break space
      {"\xe2\x82\xac", "refused"},  // € is not in the code page
      {"\xf0\x9f\x98\x80", "refused"},
      {"\xe2\x98\xba", "refused"},  // ☺ is the glyph of code 1, a key of its own
      {"\xe2\x99\xaa", "refused"},  // ♪ would be Enter
      {"\xff", "c255"},             // not UTF-8: the byte's own code
      {"\xa9", "c169"},
      {"\xc3"
       "A",
       "c195 c65"},                        // a character broken off
      {"\xc0\x80", "c192 c128"},           // overlong
      {"\xed\xa0\x80", "c237 c160 c128"},  // a surrogate
      {"\xe2\x96", "c226 c150"},           // unfinished when the pause came
      {"\xc3\x1b[A", "c195 up"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_terminal({c.bytes}), c.keys) << testing::PrintToString(c.bytes);
}

TEST(RedirectedKeys, BytesAreKeysAndLineFeedEndsTheLineOnce) {
  const sequence_case cases[] = {
      {"AB\r\nC", "c65 c66 c13 c67"},
      {"A\nB\n", "c65 c13 c66 c13"},
      {"\n\n", "c13 c13"},
      {"\r\r\n", "c13 c13"},
      {"\n\r", "c13 c13"},
      {"\r\xc3\xa9\n", "c13 c130 c13"},
      // No sequences: ESC, DEL and the break are the keys with those codes.
      {"\x1b[A", "c27 c91 c65"},
      {"\x7f\x08\x03", "c127 c8 c3"},
      {"\xc3\xa9\xe9", "c130 c233"},
      {"\xe2\x82\xac", "refused"},
      {"x\xc3", "c120 c195"},  // input ended inside a character
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_redirected(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

TEST(RedirectedKeys, CrAndLfInSeparateReadsCountOnce) {
  seq::platform::redirected_byte_decoder d;
  d.feed('\r');
  ASSERT_TRUE(d.has_key());
  EXPECT_EQ(describe(d.take_key()), "c13");
  d.feed('\n');
  EXPECT_FALSE(d.has_key());
}

}  // namespace
