// The command line: options and answers read with getopt_long's rules, the texts of
// --help and --version, and the answers given as keys ahead of another key source.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.hpp"
#include "dialogue/operand_answers.hpp"
#include "dialogue/options_internal.hpp"
#include "walk/run_options.hpp"

namespace seq {
namespace {

using request = command_line::request;

struct read_case {
  const char* name;
  std::vector<std::string_view> args;
  request what;
  bool dry_run = false, no_clobber = false;
  std::vector<std::string> answers = {};
  std::string error = {};
  std::optional<std::string> log_file = {};
  std::optional<long> max_frame = {};
};

void PrintTo(const read_case& c, std::ostream* out) { *out << c.name; }

class ReadCommandLine : public ::testing::TestWithParam<read_case> {};

TEST_P(ReadCommandLine, TakesOptionsAndAnswers) {
  const read_case& c = GetParam();
  command_line line = read_command_line(c.args);
  EXPECT_EQ(line.what, c.what);
  EXPECT_EQ(line.options.dry_run, c.dry_run);
  EXPECT_EQ(line.options.no_clobber, c.no_clobber);
  if (c.what == request::run) {
    EXPECT_EQ(line.answers, c.answers);
    EXPECT_EQ(line.log_file, c.log_file);
    EXPECT_EQ(line.max_frame, c.max_frame);
  }
  EXPECT_EQ(line.error, c.error);
}

const std::vector<std::string> walk = {"ANIM", "TGA", "REVS", "1", "24"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCommandLine,
    ::testing::Values(
        read_case{"Nothing", {}, request::run},
        read_case{"AnswersOnly", {"ANIM", "TGA", "REVS", "1", "24"}, request::run, false, false, walk},
        read_case{"DryRunShort", {"-n", "ANIM"}, request::run, true, false, {"ANIM"}},
        read_case{"DryRunLong", {"--dry-run"}, request::run, true},
        read_case{"NoClobber", {"--no-clobber"}, request::run, false, true},
        read_case{"Both", {"--no-clobber", "-n"}, request::run, true, true},
        read_case{"ShortGrouped", {"-nn"}, request::run, true},
        read_case{"Abbreviated", {"--dry", "--no"}, request::run, true, true},
        // Options after answers count, as getopt_long permutes them.
        read_case{"OptionAfterAnswers", {"ANIM", "TGA", "REVS", "1", "24", "-n"}, request::run, true,
                  false, walk},
        // "--" ends the options: a negative frame, or "-n", is an answer after it.
        read_case{"NegativeAfterDashes", {"-n", "--", "ANIM", "-5", "-n", "--"}, request::run, true,
                  false, {"ANIM", "-5", "-n", "--"}},
        read_case{"LoneDashIsAnAnswer", {"-", "ANIM"}, request::run, false, false, {"-", "ANIM"}},
        read_case{"EmptyAnswer", {"", "TGA"}, request::run, false, false, {"", "TGA"}},
        read_case{"Help", {"--help"}, request::help},
        read_case{"HelpAbbreviated", {"--he"}, request::help},
        read_case{"Version", {"--version"}, request::version},
        // The first request met decides; what follows it is not read.
        read_case{"HelpBeforeError", {"--help", "--frob"}, request::help},
        read_case{"ErrorBeforeHelp", {"--frob", "--help"}, request::usage_error, false, false, {},
                  "unrecognized option '--frob'"},
        read_case{"VersionBeforeHelp", {"ANIM", "--version", "--help"}, request::version},
        read_case{"UnknownLongWithValue", {"--frob=3"}, request::usage_error, false, false, {},
                  "unrecognized option '--frob=3'"},
        read_case{"ValueGiven", {"--dry=yes"}, request::usage_error, false, false, {},
                  "option '--dry-run' doesn't allow an argument"},
        read_case{"UnknownShort", {"-x"}, request::usage_error, false, false, {},
                  "invalid option -- 'x'"},
        read_case{"UnknownShortInGroup", {"-nx"}, request::usage_error, true, false, {},
                  "invalid option -- 'x'"},
        read_case{"NegativeWithoutDashes", {"ANIM", "-5"}, request::usage_error, false, false, {},
                  "invalid option -- '5', an answer that starts with '-' goes after '--'"},
        read_case{"NegativeFractionWithoutDashes", {"-.5"}, request::usage_error, false, false, {},
                  "invalid option -- '.', an answer that starts with '-' goes after '--'"},
        read_case{"SingleDashLongName", {"-version"}, request::usage_error, false, false, {},
                  "invalid option -- 'v'"},
        // -h is --help, grouped or alone, and decides as --help does.
        read_case{"HelpShort", {"-h"}, request::help},
        read_case{"HelpShortGrouped", {"-nh", "--frob"}, request::help, true},
        read_case{"HelpShortAfterAnswers", {"ANIM", "TGA", "-h"}, request::help},
        // One operand is one answer: a line end would make two of it.
        read_case{"AnswerWithLineFeed", {"ANIM\nTGA"}, request::usage_error, false, false, {},
                  "an answer cannot hold a line end"},
        read_case{"AnswerWithCarriageReturn", {"--", "ANIM\r"}, request::usage_error, false,
                  false, {}, "an answer cannot hold a line end"},
        // --log takes a value, joined by "=" or as the next argument, whatever that is.
        read_case{"LogNextArgument", {"--log", "run.log", "ANIM"}, request::run, false, false,
                  {"ANIM"}, {}, "run.log"},
        read_case{"LogJoined", {"ANIM", "--log=run.log"}, request::run, false, false, {"ANIM"},
                  {}, "run.log"},
        read_case{"LogJoinedEmpty", {"--log="}, request::run, false, false, {}, {}, ""},
        read_case{"LogAbbreviated", {"--lo", "run.log", "--l=other.log"}, request::run, false,
                  false, {}, {}, "other.log"},
        read_case{"LogTakesAnOptionsName", {"--log", "--help", "-n"}, request::run, true, false,
                  {}, {}, "--help"},
        read_case{"LogTakesTheDashes", {"--log", "--", "-n"}, request::run, true, false, {}, {},
                  "--"},
        read_case{"LogAfterDashesIsAnAnswer", {"--", "--log", "x"}, request::run, false, false,
                  {"--log", "x"}},
        read_case{"LogWithoutValue", {"ANIM", "--log"}, request::usage_error, false, false, {},
                  "option '--log' requires an argument"},
        read_case{"LogAbbreviatedWithoutValue", {"--lo"}, request::usage_error, false, false, {},
                  "option '--log' requires an argument"},
        // --max-frame takes a whole number from 1 to 9999999, as --log takes its value.
        read_case{"MaxFrameNextArgument", {"--max-frame", "1100", "ANIM"}, request::run, false,
                  false, {"ANIM"}, {}, {}, 1100},
        read_case{"MaxFrameJoined", {"--max-frame=9999999"}, request::run, false, false, {}, {},
                  {}, 9999999},
        read_case{"MaxFrameAbbreviatedLastGiven", {"--max", "5000", "--m=1"}, request::run, false,
                  false, {}, {}, {}, 1},
        read_case{"MaxFrameLeadingZeros", {"--max-frame", "0001100"}, request::run, false, false,
                  {}, {}, {}, 1100},
        read_case{"MaxFrameManyLeadingZeros",
                  {"--max-frame", "00000000000000000000000000009999999"}, request::run, false,
                  false, {}, {}, {}, 9999999},
        read_case{"MaxFrameNone", {"--", "--max-frame", "9"}, request::run, false, false,
                  {"--max-frame", "9"}},
        read_case{"MaxFrameWithoutValue", {"--max-frame"}, request::usage_error, false, false, {},
                  "option '--max-frame' requires an argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// A --max-frame outside 1 to 9999999, or not a whole number of digits, is a usage error.
TEST(ReadCommandLine, RefusesAMaxFrameThatIsNoWholeNumberFromOneTo9999999) {
  for (std::string_view n : {"0", "10000000", "99999999999999999999", "-5", "+5", "1.5", "1E3",
                             "1000.0", " 1000", "1000 ", "abc", "", "&H10", "0x10"}) {
    SCOPED_TRACE(n);
    std::string arg = "--max-frame=" + std::string(n);
    command_line line = read_command_line({arg, "ANIM"});
    EXPECT_EQ(line.what, request::usage_error);
    EXPECT_EQ(line.error, "invalid argument '" + std::string(n) +
                              "' for '--max-frame': a whole number from 1 to 9999999 is wanted");
    EXPECT_EQ(line.max_frame, std::nullopt);
  }
}

// The no-clobber rule reaches the bundled interpreter through the environment, and only
// the option decides it: a variable left in the user's environment does not.
TEST(RunOptions, HandTheNoClobberRuleToTheInterpreterThroughTheEnvironment) {
  setenv(no_clobber_variable, "1", 1);
  {
    run_options_in_use none({});
    EXPECT_EQ(std::getenv(no_clobber_variable), nullptr);
    {
      run_options_in_use no_clobber({.no_clobber = true});
      ASSERT_NE(std::getenv(no_clobber_variable), nullptr);
      EXPECT_STREQ(std::getenv(no_clobber_variable), "1");
      EXPECT_TRUE(seq::no_clobber());
    }
    // Gone, the options hand back the rules of those they stood in for.
    EXPECT_EQ(std::getenv(no_clobber_variable), nullptr);
    EXPECT_FALSE(seq::no_clobber());
  }
}

// --sync, long form only, with getopt_long's rules as the others.
TEST(ReadCommandLine, TakesTheSyncOption) {
  const std::vector<std::vector<std::string_view>> asking = {
      {"--sync"}, {"--sy", "ANIM"}, {"ANIM", "--syn", "-n"}, {"--no-clobber", "--sync"}};
  for (const auto& args : asking) {
    command_line line = read_command_line(args);
    EXPECT_EQ(line.what, request::run) << args[0];
    EXPECT_TRUE(line.options.sync) << args[0];
  }
  EXPECT_FALSE(read_command_line({"ANIM", "-n", "--no-clobber"}).options.sync);
  EXPECT_FALSE(read_command_line({"--", "--sync"}).options.sync);
  EXPECT_EQ(read_command_line({"--sync=yes"}).error, "option '--sync' doesn't allow an argument");
  // "--s" begins --suffix too.
  EXPECT_EQ(read_command_line({"--s"}).error, "option '--s' is ambiguous");
}

// -b, --backup[=CONTROL] and --suffix=SUFFIX settled as GNU cp settles them, with
// VERSION_CONTROL and SIMPLE_BACKUP_SUFFIX where the options do not say.
TEST(Backups, AreSettledAsGnuCpSettlesThem) {
  const std::string valid = " (valid: none, off, simple, never, existing, nil, numbered, t)";
  const struct backup_case {
    std::vector<std::string_view> args;
    const char* version_control;
    const char* simple_suffix;
    backup_control control;
    std::string suffix;
    std::string error = {};
    std::vector<std::string> answers = {};
  } cases[] = {
      {{}, "numbered", ".old", backup_control::none, "~"},
      {{"-b"}, nullptr, nullptr, backup_control::existing, "~"},
      {{"-b"}, "", "", backup_control::existing, "~"},
      {{"-bn"}, "numbered", nullptr, backup_control::numbered, "~"},
      {{"--backup"}, "t", nullptr, backup_control::numbered, "~"},
      {{"--backup", "ANIM"}, "never", nullptr, backup_control::simple, "~", "", {"ANIM"}},
      {{"--backup=simple"}, "numbered", nullptr, backup_control::simple, "~"},
      {{"--backup=nev"}, nullptr, nullptr, backup_control::simple, "~"},
      {{"--backup=nil"}, nullptr, nullptr, backup_control::existing, "~"},
      {{"--backup=off"}, nullptr, nullptr, backup_control::none, "~"},
      {{"--back=t", "--backup=none"}, nullptr, nullptr, backup_control::none, "~"},
      {{"--suffix=.bak"}, nullptr, nullptr, backup_control::existing, ".bak"},
      {{"--suffix", ".bak", "--backup=simple"}, nullptr, ".old", backup_control::simple, ".bak"},
      {{"-b"}, nullptr, ".old", backup_control::existing, ".old"},
      {{"--suffix=a/b"}, nullptr, nullptr, backup_control::existing, "~"},
      {{"--suffix="}, nullptr, ".old", backup_control::existing, "~"},
      {{"--backup=n"}, nullptr, nullptr, backup_control::none, "~",
       "ambiguous argument 'n' for 'backup type'" + valid},
      {{"--backup=x"}, nullptr, nullptr, backup_control::none, "~",
       "invalid argument 'x' for 'backup type'" + valid},
      {{"-b"}, "bogus", nullptr, backup_control::none, "~",
       "invalid argument 'bogus' for '$VERSION_CONTROL'" + valid},
      {{"-b", "--no-clobber"}, nullptr, nullptr, backup_control::none, "~",
       "options --backup and --no-clobber are mutually exclusive"},
      {{"--no-clobber", "--suffix=~"}, nullptr, nullptr, backup_control::none, "~",
       "options --backup and --no-clobber are mutually exclusive"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto arg : c.args) shown += std::string(arg) + " ";
    SCOPED_TRACE(shown + "VERSION_CONTROL=" + (c.version_control ? c.version_control : "(unset)"));
    command_line line = read_command_line(c.args);
    ASSERT_EQ(line.what, request::run) << line.error;
    EXPECT_EQ(settle_backups(line, c.version_control, c.simple_suffix), c.error);
    EXPECT_EQ(line.answers, c.answers);
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.options.backup, c.control);
    EXPECT_EQ(line.options.backup_suffix, c.suffix);
  }
  EXPECT_EQ(read_command_line({"-b=simple"}).error, "invalid option -- '='");
}

// Backups need the interpreter that keeps them: none named by COMSPEC, or the bundled
// doscmd itself (under any name that leads to its file); never another program.
TEST(Backups, AreRefusedWithAnInterpreterThatIsNotTheBundledOne) {
  char folder_name[] = "/tmp/backups_test.XXXXXX";
  ASSERT_NE(mkdtemp(folder_name), nullptr);
  const std::string folder = folder_name, bundled = folder + "/doscmd";
  const std::string other = folder + "/other", link = folder + "/link";
  for (const auto& name : {bundled, other}) {
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink(bundled.c_str(), link.c_str()), 0);
  EXPECT_EQ(backups_refused_by(std::nullopt, bundled), "");
  EXPECT_EQ(backups_refused_by(bundled, bundled), "");
  EXPECT_EQ(backups_refused_by(link, bundled), "");
  EXPECT_EQ(backups_refused_by(other, bundled),
            "backups need the bundled interpreter (" + bundled + "), and COMSPEC names '" +
                other + "'");
  EXPECT_NE(backups_refused_by(folder + "/missing", bundled), "");
  for (const auto& name : {bundled, other, link}) unlink(name.c_str());
  rmdir(folder_name);
}

// The backup rule and suffix reach the bundled interpreter through the environment, and
// only the options decide them.
TEST(RunOptions, HandTheBackupRuleToTheInterpreterThroughTheEnvironment) {
  setenv(backup_variable, "numbered", 1);
  setenv(suffix_variable, ".old", 1);
  {
    run_options_in_use none({});
    EXPECT_EQ(std::getenv(backup_variable), nullptr);
    EXPECT_EQ(std::getenv(suffix_variable), nullptr);
  }
  {
    run_options_in_use backups({.backup = backup_control::existing, .backup_suffix = ".bak"});
    ASSERT_NE(std::getenv(backup_variable), nullptr);
    EXPECT_STREQ(std::getenv(backup_variable), "existing");
    ASSERT_NE(std::getenv(suffix_variable), nullptr);
    EXPECT_STREQ(std::getenv(suffix_variable), ".bak");
  }
  EXPECT_EQ(std::getenv(backup_variable), nullptr);
  EXPECT_EQ(std::getenv(suffix_variable), nullptr);
}

// The sync rule reaches the bundled interpreter the same way.
TEST(RunOptions, HandTheSyncRuleToTheInterpreterThroughTheEnvironment) {
  setenv(sync_variable, "1", 1);
  {
    run_options_in_use no_clobber({.no_clobber = true});
    EXPECT_EQ(std::getenv(sync_variable), nullptr);
  }
  {
    run_options_in_use sync({.sync = true});
    ASSERT_NE(std::getenv(sync_variable), nullptr);
    EXPECT_STREQ(std::getenv(sync_variable), "1");
    EXPECT_EQ(std::getenv(no_clobber_variable), nullptr);
  }
  EXPECT_EQ(std::getenv(sync_variable), nullptr);
}

TEST(UsageErrorLine, IsOneLineNamingTheProgramAndTheHelp) {
  EXPECT_EQ(usage_error_line("flipsq", "unrecognized option '--frob'"),
            "flipsq: unrecognized option '--frob' (try 'flipsq --help')\n");
}

// What a usage error echoes of the command line goes out quoted: one line, no control
// byte, and a backslash only where an escape starts. Valid UTF-8 letters stay as they
// are; any other byte that is not printable ASCII is escaped on its own.
struct quote_case {
  const char* name;
  std::string_view echoed;
  std::string_view shown;
};

void PrintTo(const quote_case& c, std::ostream* out) { *out << c.name; }

class UsageErrorQuoting : public ::testing::TestWithParam<quote_case> {};

TEST_P(UsageErrorQuoting, EscapesWhatIsNotPrintable) {
  const quote_case& c = GetParam();
  std::string error = "unrecognized option '" + std::string(c.echoed) + "'";
  EXPECT_EQ(usage_error_line("flipsq", error),
            "flipsq: unrecognized option '" + std::string(c.shown) + "' (try 'flipsq --help')\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorQuoting,
    ::testing::Values(
        quote_case{"PrintableAsciiAndQuotes", "--a'b\"c ~!", "--a'b\"c ~!"},
        quote_case{"Escape", "--\x1b[2J", "--\\e[2J"},
        quote_case{"LineEnds", "-\n\r", "-\\n\\r"},
        quote_case{"Tab", "--a\tb", "--a\\tb"},
        quote_case{"BackslashItself", "--a\\nb", "--a\\\\nb"},
        quote_case{"Delete", "--\x7f", "--\\x7f"},
        quote_case{"OtherControls", std::string_view("--\x00\x01\x1f", 5), "--\\x00\\x01\\x1f"},
        quote_case{"Utf8Letters", "--gr\xc3\xb6\xc3\x9f" "e", "--gr\xc3\xb6\xc3\x9f" "e"},
        quote_case{"Utf8ThreeAndFourBytes", "--\xe2\x82\xac\xf0\x9f\x98\x80",
                   "--\xe2\x82\xac\xf0\x9f\x98\x80"},
        // U+009B is the one-character CSI of some terminals: a control, escaped.
        quote_case{"Utf8C1Control", "--\xc2\x9b" "2J", "--\\xc2\\x9b2J"},
        quote_case{"LoneBytes", "--\x80\xff\xfe", "--\\x80\\xff\\xfe"},
        quote_case{"LeadByteCutShort", "--\xc3" "A\xe2\x82", "--\\xc3A\\xe2\\x82"},
        // "/", then é and the euro sign, each in more bytes than it takes.
        quote_case{"Overlong", "--\xc0\xaf\xe0\x83\xa9\xf0\x82\x82\xac",
                   "--\\xc0\\xaf\\xe0\\x83\\xa9\\xf0\\x82\\x82\\xac"},
        quote_case{"Surrogate", "--\xed\xa0\x80", "--\\xed\\xa0\\x80"},
        // Past U+10FFFF, and a byte no character starts with before a smiley's last bytes.
        quote_case{"BeyondUnicode", "--\xf4\x90\x80\x80\xf8\x9f\x98\x80",
                   "--\\xf4\\x90\\x80\\x80\\xf8\\x9f\\x98\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr std::string_view sample_questions[] = {"the first question", "the second question"};
constexpr program_about sample{.name = "sample",
                               .purpose = "Does a sample thing.\n",
                               .questions = sample_questions,
                               .example = "A B",
                               .example_effect = "    does it to A and B\n"};

TEST(HelpText, HoldsTheProgramsOwnPartsAndEveryOption) {
  std::string help = help_text(sample, "/usr/libexec/frame-sequence-tools/doscmd");
  EXPECT_TRUE(help.starts_with("Usage: sample [OPTION]... [ANSWER]...\nDoes a sample thing.\n"));
  EXPECT_NE(help.find("  1. the first question\n  2. the second question\n"), std::string::npos);
  for (std::string_view part :
       {"-n, --dry-run", "--no-clobber", "--log=FILE", "--max-frame=N", "-h, --help", "--version",
        "COMSPEC", "TERM",
        "NO_COLOR", "\n  0 ", "\n  1 ", "\n  2 ", "\n  130 ", "\n  N ",
        "\n  sample A B\n    does it to A and B\n",
        "the bundled one is\n            /usr/libexec/frame-sequence-tools/doscmd\n"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
  EXPECT_TRUE(help.ends_with("does it to A and B\n\nReport bugs to: " + std::string(bug_address) +
                             "\n"))
      << help;
}

TEST(HelpText, FitsEightyColumnsWithoutControlCodes) {
  std::string help = help_text(sample, "/usr/libexec/frame-sequence-tools/doscmd");
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string_view line(help.data() + start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 32u) << line;
    start = end + 1;
  }
}

// GNU's form: the name, the package and the version; the copyright; the licence.
TEST(VersionText, NamesTheProgramItsPackageVersionCopyrightAndLicence) {
  std::string text = version_text("flipsq");
  EXPECT_EQ(text, "flipsq (frame-sequence-tools) " + std::string(version) +
                      "\nCopyright (C) " + std::string(copyright_year) +
                      " The frame-sequence-tools authors\n"
                      "License MIT: free to use, change and redistribute; there is NO WARRANTY.\n");
  EXPECT_NE(version.find('.'), std::string_view::npos);
}

// --- Answers as keys --------------------------------------------------------------------

// Keys standing in for standard input, each taken once.
class fixed_keys final : public platform::key_source {
 public:
  explicit fixed_keys(std::string chars) : chars_(std::move(chars)) {}
  platform::key next_key() override {
    if (chars_.empty()) return platform::key::end();
    auto c = static_cast<unsigned char>(chars_.front());
    chars_.erase(0, 1);
    return platform::key::character(c);
  }
  bool key_waiting() override { return !chars_.empty(); }
  void discard_typed_ahead() override {
    chars_.clear();
    ++discarded;
  }
  int discarded = 0;

 private:
  std::string chars_;
};

// The keys a source gives until the end of input, as character codes ("E" for an
// extended key).
std::string codes_of(platform::key_source& keys) {
  std::string codes;
  for (platform::key k = keys.next_key(); k.type != platform::key::kind::end_of_input;
       k = keys.next_key())
    codes += k.type == platform::key::kind::character ? static_cast<char>(k.code) : 'E';
  return codes;
}

TEST(OperandKeys, EachAnswerThenEnterAheadOfTheOtherKeys) {
  fixed_keys typed("XY\r");
  operand_keys keys({"ANIM", "", "-5"}, typed);
  EXPECT_EQ(codes_of(keys), "ANIM\r\r-5\rXY\r");
}

TEST(OperandKeys, DecodesAnswersAsRedirectedInput) {
  fixed_keys typed("");
  // U+00C9 is code page 437's 90h; the euro sign is not in it; a lone C3 byte is not
  // UTF-8 and stays that code.
  operand_keys keys({"\xC3\x89", "\xE2\x82\xAC", "A\xC3"}, typed);
  EXPECT_EQ(codes_of(keys), "\x90\rE\rA\xC3\r");
}

// Which operand the last key came from: its position among the operands, from the first
// key of its answer to the Enter that ends it; none for a key of the source after them.
TEST(OperandKeys, TellWhichOperandTheLastKeyCameFrom) {
  fixed_keys typed("X\r");
  operand_keys keys({"AB", ""}, typed);
  std::vector<int> operands;
  for (int i = 0; i < 6; ++i) {
    keys.next_key();
    operands.push_back(keys.operand_of_last_key());
  }
  EXPECT_EQ(operands, (std::vector<int>{1, 1, 1, 2, 0, 0}));
}

TEST(OperandKeys, AnswersWaitLikeTypedAheadKeysAndGoWithThem) {
  fixed_keys typed("");
  operand_keys keys({"A"}, typed);
  EXPECT_TRUE(keys.key_waiting());
  keys.discard_typed_ahead();
  EXPECT_EQ(typed.discarded, 1);
  EXPECT_FALSE(keys.key_waiting());
  EXPECT_EQ(keys.next_key().type, platform::key::kind::end_of_input);
}

}  // namespace
}  // namespace seq
