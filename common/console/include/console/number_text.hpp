// Conversions between numbers and text in the programs' forms.
#pragma once


#include <cstddef>
#include <string>
#include <string_view>

#include "console/text_value.hpp"

namespace seq {

// A number's text: a sign column (blank or "-"; negative zero gets the blank), then at
// most seven significant digits in fixed form (42, 9.5, .5, 1200000, at most 9 bytes with
// the sign) or exponent form (1E+07, 1.5E-07, -1.234568E+07, at most 13 bytes). The
// longest is 13 bytes, such as "-3.402823E+38"; the shortest 2, " 0". Never fails.
// Every finite float has a text; an infinity or a NaN reaches no caller (a scan that
// would make one raises Overflow instead), and gives " INF", "-INF" or " NAN" if it does.
text number_text(float x);
// The number text followed by one blank, the form numbers are printed in (3 to 14 bytes).
text printed_number_text(float x);

enum class precision { single, double_ };

struct scan_result {
  double value;          // rounded to single precision when that was asked
  std::size_t stop;      // index just after the number and its type suffix
  int terminator;        // first non-blank byte after stop, or -1 at the end of the text
};

// Reads one number from the start of `t`: decimal (blanks inside it ignored, an optional
// E or D exponent) or &H/&O prefixed, with an optional type suffix ! # % &. Raises
// failure 6 "Overflow" when the value does not fit the precision and 13 "Type mismatch"
// when a % or & suffix does not fit; nothing else. The caller (the number question)
// catches them. A text with no number in it gives +0 with the terminator where it stopped.
scan_result scan_number(std::string_view t, precision p);

// A stored literal's value: scan_number with double precision, terminator ignored. For
// the literals the system gives it ("0999", "999") it cannot fail.
double text_to_number(std::string_view t);

}  // namespace seq
