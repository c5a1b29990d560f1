// Questions: one prompt, one answer item, asked again after "Redo from start".
#pragma once

#include "common/call_site.hpp"
#include <string>

#include "common/text_value.hpp"
#include "common/key_input.hpp"

namespace seq {

text ask_text(const text& prompt, call_site where = {__builtin_LINE()});
float ask_number(const text& prompt, call_site where = {__builtin_LINE()});

// The answer line editor: returns the typed line (0 to 255 code page 437 characters).
std::string read_answer_line();

// The rules that take the one item from a line (used by the questions).
struct taken_text {
  text value;
  bool accepted;  // only the end of the line may follow the item
};
taken_text take_text_answer(std::string_view line);

}  // namespace seq
