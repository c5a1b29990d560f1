// What the program tests share: frame files with contents that tell them apart, and
// answering a program's questions on the terminal.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "support/frame_names.hpp"

namespace e2e {

// The bytes of a sample frame file: its own name, so a copy shows where it came from.
inline std::string frame_bytes(std::string_view name) {
  return "frame file " + std::string(name) + "\n";
}

// Every file of a directory with its bytes.
inline std::map<std::string, std::string> files_of(const scratch_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& name : dir.names()) files[name] = dir.read(name);
  return files;
}

inline void write_frames(const scratch_dir& dir, const std::vector<std::string>& names) {
  for (const auto& name : names) dir.write(name, frame_bytes(name));
}

// ANIM0001.TGA style names for whole frames first..last.
inline std::vector<std::string> frame_names(std::string_view stem, int first, int last,
                                            std::string_view ext = "TGA") {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) names.push_back(seq::testing::whole_frame_name(stem, n, ext));
  return names;
}

// Waits until the question whose prompt ends with `prompt_end` shows its "? ", then
// types the answer and Enter.
inline testing::AssertionResult answer(pty_session& s, std::string_view prompt_end,
                                       std::string_view typed) {
  auto shown = s.wait_for_text(std::string(prompt_end) + "? ");
  if (!shown) return shown;
  s.send(std::string(typed) + "\r");
  return testing::AssertionSuccess();
}

// One question of a dialogue: the end of its prompt and what the user types.
struct question {
  std::string prompt_end;
  std::string typed;
};

// Answers the questions in order, each once its prompt has shown.
inline testing::AssertionResult answer_all(pty_session& s, const std::vector<question>& questions) {
  for (const auto& q : questions) {
    auto typed_in = answer(s, q.prompt_end, q.typed);
    if (!typed_in) return typed_in;
  }
  return testing::AssertionSuccess();
}

// The ends of the prompts of the five questions FLIPSQ and SEQMOVER both ask.
struct walk_prompts {
  std::string old_stem, extension, new_stem, first, last;
};

// FLIPSQ's five prompts and the start of its report line.
inline const walk_prompts flipsq_prompts{
    "     Enter First Four Letters of the Images to REVERSE the Frames #",
    "     Enter the Image File Extension (3) Characters                 ",
    "     Enter First Four Letters for the REVERSED Frame Sequence      ",
    "     Enter the First Frame to be REVERSED ", "     Enter the Last Frame to REVERSED "};
inline const std::string flipsq_report = "FRAME SEQUENCE REVERSED TO IMAGE SEQENCE ";

// Types the five answers of a walk (any struct with the fields of walk_prompts), each
// after its prompt has shown.
template <typename Answers>
testing::AssertionResult answer_walk(pty_session& s, const walk_prompts& p, const Answers& a) {
  return answer_all(s, {{p.old_stem, a.old_stem},
                        {p.extension, a.extension},
                        {p.new_stem, a.new_stem},
                        {p.first, a.first},
                        {p.last, a.last}});
}

inline std::string read_fixture(std::string_view name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// An interpreter for COMSPEC, written into `dir` (not the frames' folder) as a shell
// script, that carries out COPY and DEL as the bundled one does and answers a COPY onto
// a target that exists with "File exists" and exit status `status_when_exists`, copying
// nothing: the bundled interpreter's way under no clobbering is status 2. Returns its
// path.
inline std::string write_keeping_interpreter(const scratch_dir& dir, int status_when_exists) {
  const std::string path = dir.file("keeping-interpreter");
  dir.write("keeping-interpreter",
            "#!/bin/sh\n"
            "set -- $2\n"
            "case \"$1\" in\n"
            "  COPY)\n"
            "    if [ -e \"$3\" ]; then printf 'File exists\\r\\n'; exit " +
                std::to_string(status_when_exists) +
                "; fi\n"
                "    cp -p \"$2\" \"$3\" 2>/dev/null || exit 1\n"
                "    printf '        1 file(s) copied\\r\\n' ;;\n"
                "  DEL) rm \"$2\" 2>/dev/null || exit 1 ;;\n"
                "esac\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Whether the suite has every command line run by an interpreter process of its own
// (COMSPEC naming the bundled doscmd), which tells the program nothing but its status.
inline bool lines_run_by_comspec() { return std::getenv("SEQ_E2E_COMSPEC") != nullptr; }

// The line standard error gives a frame whose command line `line` failed: the cause as
// the bundled interpreter tells it in the program's own process, or with an interpreter
// named by COMSPEC, the line and its exit status.
inline std::string failed_frame_line(std::string_view program, std::string_view frame,
                                     std::string_view line, std::string_view cause,
                                     int status = 1) {
  return std::string(program) + ": frame " + std::string(frame) + ": " +
         (lines_run_by_comspec()
              ? std::string(line) + ": the interpreter ended with status " + std::to_string(status)
              : std::string(cause)) +
         "\n";
}

inline pty_options program_in(std::string_view program, const scratch_dir& dir) {
  return {.program = bin_path(program), .cwd = dir.path()};
}

inline redirected_options redirected_program_in(std::string_view program, const scratch_dir& dir,
                                                std::string input) {
  return {.program = bin_path(program), .cwd = dir.path(), .input = std::move(input)};
}

}  // namespace e2e
