#include "console/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/failures.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

struct text_case {
  float x;
  const char* expected;
};

TEST(NumberText, ShowsSevenSignificantDigitsInFixedOrExponentForm) {
  const float tenth = 0.1f;
  const float eleven_tenths = tenth + 1.0f;
  const float twenty_one_tenths = eleven_tenths + 1.0f;
  const text_case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {9.0f, " 9"},
      {9.5f, " 9.5"},
      {10.0f, " 10"},
      {99.0f, " 99"},
      {99.5f, " 99.5"},
      {100.0f, " 100"},
      {999.0f, " 999"},
      {999.5f, " 999.5"},
      {0.5f, " .5"},
      {0.25f, " .25"},
      {tenth, " .1"},
      {eleven_tenths, " 1.1"},
      {twenty_one_tenths, " 2.1"},
      {-1.0f, "-1"},
      {-5.0f, "-5"},
      {-0.5f, "-.5"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.001f, " .001"},
      {0.05f, " .05"},
      {0.1234567f, " .1234567"},
      {0.01234567f, " 1.234567E-02"},
      {0.0000012f, " .0000012"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {1000000.0f, " 1000000"},
      {1200000.0f, " 1200000"},
      {1234567.0f, " 1234567"},
      {1234567.5f, " 1234568"},
      {1234562.5f, " 1234563"},  // a tie goes up even from an even seventh digit
      {12345685.0f, " 1.234569E+07"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {123456789.0f, " 1.234568E+08"},
      {1e10f, " 1E+10"},
      {-2.5e-20f, "-2.5E-20"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      // 0.00999999977648...: the carry out of the first digit leaves the digit 1.
      {0.01f, " .01"},
      {2.5f, " 2.5"},
      {-std::numeric_limits<float>::max(), "-3.402823E+38"},
      {9999999.5f, " 1E+07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(number_text(c.x).str(), c.expected);
  }
}

TEST(NumberText, PrintedFormAddsOneBlank) {
  const text_case cases[] = {
      {1.0f, " 1 "}, {-5.0f, "-5 "}, {0.5f, " .5 "}, {10000000.0f, " 1E+07 "}, {10.0f, " 10 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(printed_number_text(c.x).str(), c.expected);
  }
}

// No caller passes them, but the text of a value that is not a number stays short and
// printable: never the bytes of a half-read printf field.
TEST(NumberText, InfinityAndNaNHaveShortTextsOfTheirOwn) {
  const text_case cases[] = {{std::numeric_limits<float>::infinity(), " INF"},
                             {-std::numeric_limits<float>::infinity(), "-INF"},
                             {std::numeric_limits<float>::quiet_NaN(), " NAN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(number_text(c.x).str(), c.expected);
  }
}

// The failure code scanning `typed` raised, or 0 when it raised none.
int scan_failure_code(std::string_view typed, precision p = precision::single) {
  return testing::failure_code_of([&] { (void)scan_number(typed, p); });
}

constexpr int end = -1;

struct scan_case {
  const char* typed;
  double value;
  int terminator;
};

TEST(ScanNumber, ReadsTheNumberAndReportsWhatFollows) {
  const double largest_single = std::numeric_limits<float>::max();
  const double smallest_single = std::numeric_limits<float>::denorm_min();
  const scan_case cases[] = {
      {"90", 90, end},
      {" 90", 90, end},
      {"90 ", 90, end},
      {"1 000", 1000, end},
      {"9.5", 9.5, end},
      {".5", 0.5, end},
      {"-5", -5, end},
      {"- 5", -5, end},
      {"+5", 5, end},
      {"-0", 0, end},
      {"0.1", 0.1f, end},
      {"1E3", 1000, end},
      {"1e3", 1000, end},
      {"1D3", 1000, end},
      {"1d3", 1000, end},
      {"1 E 3", 1000, end},
      {"1E", 1, end},
      {"1E+", 1, end},
      {"E5", 0, end},
      {"1.5.5", 1.5, '.'},
      {"12abc", 12, 'a'},
      {"abc", 0, 'a'},
      {"1,000", 1, ','},
      {"", 0, end},
      {"   ", 0, end},
      {"-", 0, end},
      {"+", 0, end},
      {".", 0, end},
      {"..", 0, end},  // the second point ends a number that has no digit
      {"..5", 0, '5'},
      {"0..", 0, '.'},
      {"000", 0, end},
      {"\t90\n", 90, end},
      {"&H10", 16, end},
      {"&h10", 16, end},
      {"&HFFFF", -1, end},
      {"&H8000", -32768, end},
      {"&HFFFF&", 65535, end},
      {"&H10000", 65536, end},
      {"&HFFFFFFFF", -1, end},
      {"&H-10", -16, end},
      {"&O17", 15, end},
      {"&17", 15, end},
      {"&18", 1, '8'},
      {"&H", 0, end},
      {"&", 0, end},
      {"&H 10", 0, '1'},  // no blank is passed over inside a prefix number
      {"5%", 5, end},
      {"5!", 5, end},
      {"5#", 5, end},
      {"5 %", 5, end},
      {"-32768%", -32768, end},
      {"32767%", 32767, end},
      {"2147483647&", 2147483648.0, end},  // rounded to single
      {"-2147483648&", -2147483648.0, end},
      {"&HFFFF%", -1, end},
      {"5.5!", 5.5, end},
      {"123456789", 123456792, end},
      {"16777217", 16777216, end},
      {"3.4E38", 3.4e38f, end},
      {"3.4028235E38", largest_single, end},
      {"1E-45", smallest_single, end},
      {"1E-46", 0, end},
      {"1E-50", 0, end},
      {"1E-99999999999", 0, end},
      {"-1E-50", 0, end},
      {"0E99999", 0, end},
      // Only 18 significant digits count; the rest still move the point.
      {"1234567890123456789012345", 1.2345678901234568e24f, end},
      {"0.0000000000000000000000000000000000000001", 1e-40f, end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    scan_result r = scan_number(c.typed, precision::single);
    EXPECT_EQ(r.value, c.value);
    EXPECT_FALSE(r.value == 0 && std::signbit(r.value)) << "zero is read as +0";
    EXPECT_EQ(r.terminator, c.terminator);
  }
}

TEST(ScanNumber, StopsJustAfterTheNumberAndItsSuffix) {
  struct stop_case {
    const char* typed;
    std::size_t stop;
  } cases[] = {{"12abc", 2}, {"  90", 4},    {"1 000", 5}, {"1.5.5", 3}, {"5%", 2},
               {"&H 10", 2}, {"&HFFFF&", 7}, {"1,000", 1}, {"..5", 2},   {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    EXPECT_EQ(scan_number(c.typed, precision::single).stop, c.stop);
  }
}

TEST(ScanNumber, RefusesWhatDoesNotFit) {
  struct failing_case {
    const char* typed;
    int code;
  } cases[] = {
      {"5.5%", type_mismatch},
      {"5.0%", type_mismatch},
      {"1E3%", type_mismatch},
      {"40000%", type_mismatch},
      {"32768%", type_mismatch},
      {"-32769%", type_mismatch},
      {"2147483648&", type_mismatch},
      {"-2147483649&", type_mismatch},
      {"%", type_mismatch},  // a suffix needs a whole number, and no digit is none
      {"&HFFFFFFFF&", type_mismatch},
      {"&HFFFFFFFF%", type_mismatch},
      {"&H10000%", type_mismatch},
      {"3.4028236E38", overflow},
      {"-3.4028236E38", overflow},
      {"1E39", overflow},
      {"1E40", overflow},
      {"1E309", overflow},
      {"1E99999999999", overflow},
      // More than 32 bits of digits in a prefix number do not fit either.
      {"&H100000000", overflow},
      {"&O40000000000", overflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    EXPECT_EQ(scan_failure_code(c.typed), c.code);
  }
  EXPECT_EQ(scan_failure_code("2147483647&"), 0);
  EXPECT_EQ(scan_failure_code("&HFFFFFFFF"), 0);
}

TEST(ScanNumber, DoublePrecisionKeepsTheDoubleAndItsWiderRange) {
  const scan_case cases[] = {
      {"0.1", 0.1, end},
      {"16777217", 16777217, end},
      {"3.4028236E38", 3.4028236e38, end},
      {"1E300", 1e300, end},
      {"1.7976931348623157E308", std::numeric_limits<double>::max(), end},
      {"4.9E-324", std::numeric_limits<double>::denorm_min(), end},
      {"1E-400", 0, end},
      {"123456789012345678", 123456789012345678.0, end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    scan_result r = scan_number(c.typed, precision::double_);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.terminator, c.terminator);
  }
  EXPECT_EQ(scan_failure_code("1.79769313486232E308", precision::double_), overflow);
  EXPECT_EQ(scan_failure_code("1E309", precision::double_), overflow);
}

TEST(TextToNumber, TakesTheLongestAcceptableBeginning) {
  EXPECT_EQ(text_to_number("0999"), 999.0);
  EXPECT_EQ(text_to_number("999"), 999.0);
  EXPECT_EQ(text_to_number("12abc"), 12.0);
  EXPECT_EQ(text_to_number("16777217"), 16777217.0);
}

float float_from_bits(std::uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Values of every magnitude: random bit patterns cover the exponents evenly, half of
// them with the exponent field clear to sweep the subnormals; and the floats around
// every power of ten, where the number text changes its number of digits.
std::vector<float> sample_floats() {
  std::mt19937 random(20240611);
  std::vector<float> values;
  while (values.size() < 400000) {
    std::uint32_t bits = random();
    if (values.size() % 2) bits &= 0x807FFFFFu;
    float x = float_from_bits(bits);
    if (std::isfinite(x)) values.push_back(x);
  }
  for (int power = -45; power <= 38; ++power) {
    float x = static_cast<float>(std::pow(10.0L, power));
    for (int i = 0; i < 8; ++i) x = std::nextafter(x, 0.0f);
    for (int i = 0; i < 16; ++i, x = std::nextafter(x, INFINITY)) {
      values.push_back(x);
      values.push_back(-x);
    }
  }
  return values;
}

// At 1E+28 and 1E-38 the float nearest the power of ten lies below it and shows as
// 9.999999E+27 (9.999999E-39), while the few floats just above it show as 1E+28
// (1E-38): no reading of that text can give them back. Across all floats these are the
// only texts that do not read back to themselves.
bool names_a_power_of_ten_held_below(const std::string& shown) {
  std::string body = shown.substr(1);
  return body == "1E+28" || body == "1E-38";
}

TEST(NumberText, AtTwoPowersOfTenTheNearestFloatShowsTheDecadeBelow) {
  struct boundary_case {
    std::uint32_t above;  // the float just above the power of ten
    const char* power;
    const char* below_text;
  } cases[] = {{0x6e013f3au, " 1E+28", " 9.999999E+27"}, {0x006ce3efu, " 1E-38", " 9.999999E-39"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.power);
    float above = float_from_bits(c.above);
    float below = std::nextafter(above, 0.0f);
    long double power = std::pow(10.0L, c.power[3] == '+' ? 28 : -38);
    ASSERT_LT(power - below, above - power);
    EXPECT_EQ(number_text(above).str(), c.power);
    EXPECT_EQ(number_text(below).str(), c.below_text);
    EXPECT_EQ(static_cast<float>(scan_number(c.power, precision::single).value), below);
  }
}

// The number text is never longer than its form allows and never ends in a point or a
// zero after a point; reading it back gives a single with the same number text.
TEST(NumberText, ReadsBackToTheSameTextForEveryMagnitude) {
  int shown = 0;
  for (float x : sample_floats()) {
    std::string shown_text = number_text(x).str();
    std::string body = shown_text.substr(1);
    bool exponent_form = body.find('E') != std::string::npos;
    bool fixed_with_point = !exponent_form && body.find('.') != std::string::npos;
    bool well_formed = shown_text.size() >= 2 && shown_text.size() <= (exponent_form ? 13u : 9u) &&
                       (shown_text[0] == '-') == (x < 0) && body.back() != '.' &&
                       !(fixed_with_point && body.back() == '0');
    scan_result r = scan_number(shown_text, precision::single);
    std::string again = number_text(static_cast<float>(r.value)).str();
    bool reads_back = again == shown_text || names_a_power_of_ten_held_below(shown_text);
    if ((!well_formed || !reads_back || r.terminator != -1) && shown++ < 10)
      ADD_FAILURE() << "x=" << x << " text \"" << shown_text << "\" reads back as \"" << again
                    << "\"";
  }
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace seq
