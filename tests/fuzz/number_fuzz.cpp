// The number scan on any bytes, and the number text of any finite float read back.
//
// scan_number raises only its own failures (6 Overflow, 13 Type mismatch), stops
// inside the text and reports the first non-blank byte after the number. The number
// text of a float (each four bytes of the input are one) has its documented form, and
// scanning it in single precision gives a float with the same number text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.hpp"
#include "console/number_text.hpp"
#include "walk/ending.hpp"

namespace {

using seq::precision;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scan_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The terminator scan_number reports for a stop: the first byte after it that is not a
// blank, as an unsigned byte, or -1 at the end.
int terminator_after(std::string_view t, std::size_t stop) {
  while (stop < t.size() && is_scan_blank(t[stop])) ++stop;
  return stop < t.size() ? static_cast<unsigned char>(t[stop]) : -1;
}

void check_scan(std::string_view t, precision p) {
  seq::scan_result r{};
  try {
    r = seq::scan_number(t, p);
  } catch (const seq::failure& f) {
    FUZZ_REQUIRE(f.code() == seq::overflow || f.code() == seq::type_mismatch);
    return;
  }
  FUZZ_REQUIRE(r.stop <= t.size());
  FUZZ_REQUIRE(r.terminator == terminator_after(t, r.stop));
  FUZZ_REQUIRE(std::isfinite(r.value));
  FUZZ_REQUIRE(!(r.value == 0 && std::signbit(r.value)));  // a vanished value is +0
  if (p == precision::single)
    FUZZ_REQUIRE(static_cast<double>(static_cast<float>(r.value)) == r.value);
}

// Digits with at most one point, not ending in the point, no zero before the point
// (only "0" itself starts with 0) and none at the end after it; at most seven digits
// from the first that is not 0.
bool is_fixed_form(std::string_view body) {
  if (body == "0") return true;
  if (body.empty() || body[0] == '0' || body.back() == '.') return false;
  std::size_t point = body.find('.');
  if (point != std::string_view::npos && body.back() == '0') return false;
  int significant = 0;
  bool nonzero_seen = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i == point) continue;
    if (!is_digit(body[i])) return false;
    nonzero_seen = nonzero_seen || body[i] != '0';
    if (nonzero_seen) ++significant;
  }
  return significant >= 1 && significant <= 7;
}

// d, or d.ddd with no 0 at the end and at most seven digits in all, then E, a sign and
// two digits; the first digit is not 0.
bool is_exponent_form(std::string_view body) {
  std::size_t e = body.find('E');
  if (e == std::string_view::npos || body.size() != e + 4) return false;
  std::string_view mantissa = body.substr(0, e);
  std::string_view power = body.substr(e + 1);
  bool power_ok = (power[0] == '+' || power[0] == '-') && is_digit(power[1]) && is_digit(power[2]);
  if (!power_ok || mantissa.empty() || mantissa[0] < '1' || mantissa[0] > '9') return false;
  if (mantissa.size() == 1) return true;
  if (mantissa.size() < 3 || mantissa.size() > 8 || mantissa[1] != '.' || mantissa.back() == '0')
    return false;
  for (char c : mantissa.substr(2))
    if (!is_digit(c)) return false;
  return true;
}

// At 1E+28 and 1E-38 the float nearest the power of ten lies below it and shows the
// decade below (9.999999E+27), so the few floats just above it, shown as the power
// itself, cannot be read back by any scan. These two texts are left out.
bool names_a_power_of_ten_held_below(std::string_view body) {
  return body == "1E+28" || body == "1E-38";
}

void check_number_text(float x) {
  std::string shown = seq::number_text(x).str();
  FUZZ_REQUIRE(shown.size() >= 2 && shown.size() <= 13);
  FUZZ_REQUIRE(shown[0] == (x < 0 ? '-' : ' '));
  std::string_view body = std::string_view(shown).substr(1);
  FUZZ_REQUIRE(is_fixed_form(body) || is_exponent_form(body));
  seq::scan_result r = seq::scan_number(shown, precision::single);
  FUZZ_REQUIRE(r.stop == shown.size() && r.terminator == -1);
  if (names_a_power_of_ten_held_below(body)) return;
  FUZZ_REQUIRE(seq::number_text(static_cast<float>(r.value)).str() == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view t(reinterpret_cast<const char*>(data), size);
  check_scan(t, precision::single);
  check_scan(t, precision::double_);
  for (std::size_t at = 0; at + sizeof(float) <= size; at += sizeof(float)) {
    float x;
    std::memcpy(&x, data + at, sizeof x);
    if (std::isfinite(x)) check_number_text(x);
  }
  return 0;
}
