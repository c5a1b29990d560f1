#include "common/operand_answers.hpp"

#include <optional>

#include "common/key_input.hpp"
#include "keys/key_decoder.hpp"

namespace seq {
namespace {

constexpr unsigned char enter = 13;

// One answer's keys: its bytes as redirected input gives them, then Enter. An answer
// holds no line end (the command line's reader refuses one), so it is one answer.
void add_answer_keys(const std::string& answer, std::deque<platform::key>& keys) {
  platform::redirected_byte_decoder decoder;
  for (char byte : answer) decoder.feed(static_cast<unsigned char>(byte));
  decoder.end_of_input();
  while (decoder.has_key()) keys.push_back(decoder.take_key());
  keys.push_back(platform::key::character(enter));
}

}  // namespace

operand_keys::operand_keys(const std::vector<std::string>& answers, platform::key_source& after)
    : after_(after) {
  for (const std::string& answer : answers) add_answer_keys(answer, keys_);
}

platform::key operand_keys::next_key() {
  if (keys_.empty()) return after_.next_key();
  platform::key k = keys_.front();
  keys_.pop_front();
  return k;
}

bool operand_keys::key_waiting() { return !keys_.empty() || after_.key_waiting(); }

void operand_keys::discard_typed_ahead() {
  keys_.clear();
  after_.discard_typed_ahead();
}

void answer_first_with(const std::vector<std::string>& answers) {
  if (answers.empty()) return;
  static std::optional<operand_keys> keys;
  keys.emplace(answers, key_input());
  use_key_source(*keys);
}

}  // namespace seq
