// The record's reader: runs, lines and facts read back; every line its writer would not
// have written refused with its number.
#include "undo/undo_record.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace seq::undo;

// The tab is part of the string, so a kind such as "begin" or "line" can follow it directly. Each
// line built here starts with this time; the case that puts "yesterday" in its place is refused.
const std::string t = "2026-12-26T05:00:00+0000\t";
// Parts are split by colons: the second reads back as the inode (11 here), the fourth as the
// modified time and the fifth as the changed time, both with nine digits after the point.
const std::string id_a = "2049:11:5:1766725200.000000001:1766725201.123456789";
const std::string id_b = "2049:12:7:1766725100.500000000:1766725202.000000000";
const std::string id_c = "2049:13:7:1766725100.500000000:1766725203.000000000";

// The argument holds name and version split by a space, which the reader returns as two fields.
// The result ends in a line feed, so further lines can be appended as they are.
std::string begin(const std::string& program = "seqmover 1.0.0") {
  return t + "begin\t" + program + "\trecord 2\t/home/a/shots\tANIM\tTGA\tWALK\t1\t2\n";
}
const std::string end_line = t + "end\tframes 2\tfailed 0\tkept 0\texit status 0\n";

// A refused text is reported with ADD_FAILURE, which doesn't stop the test, and gives an empty
// vector. Callers must therefore assert the size before they index the result.
std::vector<recorded_run> runs_of(const std::string& text) {
  auto read = read_record(text);
  if (const record_error* e = std::get_if<record_error>(&read)) {
    ADD_FAILURE() << "line " << e->line_number << ": " << e->message;
    return {};
  }
  return std::get<std::vector<recorded_run>>(read);
}

TEST(UndoRecord, ReadsTheRunsTheirLinesAndFacts) {
  const std::string text =
      begin() + t + "line\t1\tCOPY\tANIM0001.TGA\tWALK\\t0001.TGA\tok (replaced)\tmade=" + id_a +
      "\treplaced=" + id_b + "\tbackup=WALK\\t0001.TGA~\tkept=" + id_c + "\n" + t +
      "line\t1\tDEL\tANIM0001.TGA\t\tok\tremoved=" + id_a + "\n" + t +
      "line\t2.5\tCOPY\tANIM0002.5.TGA\tWALK0002.5.TGA\tfailed (status 1): ANIM0002.5.TGA: No such "
      "file or directory\n" +
      t + "line\t2.5\tDEL\tANIM0002.5.TGA\t\tnot run (the copy is not in place)\n" + end_line + t +
      "undo\tseqmover 1.0.0\trecord 2\t/home/a/shots\trun.log\trun 1\n" + t +
      "line\t1\tRENAME\tWALK\\t0001.TGA~\tWALK\\t0001.TGA\tok (replaced)\tmade=" + id_c + "\n" +
      end_line + begin("flipsq 1.0.0");
  // Three runs come back: one begun and ended, one undo, and a last begin with nothing after it.
  std::vector<recorded_run> runs = runs_of(text);
  ASSERT_EQ(runs.size(), 3u);
  const recorded_run& first = runs[0];
  EXPECT_EQ(first.program, "seqmover");
  EXPECT_EQ(first.version, "1.0.0");
  EXPECT_EQ(first.folder, "/home/a/shots");
  EXPECT_TRUE(first.ended);
  ASSERT_EQ(first.lines.size(), 4u);
  const recorded_line& copy = first.lines[0];
  // Lines are counted from 1 over the whole text, not within the run: the begin line is 1, so its
  // first entry is 2.
  EXPECT_EQ(copy.line_number, 2);
  EXPECT_EQ(copy.what, verb::copy);
  // The text holds a backslash and a "t", two characters, which the reader turns into one real
  // tab.
  EXPECT_EQ(copy.target, "WALK\t0001.TGA");
  EXPECT_EQ(copy.backup, "WALK\t0001.TGA~");
  // The facts are optional, so they are asserted before the dereferences below.
  ASSERT_TRUE(copy.made && copy.replaced && copy.kept);
  EXPECT_EQ(copy.made->inode, 11u);
  EXPECT_EQ(copy.made->changed_seconds, 1766725201);
  EXPECT_EQ(copy.made->changed_nanoseconds, 123456789);
  EXPECT_EQ(copy.replaced->modified_nanoseconds, 500000000);
  EXPECT_EQ(copy.kept->inode, 13u);
  EXPECT_EQ(first.lines[1].what, verb::del);
  // Both facts were written from id_a, so the identities must compare equal after parsing.
  EXPECT_EQ(first.lines[1].removed, copy.made);
  // The frame stays text, so a fractional number keeps the form it was written in.
  EXPECT_EQ(first.lines[2].frame, "2.5");
  EXPECT_FALSE(first.lines[2].made);
  EXPECT_TRUE(runs[1].is_undo);
  // RENAME is accepted here because the run is an undo; the same verb within a begin run is
  // refused as unknown.
  EXPECT_EQ(runs[1].lines[0].what, verb::rename);
  EXPECT_FALSE(runs[2].ended);  // a run whose end never came (killed)
  // --run counts the begin runs only.
  std::vector<const recorded_run*> begun = begin_runs(runs);
  ASSERT_EQ(begun.size(), 2u);
  // The undo at runs[1] is skipped, so the second begun run is the one at runs[2].
  EXPECT_EQ(begun[1]->program, "flipsq");
}

TEST(UndoRecord, AnOlderRecordsRunIsReadAsFormatOne) {
  // Here the folder follows the program directly, with no "record 2" field between them, and that
  // makes the run format 1.
  const std::string text = t + "begin\tflipsq 1.0.0\t/home/a\tANIM\tTGA\tREVS\t1\t1\n" + t +
                           "COPY ANIM0001.TGA REVS0001.TGA\tok\n" + end_line + begin();
  std::vector<recorded_run> runs = runs_of(text);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].format, 1);
  // The COPY line is passed over without an error and leaves no entry.
  EXPECT_TRUE(runs[0].lines.empty());
  EXPECT_EQ(runs[1].format, 2);
  EXPECT_EQ(runs[1].line_number, 4);
}

TEST(UndoRecord, RefusesALineItsWriterWouldNotWriteNamingItsNumber) {
  // A valid line for cases that need one before or as the fault. The last case drops its final
  // line feed, and that alone gets it refused.
  const std::string copy_ok = t + "line\t1\tCOPY\tA.TGA\tB.TGA\tok\tmade=" + id_a + "\n";
  const struct {
    std::string text;
    // Counted from 1 over the whole text: in the first case begin is 1, copy_ok is 2 and the
    // faulty line is 3.
    int line;
    // Only a part of the message, so the rest of its wording can change without breaking the case.
    std::string says;
  } cases[] = {
      {begin() + copy_ok + t + "line\t2\tCOPY\tA.TGA\tB.TGA\tok\n", 3, "names the file it made"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\treplaced=" + id_b + "\tmade=" + id_a + "\n", 2,
       "out of its order"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tmade=" + id_a + "\tmade=" + id_a + "\n", 2,
       "out of its order"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tmade=" + id_a + "\treplaced=" + id_b + "\n", 2,
       "disagree"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok (replaced)\tmade=" + id_a + "\n", 2, "disagree"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok (replaced)\tmade=" + id_a + "\treplaced=" + id_b +
           "\tbackup=B~\n",
       2, "go together"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tfailed (status 1)\tmade=" + id_a + "\n", 2,
       "did not succeed"},
      {begin() + t + "line\t1\tDEL\tA\t\tok\n", 2, "names the file it removed"},
      {begin() + t + "line\t1\tDEL\tA\tB\tok\tremoved=" + id_a + "\n", 2, "no target"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tmade=1:2:3:4:5\n", 2, "DEV:INO"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tmade=1:2:3:4.5:6.000000000\n", 2, "DEV:INO"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tmade=" + id_a + ":9\n", 2, "DEV:INO"},
      {begin() + t + "line\t1\tCOPY\tA\tB\tok\tsize=3\n", 2, "unknown"},
      {begin() + t + "line\t1\tMOVE\tA\tB\tok\n", 2, "unknown verb"},
      {begin() + t + "line\t1\tRENAME\tA\tB\tok\n", 2, "unknown verb"},  // an undo's alone
      {begin() + t + "line\t1\tCOPY\tA\\q\tB\tok\tmade=" + id_a + "\n", 2, "escape"},
      {begin() + t + "line\t1\tCOPY\tA\\x41\tB\tok\tmade=" + id_a + "\n", 2, "escape"},
      {begin() + t + "line\t1\tCOPY\tA\\x1B\tB\tok\tmade=" + id_a + "\n", 2, "escape"},
      {begin() + t + "line\t1\tCOPY\tA\rB\tB\tok\tmade=" + id_a + "\n", 2, "escape"},
      {begin() + t + "line\t\tCOPY\tA\tB\tok\tmade=" + id_a + "\n", 2, "no frame"},
      {begin() + t + "line\t1\tCOPY\tA\tB\n", 2, "lacks"},
      {begin() + t + "sideways\t1\n", 2, "unknown kind"},
      {begin() + "yesterday\tline\t1\tDEL\tA\t\tok\tremoved=" + id_a + "\n", 2, "time"},
      {t + "line\t1\tDEL\tA\t\tok\tremoved=" + id_a + "\n", 1, "outside a run"},
      {begin() + end_line + copy_ok, 3, "outside a run"},
      {t + "begin\tflipsq 1.0.0\trecord 3\t/a\n", 1, "format"},
      {t + "begin\tflipsq 1.0.0\trecord 2\trelative/folder\n", 1, "absolute"},
      {t + "begin\tflipsq\trecord 2\t/a\n", 1, "program and its version"},
      {begin() + copy_ok.substr(0, copy_ok.size() - 1), 2, "cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_record(c.text);
    // Must be an ASSERT: std::get below would throw if the text had been accepted.
    ASSERT_TRUE(std::holds_alternative<record_error>(read));
    const record_error& e = std::get<record_error>(read);
    EXPECT_EQ(e.line_number, c.line);
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
  }
}

TEST(UndoRecord, UndoesTheEscapesTheWriterWritesAndNoOthers) {
  const struct {
    std::string field;
    // No value means that the field must be refused, which differs from a field that reads back as
    // some text. In the second row the expected literal is split after \x1b because C++ would
    // otherwise take the following "f" as another hex digit.
    std::optional<std::string> text;
  } cases[] = {
      {"plain name.TGA", "plain name.TGA"},
      {"a\\\\b\\tc\\nd\\re\\ef",
       "a\\b\tc\nd\re\x1b"
       "f"},
      {"\\x01\\x7f\\xff", std::string("\x01\x7f\xff")},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\\xc3\\xa9", std::nullopt},  // printable UTF-8 goes out as itself
      {"raw \xff", std::nullopt},       // a byte of no UTF-8 character is escaped
      {"\\x41", std::nullopt},          // printable ASCII is never escaped
      {"\\x0a", std::nullopt},          // a line feed is "\n"
      {"\\xFF", std::nullopt},          // hex digits in lower case
      {"\\x4", std::nullopt},
      {"end\\", std::nullopt},
      {"\\u0041", std::nullopt},
      {"tab\there", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Compares optionals, so one check covers both the refusals and the exact bytes.
    EXPECT_EQ(unescaped(c.field), c.text);
  }
}

}  // namespace
