// The display on a terminal (platform/screen/terminal_display.cpp), as the bytes it
// sends to a pseudo-terminal of 25 rows by 80 columns with TERM=xterm, one operation at
// a time (the steps of tests/tools/terminal_driver's "display" scene). The strings are
// xterm's entry's: cup "ESC [ r ; c H", csr "ESC [ t ; b r", sc/rc "ESC 7"/"ESC 8",
// smam/rmam, sgr0 "ESC ( B ESC [ m", setaf/setab, civis/cnorm, Ss, clear, el, ind LF.
#include "screen/display.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

#include "support/driven_terminal.hpp"

namespace {

using seq::testing::driven_terminal;

// The program's state: the text area (rows 1 to 24) the scroll region, the cursor kept
// around the change of region, autowrap off, light grey on black, the cursor hidden.
const std::string program_state = "\x1b" "7\x1b[1;24r\x1b" "8\x1b[?7l\x1b(B\x1b[m\x1b[37m\x1b[40m\x1b[?25l";

struct step {
  std::string_view what;
  std::string bytes;
};

TEST(TerminalDisplay, SendsWhatXtermsEntrySaysForEachOperation) {
  const step steps[] = {
      {"opened", program_state},
      {"cells at row 2, column 3: their glyphs, UTF-8", "\x1b[2;3HA\u263a\u2588"},
      {"cells where the cursor stands: no address", "B"},
      {"the whole screen cleared", "\x1b[H\x1b[2J"},
      {"rows 3 and 4 cleared", "\x1b[3;1H\x1b[K\x1b[4;1H\x1b[K"},
      {"the text area scrolled: a line feed on its last row", "\x1b[24;1H\n"},
      {"rows 5 to 10 scrolled: their own region, then the text area's again",
       "\x1b[5;10r\x1b[10;1H\n\x1b" "7\x1b[1;24r\x1b" "8"},
      {"an underline cursor shown at row 5, column 7", "\x1b[5;7H\x1b[4 q\x1b[?12l\x1b[?25h"},
      {"a block cursor shown at row 5, column 8", "\x1b[5;8H\x1b[2 q\x1b[?12l\x1b[?25h"},
      {"the cursor hidden", "\x1b[?25l"},
      {"a beep", "\a"},
      {"handed over at row 3: the whole screen's region, autowrap, the cursor shown",
       "\x1b" "7\x1b[1;25r\x1b" "8\x1b(B\x1b[m\x1b[?7h\x1b[3;1H\x1b[4 q\x1b[?12l\x1b[?25h"},
      {"taken back", program_state},
      {"after a resize to 30 rows of 100 columns: the text area's region for that size",
       "followed 30x100 \x1b" "7\x1b[1;29r\x1b" "8"},
      {"restored: the whole screen's region, attributes, autowrap, the terminal's cursor",
       "\x1b" "7\x1b[1;30r\x1b" "8\x1b(B\x1b[m\x1b[?7h\x1b[?12l\x1b[?25h\x1b[0 q"},
  };
  driven_terminal terminal("display");
  for (const step& s : steps) {
    if (s.what.starts_with("after a resize")) {
      terminal.resize(30, 100);
      terminal.go();
    }
    EXPECT_EQ(terminal.until_mark(), s.bytes) << s.what;
  }
  EXPECT_EQ(terminal.until_mark(), "") << "the display restored already, the end sends nothing";
  const int status = terminal.end_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
