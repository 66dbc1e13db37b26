// The real server on operator chains of a hundred thousand parts, under a stack of the usual
// 8 MiB: a declaration initialiser, an update list, guards and invariants, and every kind of
// query. Each is answered (checking, printing, copying and releasing such an expression must not
// recurse once per operator), the answers are the right ones, and the server goes on.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/reply_frames.h"
#include "tools/server_child.h"
#include "tools/xml_text.h"

namespace {

using karvel::test::ServerChild;
using namespace std::chrono_literals;
using test_tools::xmlEscaped;

constexpr int kParts = 100000;

/// `term` written `count` times, joined by `op`.
std::string chain(const std::string &term, const std::string &op, int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * (term.size() + op.size() + 2));
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      text += ' ';
      text += op;
      text += ' ';
    }
    text += term;
  }
  return text;
}

/// One process P that goes from A to B once: declarations (x = 1 and the clock c when none are
/// given), A's invariant, the edge's guard and update (empty labels are left out); or, when
/// given, a whole model document.
struct Model {
  std::string declarations;
  std::string invariant;
  std::string guard;
  std::string update;
  std::string document = {};

  std::string upload() const {
    if (!document.empty()) {
      return "newXMLSystem3\n" + document + ".\n";
    }
    const std::string declared =
        declarations.empty() ? "int[0,100001] x = 1; clock c;" : declarations;
    auto label = [](const char *kind, const std::string &text) {
      return text.empty()
                 ? std::string()
                 : "<label kind=\"" + std::string(kind) + "\">" + xmlEscaped(text) + "</label>";
    };
    return "newXMLSystem3\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" +
           xmlEscaped(declared) +
           "</declaration>\n<template><name>P</name>\n<location id=\"a\"><name>A</name>" +
           label("invariant", invariant) +
           "</location>\n<location id=\"b\"><name>B</name></location>\n<init ref=\"a\"/>\n"
           "<transition><source ref=\"a\"/><target ref=\"b\"/>" +
           label("guard", guard) + label("assignment", update) +
           "</transition>\n</template>\n<system>system P;</system>\n</nta>\n.\n";
  }
};

/// A request, the beginning of its expected reply and a text the reply holds.
struct Exchange {
  std::string request;
  std::string replyStart;
  std::string holds = {};
};

Exchange check(const std::string &property, const char *status) {
  return {"modelCheck\n" + property + "\n.\n", std::string("ok\n") + status + "\n"};
}

struct Case {
  std::string name; // letters, digits and underscores: the name of the test
  Model model;
  std::vector<Exchange> exchanges;
};

/// Starts the server with the stack limit a login shell gives, whatever limit the test runs
/// under.
class StackLimit {
public:
  explicit StackLimit(rlim_t bytes) {
    getrlimit(RLIMIT_STACK, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes)
      limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_STACK, &limit);
  }
  ~StackLimit() { setrlimit(RLIMIT_STACK, &saved_); }

private:
  rlimit saved_{};
};

/// Sends `request` and returns what the server answers before it waits for input again.
std::string ask(ServerChild &server, const std::string &request) {
  const std::size_t before = server.output().size();
  if (!server.send(request, 120s) || server.settle(600s) != ServerChild::State::Waiting)
    return "(no answer)";
  return server.output().substr(before);
}

void run(const Case &c) {
  std::unique_ptr<ServerChild> started;
  {
    const StackLimit usual(8 << 20);
    started = std::make_unique<ServerChild>(KARVEL_SERVER_BINARY);
  }
  ServerChild &server = *started;
  ASSERT_TRUE(server.started());
  if (!server.waitingObservable())
    GTEST_SKIP() << "/proc/PID/syscall cannot be read: no telling when the server waits";
  ASSERT_EQ(server.settle(60s), ServerChild::State::Waiting);
  const std::string accepted = ask(server, c.model.upload());
  ASSERT_EQ(accepted.substr(0, 7), "ok\n.\n1\n")
      << accepted.substr(0, 2000) << server.diagnostics();
  for (const Exchange &e : c.exchanges) {
    const std::string reply = ask(server, e.request);
    // Texts of a hundred thousand parts are shown by their beginning and their length.
    auto shown = [](const std::string &text) {
      return text.substr(0, 300) + "... (" + std::to_string(text.size()) + " characters)";
    };
    EXPECT_TRUE(reply.compare(0, e.replyStart.size(), e.replyStart) == 0 &&
                reply.find(e.holds) != std::string::npos)
        << "request " << shown(e.request) << "\nreply " << shown(reply) << "\nexpected "
        << shown(e.replyStart) << " and " << e.holds << "\n"
        << server.diagnostics();
  }
  EXPECT_EQ(ask(server, "version\n"), karvel::test::kVersionReply);
  ASSERT_EQ(server.finish(60s), ServerChild::State::Exited);
  EXPECT_EQ(server.exitStatus(), 0) << server.diagnostics();
}

std::string sum(int count) { return chain("1", "+", count); }

std::vector<Case> declarationsAndUpdates() {
  const int n = kParts;
  return {
      {"Initialiser",
       {"int[0,100001] x = " + sum(n) + "; clock c;", "", "", ""},
       {check("E<> x == " + std::to_string(n), "T")}},
      // Signs alternate along the chain: 5 + 1 - 1 + 1 - 1 ... is 5.
      {"AlternatingInitialiser",
       {"int x = 5 " + chain("+ 1 - 1", "", n / 2) + "; clock c;", "", "", ""},
       {check("E<> x == 5", "T")}},
      {"ConstantArraySize",
       {"const int K = " + sum(n) + "; int a[K]; int[0,100001] x = 1; clock c;", "", "", ""},
       {check("E<> a[K - 1] == 0", "T")}},
      {"ReturnedValue",
       {"int[0,100001] x = 1; clock c; int[0,100001] f() { return " + sum(n) + "; }", "", "",
        "x = f()"},
       {check("E<> P.B && x == " + std::to_string(n), "T")}},
      // Every part of the list runs, in order.
      {"UpdateList",
       {"int[0,100000] x = 0; clock c;", "", "", chain("x = x + 1", ",", n)},
       {check("E<> P.B && x == " + std::to_string(n), "T"), check("E<> P.B && x < 100000", "F")}},
      {"IndexInAnUpdate",
       {"int[0,100001] x = 1; clock c; int a[3];", "", "", "a[" + chain("0", "+", n) + "] = 1"},
       {check("E<> a[0] == 1", "T")}},
  };
}

std::vector<Case> guardsAndInvariants() {
  const int n = kParts;
  return {
      {"IntegerGuard", {"", "", chain("x >= 0", "&&", n), ""}, {check("E<> P.B", "T")}},
      {"IntegerGuardThatFailsLast",
       {"", "", chain("x >= 0", "&&", n) + " && x < 0", ""},
       {check("E<> P.B", "F")}},
      {"DisjunctionGuard",
       {"", "", chain("x < 0", "||", n) + " || x == 1", ""},
       {check("E<> P.B", "T")}},
      {"ClockGuard", {"", "", chain("c >= 0", "&&", n), ""}, {check("E<> P.B", "T")}},
      {"ClockGuardThatFailsLast",
       {"", "", chain("c >= 0", "&&", n) + " && c < 0", ""},
       {check("E<> P.B", "F")}},
      // Clock and integer conditions in turn: the compiled guard is no single constraint set.
      {"MixedGuard",
       {"", "", chain("x >= 0 && c >= 0", "&&", n / 2), ""},
       {check("E<> P.B", "T"), check("A[] not deadlock", "F")}},
      {"Invariant",
       {"", chain("c <= 5", "&&", n), "", ""},
       {check("A[] P.A imply c <= 5", "T"), check("E<> P.A && c > 5", "F"),
        check("E<> P.A && c == 5", "T")}},
  };
}

std::vector<Case> symbolicQueries() {
  const int n = kParts;
  const std::string conjunction = chain("x >= 0", "&&", n);
  return {
      {"Reachability",
       {"", "c <= 3", "", ""},
       {check("E<> " + conjunction, "T"), check("E<> " + conjunction + " && x < 0", "F"),
        check("E<> " + chain("x < 0", "||", n) + " || P.B", "T"),
        check("E<> deadlock && " + conjunction, "T")}},
      {"Safety",
       {"", "c <= 3", "", ""},
       {check("A[] " + conjunction, "T"), check("A[] P.A imply " + chain("c <= 3", "&&", n), "T"),
        check("A[] " + chain("c <= 2", "&&", n), "F")}},
      {"Liveness",
       {"", "c <= 3", "", ""},
       {check(conjunction + " --> " + conjunction + " && P.B", "T"),
        check("E[] " + conjunction, "T"), check("A<> " + conjunction + " && P.B", "T")}},
      // x is 1 throughout: the sum of n times x is n. The reply quotes the query's parts.
      {"SupAndInf",
       {"", "c <= 3", "", ""},
       {{"modelCheck\nsup{" + conjunction + "}: " + chain("x", "+", n) + "\n.\n",
         "ok\nT\nM sup{" + conjunction + "}:\n" + chain("x", "+", n) + " <= 100000\n"},
        {"modelCheck\ninf{" + conjunction + "}: x - x - x\n.\n",
         "ok\nT\nM inf{" + conjunction + "}:\nx - x - x >= -1\n"},
        {"modelCheck\nsup{" + chain("c >= 0", "&&", n) + " && P.A}: c\n.\n",
         "ok\nT\nM sup{" + chain("c >= 0", "&&", n) + " && P..A}:\nc <= 3\n"}}},
      // The refusal quotes the comparison (as far as a message goes).
      {"RefusedComparison",
       {"", "", "", ""},
       {{"modelCheck\nE<> " + chain("c", "+", n) + " > 0.5\n.\n",
         "error\nSymbolic queries can compare clocks with integers only: c + c + c + c + c"},
        check("E<> x == 1", "T")}},
  };
}

/// Two processes and a chart of their messages a then b, with a condition between them; the
/// edge that sends b has `guard`.
std::string scenarioModel(const std::string &guard, const std::string &condition) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x; int v = 1; "
         "chan a, b;</declaration>"
         "<template><name>Send</name><location id=\"s0\"><name>Idle</name></location>"
         "<location id=\"s1\"><name>Sent</name><label kind=\"invariant\">x &lt;= 2</label>"
         "</location><location id=\"s2\"><name>Done</name></location><init ref=\"s0\"/>"
         "<transition><source ref=\"s0\"/><target ref=\"s1\"/>"
         "<label kind=\"synchronisation\">a!</label><label kind=\"assignment\">x = 0</label>"
         "</transition><transition><source ref=\"s1\"/><target ref=\"s2\"/>"
         "<label kind=\"guard\">" +
         xmlEscaped(guard) +
         "</label><label kind=\"synchronisation\">b!</label></transition></template>"
         "<template><name>Receive</name><location id=\"r0\"><name>Idle</name></location>"
         "<location id=\"r1\"><name>Half</name></location><location id=\"r2\"><name>Whole"
         "</name></location><init ref=\"r0\"/><transition><source ref=\"r0\"/>"
         "<target ref=\"r1\"/><label kind=\"synchronisation\">a?</label></transition>"
         "<transition><source ref=\"r1\"/><target ref=\"r2\"/>"
         "<label kind=\"synchronisation\">b?</label></transition></template>"
         "<lsc><name>Follow</name><type>Existential</type><yloccoord number=\"0\" y=\"40\"/>"
         "<yloccoord number=\"1\" y=\"80\"/><yloccoord number=\"2\" y=\"120\"/>"
         "<instance id=\"i0\" x=\"0\" y=\"0\"><name>S</name></instance>"
         "<instance id=\"i1\" x=\"100\" y=\"0\"><name>R</name></instance>"
         "<message><source ref=\"i0\"/><target ref=\"i1\"/><lsclocation>0</lsclocation>"
         "<label kind=\"message\">a</label></message>"
         "<message><source ref=\"i0\"/><target ref=\"i1\"/><lsclocation>2</lsclocation>"
         "<label kind=\"message\">b</label></message>"
         "<condition><anchor instanceid=\"i0\"/><lsclocation>1</lsclocation>"
         "<temperature>hot</temperature><label kind=\"condition\">" +
         xmlEscaped(condition) +
         "</label></condition></lsc><system>S = Send();\nR = Receive();\nsystem S, R;</system>"
         "</nta>\n";
}

std::vector<Case> scenarioAndNesting() {
  const int n = kParts;
  return {
      {"Scenario",
       {"", "", "", "", scenarioModel(chain("v >= 0", "&&", n), chain("v >= 0", "&&", n))},
       {check("sat: Follow", "T"), check("E<> S.Done", "T")}},
      // Negations between disjunctions nest, one level each: refused beyond the limit, with the
      // reason, and the server goes on.
      {"NestedImplications",
       {"", "", "", ""},
       {{"modelCheck\nE<> " + chain("c >= 0", "imply", 1000) + "\n.\n", "ok\nE\n",
         "Formula nested too deeply: more than 1000 levels of conjunctions, disjunctions and "
         "negations within each other"},
        check("E<> " + chain("c >= 0", "imply", 400), "T"),
        check("E<> x == 1", "T")}},
  };
}

std::vector<Case> statisticalQueries() {
  const int n = kParts;
  const std::string conjunction = chain("x >= 0", "&&", n);
  // Few runs: the predicate has a hundred thousand parts, each evaluated at every step.
  const Exchange fewRuns = {"setOptions\nstatistical 0.01 0.01 0.05 0.05 0.25 0.9 1.1 0 0 4000 "
                            "0.01\n.\n",
                            "ok\n.\n"};
  return {
      {"Probabilities",
       {"", "c <= 3", "", ""},
       {fewRuns, check("Pr[<=10] (<> " + conjunction + ")", "T"),
        check("Pr[<=10] ([] " + chain("x < 0", "||", n) + " || x == 1)", "T"),
        check("Pr[<=10] (<> " + conjunction + ") >= 0.5", "T")}},
      // A formula over runs: each conjunct an atom of its own.
      {"RunFormula",
       {"", "c <= 3", "", ""},
       {fewRuns, check("Pr (x >= 0 U[0,5] P.B) && " + conjunction, "T")}},
      {"Values",
       {"", "c <= 3", "", ""},
       {fewRuns, check("E[<=10; 5] (max: " + chain("x", "+", n) + ")", "T"),
        check("simulate 1 [<=2] { " + chain("x", "+", n) + " }", "T")}},
  };
}

std::vector<Case> allCases() {
  std::vector<Case> all;
  for (auto group : {declarationsAndUpdates, guardsAndInvariants, symbolicQueries,
                     scenarioAndNesting, statisticalQueries}) {
    for (Case &c : group())
      all.push_back(std::move(c));
  }
  return all;
}

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class LongChains : public testing::TestWithParam<Case> {};

TEST_P(LongChains, AreAnswered) { run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Server, LongChains, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
