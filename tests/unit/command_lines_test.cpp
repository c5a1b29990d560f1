// The command lines the programs build for the interpreter (walk/command_lines.hpp),
// carried out by the bundled interpreter's commands in this process.
#include "walk/command_lines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/copy_messages.hpp"
#include "support/interpreter_line.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using seq::testing::ran;
using seq::testing::run_line;
using seq::testing::scratch_dir;

using seq::testing::copied_one;

// --- The command lines the programs build -----------------------------------------------

// Each line as built, and what carrying it out does: a name with a blank is one name in
// quotes, a line without blanks is as it always was, and a name that holds a double quote
// is never read as another name (nor as part of a quoted one).
TEST(CommandLines, EveryNameIsReadBackAsTheFileItNames) {
  struct copy_case {
    const char* what;
    std::string source, target;
    std::string line;
    bool copies;  // false: refused, nothing touched
  } cases[] = {
      {"plain names", "ANIM0001.TGA", "REVS0003.TGA", "COPY ANIM0001.TGA REVS0003.TGA", true},
      {"names with blanks", "my shots/ANIM0001.TGA", "my shots/REVS0003.TGA",
       "COPY \"my shots/ANIM0001.TGA\" \"my shots/REVS0003.TGA\"", true},
      {"a tab", "ANIM0001.TGA", "REVS\t0003.TGA", "COPY ANIM0001.TGA \"REVS\t0003.TGA\"", true},
      {"a quote inside", "AN\"M0001.TGA", "RE\"S0003.TGA", "COPY AN\"M0001.TGA RE\"S0003.TGA",
       true},
      // Read as a quoted word, ANIM0003.TGA would be overwritten.
      {"a quote first", "ANIM0001.TGA", "\"ANIM0003.TGA", "COPY ANIM0001.TGA .\\\"ANIM0003.TGA",
       true},
      // Read with a quoted word, file "A" would be copied to "ANIM0001.TGA REVS0003.TGA".
      {"a quote after a blank", "A \"ANIM0001.TGA", "REVS0003.TGA",
       "COPY A .\\\"ANIM0001.TGA REVS0003.TGA", false},
      {"a quote and a blank", "my sh\"ots0001.TGA", "REVS0003.TGA",
       "COPY my sh\"ots0001.TGA REVS0003.TGA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir(scratch_dir::enter::yes);
    fs::create_directory("my shots");
    for (const auto& name : {c.source, std::string("ANIM0003.TGA"), std::string("A")})
      if (!dir.exists(name)) dir.write(name, "frame " + name);
    const auto before = dir.names();
    const seq::text line = seq::copy_command_line(seq::text(c.source), seq::text(c.target));
    EXPECT_EQ(line.str(), c.line);
    const ran r = run_line(line.str(), {-1, false, nullptr, false, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
    if (c.copies) {
      EXPECT_EQ(r.messages, copied_one);
      EXPECT_EQ(dir.exists(c.target) ? dir.read(c.target) : "<none>", "frame " + c.source);
    } else {
      EXPECT_EQ(r.messages, "Too many parameters\r\n");
      EXPECT_EQ(dir.names(), before);
    }
    EXPECT_EQ(dir.read("ANIM0003.TGA"), "frame ANIM0003.TGA");
  }
}

TEST(CommandLines, DelNamesOneFile) {
  struct delete_case {
    std::string name;
    std::string line;
    bool deletes;
  } cases[] = {
      {"ANIM0001.TGA", "DEL ANIM0001.TGA", true},
      {"my shots/ANIM0001.TGA", "DEL \"my shots/ANIM0001.TGA\"", true},
      {"\"ANIM0001.TGA", "DEL .\\\"ANIM0001.TGA", true},
      {"A \"ANIM0001.TGA", "DEL A .\\\"ANIM0001.TGA", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir(scratch_dir::enter::yes);
    fs::create_directory("my shots");
    for (const auto& name : {c.name, std::string("ANIM0001.TGA"), std::string("A")})
      if (!dir.exists(name)) dir.write(name, "frame");
    const seq::text line = seq::delete_command_line(seq::text(c.name));
    EXPECT_EQ(line.str(), c.line);
    const ran r = run_line(line.str(), {-1, false, nullptr, false, false, nullptr, nullptr, doscmd_no_backup, nullptr, false});
    EXPECT_EQ(r.messages, c.deletes ? "" : "Too many parameters\r\n");
    EXPECT_EQ(dir.exists(c.name), !c.deletes);
    if (c.name != "ANIM0001.TGA") {
      EXPECT_TRUE(dir.exists("ANIM0001.TGA"));
    }
  }
}

}  // namespace
