// SEQMOVER: moves a range of frames to a new stem, copying each frame and deleting the
// original only once its copy has landed.
#include "console/console.hpp"
#include "dialogue/answers.hpp"
#include "dialogue/new_stem.hpp"
#include "dialogue/options.hpp"
#include "undo/undo.hpp"
#include "walk/ending.hpp"
#include "walk/frame_cap.hpp"
#include "walk/frame_count.hpp"
#include "walk/frame_move.hpp"
#include "walk/frames.hpp"

namespace {

using namespace seq;

text old_stem, extension, new_stem;
float first_frame, last_frame;

// A frame's source is deleted only when its copy succeeded and the target is seen to
// hold the source's bytes, on disk, with the source as it was before the copy; a copy
// kept under --no-clobber keeps its source too. On one file system a rename stands for
// the copy and the delete (move_frame).
void move_frames() {
  walk_frames(first_frame, last_frame, {{old_stem, new_stem}, extension}, [](float frame) {
    text source_name = frame_file_name(old_stem, frame, extension);
    text target_name = frame_file_name(new_stem, frame, extension);
    count_frame(frame, move_frame(source_name, target_name));
    clear_screen();
  });
}

void seqmover() {
  clear_screen();
  print_line("                         SEQMOVER");
  print_line("");
  print_line("              Copies 3D Studio Numbered Images.");
  print_line("             With User Specified File Extension .");
  print_line("                                                  ");
  print_line("                         KELMORAST ");
  print_line("               One of the frame sequence tools for animators.");
  print_line("            Moves a frame range to a new stem, frame by frame.");
  print_line("               Free to use and share, without any warranty.");
  print_line("");
  print_line("         **** WARNING THIS IS A DESTRUCTIVE COPY **** ");
  print_line("");
  old_stem = ask_text("         Enter First Four Letters of File to Copy ");
  extension = ask_text("         Enter the Image File Extension (3) Chars.");
  print_line("");
  new_stem = ask_new_stem("         Enter First Four Letters of New File     ", old_stem);
  print_line("");
  first_frame = ask_number("         Enter the First Frame to Copy ");
  last_frame = ask_number("         Enter the Last Frame to Copy  ");
  print_line("");
  last_frame = cap_last_frame(last_frame);
  print_line("");
  move_frames();
  clear_screen();
  print_line("");
  print_line("");
  print_text("              FILE SEQUENCE ");
  print_text(old_stem);
  print_text(" COPIED TO ");
  print_line(new_stem);
  print_text("              FRAMES ");
  print_number(first_frame);
  print_text("TO ");
  print_number_line(last_frame);
  report_frames();
  end_program();
}

// What --help says of SEQMOVER.
constexpr std::string_view questions[] = {
    "first four letters of the files to move (the old stem)",
    "the image file extension (three characters)",
    "first four letters of the new files (the new stem, not the old one)",
    "the first frame to move",
    "the last frame to move (a frame above 999 counts as 999)",
};
constexpr program_about about{
    .name = "seqmover",
    .purpose =
    "Move a range of numbered frames to a new stem, frame by frame: each frame is\n"
    "copied to the same number under the new stem, and its source is deleted only\n"
    "once the copy is on disk.\n",
    .questions = questions,
    .example = "ANIM TGA WALK 1 24",
    .example_effect =
    "    moves ANIM0001.TGA to WALK0001.TGA, and so on to ANIM0024.TGA, which\n"
    "    becomes WALK0024.TGA\n",
    .undo = undo::undo_recorded_run,
};

}  // namespace

int main(int argc, char** argv) {
  run_program("SEQMOVER", seqmover, take_command_line(argc, argv, about));
}
