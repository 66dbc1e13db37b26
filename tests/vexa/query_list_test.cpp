/*
 * Checks how a list of formulas and comments becomes the text of a query file. getText() builds
 * that text on its first call, escapes line breaks in the list's own formulas and appends the
 * unescaped ones to a process-wide store, which getStoredQuery() reads by index.
 */
#include "vexa/query_list.h"

#include <gtest/gtest.h>

namespace {
using namespace VEXA;

TEST(QueryList, TextOfQueries) {
  struct Case {
    const char *formula;
    const char *comment;
    const char *text;
  };
  const Case cases[] = {
      {"F", "C", "/*\nC\n*/\n\nF\n\n"},
      {"A\nB", "two lines", "/*\ntwo lines\n*/\n\nA\\\nB\n\n"},
      {"", "none", "/*\nnone\n*/\n//NO_QUERY\n"},
  };
  for (const Case &c : cases) {
    QueryList list;
    list.add(c.formula, c.comment);
    const char *text = list.getText();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << c.comment;
  }
}

TEST(QueryList, EmptyListHasNoText) {
  QueryList list;
  EXPECT_EQ(list.getText(), nullptr);
}

TEST(QueryList, TextIsBuiltOnceAndFormulasAreStored) {
  QueryList list;
  list.add("E<> p", "first");
  list.add("", "empty");
  list.add("A[] q\nor r", "second");
  // The stored formulas are process-wide: find ours by where they were appended.
  QueryList probe;
  probe.add("marker", "");
  // Must run before list.getText(): this call stores the marker, and the list's formulas then
  // follow it from base + 1.
  probe.getText();
  std::size_t base = 0;
  while (getStoredQuery(base) != "marker") {
    ++base;
  }
  const char *text = list.getText();
  list.add("later", "");
  EXPECT_EQ(list.getText(), text);
  EXPECT_EQ(getStoredQuery(base + 1), "E<> p");
  // The empty second formula takes no slot, so the third query comes right after the first.
  EXPECT_EQ(getStoredQuery(base + 2), "A[] q\nor r");
  EXPECT_EQ(list[2].formula, "A[] q\\\nor r"); // escaped in place
  // "later" was added after the text was built, so it never reached the store.
  EXPECT_THROW(getStoredQuery(base + 3), std::out_of_range);
}

TEST(QueryList, ReplaceAllContinuesAfterEachInsertion) {
  struct Case {
    const char *text;
    const char *from;
    const char *to;
    const char *result;
  };
  // In "aaa" each a becomes "aa", giving six; searching the inserted text again would never end.
  const Case cases[] = {
      {"a\nb\n", "\n", "\\\n", "a\\\nb\\\n"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abc", "x", "y", "abc"},
      {"abab", "ab", "", ""},
  };
  for (const Case &c : cases) {
    std::string s = c.text;
    EXPECT_EQ(replaceAll(s, c.from, c.to), c.result) << c.text;
  }
}

} // namespace
