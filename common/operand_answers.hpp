// Answers given on the command line, as keys typed ahead of the keys of standard input.
//
// Each answer becomes its bytes, decoded as redirected input is (UTF-8 into code page
// 437, a byte that is not valid UTF-8 as that code), followed by Enter. The questions
// take them as if they had been typed, so the screen and the byte stream come out as
// they do for the same answers typed or piped; once they are used up, the keys come
// from the source that was in use before.
#pragma once


#include <deque>
#include <string>
#include <vector>

#include "keys/keyboard.hpp"

namespace seq {

class operand_keys final : public platform::key_source {
 public:
  operand_keys(const std::vector<std::string>& answers, platform::key_source& after);

  platform::key next_key() override;
  bool key_waiting() override;
  // The answers not yet taken are typed-ahead keys too: they go with the rest.
  void discard_typed_ahead() override;

 private:
  std::deque<platform::key> keys_;
  platform::key_source& after_;
};

// Puts the answers ahead of the key source in use now (nothing changes without any).
// Called once, before the program starts.
void answer_first_with(const std::vector<std::string>& answers);

}  // namespace seq
