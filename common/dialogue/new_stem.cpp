#include "new_stem_internal.hpp"

#include "answers_internal.hpp"
#include "console/console.hpp"
#include "cp437/cp437.hpp"
#include "dos_names/dos_names.h"
#include "failures/failure_raise.hpp"
#include "files/files.hpp"
#include "files/same_place.hpp"
#include "operand_answers.hpp"
#include "walk/run_record.hpp"

namespace seq {
namespace {

// ASCII letter case ignored, as the interpreter ignores it when it looks for a file.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return dos_equal_ignoring_case(std::string(a).c_str(), std::string(b).c_str());
}

// The part of a stem after its last directory separator.
std::string_view last_part(std::string_view stem) {
  std::size_t separator = stem.find_last_of("\\/");
  return separator == std::string_view::npos ? stem : stem.substr(separator + 1);
}

}  // namespace

bool same_stem(const text& a, const text& b) {
  if (!equal_ignoring_case(last_part(a.bytes()), last_part(b.bytes()))) return false;
  const std::string name_a = platform::cp437_to_utf8(a.bytes());
  const std::string name_b = platform::cp437_to_utf8(b.bytes());
  if (platform::same_directory(name_a, name_b)) return true;
  // A mirror of a folder (a FUSE file system, an overlay) shows it under other device and
  // inode numbers: only a file made in one and seen in the other tells. A dry run asks
  // too, so that it refuses what the walk would.
  return platform::same_place(name_a, name_b);
}

text ask_new_stem(const text& prompt, const text& old_stem, call_site where) {
  statement_scope statement(where);
  for (;;) {
    text answer = ask_text_unrecorded(prompt, where);
    if (!same_stem(answer, old_stem)) {
      record_answer(answer);
      return answer;
    }
    end_if_answered_by_operand("names the same files as the old stem");
    print_line("     The new name must differ from the old name.");
  }
}

}  // namespace seq
