// Setting the console up for a test: a byte stream captured in a string, and the text
// area filled with numbered lines so that a test can start where it needs to, down to
// the bottom row where a line end scrolls.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.hpp"

namespace seq::testing {

// A sink for the console's byte stream (console_devices::stream_sink) that appends every
// write to `written` and answers it with `error` as it stands at the time (0: success).
inline std::function<platform::sys_error(std::string_view)> capture_stream(std::string& written,
                                                                  const int& error) {
  return [&written, &error](std::string_view bytes) {
    written += bytes;
    return platform::sys_error{error};
  };
}

// The same, for writes that always succeed.
inline std::function<platform::sys_error(std::string_view)> capture_stream(std::string& written) {
  return [&written](std::string_view bytes) {
    written += bytes;
    return platform::sys_error{};
  };
}

// Prints lines "L1", "L2", ... (each named after its row) until the console cursor
// stands at column 1 of `row`.
inline void fill_to_row(int row) {
  for (int r = console_cursor().row; r < row; ++r) print_line(text("L" + std::to_string(r)));
}

}  // namespace seq::testing
