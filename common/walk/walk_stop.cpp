#include "walk_stop.hpp"

#include <csignal>
#include <string>

#include "console/key_input.hpp"
#include "doscmd/interpreter.h"
#include "walk/ending.hpp"
#include "walk/frame_names.hpp"

namespace seq {
namespace {

// The walk that runs; none between walks.
walk_in_progress* running = nullptr;

int signal_of_key(unsigned char code) {
  if (code == 3) return SIGINT;
  if (code == 28) return SIGQUIT;
  return 0;
}

// A break typed on the keyboard since the walk began; a keyboard that fails types none.
void look_at_keys(walk_state& walk) {
  if (walk.noted != 0) return;
  try {
    walk.noted = signal_of_key(key_input().typed_break());
  } catch (...) {
  }
}

// What stops the walk: a termination or a hang-up before a break.
int stop_signal(const walk_state& walk) {
  const int noted = platform::walk_stop();
  if (noted == SIGTERM || noted == SIGHUP) return noted;
  return noted != 0 ? noted : walk.noted;
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl-C";
    case SIGQUIT:
      return "Ctrl-\\";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

std::string number(float frame) { return frame_number_text(frame).str(); }

// How many frames the whole walk has, stepped as walk_frames steps them, and its last.
struct walk_extent {
  long frames = 0;
  float last = 0;
};

walk_extent extent_of_walk(const walk_state& walk) {
  walk_extent extent;
  for (float counter = walk.first; !(counter > walk.last);) {
    ++extent.frames;
    extent.last = counter;
    const float next = counter + 1.0f;
    if (!(next > counter)) break;
    counter = next;
  }
  return extent;
}

// "frames 52-120 were not walked", "frame 120 was not walked".
std::string not_walked(float from, float to) {
  if (from == to) return "frame " + number(from) + " was not walked";
  return "frames " + number(from) + "-" + number(to) + " were not walked";
}

[[noreturn]] void end_stopped_walk(const walk_state& walk, int signal_number) {
  const walk_extent extent = extent_of_walk(walk);
  const std::string by = stop_by_text(signal_number);
  std::string where;
  std::string rest;
  if (extent.frames == 0) {
    where = "before the walk, which has no frame";
  } else if (!walk.frame_begun) {
    where = "before frame " + number(walk.first) + " of " + std::to_string(extent.frames);
    rest = not_walked(walk.first, extent.last);
  } else {
    where = "at frame " + number(walk.frame) + " of " + std::to_string(extent.frames);
    const float next = walk.frame + 1.0f;
    if (next > walk.frame && !(next > extent.last)) rest = not_walked(next, extent.last);
  }
  std::string cause = "stopped " + by + " " + where;
  if (!rest.empty()) cause += "; " + rest;
  end_on_walk_stop(signal_number, std::move(cause), by + "\t" + where);
}

void end_if_asked(walk_state& walk) {
  look_at_keys(walk);
  if (const int signal_number = stop_signal(walk)) end_stopped_walk(walk, signal_number);
}

}  // namespace

// A walk ended at once by a signal leaves no temporary name of a copy.
walk_in_progress::walk_in_progress(float first, float last)
    : signals_(doscmd_remove_temporary_name), state_{first, last}, before_(running) {
  running = this;
  try {
    key_input().mark_typed_ahead();
  } catch (...) {
  }
}

walk_in_progress::~walk_in_progress() { running = before_; }

void walk_in_progress::begin_frame(float frame) {
  end_if_asked(state_);
  state_.frame_begun = true;
  state_.frame = frame;
}

void walk_in_progress::end() { end_if_asked(state_); }

bool walk_running() { return running != nullptr; }

bool walk_stop_asked() { return running != nullptr && stop_signal(running->state_) != 0; }

void note_interpreter_status(int status) {
  if (running == nullptr || running->state_.noted != 0) return;
  if (status == 128 + SIGINT || status == 128 + SIGQUIT) running->state_.noted = status - 128;
}

std::string stop_by_text(int signal_number) { return "by " + signal_name(signal_number); }

}  // namespace seq
