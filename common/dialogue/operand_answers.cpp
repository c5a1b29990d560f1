#include "operand_answers.hpp"

#include <memory>
#include <utility>

#include "console/key_input.hpp"
#include "failures/quoted.hpp"
#include "keys/key_decoder.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

constexpr unsigned char enter = 13;

// One answer's keys: its bytes as redirected input gives them, then Enter. An answer
// holds no line end (the command line's reader refuses one), so it is one answer.
void add_answer_keys(const std::string& answer, int operand,
                     std::deque<std::pair<platform::key, int>>& keys) {
  platform::redirected_byte_decoder decoder;
  for (char byte : answer) decoder.feed(static_cast<unsigned char>(byte));
  decoder.end_of_input();
  while (decoder.has_key()) keys.emplace_back(decoder.take_key(), operand);
  keys.emplace_back(platform::key::character(enter), operand);
}

}  // namespace

operand_keys::operand_keys(std::vector<std::string> answers, platform::key_source& after,
                           std::span<const std::string_view> questions)
    : answers_(std::move(answers)), questions_(questions.begin(), questions.end()), after_(after) {
  int operand = 0;
  for (const std::string& answer : answers_) add_answer_keys(answer, ++operand, keys_);
}

platform::key operand_keys::next_key() {
  if (keys_.empty()) {
    last_operand_ = 0;
    return after_.next_key();
  }
  auto [k, operand] = keys_.front();
  keys_.pop_front();
  last_operand_ = operand;
  return k;
}

bool operand_keys::key_waiting() { return !keys_.empty() || after_.key_waiting(); }

void operand_keys::discard_typed_ahead() {
  keys_.clear();
  after_.discard_typed_ahead();
}

std::string operand_keys::refusal(int position, std::string_view why) const {
  const auto index = static_cast<std::size_t>(position - 1);
  std::string cause = "operand " + std::to_string(position) + " '" +
                      seq::quoted(answers_[index]) + "' " + std::string(why);
  // Operand N answers question N: every operand before it was taken.
  if (index < questions_.size()) cause += ": " + std::string(questions_[index]);
  return cause;
}

std::unique_ptr<platform::key_source> keys_of_operands(
    const std::vector<std::string>& answers, std::span<const std::string_view> questions) {
  if (answers.empty()) return nullptr;
  return std::make_unique<operand_keys>(answers, key_input(), questions);
}

void end_if_answered_by_operand(std::string_view why) {
  // The line ended with the last key taken: the Enter of its operand, when the keys in
  // use are the operands' and it had one.
  const auto* operands = dynamic_cast<const operand_keys*>(&key_input());
  if (operands == nullptr) return;
  const int operand = operands->operand_of_last_key();
  if (operand == 0) return;
  end_on_refused_operand(operands->refusal(operand, why));
}

}  // namespace seq
