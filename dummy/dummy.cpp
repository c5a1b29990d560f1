// DUMMY: fills a range of frames with copies of one placeholder image.
#include "console/console.hpp"
#include "dialogue/answers.hpp"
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

// The answers are shared through these variables: dummy() sets them from the questions, and the
// callback in fill_frames, which captures nothing, reads them. They must all be set before
// fill_frames is called.
text dummy_stem, image_name, extension;
float first_frame, last_frame;

void fill_frames() {
  const walk_files files{{dummy_stem}, extension, {image_name + text(".") + extension}};
  walk_frames(first_frame, last_frame, files, [](float frame) {
    text image_file_name = image_name + text(".") + extension;
    // With stem ANIM, extension TGA and frame 1 the target is ANIM0001.TGA, and the same source
    // image is named again for each frame.
    text target_name = frame_file_name(dummy_stem, frame, extension);
    // The command's result goes to count_frame with its frame number; the callback itself does not
    // stop on a failed copy.
    count_frame(frame, run_command_line(copy_command_line(image_file_name, target_name)));
    clear_screen();
  });
}

void dummy() {
  clear_screen();
  print_line("                           DUMMY");
  print_line("");
  print_line("          Creates Sequential Numbered DUMMY Frames.");
  print_line("");
  print_line("                         KELMORAST ");
  print_line("               One of the frame sequence tools for animators.");
  print_line("             Fills a frame range with copies of one image.");
  print_line("               Free to use and share, without any warranty.");
  print_line("");
  print_line("");
  print_line("");
  print_line("     Enter Four Letter Name for Dummy Image File Sequence");
  dummy_stem = ask_text("     ( Should have same name as Animation file.) ");
  print_line("");
  print_line("     Enter the Image Name to Replicate in Dummy Sequence");
  image_name = ask_text("     ( Should be a single Image with four letter name.)");
  // One extension serves both the source image and the frames. It is typed without a dot, since
  // fill_frames puts one in.
  extension = ask_text("     Enter Image File Extension  (3) Characters        ");
  print_line("");
  first_frame = ask_number("     Enter the Beginning Dummy Frame Number");
  last_frame = ask_number("     Enter the Ending Dummy Frame Number");
  print_line("");
  // Capped before the walk and the closing summary, so both use the same value: an answer of 1200
  // becomes 999.
  last_frame = cap_last_frame(last_frame);
  print_line("");
  fill_frames();
  clear_screen();
  print_line("");
  print_line("");
  print_text("              DUMMY FILE SEQUENCE ");
  print_text(dummy_stem);
  print_line(" CREATED ");
  print_text("              FRAMES ");
  print_number(first_frame);
  print_text("TO ");
  print_number_line(last_frame);
  report_frames();
  end_program();
}

// What --help says of DUMMY.
constexpr std::string_view questions[] = {
    "four-letter name for the dummy sequence (the stem of the animation)",
    "the name of the image to replicate, without its extension",
    "the image file extension (three characters)",
    "the first dummy frame",
    "the last dummy frame (a frame above 999 counts as 999)",
};
// The words of the example answer the questions in the order dummy() asks them: stem, image,
// extension, first frame, last frame. A change to that order has to be made in all three places.
constexpr program_about about{
    .name = "dummy",
    .purpose =
    "Fill a range of frames with copies of one placeholder image.\n",
    .questions = questions,
    .example = "ANIM BLNK TGA 1 24",
    .example_effect =
    "    copies BLNK.TGA to ANIM0001.TGA, ANIM0002.TGA, and so on to ANIM0024.TGA\n",
    .undo = undo::undo_recorded_run,
};

}  // namespace

// take_command_line is an argument, so it has finished with argc and argv before run_program
// starts and dummy() can ask anything.
int main(int argc, char** argv) {
  run_program("DUMMY", dummy, take_command_line(argc, argv, about));
}
