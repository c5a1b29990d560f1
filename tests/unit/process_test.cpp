// The environment and the program's own directory, as the platform finds them.
#include "proc/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

// Swaps in a made-up environment to check a lookup by prefix, equals sign included, and compares
// the program's directory with the one Linux gives through /proc.
extern char** environ;

namespace seq::platform {
namespace {

TEST(EnvironmentValue, TakesTheFirstStringStartingWithExactlyThePrefix) {
  // The first four each miss "COMSPEC=": by case, by an X before the equals sign, by a leading
  // blank, by having no equals sign.
  char lower[] = "comspec=/lower", longer[] = "COMSPECX=/longer", blank[] = " COMSPEC=/blank",
       no_equals[] = "COMSPEC", first[] = "COMSPEC=/first", second[] = "COMSPEC=/second",
       empty[] = "EMPTY=";
  char* fake[] = {lower, longer, blank, no_equals, first, second, empty, nullptr};
  char** real = environ;
  environ = fake;
  auto comspec = environment_value("COMSPEC=");
  auto empty_value = environment_value("EMPTY=");
  auto missing = environment_value("PATH=");
  // Put back before the checks: the fake list lives on this test's stack and would dangle after
  // it.
  environ = real;

  EXPECT_EQ(comspec, std::optional<std::string>("/first"));
  // Set but empty is a value, unlike the missing PATH.
  EXPECT_EQ(empty_value, std::optional<std::string>(""));
  EXPECT_EQ(missing, std::nullopt);
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningExecutable) {
  EXPECT_EQ(program_directory(),
            std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace seq::platform
