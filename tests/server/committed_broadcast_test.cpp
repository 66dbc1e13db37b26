// Broadcasts in states with a process in a committed location, through the whole server: only a
// transition with a committed process in it may be taken there, so a broadcast whose sender is
// outside the committed locations goes only where a receiver from one takes part. Where that
// receiver's clock guard fails the sender may not go alone, or with the other receivers only; a
// committed sender may. Small models whose verdicts, and the share of random runs, follow from
// that rule by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/session_replies.h"

namespace {

/// A location: its id (also its name), invariant and whether it is committed.
struct Loc {
  std::string id;
  bool committed = false;
  std::string invariant = {};
};

/// An edge with its labels (escaped already; empty: none).
struct Arc {
  std::string from, to, guard = {}, sync = {}, update = {}, select = {};
};

std::string label(const char *kind, const std::string &text) {
  return text.empty() ? "" : "<label kind=\"" + std::string(kind) + "\">" + text + "</label>";
}

/// A template whose first location is the initial one.
std::string automaton(const std::string &name, const std::vector<Loc> &locations,
                      const std::vector<Arc> &arcs) {
  std::string out = "<template><name>" + name + "</name>";
  for (const Loc &l : locations)
    out += "<location id=\"" + name + l.id + "\"><name>" + l.id + "</name>" +
           label("invariant", l.invariant) + (l.committed ? "<committed/>" : "") + "</location>";
  out += "<init ref=\"" + name + locations.front().id + "\"/>";
  for (const Arc &a : arcs)
    out += "<transition><source ref=\"" + name + a.from + "\"/><target ref=\"" + name + a.to +
           "\"/>" + label("select", a.select) + label("guard", a.guard) +
           label("synchronisation", a.sync) + label("assignment", a.update) + "</transition>";
  return out + "</template>";
}

std::string model(const std::string &declarations, const std::string &templates,
                  const std::string &processes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>" + declarations +
         "</declaration>" + templates + "<system>system " + processes + ";</system></nta>\n";
}

const char *const kDeclarations = "clock x; broadcast chan b, go; int sent; int v;";

/// S sends once, and R can enter committed C only before: C is left only by receiving the
/// broadcast from x >= 1.
const std::string kSender = automaton("S", {{"A"}, {"B"}}, {{"A", "B", "", "b!", "sent = 1"}});
const std::string kReceiver = automaton("R", {{"W"}, {"C", true}, {"D"}},
                                        {{"W", "C", "sent == 0"}, {"C", "D", "x &gt;= 1", "b?"}});

TEST(CommittedBroadcast, SymbolicVerdicts) {
  struct Case {
    const char *name;
    std::string model;
    const char *query;
    char verdict;
  };
  // S can send only once R is in C: S.B is reached only by a broadcast from there.
  const std::string ready =
      model(kDeclarations,
            automaton("S", {{"A"}, {"B"}}, {{"A", "B", "v == 1", "b!"}}) +
                automaton("R", {{"W"}, {"C", true}, {"D"}},
                          {{"W", "C", "", "", "v = 1"}, {"C", "D", "x &gt;= 1", "b?"}}),
            "S, R");
  const std::string receivers =
      model(kDeclarations,
            kSender + kReceiver + automaton("Q", {{"I"}, {"J"}}, {{"I", "J", "x &lt; 5", "b?"}}),
            "S, R, Q");
  // Two committed receivers, which T's go sends into C together (no process outside C moves
  // while one is in it): R1 listens from x >= 1, R2 from x >= 2.
  const std::string twoCommitted =
      model(kDeclarations,
            kSender + automaton("T", {{"I"}, {"J"}}, {{"I", "J", "", "go!"}}) +
                automaton("R1", {{"W"}, {"C", true}, {"D"}},
                          {{"W", "C", "sent == 0", "go?"}, {"C", "D", "x &gt;= 1", "b?"}}) +
                automaton("R2", {{"W"}, {"C", true}, {"D"}},
                          {{"W", "C", "sent == 0", "go?"}, {"C", "D", "x &gt;= 2", "b?"}}),
            "S, T, R1, R2");
  // The receiving edge selects i and listens from x >= 1 + i.
  const std::string selects =
      model(kDeclarations,
            kSender + automaton("R", {{"W"}, {"C", true}, {"D"}},
                                {{"W", "C", "sent == 0"},
                                 {"C", "D", "x &gt;= 1 + i", "b?", "v = i", "i : int[0,1]"}}),
            "S, R");
  // A data guard beside the clock guard: R enters C with v = 0 or v = 1, and listens only
  // with v == 0.
  const std::string dataGuard =
      model(kDeclarations,
            kSender + automaton("R", {{"W"}, {"C", true}, {"D"}},
                                {{"W", "C", "sent == 0", "", "v = 0"},
                                 {"W", "C", "sent == 0", "", "v = 1"},
                                 {"C", "D", "x &gt;= 1 &amp;&amp; v == 0", "b?"}}),
            "S, R");
  // The sender is the committed one: it may send without R wherever R's guard fails.
  const std::string committedSender =
      model(kDeclarations,
            automaton("S", {{"W"}, {"A", true}, {"B"}}, {{"W", "A"}, {"A", "B", "", "b!"}}) +
                automaton("R", {{"I"}, {"J"}}, {{"I", "J", "x &gt;= 1", "b?"}}),
            "S, R");
  // b outranks R's own way out of C: where R cannot receive, S's broadcast cannot go and holds
  // nothing back. S can send only once R is in C, so that it holds back nothing before.
  const std::string priorities =
      model(std::string(kDeclarations) + " chan priority default &lt; b;",
            automaton("S", {{"A"}, {"B"}}, {{"A", "B", "v == 1", "b!"}}) +
                automaton("R", {{"W"}, {"C", true}, {"D"}, {"E"}},
                          {{"W", "C", "", "", "v = 1"}, {"C", "D", "x &gt;= 1", "b?"}, {"C", "E"}}),
            "S, R");
  // R's receiving edge has an integer guard only: entered with v = 0 it cannot receive, and S may
  // not send alone, so nothing moves (a deadlock, which the predicate may ask here: no receiver
  // has a clock guard). On an urgent channel alike.
  const auto integerGuard = [&](const char *declarations, const char *sync) {
    return model(declarations,
                 automaton("S", {{"A"}, {"B"}}, {{"A", "B", "", sync, "sent = 1"}}) +
                     automaton("R", {{"W"}, {"C", true}, {"D"}},
                               {{"W", "C", "sent == 0", "", "v = 0"},
                                {"W", "C", "sent == 0", "", "v = 1"},
                                {"C", "D", "v == 1", "b?"}}),
                 "S, R");
  };
  const std::string integer = integerGuard(kDeclarations, "b!");
  const std::string urgent = integerGuard("urgent broadcast chan b; int sent; int v;", "b!");
  const Case cases[] = {
      {"the sender alone where R's guard fails", model(kDeclarations, kSender + kReceiver, "S, R"),
       "E<> S.B && R.C", 'F'},
      {"the broadcast with R where its guard holds",
       model(kDeclarations, kSender + kReceiver, "S, R"), "E<> S.B && R.D", 'T'},
      {"the same as an invariant", model(kDeclarations, kSender + kReceiver, "S, R"),
       "A[] not (S.B && R.C)", 'T'},
      {"S.B only with R", ready, "A[] (S.B imply R.D)", 'T'},
      {"S.B leads to R.D", ready, "S.B --> R.D", 'T'},
      {"a run that stays in C deadlocks without S.B", ready, "A<> S.B", 'F'},
      {"no other receiver without R", receivers, "E<> Q.J && R.C", 'F'},
      {"the other receiver with R", receivers, "E<> Q.J && R.D", 'T'},
      {"one committed receiver is enough", twoCommitted, "E<> R1.D && R2.C", 'T'},
      {"none of the committed receivers: no broadcast", twoCommitted, "E<> S.B && R1.C", 'F'},
      {"both committed receivers", twoCommitted, "E<> R1.D && R2.D", 'T'},
      {"selects: the sender alone", selects, "E<> S.B && R.C", 'F'},
      {"selects: either value where its guard holds", selects, "E<> R.D && v == 1", 'T'},
      {"a data guard beside the clock guard", dataGuard, "E<> S.B && R.C", 'F'},
      {"a data guard that holds, with R", dataGuard, "E<> R.D", 'T'},
      {"a committed sender alone", committedSender, "E<> S.B && R.I", 'T'},
      {"a committed sender with R", committedSender, "E<> S.B && R.J", 'T'},
      {"priorities: R's own move where it cannot receive", priorities, "E<> R.E", 'T'},
      {"priorities: the broadcast with R", priorities, "E<> S.B && R.D", 'T'},
      {"priorities: the sender alone", priorities, "E<> S.B && R.C", 'F'},
      {"an integer guard that fails: no broadcast", integer, "E<> S.B && R.C", 'F'},
      {"an integer guard that fails: a deadlock", integer, "E<> deadlock && R.C && v == 0", 'T'},
      {"an integer guard that holds", integer, "A[] (R.C && v == 1 imply not deadlock)", 'T'},
      {"urgent: no broadcast where the guard fails", urgent, "E<> S.B && R.C", 'F'},
      {"urgent: the broadcast with R", urgent, "E<> S.B && R.D", 'T'},
  };
  for (const Case &c : cases) {
    const std::string reply = server::test::lastReply(
        "newXMLSystem3\n" + c.model + ".\n", "modelCheck\n" + std::string(c.query) + "\n.\n");
    EXPECT_EQ(reply.substr(0, 5), std::string("ok\n") + c.verdict + "\n")
        << c.name << ": " << c.query << "\n"
        << reply;
  }
}

// Runs draw when R enters C, with x uniform in [0, 2]: below 1 R leaves C on its own, from 1 on
// only S's broadcast takes it along. S alone never goes while R is in C.
TEST(CommittedBroadcast, StatisticalRuns) {
  const std::string upload =
      "newXMLSystem3\n" +
      model(kDeclarations,
            automaton("S", {{"A", false, "x &lt;= 5"}, {"B"}}, {{"A", "B", "v == 1", "b!"}}) +
                automaton("R", {{"W", false, "x &lt;= 2"}, {"C", true}, {"D"}, {"E"}},
                          {{"W", "C", "", "", "v = 1"},
                           {"C", "D", "x &gt;= 1", "b?"},
                           {"C", "E", "x &lt; 1"}}),
            "S, R") +
      ".\n";
  const std::vector<std::string> replies =
      server::test::replies({upload, "modelCheck\nsimulate 200 [<=10] {R.D} : S.B && R.C\n.\n",
                             "modelCheck\nsimulate 200 [<=10] {R.D} : R.D\n.\n"});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_NE(replies[1].find("Tried 200 runs in total and found 0 accepting runs"),
            std::string::npos)
      << replies[1];
  const std::string found = "Tried 200 runs in total and found ";
  const std::size_t at = replies[2].find(found);
  ASSERT_NE(at, std::string::npos) << replies[2];
  const int accepted = std::stoi(replies[2].substr(at + found.size()));
  EXPECT_GT(accepted, 60) << replies[2];
  EXPECT_LT(accepted, 140) << replies[2];
}

} // namespace
