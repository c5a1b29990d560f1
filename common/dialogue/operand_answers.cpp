#include "operand_answers.hpp"

#include <optional>

#include "walk/ending.hpp"
#include "console/key_input.hpp"
#include "failures/quoted.hpp"
#include "keys/key_decoder.hpp"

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

// The operands as given, what each question asks, and the keys they became.
struct given_answers {
  std::vector<std::string> answers;
  std::vector<std::string_view> questions;
  std::optional<operand_keys> keys;
  std::optional<key_source_in_use> keys_in_use;  // the keys, from the start to the end
};

given_answers given;

}  // namespace

operand_keys::operand_keys(const std::vector<std::string>& answers, platform::key_source& after)
    : after_(after) {
  int operand = 0;
  for (const std::string& answer : answers) add_answer_keys(answer, ++operand, keys_);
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

void answer_first_with(const std::vector<std::string>& answers,
                       std::span<const std::string_view> questions) {
  if (answers.empty()) return;
  given.answers = answers;
  given.questions.assign(questions.begin(), questions.end());
  given.keys.emplace(answers, key_input());
  given.keys_in_use.emplace(*given.keys);
}

void end_if_answered_by_operand(std::string_view why) {
  // The line ended with the last key taken: the Enter of its operand, when it had one.
  if (!given.keys || &key_input() != &*given.keys) return;
  const int operand = given.keys->operand_of_last_key();
  if (operand == 0) return;
  const auto index = static_cast<std::size_t>(operand - 1);
  std::string cause = "operand " + std::to_string(operand) + " '" +
                      seq::quoted(given.answers[index]) + "' " + std::string(why);
  // Operand N answers question N: every operand before it was taken.
  if (index < given.questions.size()) cause += ": " + std::string(given.questions[index]);
  end_on_refused_operand(std::move(cause));
}

}  // namespace seq
