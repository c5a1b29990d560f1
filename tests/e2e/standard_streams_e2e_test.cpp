// The standard streams as the programs find them: closed ones are opened on /dev/null
// before anything else is opened, so that no file takes their place; and a standard
// output that loses bytes is named on standard error.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;

// FLIPSQ run by a shell that first closes descriptors with `redirection` ("2>&-").
run_result flipsq_with(const scratch_dir& dir, const std::string& redirection,
                       std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" " + redirection, bin_path("flipsq")});
  return run_redirected({.program = "/bin/sh", .args = std::move(args), .cwd = dir.path()});
}

// With standard error closed, the record opened by --log would become descriptor 2 and
// get the causes written into it: its lines are the record's alone.
TEST(ClosedStandardStreams, ALogNeverTakesStandardErrorsPlace) {
  scratch_dir dir;
  write_frames(dir, {"ANIM0001.TGA", "ANIM0003.TGA"});
  run_result r = flipsq_with(dir, "2>&-", {"--log", "run.log", "ANIM", "TGA", "REVS", "1", "3"});
  EXPECT_EQ(r.exit_status, 1);
  const std::regex record_line(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}\t.*");
  std::istringstream record(dir.read("run.log"));
  int lines = 0;
  for (std::string line; std::getline(record, line); ++lines)
    EXPECT_TRUE(std::regex_match(line, record_line)) << show_bytes(line);
  EXPECT_EQ(lines, 5);
}

// A closed standard output takes the bytes as /dev/null does: the walk is made; a
// closed standard input has ended, as an empty one has.
TEST(ClosedStandardStreams, OutputIsLostAndInputHasEnded) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result out = flipsq_with(dir, ">&-", {"ANIM", "TGA", "REVS", "1", "2"});
  EXPECT_EQ(out.exit_status, 0) << out.errors;
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));

  run_result in = flipsq_with(dir, "<&-", {"ANIM", "TGA", "WALK"});
  EXPECT_EQ(in.exit_status, 62);
  EXPECT_EQ(in.errors,
            "flipsq: input ended at the question 'Enter the First Frame to be REVERSED'\n");
}

// Bytes standard output did not take are named on standard error once the run ends: a
// full disk, after which the run goes on, and a pipe nobody reads (a device fault).
TEST(StandardOutputLost, IsNamedOnStandardError) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 2));
  run_result full = run_redirected({.program = bin_path("flipsq"),
                                    .args = {"ANIM", "TGA", "REVS", "1", "2"},
                                    .cwd = dir.path(),
                                    .stdout_path = "/dev/full"});
  EXPECT_EQ(full.exit_status, 0);
  EXPECT_EQ(full.errors, "flipsq: standard output could not be written: No space left on device\n");
  EXPECT_EQ(dir.read("REVS0002.TGA"), frame_bytes("ANIM0001.TGA"));

  run_result unread = run_redirected({.program = bin_path("flipsq"),
                                      .args = {"ANIM", "TGA", "WALK", "1", "2"},
                                      .cwd = dir.path(),
                                      .stdout_unread = true});
  EXPECT_EQ(unread.exit_status, 25);
  EXPECT_EQ(unread.errors, "flipsq: standard output could not be written: Broken pipe\n");
  // The dialogue is written out before the walk: a stream that takes none of it ends the
  // run before any frame is touched.
  EXPECT_FALSE(dir.exists("WALK0001.TGA"));
  EXPECT_FALSE(dir.exists("WALK0002.TGA"));
}

}  // namespace
