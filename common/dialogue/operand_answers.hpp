// Answers given on the command line, as keys typed ahead of the keys of standard input.
//
// Each answer becomes its bytes, decoded as redirected input is (UTF-8 into code page
// 437, a byte that is not valid UTF-8 as that code), followed by Enter. The questions
// take them as if they had been typed, so the screen and the byte stream come out as
// they do for the same answers typed or piped; once they are used up, the keys come
// from the source that was in use before.
//
// An answer given as an operand that a question refuses ends the run instead of being
// asked again: the operands answer the questions in order, operand N question N, and a
// later operand must never shift into another question.
#pragma once


#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keys/keyboard.hpp"

namespace seq {

// The answers' keys, then the keys of `after`; what each question asks (in the order
// asked) names a refused operand's question.
class operand_keys final : public platform::key_source {
 public:
  operand_keys(std::vector<std::string> answers, platform::key_source& after,
               std::span<const std::string_view> questions = {});

  platform::key next_key() override;
  bool key_waiting() override;
  // The answers not yet taken are typed-ahead keys too: they go with the rest.
  void discard_typed_ahead() override;
  // Keys typed are the keyboard's, the source after the answers.
  void mark_typed_ahead() override { after_.mark_typed_ahead(); }
  unsigned char typed_break() override { return after_.typed_break(); }

  // The operand the last key taken came from: its position among the operands (1 for
  // the first), or 0 for a key of the source after them or before any key.
  int operand_of_last_key() const { return last_operand_; }
  // Why the operand at `position` (from 1) was refused, for standard error: "operand 4
  // 'abc' is not a number: the first frame to reverse" (`why`: "is not a number").
  std::string refusal(int position, std::string_view why) const;

 private:
  std::vector<std::string> answers_;
  std::vector<std::string_view> questions_;
  std::deque<std::pair<platform::key, int>> keys_;  // each with its operand's position
  platform::key_source& after_;
  int last_operand_ = 0;
};

// The answers as keys ahead of the key source in use now, for the run to take in
// (run_request::answers); none without any answer. `questions` says what each question
// asks, in the order asked, for the line that names a refused operand.
std::unique_ptr<platform::key_source> keys_of_operands(
    const std::vector<std::string>& answers, std::span<const std::string_view> questions);

// For a question that refuses the line just read: when it came from an operand, ends
// the run there, before any command line, with status 2 and one line on standard error
// naming the operand and why, such as "operand 4 'abc' is not a number: the first frame
// to reverse" (`why`: "is not a number"). Returns when the line was typed or read from
// standard input, which the question asks again.
void end_if_answered_by_operand(std::string_view why);

}  // namespace seq
