// One line carried out by the bundled interpreter's commands in this process, as the
// programs carry it out: its result, the messages it wrote and what its COPY reported.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "doscmd/interpreter.h"
#include "support/child_output.hpp"

namespace seq::testing {

struct ran {
  doscmd_result result;
  std::string messages;
  doscmd_copy_report report;
};

// `line` with `context`, its messages into a pipe whatever context.messages said.
inline ran run_line(std::string line, doscmd_context context) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  context.messages = pipe_ends[1];
  ran r{};
  r.result = doscmd_run_line(line.data(), &context, &r.report);
  close(pipe_ends[1]);
  r.messages = read_all(pipe_ends[0]);
  close(pipe_ends[0]);
  return r;
}

}  // namespace seq::testing
