// Clock copies and extrapolation. A clock whose value a copy carries into another must keep the
// bounds of the clock it flows into (the property's constants included) until the copy, or the
// extrapolation frees it and the copy brings back values the run never had. Each model below is
// the smallest that shows one way of copying; its answers are those of the search without
// extrapolation, and every extrapolation must give them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clock_copy_models.h"
#include "symbolic_kit.h"

namespace {

using clock_copy_test::EdgeText;
using clock_copy_test::modelText;
using clock_copy_test::TemplateText;
using symbolic_test::Kit;
using symbolic_test::KitJob;

/// One process P of template T with locations L0..L3 and the given edges.
std::string singleProcess(const std::string &declarations, std::vector<EdgeText> edges) {
  return modelText(declarations, {{"T", "", 'L', 4, std::move(edges)}}, "P = T();\nsystem P;");
}

/// One copy written in several ways: L0 -> L1 resets the clock that y was equal to,
/// only after it reached 2, so y >= 2 at L1; L1 -> L2 copies y into it (the update given); L2
/// -> L3 needs the copy to be at most 1, which it never is. y has no bound of its own.
std::string resetThenCopy(const std::string &declarations, const std::string &target,
                          const std::string &copy) {
  return singleProcess(declarations, {{0, 1, target + " >= 2", target + " = 0", ""},
                                      {1, 2, "", copy, ""},
                                      {2, 3, target + " <= 1", "", ""}});
}

struct Query {
  std::string property;
  /// The status letters under extrapolation 0 (automatic), 1, 2, 3 and 4, in that order.
  std::string letters;
  /// For sup and inf, the value line of the feedback; empty otherwise.
  std::string value;
};

struct Case {
  const char *name;
  std::string model;
  std::vector<Query> queries;
};

/// The line after the property's own line in the feedback of a sup or inf check.
std::string valueLine(const std::string &feedback) {
  const std::size_t first = feedback.find('\n');
  if (first == std::string::npos) {
    return feedback;
  }
  const std::size_t second = feedback.find('\n', first + 1);
  return feedback.substr(first + 1,
                         second == std::string::npos ? std::string::npos : second - first - 1);
}

char letterOf(AbstractJob::Status status) {
  switch (status) {
  case AbstractJob::SATISFIED:
    return 'T';
  case AbstractJob::NOT_SATISFIED:
    return 'F';
  case AbstractJob::MAYBE_SATISFIED:
    return 'M';
  case AbstractJob::MAYBE_NOT_SATISFIED:
    return 'N';
  case AbstractJob::ERROR:
    return 'E';
  default:
    return '?';
  }
}

std::vector<Case> copyCases() {
  // After a reset and a copy, L3 needs x <= 1 where x = y >= 2.
  const std::string unreachable = "E<> P.L3";
  return {
      {"the property's constant carried back over a copy on an edge",
       singleProcess("clock x, y;", {{0, 1, "x >= 2", "x = y", ""}}),
       {{"A[] (P.L1 imply x >= 2)", "TTTTT", ""},
        {"E<> P.L1 && x < 2", "FFFFF", ""},
        // An inf is exact only without lower/upper extrapolation.
        {"inf{P.L1}: x", "TTTTM", "x >= 2"}}},
      {"a copy after a reset, on the edge",
       resetThenCopy("clock x, y;", "x", "x = y"),
       {{unreachable, "FFFFF", ""}, {"sup{P.L3}: x", "TTTTM", "x ???"}}},
      {"a copy inside a function, through reference parameters",
       resetThenCopy("clock x, y; void cp(clock &a, clock &b) { a = b; }", "x", "cp(x, y)"),
       {{unreachable, "FFFFF", ""}}},
      {"a copy inside a function, of globals",
       resetThenCopy("clock x, y; void cp() { x = y; }", "x", "cp()"),
       {{unreachable, "FFFFF", ""}}},
      {"a copy inside a function that another function calls",
       resetThenCopy("clock x, y; void cp(clock &a, clock &b) { a = b; }"
                     "void outer(clock &a) { cp(a, y); }",
                     "x", "outer(x)"),
       {{unreachable, "FFFFF", ""}}},
      {"a copy into an array cell whose index is a variable",
       resetThenCopy("clock c[2], y; int[0,1] i = 1;", "c[1]", "c[i] = y"),
       {{unreachable, "FFFFF", ""}}},
      {"a copy of a whole clock array",
       resetThenCopy("clock a[1], b[1];", "a[0]", "a = b"),
       {{unreachable, "FFFFF", ""}}},
      {"a copy through the template's reference parameters",
       modelText(
           "clock x, y;",
           {{"T",
             "clock &u, clock &v",
             'L',
             4,
             {{0, 1, "u >= 2", "u = 0", ""}, {1, 2, "", "u = v", ""}, {2, 3, "u <= 1", "", ""}}}},
           "P = T(x, y);\nsystem P;"),
       {{unreachable, "FFFFF", ""}}},
      // The clock copied into is compared only by another process: Q may take its edge with P's
      // last one only when x <= 1, which the copy never gives.
      {"a copy into a clock that another process compares",
       modelText("clock x, y; chan go;",
                 {{"T",
                   "",
                   'L',
                   4,
                   {{0, 1, "x >= 2", "x = 0", ""}, {1, 2, "", "x = y", ""}, {2, 3, "", "", "go!"}}},
                  {"U", "", 'M', 2, {{0, 1, "x <= 1", "", "go?"}}}},
                 "P = T();\nQ = U();\nsystem P, Q;"),
       {{"E<> Q.M1", "FFFFF", ""}, {"E<> P.L2", "TTTTT", ""}}},
  };
}

TEST(ClockCopyBounds, EveryExtrapolationAnswersAsTheSearchWithoutIt) {
  for (const Case &c : copyCases()) {
    for (int extrapolation = 0; extrapolation <= 4; ++extrapolation) {
      Options options = symbolic_test::kitOptions();
      options.extrapolation = extrapolation;
      Kit kit(c.model, options);
      for (const Query &q : c.queries) {
        KitJob &job = kit.check(q.property);
        EXPECT_EQ(letterOf(job.status), q.letters.at(static_cast<std::size_t>(extrapolation)))
            << c.name << ": " << q.property << " under extrapolation " << extrapolation;
        if (!q.value.empty()) {
          EXPECT_EQ(valueLine(kit.checker().getFeedback()), q.value)
              << c.name << ": " << q.property << " under extrapolation " << extrapolation;
        }
      }
    }
  }
}

} // namespace
