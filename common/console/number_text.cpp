// Conversions between numbers and text.
//
// Number to text keeps seven significant digits of the stored single-precision value:
// the exact decimal value is first rounded to sixteen digits, then the eighth digit
// alone decides the seventh. Text to number reads decimal or &H/&O numbers into a
// double through an extended-precision intermediate, and rounds to single precision
// when asked.
#include "console/number_text.hpp"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "failures/failure_raise.hpp"

namespace seq {

// The decimal scan forms its value with a significand of at least 64 bits.
static_assert(LDBL_MANT_DIG >= 64, "long double must carry a 64-bit significand");

namespace {

// ---------------------------------------------------------------------------
// Number to text

// A decimal value: `digits` (first digit not 0) read as an integer, times 10^exponent.
struct decimal {
  std::string digits;
  int exponent;
};

// The exact decimal value of a positive finite float, rounded to sixteen significant
// digits. A float converts to double exactly, and glibc's printf rounds the exact
// binary value correctly.
decimal sixteen_digits(float magnitude) {
  char buffer[40] = {};
  int length = std::snprintf(buffer, sizeof buffer, "%.15e", static_cast<double>(magnitude));
  // A finite positive value prints as d.ddddddddddddddde±XX: one digit, the point at 1,
  // fifteen digits, "e" at 17 and the exponent from 18 on. The reads below rely on it.
  assert(length >= 21 && buffer[1] == '.' && buffer[17] == 'e');
  (void)length;
  decimal d;
  d.digits.push_back(buffer[0]);
  d.digits.append(buffer + 2, 15);
  d.exponent = std::atoi(buffer + 18) - 15;
  return d;
}

void drop_trailing_zeros(decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
}

// Adds one unit to the last digit. A carry out of the first digit leaves 1 followed by
// zeros, which is the single digit 1 one power of ten up per digit.
void add_one_to_last_digit(decimal& d) {
  for (std::size_t i = d.digits.size(); i-- > 0;) {
    if (d.digits[i] != '9') {
      ++d.digits[i];
      return;
    }
    d.digits[i] = '0';
  }
  d.exponent += static_cast<int>(d.digits.size());
  d.digits.assign(1, '1');
}

// Cuts the digits to seven; the eighth digit alone decides whether the seventh goes up,
// so an exact half is rounded up.
void round_to_seven_digits(decimal& d) {
  constexpr std::size_t kept = 7;
  if (d.digits.size() <= kept) return;
  bool up = d.digits[kept] >= '5';
  d.exponent += static_cast<int>(d.digits.size() - kept);
  d.digits.resize(kept);
  if (up) add_one_to_last_digit(d);
  drop_trailing_zeros(d);
}

// Fixed form when the value needs at most seven digits before and after the point.
bool fits_fixed_form(const decimal& d) {
  int n = static_cast<int>(d.digits.size());
  return d.exponent >= -7 && n + d.exponent <= 7;
}

// .05, 9.5, 1200000: no zero before the point and no point at the end.
std::string fixed_form(const decimal& d) {
  int n = static_cast<int>(d.digits.size());
  int before_point = n + d.exponent;
  std::string body;
  if (before_point <= 0) {
    body.append(1, '.').append(static_cast<std::size_t>(-before_point), '0').append(d.digits);
  } else if (before_point < n) {
    body.append(d.digits, 0, static_cast<std::size_t>(before_point))
        .append(1, '.')
        .append(d.digits, static_cast<std::size_t>(before_point));
  } else {
    body.append(d.digits).append(static_cast<std::size_t>(before_point - n), '0');
  }
  return body;
}

// 1E+07, 1.5E-07: one digit before the point and a signed two-digit power of ten.
std::string exponent_form(const decimal& d) {
  int n = static_cast<int>(d.digits.size());
  int power = n + d.exponent - 1;
  std::string body(1, d.digits[0]);
  if (n > 1) body.append(1, '.').append(d.digits, 1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
  return body.append(tail);
}

std::string number_body(float magnitude) {
  if (magnitude == 0.0f) return "0";
  if (std::isnan(magnitude)) return "NAN";
  if (std::isinf(magnitude)) return "INF";
  // A whole number of at most seven digits, every frame number of a walk, is its digits:
  // nothing to round, and the fixed form. Said at once, without the exact decimal value.
  if (magnitude < 1e7f && magnitude == std::floor(magnitude))
    return std::to_string(static_cast<long>(magnitude));
  decimal d = sixteen_digits(magnitude);
  drop_trailing_zeros(d);
  round_to_seven_digits(d);
  return fits_fixed_form(d) ? fixed_form(d) : exponent_form(d);
}

// ---------------------------------------------------------------------------
// Text to number

// What a scan has read so far: the value, whether the number was whole (digits and no
// point or exponent letter), and its written value, which the type suffixes check.
struct scanned {
  long double value = 0;
  bool whole = false;
  long double written = 0;
};

constexpr long double int32_low = -2147483648.0L;
constexpr long double int32_high = 2147483647.0L;

bool within(long double v, long double low, long double high) { return v >= low && v <= high; }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The blanks skipped before a number and before its terminator.
bool is_leading_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// Inside a decimal number a carriage return is passed over as well.
bool is_inner_blank(int c) { return is_leading_blank(c) || c == '\r'; }

// A position in the text being scanned. Characters are read as unsigned bytes; -1 is
// the end of the text.
class cursor {
 public:
  explicit cursor(std::string_view t, std::size_t at = 0) : t_(t), at_(at) {}

  int peek() const { return at_ < t_.size() ? static_cast<unsigned char>(t_[at_]) : -1; }
  void take() { ++at_; }
  std::size_t at() const { return at_; }

  void skip(bool (*blank)(int)) {
    while (at_ < t_.size() && blank(peek())) ++at_;
  }

 private:
  std::string_view t_;
  std::size_t at_;
};

// A decimal number passes over blanks anywhere inside it: each look at the next
// character first skips them.
int peek_inner(cursor& c) {
  c.skip(is_inner_blank);
  return c.peek();
}

// (2 - 2^-53) x 2^1023: halfway between the largest double and 2^1024. Anything from
// here up rounds to infinity.
constexpr long double double_overflow_bound = 0x1.fffffffffffff8p+1023L;
// 2^128 - 2^103: halfway between the largest single and 2^128.
constexpr double single_overflow_bound = 0x1.ffffffp+127;

// 10^power in extended precision; exact up to 10^27.
long double power_of_ten(long magnitude) {
  constexpr long exact_limit = 27;
  if (magnitude <= exact_limit) {
    long double p = 1;
    for (long i = 0; i < magnitude; ++i) p *= 10;
    return p;
  }
  return std::pow(10.0L, static_cast<long double>(magnitude));
}

long double scale(std::uint64_t significand, long power) {
  long double s = static_cast<long double>(significand);
  return power >= 0 ? s * power_of_ten(power) : s / power_of_ten(-power);
}

// The digits and point of a decimal number. Only the first 18 significant digits are
// kept (later ones are dropped without rounding); every digit before the point still
// counts for the power of ten.
struct decimal_digits {
  std::uint64_t significand = 0;
  long power = 0;
  bool any_digit = false;
  bool point = false;
  bool lone_points = false;  // two points with no digit: the number ends, value 0
};

void add_digit(decimal_digits& d, int digit) {
  constexpr std::uint64_t eighteen_digits = 100000000000000000ULL;  // 10^17
  d.any_digit = true;
  if (d.significand == 0 && digit == 0) {  // a leading zero only moves the point
    if (d.point) --d.power;
    return;
  }
  if (d.significand < eighteen_digits) {
    d.significand = d.significand * 10 + static_cast<std::uint64_t>(digit);
    if (d.point) --d.power;
  } else if (!d.point) {
    ++d.power;
  }
}

decimal_digits read_decimal_digits(cursor& c) {
  decimal_digits d;
  for (;;) {
    int ch = peek_inner(c);
    if (is_digit(ch)) {
      add_digit(d, ch - '0');
    } else if (ch == '.' && !d.point) {
      d.point = true;
    } else if (ch == '.' && !d.any_digit) {
      c.take();
      d.lone_points = true;
      return d;
    } else {
      return d;
    }
    c.take();
  }
}

// The exponent after "E" or "D": an optional sign and any number of digits. Its size is
// held far beyond the point where any value overflows or vanishes.
long read_exponent(cursor& c) {
  constexpr long ceiling = 1000000;
  bool negative = false;
  int ch = peek_inner(c);
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    c.take();
  }
  long exponent = 0;
  while (is_digit(ch = peek_inner(c))) {
    exponent = std::min(ceiling, exponent * 10 + (ch - '0'));
    c.take();
  }
  return negative ? -exponent : exponent;
}

scanned read_decimal(cursor& c) {
  bool negative = false;
  int ch = peek_inner(c);
  if (ch == '+' || ch == '-') {
    negative = ch == '-';
    c.take();
  }
  decimal_digits d = read_decimal_digits(c);
  bool exponent_letter = false;
  long exponent = 0;
  if (!d.lone_points) {
    ch = lower(peek_inner(c));
    if (ch == 'e' || ch == 'd') {
      exponent_letter = true;
      c.take();
      exponent = read_exponent(c);
    }
  }
  scanned s;
  s.whole = d.any_digit && !d.point && !exponent_letter;
  // Without a non-zero digit the value is +0, whatever sign or exponent came with it.
  if (d.significand == 0) return s;
  long double magnitude = scale(d.significand, d.power + exponent);
  if (magnitude >= double_overflow_bound) raise_failure(overflow);
  s.value = negative ? -magnitude : magnitude;
  s.written = s.value;
  return s;
}

int digit_value(int c, int radix) {
  int v = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : radix;
  return v < radix ? v : -1;
}

// &H and &O numbers: no blank is passed over. The digits form a magnitude of up to 32
// bits, and more digits than that do not fit: "Overflow".
scanned read_prefix_number(cursor& c) {
  c.take();  // "&"
  int radix = 8;
  int letter = lower(c.peek());
  if (letter == 'h' || letter == 'o') {
    radix = letter == 'h' ? 16 : 8;
    c.take();
  }
  bool negative = false;
  if (c.peek() == '+' || c.peek() == '-') {
    negative = c.peek() == '-';
    c.take();
  }
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  for (int v; (v = digit_value(lower(c.peek()), radix)) >= 0; c.take()) {
    any_digit = true;
    magnitude = magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(v);
    if (magnitude > 0xFFFFFFFFULL) raise_failure(overflow);
  }
  std::int64_t written =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  // The written value's 32-bit pattern is a signed 32-bit integer, or, when its upper
  // half is clear and no "&" follows, a signed 16-bit integer.
  auto pattern = static_cast<std::uint32_t>(written);
  bool short_form = (pattern >> 16) == 0 && c.peek() != '&';
  std::int32_t value = short_form ? static_cast<std::int16_t>(pattern & 0xFFFFu)
                                  : static_cast<std::int32_t>(pattern);
  scanned s;
  s.value = value;
  s.whole = any_digit;
  s.written = static_cast<long double>(written);
  return s;
}

// The type suffix "!", "#", "%" or "&" right after the number: "%" asks for a whole
// number that fits 16 bits, "&" for one that fits 32 bits.
void take_type_suffix(cursor& c, const scanned& s) {
  int suffix = c.peek();
  if (suffix != '!' && suffix != '#' && suffix != '%' && suffix != '&') return;
  c.take();
  bool fits_long = s.whole && within(s.written, int32_low, int32_high);
  if (suffix == '&' && !fits_long) raise_failure(type_mismatch);
  if (suffix == '%' && !(fits_long && within(s.value, -32768.0L, 32767.0L)))
    raise_failure(type_mismatch);
}

double to_precision(long double value, precision p) {
  auto d = static_cast<double>(value);
  if (p == precision::double_) return d == 0 ? 0.0 : d;
  if (std::fabs(d) >= single_overflow_bound) raise_failure(overflow);
  auto f = static_cast<float>(d);
  return f == 0 ? 0.0 : static_cast<double>(f);  // a vanished value is +0
}

}  // namespace

text number_text(float x) {
  std::string t(1, x < 0 ? '-' : ' ');
  return text(t.append(number_body(std::fabs(x))));
}

text printed_number_text(float x) {
  std::string t = number_text(x).str();
  return text(t.append(1, ' '));
}

scan_result scan_number(std::string_view t, precision p) {
  cursor c(t);
  c.skip(is_leading_blank);
  bool prefixed = c.peek() == '&';
  scanned s = prefixed ? read_prefix_number(c) : read_decimal(c);
  if (!prefixed) c.skip(is_inner_blank);  // blanks before a suffix belong to the number
  take_type_suffix(c, s);
  scan_result r{to_precision(s.value, p), c.at(), -1};
  cursor after(t, c.at());
  after.skip(is_leading_blank);
  r.terminator = after.peek();
  return r;
}

double text_to_number(std::string_view t) { return scan_number(t, precision::double_).value; }

}  // namespace seq
