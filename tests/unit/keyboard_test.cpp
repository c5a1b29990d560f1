// The terminal's keys (platform/keys/keyboard.hpp) on a pseudo-terminal, in a process
// of their own (tests/tools/terminal_driver).
#include "keys/keyboard.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/driven_terminal.hpp"

namespace {

using seq::testing::driven_terminal;

// A resize noted just before the key wait begins (between the display's last look at
// the terminal and the wait) ends the wait at once, as a terminal change, so that the
// screen is drawn for the new size before any key; a key already typed comes next. The
// key is there before the wait so that a wait which misses the note ends too, on it.
TEST(TerminalKeys, AResizeNotedJustBeforeTheWaitEndsItBeforeAnyKey) {
  driven_terminal terminal("keys");
  ASSERT_EQ(terminal.until_mark(), "");
  terminal.type("x");
  terminal.go();
  EXPECT_EQ(terminal.until_mark(), "terminal changed");
  EXPECT_EQ(terminal.until_mark(), "character 120");
  const int status = terminal.end_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
