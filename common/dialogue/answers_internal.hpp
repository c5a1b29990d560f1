// The answer line editor and the reading of a text item, for the questions and their
// tests.
#pragma once


#include <string>
#include <string_view>

#include "dialogue/answers.hpp"

namespace seq {

// The answer line editor: returns the typed line (0 to 255 code page 437 characters).
std::string read_answer_line();

// The rules that take the one item from a line (used by the questions).
struct taken_text {
  text value;
  bool accepted;  // only the end of the line may follow the item
};
taken_text take_text_answer(std::string_view line);

// ask_text without putting the answer into the run's record: for a question that may
// still refuse the answer it takes (the new stem), which records it once it keeps it.
text ask_text_unrecorded(const text& prompt, call_site where);

}  // namespace seq
