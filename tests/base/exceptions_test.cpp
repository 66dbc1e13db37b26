/*
 * Checks how the exception family builds and keeps its texts. The general classes expand a
 * printf-style format while they are constructed, into a text of at most 255 characters.
 * SuccessorException takes its message literally and also owns copies of a state and a context
 * text, so it stays valid after the caller's strings are gone.
 */
#include "base/exceptions.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <type_traits>

namespace {

TEST(KarvelException, FormatIsExpandedAtConstruction) {
  EXPECT_STREQ(SystemException("%d states of %s", 12, "P").what(), "12 states of P");
  EXPECT_STREQ(RuntimeException("$Invalid_run_value").what(), "$Invalid_run_value");
  EXPECT_STREQ(InvalidOptionsException("bad %s", "order").what(), "bad order");
}

TEST(KarvelException, LongMessageIsCutTo255Characters) {
  const std::string longText(400, 'x');
  SystemException e("%s", longText.c_str());
  EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
  // A text of exactly 255 characters is the longest that must come through whole.
  RuntimeException exact("%s", longText.substr(0, 255).c_str());
  EXPECT_EQ(std::string(exact.what()).size(), 255u);
}

TEST(KarvelException, FamilyIsCaughtThroughItsRoots) {
  try {
    // Thrown as the most derived type and caught by reference to the root, so what() still gives
    // the original message.
    throw SuccessorException("state", "chan", "$Combinatorial_explosion_caused_overflow");
  } catch (const KarvelException &e) {
    EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
  }
  static_assert(std::is_base_of_v<RuntimeException, SuccessorException>);
  static_assert(std::is_base_of_v<std::exception, KarvelException>);
}

TEST(SuccessorException, MessageIsNeverUsedAsAFormat) {
  // Used as a format, this text would read arguments that were not passed, and %n would even write
  // through one.
  SuccessorException e("s", "c", "100%s %n %d done");
  EXPECT_STREQ(e.what(), "100%s %n %d done");
}

TEST(SuccessorException, KeepsItsOwnCopiesOfBothTexts) {
  std::string state = "P.l1 x<=3";
  std::string context = "c!";
  SuccessorException e(state.c_str(), context.c_str(), "m");
  state.assign("overwritten");
  context.assign("overwritten");
  EXPECT_STREQ(e.state(), "P.l1 x<=3");
  EXPECT_STREQ(e.context(), "c!");
  // Null texts are accepted and read back as empty strings, so callers need no check before they
  // print them.
  SuccessorException nulls(nullptr, nullptr, nullptr);
  EXPECT_STREQ(nulls.state(), "");
  EXPECT_STREQ(nulls.what(), "");
}

TEST(SuccessorException, CopiesOwnSeparateTexts) {
  // Copies and assignments each own their texts: destroying one must not free the other's.
  auto original = std::make_unique<SuccessorException>("state", "context", "message");
  SuccessorException copy(*original);
  SuccessorException assigned("a", "b", "c");
  // Assignment replaces texts that the target already owns. After original is destroyed, both
  // copies must still read their own.
  assigned = copy;
  original.reset();
  EXPECT_STREQ(copy.state(), "state");
  EXPECT_STREQ(assigned.context(), "context");
  EXPECT_STREQ(assigned.what(), "message");
}

} // namespace
