/*
 * Asks for a stem and repeats the question until the answer differs from the old one in more than
 * ASCII letter case.
 */
#include "common/new_stem.hpp"

#include "common/answers.hpp"
#include "common/console.hpp"
#include "common/failure.hpp"

namespace seq {
namespace {

unsigned char ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

bool same_stem(const text& a, const text& b) {
  // Equal sizes keep both indexes in range below: "anim" matches "ANIM", while "anim2" is refused
  // here.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

text ask_new_stem(const text& prompt, const text& old_stem, call_site where) {
  statement_scope statement(where);
  for (;;) {
    text answer = ask_text(prompt);
    if (!same_stem(answer, old_stem)) return answer;
    print_line("     The new name must differ from the old name.");
  }
}

}  // namespace seq
