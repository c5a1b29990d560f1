// Names as the programs hand them to the interpreter: frames in a folder whose name holds
// a blank, a stem whose folder is not there, and a stem holding a double quote.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harness.hpp"
#include "sequences.hpp"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const walk_prompts seqmover_prompts{"         Enter First Four Letters of File to Copy ",
                                    "         Enter the Image File Extension (3) Chars.",
                                    "         Enter First Four Letters of New File     ",
                                    "         Enter the First Frame to Copy ",
                                    "         Enter the Last Frame to Copy  "};

struct walk_answers {
  std::string old_stem, extension, new_stem, first, last;
};

// Frames 1 to 3 of "my shots/ANIM".
void write_frames_in_folder_with_a_blank(const scratch_dir& dir) {
  fs::create_directory(dir.file("my shots"));
  write_frames(dir, frame_names("my shots/ANIM", 1, 3));
}

// Every file below the directory, by its name there, with its bytes.
std::map<std::string, std::string> files_below(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) {
      std::string name = entry.path().lexically_relative(dir.path()).string();
      files[name] = dir.read(name);
    }
  return files;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size()))
    ++n;
  return n;
}

TEST(NamesWithBlanks, FlipsqReversesFramesInAFolderWithABlank) {
  scratch_dir dir;
  write_frames_in_folder_with_a_blank(dir);
  pty_session s(program_in("flipsq", dir));
  ASSERT_TRUE(answer_walk(s, flipsq_prompts,
                          walk_answers{"my shots/ANIM", "TGA", "my shots/REVS", "1", "3"}));
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(3), flipsq_report + "my shots/REVS");
  EXPECT_EQ(count_of(s.output(), "Too many parameters"), 0u);
  EXPECT_EQ(dir.read("my shots/REVS0003.TGA"), frame_bytes("my shots/ANIM0001.TGA"));
  EXPECT_EQ(dir.read("my shots/REVS0002.TGA"), frame_bytes("my shots/ANIM0002.TGA"));
  EXPECT_EQ(dir.read("my shots/REVS0001.TGA"), frame_bytes("my shots/ANIM0003.TGA"));
  EXPECT_EQ(dir.read("my shots/ANIM0001.TGA"), frame_bytes("my shots/ANIM0001.TGA"));
}

TEST(NamesWithBlanks, SeqmoverMovesFramesInAFolderWithABlank) {
  scratch_dir dir;
  write_frames_in_folder_with_a_blank(dir);
  pty_session s(program_in("seqmover", dir));
  ASSERT_TRUE(answer_walk(s, seqmover_prompts,
                          walk_answers{"my shots/ANIM", "TGA", "my shots/WALK", "1", "3"}));
  EXPECT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.row(3), "              FILE SEQUENCE my shots/ANIM COPIED TO my shots/WALK");
  std::map<std::string, std::string> moved;
  for (int frame = 1; frame <= 3; ++frame)
    moved[seq::testing::whole_frame_name("my shots/WALK", frame, "TGA")] =
        frame_bytes(seq::testing::whole_frame_name("my shots/ANIM", frame, "TGA"));
  EXPECT_EQ(files_below(dir), moved);
}

// The dry run shows the lines as they would run: the names with blanks in quotes.
TEST(NamesWithBlanks, ADryRunShowsTheNamesInQuotes) {
  struct dry_case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {"flipsq",
       {"--dry-run", "my shots/ANIM", "TGA", "my shots/REVS", "1", "2"},
       {"COPY \"my shots/ANIM0001.TGA\" \"my shots/REVS0002.TGA\"\r\n",
        "COPY \"my shots/ANIM0002.TGA\" \"my shots/REVS0001.TGA\"\r\n"}},
      {"seqmover",
       {"--dry-run", "my shots/ANIM", "TGA", "my shots/WALK", "1", "2"},
       {"COPY \"my shots/ANIM0001.TGA\" \"my shots/WALK0001.TGA\"\r\n",
        "DEL \"my shots/ANIM0001.TGA\"\r\n",
        "COPY \"my shots/ANIM0002.TGA\" \"my shots/WALK0002.TGA\"\r\n",
        "DEL \"my shots/ANIM0002.TGA\"\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    scratch_dir dir;
    write_frames_in_folder_with_a_blank(dir);
    const auto before = files_below(dir);
    run_result r =
        run_redirected({.program = bin_path(c.program), .args = c.args, .cwd = dir.path()});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(files_below(dir), before);
    std::size_t at = 0;
    for (const auto& line : c.lines) {
      at = r.output.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << " in order in\n" << show_bytes(r.output);
    }
  }
}

// A new stem in a folder that is not there: each frame's copy says so, and nothing is made.
TEST(NamesWithBlanks, ATargetFolderThatIsNotThereIsPathNotFound) {
  scratch_dir dir;
  write_frames(dir, frame_names("ANIM", 1, 3));
  pty_options options = program_in("flipsq", dir);
  options.args = {"ANIM", "TGA", "sub/REVS", "1", "3"};
  pty_session s(options);
  EXPECT_EQ(s.wait_exit(), 1) << s.screen_dump();
  // The terminal ends each line the interpreter writes ("...\r\n") with its own CR LF.
  EXPECT_EQ(count_of(s.output(), "Path not found\r\r\n        0 file(s) copied\r\r\n"), 3u)
      << show_bytes(s.output());
  EXPECT_EQ(count_of(s.output(), "Access denied"), 0u);
  EXPECT_EQ(dir.names(), frame_names("ANIM", 1, 3));
}

// A double quote after a blank in a stem is a character of its names: no part of the line
// is read as a quoted name ("COPY A "ANIM0001.TGA REVS0003.TGA" would copy file A to
// "ANIM0001.TGA REVS0003.TGA"); as a name with a blank it cannot be given, so every frame
// is refused and nothing is made.
TEST(NamesWithQuotes, AQuoteAfterABlankNamesNoOtherFile) {
  scratch_dir dir;
  dir.write("A", "not a frame");
  write_frames(dir, frame_names("A \"ANIM", 1, 3));
  const auto before = files_below(dir);
  run_result r = run_redirected({.program = bin_path("flipsq"),
                                 .args = {"A \"ANIM", "TGA", "REVS", "1", "3"},
                                 .cwd = dir.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(count_of(r.output, "Too many parameters\r\n"), 3u) << show_bytes(r.output);
  EXPECT_EQ(files_below(dir), before);
}

}  // namespace
