// FLIPSQ: copies a range of frames into a new sequence in reverse order, the first
// frame of the range becoming the last.
#include "console/console.hpp"
#include "dialogue/answers.hpp"
#include "dialogue/new_stem.hpp"
#include "dialogue/options.hpp"
#include "undo/undo.hpp"
#include "walk/command.hpp"
#include "walk/command_lines.hpp"
#include "walk/ending.hpp"
#include "walk/frame_cap.hpp"
#include "walk/frame_count.hpp"
#include "walk/frames.hpp"

namespace {

using namespace seq;

// These five answers are shared state: flipsq fills them in and reverse_frames reads them, so all
// of them must be set before the walk starts.
text old_stem, extension, new_stem;
float first_frame, last_frame;

// Copies frame `source` to its mirror in the range: first + j becomes last - j. The
// running offset grows by 2 a frame, so (source - offset) + span walks down from last.
void reverse_frames() {
  float offset = 0;
  walk_frames(first_frame, last_frame, {{old_stem, new_stem}, extension}, [&](float source) {
    // Taken from last_frame as capped by flipsq, and the same on every pass.
    float span = last_frame - first_frame;
    // For 90 to 100 the span is 10: source 90 with offset 0 gives 100, source 91 with offset 2
    // gives 99, and source 100 with offset 20 gives 90. This holds only while the walk starts at
    // first_frame and rises by one each time.
    float target = static_cast<float>((static_cast<long double>(source) - offset) + span);
    text target_name = frame_file_name(new_stem, target, extension);
    text source_name = frame_file_name(old_stem, source, extension);
    // The copy runs first, as its result is an argument of the count, which goes by the source's
    // number and not the target's.
    count_frame(source, run_command_line(copy_command_line(source_name, target_name)));
    // Raised only after the target is worked out, since the first frame needs offset 0. The step
    // is 2 because the source rises by one while its target must fall by one.
    offset = offset + 2;
    clear_screen();
  });
}

void flipsq() {
  clear_screen();
  print_line("                             FLIPSQ");
  print_line("");
  print_line("           REVERSES Frame Number of 3D Studio Images.");
  print_line("");
  print_line("                           KELMORAST  ");
  print_line("                 One of the frame sequence tools for animators.");
  print_line("             Copies a frame range into a new sequence, reversed.");
  print_line("                 Free to use and share, without any warranty.");
  print_line("");
  print_line("");
  print_line("");
  old_stem = ask_text("     Enter First Four Letters of the Images to REVERSE the Frames #");
  extension = ask_text("     Enter the Image File Extension (3) Characters                 ");
  // The old stem must be known by now, as it is passed along with the question. With one stem for
  // both, a range of 1 to 24 would copy frame 1 onto frame 24 before frame 24 had been read.
  new_stem =
      ask_new_stem("     Enter First Four Letters for the REVERSED Frame Sequence      ", old_stem);
  print_line("");
  print_line("     **** WARNING **** Be sure to use a different name! *****");
  print_line("");
  first_frame = ask_number("     Enter the First Frame to be REVERSED ");
  last_frame = ask_number("     Enter the Last Frame to REVERSED ");
  print_line("");
  // Fixed text, shown whatever range was typed.
  print_line("     Example frame 90 - 100 will now be in reverse order ");
  print_line("     So that starting Frame 90 will actually be 100");
  print_line("");
  // The cap must come before reverse_frames, because the mirror is measured from last_frame: 990
  // to 1005, capped at 999, sends frame 990 to 999.
  last_frame = cap_last_frame(last_frame);
  print_line("");
  reverse_frames();
  clear_screen();
  print_line("");
  print_line("");
  print_text("FRAME SEQUENCE REVERSED TO IMAGE SEQENCE ");
  print_line(new_stem);
  report_frames();
  end_program();
}

// What --help says of FLIPSQ.
constexpr std::string_view questions[] = {
    "first four letters of the images to reverse (the old stem)",
    "the image file extension (three characters)",
    "first four letters for the reversed sequence (the new stem, not the old one)",
    "the first frame to reverse",
    "the last frame to reverse (a frame above 999 counts as 999)",
};
// The questions and the example's words follow the order in which flipsq asks, so a change to one
// needs the others changed too.
constexpr program_about about{
    .name = "flipsq",
    .purpose =
    "Copy a range of numbered frames into a new sequence in reverse order: the first\n"
    "frame of the range becomes the last. The frames of the old sequence stay.\n",
    .questions = questions,
    .example = "ANIM TGA REVS 1 24",
    .example_effect =
    "    copies ANIM0001.TGA to REVS0024.TGA, ANIM0002.TGA to REVS0023.TGA, and so\n"
    "    on to ANIM0024.TGA, which becomes REVS0001.TGA\n",
    .undo = undo::undo_recorded_run,
};

}  // namespace

int main(int argc, char** argv) {
  // The command line is taken before run_program is entered, being its argument; flipsq is handed
  // over, not called here.
  run_program("FLIPSQ", flipsq, take_command_line(argc, argv, about));
}
