// Conversions between numbers and text in the programs' forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_value.hpp"

namespace seq {

// A number's text: a sign column (blank or "-"), then at most seven significant digits
// in fixed form (42, 9.5, .5) or exponent form (1E+07, 1.5E-07).
text number_text(float x);
// The number text followed by one blank, the form numbers are printed in.
text printed_number_text(float x);

enum class precision { single, double_ };

struct scan_result {
  double value;          // rounded to single precision when that was asked
  std::size_t stop;      // index just after the number and its type suffix
  int terminator;        // first non-blank byte after stop, or -1 at the end of the text
};

// Reads one number from the start of `t`. Raises failure 6 "Overflow" or 13
// "Type mismatch"; the caller (the number question) catches them.
scan_result scan_number(std::string_view t, precision p);

// A stored literal's value: scan_number with double precision, terminator ignored.
double text_to_number(std::string_view t);

}  // namespace seq
