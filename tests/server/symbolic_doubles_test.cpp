// Where a double decides what a symbolic check cannot see (symbolic states hold no doubles), the
// symbolic commands are refused with the place, under every search order and trace option, from
// a state sent as from the initial one; statistical queries keep such a model. Beside each such
// model stands a twin whose doubles cannot decide, answered as it should be: the refusals are
// not a blanket over doubles, and the state texts sent are read as states of these models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/session_replies.h"
#include "tools/xml_text.h"

namespace {

using test_tools::xmlEscaped;

/// One process P: A to B with `update`, B (invariant `invariant`) to C with `guard`; A and C have
/// exponential rates so that statistical runs may rest there.
std::string model(const std::string &declarations, const std::string &update,
                  const std::string &invariant = "", const std::string &guard = "",
                  const std::string &local = "") {
  const auto label = [](const char *kind, const std::string &text) {
    return text.empty()
               ? std::string()
               : "<label kind=\"" + std::string(kind) + "\">" + xmlEscaped(text) + "</label>";
  };
  return "<nta><declaration>" + xmlEscaped(declarations) +
         "</declaration><template><name>P</name><declaration>" + xmlEscaped(local) +
         "</declaration><location id=\"a\"><name>A</name>" + label("exponentialrate", "1") +
         "</location><location id=\"b\"><name>B</name>" + label("invariant", invariant) +
         label("exponentialrate", "1") + "</location><location id=\"c\"><name>C</name>" +
         label("exponentialrate", "1") +
         "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/>" +
         label("assignment", update) +
         "</transition><transition><source ref=\"b\"/><target ref=\"c\"/>" + label("guard", guard) +
         "</transition></template><system>system P;</system></nta>";
}

/// A message as a reply carries it: every "." doubled, one "." after it.
std::string wire(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c == '.' ? std::string("..") : std::string(1, c);
  }
  return out + ".\n";
}

const std::string kRefused = "$Property_cannot_be_checked_on_this_system: a double value in ";

struct Case {
  const char *name;
  std::string model;
  const char *property;
  /// The initial state as `getTransitions` and `modelCheckFromState` read it.
  const char *state;
  /// The whole error text of a refusal; empty when the check is answered.
  std::string refusal;
  /// The status letter of the answer.
  char verdict = ' ';
  /// Whether the refusal is the model's, so that the simulation commands are refused too.
  bool modelRefused = true;
};

// States of the models below: no clocks beyond the reference clock and the values of n (and m),
// or the clocks x and y at 0 and n.
const char *const kN = "0\n.\n.\n0\n.\n";
const char *const kNM = "0\n.\n.\n5\n.\n";
const char *const kNM2 = "0\n.\n.\n2\n.\n";
const char *const kClocks = "0\n.\n0\n1 0\n.\n0\n2 0\n.\n1\n2 0\n.\n2\n1 0\n.\n.\n0\n.\n";

std::vector<Case> cases() {
  const std::string choice = "int n; double d = 0.0; ";
  const std::string branch = "int m = 5; double d = 0.0; double wa[3]; ";
  const std::string rate = "int n; double r = 0.0; ";
  return {
      // A branch of a double c ? a : b that writes an integer makes the condition decide.
      {"a branch that writes an integer",
       model(choice + "double g() { n = 1; return 1.0; }", "d = d < 1.0 ? g() : 2.0"), "E<> n == 1",
       kN, kRefused + "an update of P: d = d < 1.000000 ? g() : 2.000000"},
      {"a branch that writes a double",
       model(choice + "double e; double g() { e = 1.0; return 1.0; }",
             "d = d < 1.0 ? g() : 2.0, n = 1"),
       "E<> P.B && n == 1", kN, "", 'T'},
      // A branch that may fail decides whether the run fails, taken or not.
      {"an error in a branch taken",
       model(branch + "void f() { if (d < 1.0) wa[m] = 1.0; }", "f()"), "E<> P.B", kNM,
       kRefused + "an update of P: f()"},
      {"an error in a branch not taken",
       model(branch + "void f() { if (d > 1.0) wa[m] = 1.0; }", "f()"), "E<> P.B", kNM,
       kRefused + "an update of P: f()"},
      {"an error in a choice", model(branch, "d = d < 1.0 ? wa[m] : 2.0"), "E<> P.B", kNM,
       kRefused + "an update of P: d = d < 1.000000 ? wa[m] : 2.000000"},
      {"a branch whose index stays inside its array",
       model("int[0,2] m = 2; double d = 0.0; double wa[3]; "
             "void f() { if (d < 1.0) wa[m] = 1.0; }",
             "f()"),
       "E<> P.B", kNM2, "", 'T'},
      {"an error that no double decides", model(branch + "void f() { wa[m] = 1.0; }", "f()"),
       "E<> P.B", kNM, "", 'E'},
      // A symbolic property that compares doubles.
      {"a property that compares doubles", model("double d = 0.0;", ""), "E<> d > 0.5",
       "0\n.\n.\n.\n", "Symbolic queries cannot compare doubles: d > 0.500000", ' ', false},
      {"a property that compares a double in a function",
       model("double d = 0.0; bool zero() { return d == 0.0; }", ""), "A[] zero()", "0\n.\n.\n.\n",
       "Symbolic queries cannot compare doubles: zero()", ' ', false},
      // A clock rate read from a double: refused when an update writes it, else it keeps its
      // value and the zones follow it.
      {"a rate from a written double",
       model(rate, "r = 1.0, x = 0, y = 0", "y <= 5 && x' == r", "x >= 1", "clock x; clock y;"),
       "E<> P.C", kClocks, kRefused + "the invariant of P.B: x' == r"},
      {"a rate from a double no update writes, 1",
       model("int n; double r = 1.0; ", "n = 1, x = 0, y = 0", "y <= 5 && x' == r", "x >= 1",
             "clock x; clock y;"),
       "E<> P.C", kClocks, "", 'T'},
      {"a rate from a double no update writes, 0",
       model(rate, "n = 1, x = 0, y = 0", "y <= 5 && x' == r", "x >= 1", "clock x; clock y;"),
       "E<> P.C", kClocks, "", 'F'},
  };
}

/// The replies of one server, with the given options, to every case in turn.
std::vector<std::string> session(int order, int trace, const std::vector<Case> &all) {
  std::vector<std::string> requests = {"setOptions\norder " + std::to_string(order) + "\ntrace " +
                                       std::to_string(trace) + "\nreuse 1\n.\n"};
  for (const Case &c : all) {
    requests.push_back("newXMLSystem3\n" + c.model + "\n.\n");
    requests.push_back("getTransitions\n" + std::string(c.state));
    requests.push_back("modelCheck\n" + std::string(c.property) + "\n.\n");
    requests.push_back("getInitialState\n");
    requests.push_back("modelCheckFromState\n" + std::string(c.state) + c.property + "\n.\n");
    requests.push_back("modelCheck\nPr[<=5](<> P.C)\n.\n");
  }
  return server::test::replies(requests);
}

TEST(SymbolicDoubles, RefusedWhereADoubleDecidesUnderEveryOption) {
  const std::vector<Case> all = cases();
  for (int order = 0; order <= 2; ++order) {
    for (int trace = 0; trace <= 3; ++trace) {
      const std::vector<std::string> out = session(order, trace, all);
      ASSERT_EQ(out.size(), 1 + 6 * all.size()) << "order " << order << ", trace " << trace;
      for (std::size_t k = 0; k < all.size(); ++k) {
        const Case &c = all[k];
        SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(order) + ", trace " +
                     std::to_string(trace));
        const std::string *reply = &out[1 + 6 * k];
        EXPECT_EQ(reply[0].rfind("ok\n.\n1\n", 0), 0u) << reply[0];
        const std::string refused = "error\n" + wire(c.refusal);
        const bool simulationRefused = !c.refusal.empty() && c.modelRefused;
        // The simulation commands read the same states as the checks.
        if (simulationRefused) {
          EXPECT_EQ(reply[1], refused);
          EXPECT_EQ(reply[3], refused);
        } else {
          EXPECT_EQ(reply[1].rfind("ok\n", 0), 0u) << reply[1];
          EXPECT_EQ(reply[3].rfind("ok\n", 0), 0u) << reply[3];
        }
        for (const std::string &check : {reply[2], reply[4]}) {
          if (c.refusal.empty()) {
            EXPECT_EQ(check.substr(0, 5), std::string("ok\n") + c.verdict + "\n") << check;
          } else {
            EXPECT_EQ(check, refused);
          }
        }
        // Statistical queries take every one of these models.
        EXPECT_EQ(reply[5].rfind("ok\n", 0), 0u) << reply[5];
      }
    }
  }
}

/// A clock rate read from a double that no update writes is read at its value, in every state a
/// symbolic command makes, copies and states rebuilt for a trace included: each command answers
/// exactly as it does where the rate is a constant double or written as a number, under every
/// search order, trace option and representation. The rates 1 (the clock runs, C is reached
/// after a delay in B) and 0 (it stands, C is never reached) both.
TEST(SymbolicDoubles, ARateFromAnUnwrittenDoubleIsReadAtItsValue) {
  const auto twin = [](const std::string &declarations, const std::string &rate) {
    return model("int n; " + declarations, "n = 1, x = 0, y = 0", "y <= 5 && x' == " + rate,
                 "x >= 1", "clock x; clock y;");
  };
  // The initial state, and a state in B with both clocks at 0.
  const std::string inA = kClocks;
  const std::string inB = "1" + std::string(kClocks).substr(1);
  const std::vector<std::string> checks = {
      "getTransitions\n" + inA,
      "getTransitions\n" + inB,
      "modelCheck\nE<> P.C\n.\n",
      "modelCheckFromState\n" + inB + "E<> P.C\n.\n",
      "modelCheck\nA[] not (P.B && P.x > 3)\n.\n",
      "modelCheck\nE[] not P.C\n.\n",
      "modelCheck\nA<> P.C\n.\n",
      "modelCheck\nP.B --> P.C\n.\n",
      "modelCheck\nsup{P.B}: P.x\n.\n",
  };
  for (const char *value : {"1", "0"}) {
    const std::string written = std::string(value) + ".0";
    const std::string models[] = {twin("double r = " + written + ";", "r"),
                                  twin("const double r = " + written + ";", "r"), twin("", value)};
    for (int representation : {0, 1, 3}) {
      for (int order = 0; order <= 2; ++order) {
        for (int trace = 0; trace <= 3; ++trace) {
          const std::string options = "setOptions\norder " + std::to_string(order) + "\ntrace " +
                                      std::to_string(trace) + "\nrepresentation " +
                                      std::to_string(representation) + "\n.\n";
          std::vector<std::vector<std::string>> out;
          for (const std::string &m : models) {
            std::vector<std::string> requests = {options, "newXMLSystem3\n" + m + "\n.\n"};
            requests.insert(requests.end(), checks.begin(), checks.end());
            out.push_back(server::test::replies(requests));
          }
          SCOPED_TRACE("rate " + written + ", representation " + std::to_string(representation) +
                       ", order " + std::to_string(order) + ", trace " + std::to_string(trace));
          ASSERT_EQ(out[0].size(), 2 + checks.size());
          for (std::size_t k = 2; k < out[0].size(); ++k) {
            EXPECT_EQ(out[0][k], out[1][k]) << checks[k - 2];
            EXPECT_EQ(out[0][k], out[2][k]) << checks[k - 2];
            EXPECT_EQ(out[0][k].find("$Cannot_generate_trace"), std::string::npos) << out[0][k];
          }
          // Not equal in failing alike: the goal is reached in two steps exactly where the clock
          // runs, with its trace when one is asked (hulls without a trace answer "maybe").
          const bool runs = value == std::string("1");
          const std::string answer = !runs                 ? "F\n.\n"
                                     : trace > 0           ? "T\n.\n2 0\n"
                                     : representation == 3 ? "M\n.\n"
                                                           : "T\n.\n";
          EXPECT_EQ(out[0][4].rfind("ok\n" + answer, 0), 0u) << out[0][4];
        }
      }
    }
  }
}

} // namespace
