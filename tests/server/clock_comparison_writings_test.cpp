// Every writing of a comparison of a clock with a bound answers as its plain writing, in every
// place a formula stands: a guard (the listing, a step, a probability, an expectation, a
// `simulate` filter), an invariant alone and inside a disjunction with an integer condition, the
// goal of a probability, a Gantt row and the condition of a symbolic `sup`. One table of
// writings drives the real server: each session is run for the writing and for the plain
// comparison with the random runs seeded alike, and the replies must be the same, upload
// records included.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/random_generator.h"
#include "server/session_replies.h"
#include "tools/xml_text.h"

namespace {

/// A plain comparison `x op bound` with the kinds its writings need.
struct Plain {
  std::string op;         ///< x op b
  std::string mirror;     ///< b mirror x
  std::string complement; ///< !(x complement b)
  bool upper;             ///< bounds x from above (an invariant may be it)
};

const std::vector<Plain> kPlains = {{">=", "<=", "<", false},
                                    {">", "<", "<=", false},
                                    {"<=", ">=", ">", true},
                                    {"<", ">", ">=", true}};

std::string mirrorOf(const std::string &op) {
  for (const Plain &p : kPlains) {
    if (p.op == op) {
      return p.mirror;
    }
  }
  return op;
}

/// One writing of `x op b` (b the bound's name), with the declarations it needs.
struct Writing {
  std::string name;
  std::function<std::string(const Plain &, const std::string &)> text;
  std::string declarations;
};

const std::vector<Writing> kWritings = {
    {"mirror", [](const Plain &p, const std::string &b) { return b + " " + p.mirror + " x"; }, ""},
    {"negation",
     [](const Plain &p, const std::string &b) { return "!(x " + p.complement + " " + b + ")"; },
     ""},
    {"negated mirror",
     [](const Plain &p, const std::string &b) {
       return "!(" + b + " " + mirrorOf(p.complement) + " x)";
     },
     ""},
    {"difference with 0",
     [](const Plain &p, const std::string &b) { return "x - " + b + " " + p.op + " 0"; }, ""},
    {"0 against a difference",
     [](const Plain &p, const std::string &b) { return "0 " + p.op + " " + b + " - x"; }, ""},
    {"scaled", [](const Plain &p, const std::string &b) { return "2*x " + p.op + " 2*" + b; }, ""},
    {"doubled",
     [](const Plain &p, const std::string &b) { return "x + x " + p.op + " " + b + " + " + b; },
     ""},
    {"choice",
     [](const Plain &p, const std::string &b) {
       return "(x " + p.op + " " + b + ") ? true : false";
     },
     ""},
    {"negated choice",
     [](const Plain &p, const std::string &b) {
       return "(x " + p.complement + " " + b + ") ? false : true";
     },
     ""},
    {"and true",
     [](const Plain &p, const std::string &b) { return "(" + b + " " + p.mirror + " x) && true"; },
     ""},
    {"or false",
     [](const Plain &p, const std::string &b) { return "(" + b + " " + p.mirror + " x) || false"; },
     ""},
    {"one-element quantifier",
     [](const Plain &p, const std::string &b) {
       return "forall (i : int[0,0]) " + b + " " + p.mirror + " x";
     },
     ""},
    {"bool function", [](const Plain &, const std::string &) { return std::string("fw()"); },
     "bool fw() { return B MIRROR x; }"},
    {"value function",
     [](const Plain &p, const std::string &b) { return "fxv() " + p.op + " " + b; },
     "double fxv() { return x; }"},
};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

/// The model: P waits in A under `invariant`, leaves for B by `guard`; `gantt` rows.
std::string model(const std::string &declarations, const std::string &invariant,
                  const std::string &guard, const std::string &gantt) {
  using test_tools::xmlEscaped;
  return "newXMLSystem3\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" +
         xmlEscaped(declarations) +
         "\n</declaration>\n<template><name>P</name><declaration></declaration>\n"
         "<location id=\"a\"><name>A</name><label kind=\"invariant\">" +
         xmlEscaped(invariant) +
         "</label></location>\n<location id=\"b\"><name>B</name><label "
         "kind=\"exponentialrate\">1</label></location>\n<init ref=\"a\"/>\n<transition><source "
         "ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" +
         xmlEscaped(guard) + "</label></transition></template>\n<system>system P;\n" +
         xmlEscaped(gantt) + "</system>\n</nta>\n.\n";
}

/// The state with x at `x` (the declarations of `kDoubles`), listed, and then P's edge taken.
std::string listing(const std::string &x) {
  return "concreteGetSuccessor\n0 1 0 3 0 0 " + x + "\n0\n.\n";
}
std::string step(const std::string &x) {
  return "concreteGetSuccessor\n0 1 0 3 0 0 " + x + "\n1\n0 0 0\n.\n";
}
std::string check(const std::string &query) { return "modelCheck\n" + query + "\n.\n"; }

const std::string kDoubles = "clock x; double d = 2.5; int[0,1] n = 0; const int k = 3;";

/// The replies to `requests` after the upload of the model, with the random runs seeded alike.
std::vector<std::string> run(const std::string &upload, const std::vector<std::string> &requests) {
  base::RandomGenerator::setSeedBase(20261217);
  std::vector<std::string> all{upload};
  all.insert(all.end(), requests.begin(), requests.end());
  return server::test::replies(all);
}

/// One place a formula stands: the model and the requests made of it, for a formula `f`.
struct Place {
  std::string name;
  bool upperOnly; ///< only bounds from above stand here (an invariant)
  std::function<std::string(const std::string &declarations, const std::string &f)> upload;
  std::function<std::vector<std::string>(const std::string &f)> requests;
};

const std::vector<Place> kPlaces = {
    {"guard", false,
     [](const std::string &declarations, const std::string &f) {
       return model(declarations, "x <= 5", f, "");
     },
     [](const std::string &) {
       return std::vector<std::string>{"concreteGetInitial\n",
                                       listing("0"),
                                       listing("2.5"),
                                       step("1"),
                                       step("2.5"),
                                       step("2.4999999999999996"),
                                       check("Pr[<=3] (<> P.B)"),
                                       check("E[<=10; 40] (max: x)"),
                                       check("simulate 30 [<=10] { x } : P.B")};
     }},
    {"invariant", true,
     [](const std::string &declarations, const std::string &f) {
       return model(declarations, f, "x >= 1", "");
     },
     [](const std::string &) {
       return std::vector<std::string>{"concreteGetInitial\n", listing("0"), step("2"),
                                       check("Pr[<=3] (<> P.B)")};
     }},
    {"invariant disjunction", true,
     [](const std::string &declarations, const std::string &f) {
       return model(declarations, "(" + f + ") || n == 1", "x >= 1", "");
     },
     [](const std::string &) {
       return std::vector<std::string>{"concreteGetInitial\n", listing("0"), step("2"),
                                       check("Pr[<=3] (<> P.B)")};
     }},
    {"goal and filter", false,
     [](const std::string &declarations, const std::string &) {
       return model(declarations, "x <= 5", "x >= 4", "");
     },
     [](const std::string &f) {
       return std::vector<std::string>{check("Pr[<=10] (<> P.A && (" + f + "))"),
                                       check("Pr[<=10] ([] P.A && (" + f + "))"),
                                       check("simulate 30 [<=10] { x } : " + f)};
     }},
    {"gantt row", false,
     [](const std::string &declarations, const std::string &f) {
       return model(declarations, "x <= 5", "x >= 1", "gantt {\nR: " + f + " -> 1;\n}");
     },
     [](const std::string &) {
       return std::vector<std::string>{listing("0"), listing("2.5"), listing("3")};
     }},
};

std::string declarationsOf(const Writing &w, const Plain &p, const std::string &bound,
                           const std::string &base) {
  return base + " " + replaced(replaced(w.declarations, "MIRROR", p.mirror), "B ", bound + " ");
}

void expectAlike(const std::vector<std::string> &plain, const std::vector<std::string> &written,
                 const std::string &writing, const std::string &plainText) {
  ASSERT_EQ(plain.size(), written.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A reply that names the formula names it as written.
    EXPECT_EQ(plain[i], replaced(written[i], writing, plainText)) << "request " << i;
  }
}

TEST(ClockComparisonWritings, AnswerAsThePlainWritingInEveryPlace) {
  for (const std::string bound : {"d", "k"}) {
    for (const Plain &p : kPlains) {
      const std::string plainText = "x " + p.op + " " + bound;
      for (const Place &place : kPlaces) {
        if (place.upperOnly && !p.upper) {
          continue;
        }
        const std::string base = kDoubles;
        const std::vector<std::string> plain =
            run(place.upload(base, plainText), place.requests(plainText));
        ASSERT_FALSE(plain.empty());
        ASSERT_EQ(plain[0].find("error"), std::string::npos) << plainText << "\n" << plain[0];
        for (const Writing &w : kWritings) {
          const std::string text = w.text(p, bound);
          SCOPED_TRACE(place.name + ": " + text + " (" + w.name + ") as " + plainText);
          const std::string declarations = declarationsOf(w, p, bound, base);
          expectAlike(plain, run(place.upload(declarations, text), place.requests(text)), text,
                      plainText);
        }
      }
    }
  }
}

TEST(ClockComparisonWritings, NegatedDisjunctionIsTheConjunctionOfComplements) {
  // !(x > d || n == 1) is x <= d && n != 1: with n = 0 an invariant bounding x by d.
  const std::vector<std::string> requests{"concreteGetInitial\n", listing("0"),
                                          check("Pr[<=3] (<> P.B)")};
  const std::vector<std::string> plain =
      run(model(kDoubles, "x <= d && n != 1", "x >= 1", ""), requests);
  for (const std::string written : {"!(x > d || n == 1)", "!(d < x || n == 1)"}) {
    SCOPED_TRACE(written);
    expectAlike(plain, run(model(kDoubles, written, "x >= 1", ""), requests), written,
                "x <= d && n != 1");
  }
  EXPECT_NE(plain[1].find("2.500000"), std::string::npos) << plain[1];
}

TEST(ClockComparisonWritings, SymbolicSupConditionsAndGoalsReadIntegerWritingsAlike) {
  // With an integer bound every writing is a zone bound: sup, E<> and the listing agree.
  const std::string declarations = "clock x; int c = 3; int[0,1] n = 0;";
  for (const Plain &p : kPlains) {
    const std::string plainText = "x " + p.op + " c";
    auto requests = [](const std::string &f) {
      return std::vector<std::string>{"getInitialState\n", check("sup{P.A && (" + f + ")}: x"),
                                      check("E<> P.A && (" + f + ")"),
                                      check("A[] P.A imply (" + f + ") || x <= 7")};
    };
    const std::vector<std::string> plain =
        run(model(declarations, "x <= 5", "x >= 1", ""), requests(plainText));
    for (const Writing &w : kWritings) {
      const std::string text = w.text(p, "c");
      SCOPED_TRACE(text + " (" + w.name + ") as " + plainText);
      expectAlike(plain,
                  run(model(declarationsOf(w, p, "c", declarations), "x <= 5", "x >= 1", ""),
                      requests(text)),
                  text, plainText);
    }
  }
}

TEST(ClockComparisonWritings, MirrorWritingsTypeAlike) {
  // A condition of ?: and a bool function's value: a clock against a double from either side.
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"x > d ? 1 : 0", "d < x ? 1 : 0"},
      {"x >= d ? 1 : 0", "d <= x ? 1 : 0"},
  };
  for (const auto &[plain, mirror] : twins) {
    SCOPED_TRACE(mirror);
    const std::vector<std::string> a =
        run(model(kDoubles + " int v() { return " + plain + "; }", "x <= 5", "x >= 1", ""), {});
    const std::vector<std::string> b =
        run(model(kDoubles + " int v() { return " + mirror + "; }", "x <= 5", "x >= 1", ""), {});
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].find("error"), std::string::npos) << a[0];
    EXPECT_EQ(replaced(b[0], mirror, plain), a[0]);
  }
  // A bool function returning a bound from either side is an invariant.
  for (const std::string body : {"return d >= x;", "return !(x > d);"}) {
    SCOPED_TRACE(body);
    const std::vector<std::string> r =
        run(model(kDoubles + " bool fi() { " + body + " }", "fi()", "x >= 1", ""), {listing("0")});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].find("error"), std::string::npos) << r[0];
    EXPECT_NE(r[1].find("1.000000 0 2.500000 0"), std::string::npos) << r[1];
  }
}

} // namespace
