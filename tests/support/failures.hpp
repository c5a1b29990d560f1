// What a call raised: the failure itself, its code, and the location a failure reports
// for a statement on a given line.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "walk/ending.hpp"

namespace seq::testing {

// The failure a call raised; nothing when it returned.
template <typename Call>
std::optional<failure> raised_failure(Call&& call) {
  try {
    call();
  } catch (const failure& f) {
    return f;
  }
  return std::nullopt;
}

// The failure code a call raised, or 0 when it raised none.
template <typename Call>
int failure_code_of(Call&& call) {
  std::optional<failure> raised = raised_failure(call);
  return raised ? raised->code() : 0;
}

// The failure a call must raise; a test failure (and a failure of code 0) when it
// returned instead.
template <typename Call>
failure failure_raised_by(Call&& call) {
  std::optional<failure> raised = raised_failure(call);
  if (raised) return *raised;
  ADD_FAILURE() << "the call raised no failure";
  return failure(failure_code{}, "", "");
}

// "0001:LLLL": the location a failure reports for the statement on `line`, the line in
// four hexadecimal digits.
inline std::string location_of_line(unsigned line) {
  char location[16];
  std::snprintf(location, sizeof location, "0001:%04X", line);
  return location;
}

}  // namespace seq::testing
