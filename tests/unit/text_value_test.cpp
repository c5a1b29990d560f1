/*
 * Checks joining and storing text values against two separate limits: 32767 bytes for a single
 * text, and the store's room for the live ones together. Failures are compared as codes through
 * failure_code_of, and room through text_store_in_use.
 */
#include "console/text_store.hpp"
#include "console/text_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failures.hpp"
#include "walk/ending.hpp"

namespace seq {
namespace {

using testing::failure_code_of;

TEST(TextValue, JoinBuildsTheTwoByteStringsInOrder) {
  EXPECT_EQ((text("COPY ") + text("ANIM0001.TGA")).str(), "COPY ANIM0001.TGA");
  EXPECT_EQ((text("") + text("")).size(), 0u);
}

TEST(TextValue, JoinOfTheLongestTextIsLimitedOnlyByTheStore) {
  // Both halves and the result cannot live in the store at once.
  text a(std::string(20000, 'a'));
  text b(std::string(12767, 'b'));
  // 20000 + 12767 = 32767 is still a legal length, but operands and result together would need
  // 65534 bytes.
  EXPECT_EQ(failure_code_of([&] { (void)(a + b); }), out_of_string_space);
  text c(std::string(12000, 'c'));
  EXPECT_EQ((c + text(std::string(767, 'd'))).size(), 12767u);
}

TEST(TextValue, JoinPastTheLongestTextIsAnIllegalFunctionCall) {
  text a(std::string(32000, 'a'));
  text b(std::string(768, 'b'));
  // 32000 + 768 = 32768 is one byte too long; the result would lack room as well, so the length
  // must be checked first.
  EXPECT_EQ(failure_code_of([&] { (void)(a + b); }), illegal_function_call);
}

TEST(TextValue, LiveValuesPastTheStoreRunOutOfStringSpace) {
  std::size_t before = text_store_in_use();
  std::vector<text> live;
  EXPECT_EQ(failure_code_of([&] {
              for (;;) live.emplace_back(std::string(10000, 'x'));
            }),
            out_of_string_space);
  EXPECT_LE(text_store_in_use(), text_store_size);
  live.clear();
  EXPECT_EQ(text_store_in_use(), before);
}

TEST(TextValue, StoringAValueGivesBackTheOldValuesRoom) {
  std::size_t before = text_store_in_use();
  text held(std::string(30000, 'x'));
  // Without giving room back, the ten rounds would pile up 300000 bytes.
  for (int i = 0; i < 10; ++i) held = text(std::string(30000, 'y'));
  EXPECT_EQ(text_store_in_use(), before + 30000);
}

}  // namespace
}  // namespace seq
