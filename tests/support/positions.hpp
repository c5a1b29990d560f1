// Cell positions read as (row,column) in the messages of failed expectations.
#pragma once

#include <ostream>

#include "screen/display.hpp"

namespace seq::platform {

inline void PrintTo(cell_position p, std::ostream* os) {
  *os << "(" << p.row << "," << p.column << ")";
}

}  // namespace seq::platform
