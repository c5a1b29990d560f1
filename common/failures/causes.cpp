#include "failures/causes.hpp"

#include <new>
#include <utility>

#include "tty/streams.hpp"

namespace seq {
namespace {

// The list notes go to while no run's list lives (nothing started yet, or a test of a
// unit alone): its lines go to standard error when written.
cause_list no_list;
cause_list* current = &no_list;

}  // namespace

cause_list::cause_list(std::string_view command_name, cause_writer writer)
    : command_(command_name), writer_(std::move(writer)), before_(current) {
  if (command_.empty()) command_ = before_->command_;
  if (!writer_) writer_ = before_->writer_;
  current = this;
}

cause_list::~cause_list() { current = before_; }

void name_causes(std::string_view command_name) { current->command_ = std::string(command_name); }

void note_cause(std::string cause) { current->noted_.push_back(std::move(cause)); }

void write_causes() {
  cause_list& list = *current;
  std::vector<std::string> causes;
  causes.swap(list.noted_);
  // The ending calls this: no memory for a line loses the line, not the ending.
  try {
    for (const std::string& cause : causes) {
      std::string line = list.command_.empty() ? cause : list.command_ + ": " + cause;
      line += '\n';
      if (list.writer_)
        list.writer_(line);
      else
        platform::write_standard_error(line);
    }
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace seq
