// The concrete listing leaves out, before computing their successors, the transitions whose guards
// cannot hold at any delay from the state's clock values (`mayHoldAlong`): measured, each would
// have had no window. Seeded random networks with strict and weak bounds, clock differences,
// stopped clocks, double bounds, negations, committed and urgent locations, handshakes,
// broadcasts with guarded receivers and priorities, listed at random concrete states with the
// selection and without it: the selected listing is the whole one, transition for transition with
// the same source and successor zones, less transitions whose guard-restricted source no delay
// reaches; enough are left out that the test is not vacuous.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checker/model_checker.h"
#include "concrete_measure_kit.h"
#include "dbm/federation.h"
#include "model/concrete_state.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "model/variable.h"
#include "smc/concrete_listing.h"
#include "smc/delay_line.h"
#include "smc/delay_window.h"
#include "test_seed.h"

namespace {

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

/// A guard over the clocks x and y, the integer v and the double d (XML text).
std::string randomGuard(Random &random) {
  const std::string a = std::to_string(pick(random, 5));
  switch (pick(random, 12)) {
  case 0:
    return "x &gt;= " + a;
  case 1:
    return "x &lt; " + a;
  case 2:
    return "y &gt; " + a + " &amp;&amp; x &lt;= " + std::to_string(2 + pick(random, 4));
  case 3:
    return "x - y &lt;= " + std::to_string(pick(random, 3) - 1);
  case 4:
    return "y - x &gt; " + std::to_string(pick(random, 3) - 1);
  case 5:
    return "!(x &lt; " + a + ") &amp;&amp; !(y &gt; 4)";
  case 6:
    return "x &gt;= d";
  case 7:
    return "v == " + std::to_string(pick(random, 2)) + " &amp;&amp; y &lt;= " + a;
  case 8:
    return "x == " + a;
  default:
    return "";
  }
}

std::string randomInvariant(Random &random) {
  const std::string a = std::to_string(2 + pick(random, 4));
  switch (pick(random, 6)) {
  case 0:
    return "x &lt;= " + a;
  case 1:
    return "y &lt; " + a;
  case 2:
    return "x &lt;= " + a + " &amp;&amp; y' == 0";
  case 3:
    return "y &lt;= 2.5";
  default:
    return "";
  }
}

const char *const kSyncs[] = {"h!", "h?", "b!", "b?", "g!", "g?", "u!", "u?"};

/// A network of 2 to 4 processes over the global clocks x and y.
std::string randomModel(Random &random) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y; "
                     "int[0,1] v; double d = 1.5; chan h, g; broadcast chan b; urgent chan u; ";
  if (pick(random, 3) == 0)
    text += "chan priority h &lt; g;";
  text += "</declaration>";
  const int processes = 2 + pick(random, 3);
  std::string system = "system ";
  for (int p = 0; p < processes; ++p) {
    const std::string name = "T" + std::to_string(p);
    text += "<template><name>" + name + "</name>";
    const int locations = 2 + pick(random, 3);
    for (int l = 0; l < locations; ++l) {
      const std::string invariant = randomInvariant(random);
      text += "<location id=\"" + name + "l" + std::to_string(l) + "\"><name>L" +
              std::to_string(l) + "</name>" +
              (invariant.empty() ? "" : "<label kind=\"invariant\">" + invariant + "</label>");
      const int kind = pick(random, 8);
      text += kind == 0 ? "<committed/>" : kind == 1 ? "<urgent/>" : "";
      text += "</location>";
    }
    text += "<init ref=\"" + name + "l0\"/>";
    const int edges = locations + pick(random, 4);
    for (int e = 0; e < edges; ++e) {
      const int source = e < locations ? e : pick(random, locations);
      const std::string guard = randomGuard(random);
      const std::string sync = pick(random, 2) == 0 ? kSyncs[pick(random, 8)] : "";
      // An urgent channel takes no clock guards.
      const bool urgent = !sync.empty() && sync[0] == 'u';
      text += "<transition><source ref=\"" + name + "l" + std::to_string(source) +
              "\"/><target ref=\"" + name + "l" + std::to_string(pick(random, locations)) + "\"/>";
      if (!guard.empty() && !urgent)
        text += "<label kind=\"guard\">" + guard + "</label>";
      if (!sync.empty())
        text += "<label kind=\"synchronisation\">" + sync + "</label>";
      const int update = pick(random, 4);
      if (update < 3)
        text += std::string("<label kind=\"assignment\">") +
                (update == 0   ? "x = 0"
                 : update == 1 ? "y = 0, v = 1"
                               : "v = 0") +
                "</label>";
      text += "</transition>";
    }
    text += "</template>";
    system += (p > 0 ? ", " : "") + name;
  }
  return text + "<system>" + system + ";</system></nta>\n";
}

struct Figures {
  int states = 0;
  int listed = 0;
  int reached = 0;
  int leftOut = 0;
};

/// The same zones in the same order: what the listing writes one item per zone of.
bool sameZones(const dbm::fed_t &a, const dbm::fed_t &b) {
  if (a.size() != b.size())
    return false;
  for (const dbm::ZoneNode *x = a.head(), *y = b.head(); x != nullptr; x = x->next, y = y->next)
    if (dbm::fed_t(x->zone).exactRelationToZone(y->zone) != dbm::Equal)
      return false;
  return true;
}

/// What the listing stages hand over for one transition, and whether a delay along the line
/// reaches its guard-restricted source.
struct Seen {
  Transition transition;
  dbm::fed_t source;
  dbm::fed_t successor;
  bool hasSuccessor = false;
  bool reached = false;
  bool alongLine = false;
};

bool sameSeen(const Seen &a, const Seen &b) {
  return a.transition == b.transition && a.hasSuccessor == b.hasSuccessor &&
         a.reached == b.reached && sameZones(a.source, b.source) &&
         (!a.hasSuccessor || sameZones(a.successor, b.successor));
}

/// The listing of `copy` (taken over) with the selection `select` (none when empty).
std::vector<Seen> listing(ModelChecker &checker, SymbolicState *copy, const concrete::DelayLine &line,
                          const concrete::ListingSelection &select) {
  std::vector<Seen> seen;
  concrete::listTransitions(
      *checker.getSystem(), checker.getFilterConfiguration(), copy, true,
      [&](const concrete::ListedTransition &listed) {
        Edge *const *edges = listed.transition.edges();
        if (edges == nullptr || edges[0] == nullptr)
          return;
        Seen entry{listed.transition, listed.source->getZone(), dbm::fed_t(line.clocks)};
        if (listed.successor != nullptr) {
          entry.successor = listed.successor->getZone();
          entry.hasSuccessor = true;
        }
        entry.reached = listed.reached;
        for (const dbm::ZoneNode *node = entry.source.head(); node != nullptr; node = node->next) {
          DelayWindow window;
          double from = 0, to = 0;
          entry.alongLine =
              entry.alongLine || dbm::fed_t(node->zone)
                                     .delayWindow(line.values, line.clocks, &from, &to,
                                                  &window.lower, &window.lowerStrict, &window.upper,
                                                  &window.upperStrict, line.stopped);
        }
        seen.push_back(std::move(entry));
      },
      select);
  return seen;
}

/// Lists one random concrete state of the loaded model with and without the selection.
void checkState(ModelChecker &checker, Random &random, Figures &figures) {
  System &system = *checker.getSystem();
  std::unique_ptr<ConcreteState> state = system.getInitialConcreteState();
  for (std::int32_t p = 0; p < system.getProcessCount(); ++p) {
    const auto &locations = system.getProcesses()[static_cast<std::size_t>(p)]->getLocations();
    state->setLocation(
        static_cast<std::uint32_t>(p),
        locations[static_cast<std::size_t>(pick(random, static_cast<int>(locations.size())))]);
  }
  for (const std::int32_t number : system.getModelIntVariables())
    system.getVariable(number)->setValue(state.get(), pick(random, 2));
  std::vector<double> &values = state->getClockValuation().values;
  const auto n = static_cast<std::uint32_t>(system.getClockCount());
  for (std::uint32_t c = 1; c < n; ++c)
    values[c] = pick(random, 25) / 4.0;
  GuardCollector invariants(*state);
  if (!invariantsHold(invariants, *state))
    return;

  // The symbolic copy the listing starts from: the state's locations and variables, every clock
  // valuation its invariants allow.
  SymbolicState *copy = system.newSymbolicState();
  for (std::int32_t p = 0; p < copy->getSlotCount(); ++p)
    copy->setLocation(static_cast<std::uint32_t>(p), nullptr);
  copy->getZone().setEmpty(n);
  state->copyToSymbolic(*copy);
  std::vector<std::uint32_t> stopped(system.stoppedClockWords(), 0);
  concrete::DelayLine line{values.data(), n,
                         system.computeStoppedClocks(state.get(), stopped.data()) ? stopped.data()
                                                                                  : nullptr,
                         DelayWindow{}};
  double from = 0, to = 0;
  if (!system.checkInvariants(copy, nullptr) ||
      !copy->getZone().containsValuation(values.data(), n) ||
      !copy->getZone().delayWindow(values.data(), n, &from, &to, &line.allowed.lower,
                                   &line.allowed.lowerStrict, &line.allowed.upper,
                                   &line.allowed.upperStrict, line.stopped)) {
    copy->recycle();
    return;
  }
  ++figures.states;
  SymbolicState *again = copy->clone();
  const std::vector<Seen> all = listing(checker, copy, line, nullptr);
  const std::vector<Seen> selected =
      listing(checker, again, line, [&](SymbolicState &source, Edge *const *edges) {
        return concrete::mayHoldAlong(line, source, edges);
      });
  // The selected listing is the whole one without transitions that no delay reaches.
  std::size_t next = 0;
  for (const Seen &entry : all) {
    ++figures.listed;
    figures.reached += entry.alongLine ? 1 : 0;
    if (next < selected.size() && sameSeen(entry, selected[next])) {
      ++next;
      continue;
    }
    ++figures.leftOut;
    EXPECT_FALSE(entry.alongLine) << "a transition that a delay takes was left out or changed";
  }
  EXPECT_EQ(next, selected.size()) << "the selection listed what the whole listing does not";
}

TEST(ListingSelection, KeepsEveryTransitionSomeDelayTakes) {
  const std::uint32_t seed = karvel::test::seed(1231);
  Random random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Figures figures;
  for (int net = 0; net < karvel::test::plainOrSanitized(400, 40); ++net) {
    const std::string model = randomModel(random);
    smc_test::MeasureKit kit(model);
    if (!kit.checker)
      continue;
    SCOPED_TRACE(model);
    ModelChecker &checker = *kit.checker;
    for (int s = 0; s < 12; ++s)
      checkState(checker, random, figures);
    if (HasFailure())
      return;
  }
  // Not vacuous: states listed, transitions reached and transitions left out.
  EXPECT_GT(figures.states, karvel::test::plainOrSanitized(1500, 120));
  EXPECT_GT(figures.reached, figures.states);
  EXPECT_GT(figures.leftOut, figures.states / 4);
  EXPECT_GT(figures.listed, figures.reached + figures.leftOut / 2);
}

} // namespace
