// Faults of the model's code (the square root of a negative number, a division by zero) met by
// every command that evaluates it: the guards of urgent edges, which decide whether time may
// pass in a state, the guards of committed locations and of transitions held back by priorities.
// Each is one error reply, or the fault as the command reports it (a record of the listing, the
// check's "E"), and never the end of the server: the same request sent again is answered alike,
// so the server kept its model and is as a fresh one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/session_replies.h"
#include "smc/concrete_run.h"

namespace {

using smc_test::Arc;
using smc_test::automaton;
using smc_test::document;
using smc_test::Loc;

constexpr const char *kSqrt = "sqrt(-1.0) >= z";
constexpr const char *kDivision = "1 / m > 0";

/// P moves from A to B at once; from B it leaves on `sync` under `guard`, where `invariant`
/// holds (none when empty). `committed` makes B committed.
std::string stepper(const std::string &guard, const std::string &sync,
                    const std::string &invariant = "z <= 5", bool committed = false) {
  return automaton("P", {{"PA", invariant}, {"PB", invariant, "", false, committed}, {"PC"}},
                   {{"PA", "PB"}, {"PB", "PC", guard, sync}});
}

/// P starts where it leaves on `sync` under `guard`.
std::string starter(const std::string &guard, const std::string &sync) {
  return automaton("P", {{"PA", "z <= 5"}, {"PC"}}, {{"PA", "PC", guard, sync}});
}

/// Q receives on `sync` (under `guard`).
std::string receiver(const std::string &sync, const std::string &guard = "") {
  return automaton("Q", {{"QA"}, {"QB"}}, {{"QA", "QB", guard, sync}});
}

const std::string kOneClock = "\n0 1 0 2 0 1.0\n";
const std::string kStepOne = "1\n0 0 0\n.\n";
const std::string kStep = "concreteGetSuccessor" + kOneClock + kStepOne;
// Two processes, one integer m and the clock z.
const std::string kStepTwo = "concreteGetSuccessor\n0 2 0 0 3 0 0 1.0\n" + kStepOne;
const std::string kListTwo = "concreteGetSuccessor\n0 2 0 0 3 0 0 1.0\n0\n.\n";

struct Case {
  const char *name;
  std::string model;
  std::string request;
  std::string reply;
};

const std::string kFault = "/nta/template[1]/transition[2]/label[1].\n1 1 1 6\nDivision by zero.\n"
                           "1 / m > 0.\n";

const Case kCases[] = {
    // Urgent channels: whether time may pass in the successor, as its text ends with.
    {"a step into an urgent broadcast whose guard fails",
     document("clock z; urgent broadcast chan b;", stepper(kSqrt, "b!"), "system P;"), kStep,
     "error\nSqrt of negative number.\n"},
    {"a step into an urgent handshake whose sender's guard fails",
     document("clock z; urgent chan a;", stepper(kSqrt, "a!") + receiver("a?"), "system P, Q;"),
     "concreteGetSuccessor\n0 2 0 0 2 0 1.0\n" + kStepOne, "error\nSqrt of negative number.\n"},
    {"a step into an urgent handshake whose receiver's guard fails",
     document("clock z; urgent chan a;", stepper("", "a!") + receiver("a?", kSqrt), "system P, Q;"),
     "concreteGetSuccessor\n0 2 0 0 2 0 1.0\n" + kStepOne, "error\nSqrt of negative number.\n"},
    {"an initial urgent broadcast whose guard fails",
     document("clock z; urgent broadcast chan b;", starter(kSqrt, "b!"), "system P;"),
     "concreteGetInitial\n", "error\nSqrt of negative number.\n"},
    {"an initial urgent handshake whose guard fails",
     document("clock z; urgent chan a;", starter(kSqrt, "a!") + receiver("a?"), "system P, Q;"),
     "concreteGetInitial\n", "error\nSqrt of negative number.\n"},
    {"an initial urgent broadcast without clocks, concrete",
     document("int m = 0; clock z; urgent broadcast chan b;", starter(kDivision, "b!"),
              "system P;"),
     "concreteGetInitial\n", "error\nDivision by zero.\n"},
    // The same over zones, and in checks: the fault where the command reports faults.
    {"an initial urgent broadcast without clocks, symbolic",
     document("int m = 0; clock z; urgent broadcast chan b;", starter(kDivision, "b!"),
              "system P;"),
     "getInitialState\n", "error\nDivision by zero.\n"},
    {"the listing of a symbolic state with an urgent guard that fails",
     document("int m = 0; clock z; urgent broadcast chan b;", stepper(kDivision, "b!"),
              "system P;"),
     "getTransitions\n1 \n.\n.\n0 \n.\n", "ok\n3\n" + kFault + "\n.\n"},
    {"a reachability check meeting it",
     document("int m = 0; clock z; urgent broadcast chan b;", stepper(kDivision, "b!"),
              "system P;"),
     "modelCheck\nE<> P.PC\n.\n", "ok\nE\n" + kFault + ".\n-1 0 \n"},
    {"random runs meeting it",
     document("int m = 0; clock z; urgent broadcast chan b;", stepper(kDivision, "b!"),
              "system P;"),
     "modelCheck\nPr[<=10] (<> P.PC)\n.\n", "ok\nE\n" + kFault + ".\n-1 0 \n"},
    {"a step into an urgent handshake without clocks whose guard fails",
     document("int m = 0; clock z; urgent chan a;", stepper(kDivision, "a!") + receiver("a?"),
              "system P, Q;"),
     kStepTwo, "error\nDivision by zero.\n"},
    // Guards that only the listing of the successor evaluates.
    {"a step into a committed location whose guard fails",
     document("int m = 0; clock z;", stepper(kDivision, "", "", true), "system P;"),
     "concreteGetSuccessor\n0 1 0 3 0 0 1.0\n" + kStepOne, "error\nDivision by zero.\n"},
    {"a listing where a transition of higher priority fails",
     document(
         "int m = 0; clock z; chan a, b; chan priority a < b;",
         automaton("P", {{"PB"}, {"PC"}}, {{"PB", "PC", kDivision, "b!"}, {"PB", "PC", "", "a!"}}) +
             automaton("Q", {{"QA"}, {"QB"}}, {{"QA", "QB", "", "a?"}, {"QA", "QB", "", "b?"}}),
         "system P, Q;"),
     kListTwo, "error\nDivision by zero.\n"},
};

TEST(ModelCodeFaults, OneReplyAndTheServerGoesOn) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> out =
        server::test::replies({"newXMLSystem3\n" + c.model + "\n.\n", c.request, c.request});
    if (out.size() != 3 || out[0].rfind("ok\n", 0) != 0) {
      ADD_FAILURE() << "the server ended, or refused the model:\n" << testing::PrintToString(out);
      continue;
    }
    EXPECT_EQ(out[1], c.reply);
    // The model stays, and the server answers as a fresh one.
    EXPECT_EQ(out[2], out[1]);
  }
}

} // namespace
