// The display on a terminal (platform/screen/terminal_display.cpp), as the bytes it
// sends to a pseudo-terminal of 25 rows by 80 columns with TERM=xterm, one operation at
// a time (the steps of tests/tools/terminal_driver's "display" scene). The strings are
// xterm's entry's: cup "ESC [ r ; c H", csr "ESC [ t ; b r", sc/rc "ESC 7"/"ESC 8",
// smam/rmam, sgr0 "ESC ( B ESC [ m", setaf/setab, civis/cnorm, Ss, clear, el, ind LF.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

#include "screen/display.hpp"
#include "support/driven_terminal.hpp"

namespace {

using seq::testing::driven_terminal;

// The program's state: the scroll region the text area (rows 1 to 24), the cursor kept
// around the change of region, autowrap off, light grey on black, the cursor hidden.
const std::string program_state =
    "\0337\033[1;24r\0338\033[?7l\033(B\033[m\033[37m\033[40m\033[?25l";

struct step {
  std::string_view what;
  std::string bytes;
};

TEST(TerminalDisplay, SendsWhatXtermsEntrySaysForEachOperation) {
  const step steps[] = {
      {"opened", program_state},
      {"cells at row 2, column 3: their glyphs, UTF-8", "\033[2;3HA\u263a\u2588"},
      {"cells where the cursor stands: no address", "B"},
      {"the whole screen cleared", "\033[H\033[2J"},
      {"rows 3 and 4 cleared", "\033[3;1H\033[K\033[4;1H\033[K"},
      {"the text area scrolled: a line feed on its last row", "\033[24;1H\n"},
      {"rows 5 to 10 scrolled: their own region, then the text area's again",
       "\033[5;10r\033[10;1H\n\0337\033[1;24r\0338"},
      {"an underline cursor shown at row 5, column 7", "\033[5;7H\033[4 q\033[?12l\033[?25h"},
      {"a block cursor shown at row 5, column 8", "\033[5;8H\033[2 q\033[?12l\033[?25h"},
      {"the cursor hidden", "\033[?25l"},
      {"a beep", "\a"},
      {"handed over at row 3: the whole screen's region, autowrap, the cursor shown",
       "\0337\033[1;25r\0338\033(B\033[m\033[?7h\033[3;1H\033[4 q\033[?12l\033[?25h"},
      {"taken back", program_state},
      {"after a resize to 30 rows of 100 columns: the text area's region for that size",
       "followed 30x100 \0337\033[1;29r\0338"},
      {"restored: the whole screen's region, attributes, autowrap, the terminal's cursor",
       "\0337\033[1;30r\0338\033(B\033[m\033[?7h\033[?12l\033[?25h\033[0 q"},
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
