/*
 * Checks that the exception types of the model layer report the text they were built from through
 * what(), and that position, context and extra number survive copying, throwing and rethrowing.
 */
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include "model/exceptions.h"

namespace {

TEST(RuntimeExceptions, BugFromFormatCarriesSubstitutedText) {
  // The argument fed in with % takes the place of %1%, so the format is complete before Bug turns
  // it into its text.
  const Bug bug(boost::format("Operation %1% not supported.") % "negate");
  EXPECT_STREQ(bug.what(), "Operation negate not supported.");
  EXPECT_STREQ(Bug(std::string("plain")).what(), "plain");
}

TEST(RuntimeExceptions, FixedAndPlainMessages) {
  EXPECT_STREQ(InitialStateUndefinedException().what(), "The initial state is undefined");
  EXPECT_STREQ(RuntimeError("Cannot handle systems with more than 16777216 locations").what(),
               "Cannot handle systems with more than 16777216 locations");
  const CompileError error("$Out_of_range_clock_constraint", 12, 30);
  EXPECT_STREQ(error.what(), "$Out_of_range_clock_constraint");
  EXPECT_EQ(error.getPosition(), VEXA::position_t(12, 30));
}

TEST(RuntimeExceptions, CopiesKeepEveryField) {
  CannotEvaluateExpression original("Division by zero", 4, 9, "series x", 7);
  const CannotEvaluateExpression copy = original;
  EXPECT_STREQ(copy.what(), "Division by zero");
  EXPECT_EQ(copy.getPosition(), VEXA::position_t(4, 9));
  EXPECT_EQ(copy.getContext(), "series x");
  EXPECT_EQ(copy.getExtra(), 7);

  // A catcher that knows the failing state marks a copy and rethrows it; the original is kept.
  try {
    try {
      throw original;
    } catch (const CannotEvaluateExpression &caught) {
      // The const reference allows no setExtra, hence the copy; throwing `original` had already
      // copied it, so nothing done in here can reach its 7.
      CannotEvaluateExpression marked = caught;
      marked.setExtra(42);
      throw marked;
    }
  } catch (const CannotEvaluateExpression &rethrown) {
    EXPECT_EQ(rethrown.getExtra(), 42);
    EXPECT_EQ(rethrown.getPosition(), VEXA::position_t(4, 9));
    EXPECT_EQ(rethrown.getContext(), "series x");
  }
  EXPECT_EQ(original.getExtra(), 7);

  // With the last two arguments left out, the context is empty and the extra number is -1.
  const CannotEvaluateExpression defaults("Right shift count is negative", 0, 2147483647);
  EXPECT_EQ(defaults.getContext(), "");
  EXPECT_EQ(defaults.getExtra(), -1);
}

} // namespace
