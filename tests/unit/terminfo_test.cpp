// Which terminfo strings may be formatted from the numbers the display passes: those of
// real entries do; a string parameter, a parameter beyond those given, or a "%" sequence
// outside the language does not.
#include <gtest/gtest.h>

#include <string_view>

#include "screen/terminfo.hpp"

namespace seq::platform {
namespace {

struct check_case {
  std::string_view capability;
  int parameters;
  bool accepted;
};

void PrintTo(const check_case& c, std::ostream* os) {
  *os << '"' << c.capability << "\" with " << c.parameters;
}

TEST(TakesNumbersOnly, StringsOfRealEntriesAndEveryPartOfTheLanguage) {
  const check_case cases[] = {
      // xterm's cup, csr, setaf and Ss; xterm-256color's setaf; the Linux console's cnorm.
      {"\x1b[%i%p1%d;%p2%dH", 2, true},
      {"\x1b[%i%p1%d;%p2%dr", 2, true},
      {"\x1b[3%p1%dm", 1, true},
      {"\x1b[%p1%d q", 1, true},
      {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", 1, true},
      {"\x1b[?25h\x1b[?0c", 1, true},
      // No "%" at all, padding, and an empty string.
      {"\x1b[H\x1b[2J$<50>", 2, true},
      {"", 1, true},
      // Each sequence of the language.
      {"%%", 0, true},
      {"%p1%c%p1%d%p1%o%p1%x%p1%X", 1, true},
      {"%p1%:-3d%p1%:+d%p1%#x%p1% d%p1%02d%p1%.3o%p1%5.2X%p1%:-#5c", 1, true},
      {"%p1%p2%p3%p4%p5%p6%p7%p8%p9", 9, true},
      {"%p1%Pa%ga%p2%PZ%gZ%d%d", 2, true},
      {"%'c'%'%'%{0}%{65535}%d%d%d", 0, true},
      {"%p1%p2%+%-%*%/%m%&%|%^%=%>%<%A%O%!%~%d", 2, true},
      // Without ":" a "-" is the operator, and "5d" plain text.
      {"%p1%p1%-5d", 1, true},
      {"%i%?%p1%t1%e%p2%t2%e3%;", 2, true},
      // A string, or its length, for a number (the attack's cup among them).
      {"%p1%s%p2%s", 2, false},
      {"\x1b[%p1%s", 1, false},
      {"%s", 1, false},
      {"%p1%:-10s", 1, false},
      {"%p1%.3s", 1, false},
      {"%p1%l%d", 1, false},
      // A parameter beyond those given, or none at all.
      {"\x1b[%i%p1%d;%p3%dr", 2, false},
      {"\x1b[4%p2%dm", 1, false},
      {"%p9%d", 8, false},
      {"%p0%d", 2, false},
      {"%px", 2, false},
      {"%p", 2, false},
      // Sequences outside the language, and sequences cut short.
      {"%", 1, false},
      {"\x1b[%z", 1, false},
      {"%[;0123456789]c", 1, false},
      {"%P1", 1, false},
      {"%g", 1, false},
      {"%'c", 0, false},
      {"%'", 0, false},
      {"%{12", 0, false},
      {"%{}", 0, false},
      {"%{1a}", 0, false},
      {"%p1%:", 1, false},
      {"%p1%5", 1, false},
      {"%p1%1.2.3d", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(takes_numbers_only(c.capability, c.parameters), c.accepted)
        << testing::PrintToString(c);
}

// The display formats only what passes: a string that fails comes out empty, without
// libtinfo reading a number as a string's address.
TEST(FormatCapability, FormatsWhatPassesAndNothingElse) {
  EXPECT_EQ(format_capability("\x1b[%i%p1%d;%p2%dH", 4, 9), "\x1b[5;10H");
  EXPECT_EQ(format_capability("\x1b[%p1%d q$<5>", 2), "\x1b[2 q");
  EXPECT_EQ(format_capability("%p1%s%p2%s", 4, 9), "");
  EXPECT_EQ(format_capability("\x1b[%p3%dm", 1, 2), "");
}

}  // namespace
}  // namespace seq::platform
