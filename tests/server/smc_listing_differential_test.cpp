// Random runs against the concrete listing, on small random models whose guards bound clocks
// from below and whose invariants bound them from above by whole numbers and doubles (a
// variable, a constant, a template parameter; a sum of two clocks, a multiple of one; either
// side of the comparison), with data guards and exponential rates where no invariant bounds a
// stay. Every state a seeded run goes through is sent to the server, whose listing must offer
// what the run did there: the run never stays beyond the delay the listing allows, a move it
// takes lies in a window the listing gives that move, both the guard's and the successor's, and
// the process that wins the race of delays drew a delay at which the guards of one of its moves
// hold (never before they do). From each initial state many fresh draws of a model with one
// process must also reach down to where the listing's earliest window begins.
//
// Tolerances. The listing writes six decimals: ends are compared within 1e-6. From n fresh
// draws of one process, uniform over [E, U] or E plus an exponential delay of rate at least 1/2,
// the smallest lies beyond E + (U - E) / 20 or E + 0.1 with chance below 0.95^n or e^(-n / 20);
// n = 600 keeps it below 1e-13 per model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/session_replies.h"
#include "smc/concrete_run.h"
#include "test_seed.h"

namespace {

constexpr int kModels = karvel::test::plainOrSanitized(120, 10);
constexpr int kSteps = 12;
constexpr int kDraws = karvel::test::plainOrSanitized(600, 600);
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kWritten = 1e-6;

using Random = std::mt19937;

int pick(Random &random, int bound) {
  return std::uniform_int_distribution<int>(0, bound - 1)(random);
}

std::string oneOf(Random &random, const std::vector<std::string> &choices) {
  return choices[static_cast<std::size_t>(pick(random, static_cast<int>(choices.size())))];
}

/// One edge of a template: its ends (location numbers) and labels.
struct Spec {
  int source;
  int target;
};

/// A template T<k>(const double t) over clock c (x for the first process, y for the second):
/// three locations, each with an upper bound or an exponential rate, and edges between distinct
/// locations, at most one per pair, guarded by lower bounds and data.
std::string randomTemplate(Random &random, int k, bool two, std::vector<Spec> &edges) {
  const std::string c = k == 0 ? "x" : "y";
  const std::string other = k == 0 ? "y" : "x";
  std::string xml =
      "<template><name>T" + std::to_string(k) + "</name><parameter>const double t</parameter>\n";
  for (int l = 0; l < 3; ++l) {
    std::string labels;
    if (pick(random, 3) != 0) {
      const std::string bound =
          oneOf(random, {std::to_string(3 + pick(random, 3)), "C", "t", "d", "2.0 * d - 2.5"});
      const std::string invariant =
          oneOf(random, {c + " <= " + bound, bound + " >= " + c, c + " < " + bound,
                         "2.0 * " + c + " <= " + bound + " + " + bound});
      labels = "<label kind=\"invariant\">" + test_tools::xmlEscaped(invariant) + "</label>";
    } else {
      labels = "<label kind=\"exponentialrate\">" + oneOf(random, {"1", "2", "0.5"}) + "</label>";
    }
    xml += "<location id=\"t" + std::to_string(k) + "l" + std::to_string(l) + "\"><name>L" +
           std::to_string(l) + "</name>" + labels + "</location>\n";
  }
  xml += "<init ref=\"t" + std::to_string(k) + "l0\"/>\n";
  for (int s = 0; s < 3; ++s) {
    for (int d = 0; d < 3; ++d) {
      if (s == d || pick(random, 2) != 0)
        continue;
      std::vector<std::string> parts;
      const int count = 1 + pick(random, 2);
      for (int p = 0; p < count; ++p) {
        const std::string bound = oneOf(random, {std::to_string(1 + pick(random, 3)), "C - 2.0",
                                                 "t - 2.5", "d - 1.75", "1.25", "0.75"});
        std::vector<std::string> forms = {c + " >= " + bound,
                                          c + " > " + bound,
                                          bound + " < " + c,
                                          bound + " <= " + c,
                                          "2.0 * " + c + " >= " + bound,
                                          "n == " + std::to_string(pick(random, 2)),
                                          "d > 1.0"};
        if (two)
          forms.push_back(c + " + " + other + " >= " + bound + " + 1.0");
        parts.push_back(oneOf(random, forms));
      }
      std::string guard;
      for (const std::string &part : parts)
        guard += (guard.empty() ? "" : " && ") + part;
      std::string update;
      if (pick(random, 2) == 0)
        update = c + " = 0";
      if (pick(random, 3) == 0)
        update +=
            (update.empty() ? "" : ", ") + std::string("n = ") + std::to_string(pick(random, 3));
      xml += "<transition><source ref=\"t" + std::to_string(k) + "l" + std::to_string(s) +
             "\"/><target ref=\"t" + std::to_string(k) + "l" + std::to_string(d) +
             "\"/><label kind=\"guard\">" + test_tools::xmlEscaped(guard) + "</label>" +
             (update.empty()
                  ? ""
                  : "<label kind=\"assignment\">" + test_tools::xmlEscaped(update) + "</label>") +
             "</transition>\n";
      edges.push_back({s, d});
    }
  }
  return xml + "</template>\n";
}

/// A model of one or two processes, and the edges of each in template order.
std::string randomModel(Random &random, std::vector<std::vector<Spec>> &edges) {
  const int processes = 1 + pick(random, 2);
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y; "
                    "int[0,2] n; double d = " +
                    oneOf(random, {"3.5", "2.75", "4.25"}) +
                    "; const double C = 4.5;</declaration>\n";
  std::string instances;
  std::string list = "system ";
  edges.assign(static_cast<std::size_t>(processes), {});
  for (int k = 0; k < processes; ++k) {
    xml += randomTemplate(random, k, processes == 2, edges[static_cast<std::size_t>(k)]);
    instances += "P" + std::to_string(k) + " = T" + std::to_string(k) + "(" +
                 oneOf(random, {"3.25", "4.5", "5.75"}) + ");\n";
    list += (k > 0 ? ", P" : "P") + std::to_string(k);
  }
  return xml + "<system>" + instances + list + ";</system></nta>\n";
}

/// The request text of a concrete state: its locations, integers and clocks, the clocks with
/// every digit.
std::string requestState(System &system, ConcreteState &state) {
  std::ostringstream text;
  text.precision(17);
  text << "0 " << state.getSlotCount();
  for (std::int32_t p = 0; p < state.getSlotCount(); ++p)
    text << ' ' << state.getLocation(static_cast<std::uint32_t>(p))->getLocalIndex();
  const std::vector<std::int32_t> &integers = system.getModelIntVariables();
  const std::vector<double> &clocks = state.getClockValuation().values;
  text << ' ' << integers.size() + clocks.size();
  for (const std::int32_t number : integers)
    text << ' ' << system.getVariable(number)->getValue(&state);
  for (const double value : clocks)
    text << ' ' << value;
  return text.str();
}

struct Window {
  double lower, upper;
  bool lowerStrict, upperStrict;
  /// Whether `delay` lies in the window as written, to within its six decimals.
  bool holds(double delay) const { return delay >= lower - kWritten && delay <= upper + kWritten; }
};

double number(const std::string &word) {
  return word == "inf" ? kInfinity : word == "-inf" ? -kInfinity : std::stod(word);
}

/// A listing: the delay the state allows, and per move of one edge ("process edge") the windows
/// of its guards and of its successor.
struct Listing {
  double stay = 0;
  std::multimap<std::string, std::pair<Window, Window>> moves;
};

Listing listingOf(const std::string &reply) {
  Listing listing;
  std::istringstream lines(reply);
  std::string line;
  std::getline(lines, line); // ok
  std::getline(lines, line); // the state, its bound pair last before "ok"
  std::vector<std::string> words;
  std::istringstream state(line);
  for (std::string word; state >> word;)
    words.push_back(word);
  if (words.size() >= 3)
    listing.stay = number(words[words.size() - 3]);
  while (std::getline(lines, line)) {
    if (line.find(';') == std::string::npos)
      continue;
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
      w.push_back(word);
    // control, guard window, successor window, 0, component count, process, edge, ";".
    if (w.size() < 14 || w[10] != "1")
      continue;
    const Window guard{number(w[1]), number(w[3]), w[2] == "1", w[4] == "1"};
    const Window successor{number(w[5]), number(w[7]), w[6] == "1", w[8] == "1"};
    listing.moves.emplace(w[11] + " " + w[12], std::make_pair(guard, successor));
  }
  return listing;
}

/// Hands each item of the delay step on to the transition step, noting it first.
struct Noting : pipeline::Sink<ConcreteSuccessor> {
  pipeline::Sink<ConcreteSuccessor> *next = nullptr;
  std::int32_t process = -1;
  double delay = 0;
  bool immediate = false;
  bool put(ConcreteSuccessor *item) override {
    process = item->process;
    delay = item->delay;
    immediate = item->immediate;
    return next->put(item);
  }
};

/// One step of a run, as the server is asked about it.
struct Step {
  std::string state;
  std::int32_t process;
  double delay;
  bool immediate;
  /// "process edge" of the move taken; empty when the process did not move.
  std::string move;
};

TEST(SmcListingDifferential, RandomRunsMoveWithinTheListedWindows) {
  const std::uint32_t seed = karvel::test::seed(11603);
  Random random(seed);
  int moved = 0, fractional = 0, drawsChecked = 0;
  for (int m = 0; m < kModels && !testing::Test::HasFailure(); ++m) {
    std::vector<std::vector<Spec>> edges;
    const std::string model = randomModel(random, edges);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(m) + "\n" + model);

    // The run, every state of it written as a request; the pending delays dropped before each
    // step, so that each draw is a fresh one from the state the listing sees.
    std::vector<Step> steps;
    std::string initial;
    std::vector<double> draws;
    {
      smc_test::ConcreteRun run(model, seed + static_cast<std::uint32_t>(m));
      Noting noting;
      noting.next = run.trans.get();
      run.delay->connect(&noting);
      initial = requestState(run.system(), *run.state);
      const ConcreteState start(*run.state);
      for (int k = 0; k < kSteps && !run.abort && !run.infinite; ++k) {
        Step step{requestState(run.system(), *run.state), -1, 0, false, {}};
        std::vector<Location *> before;
        for (std::int32_t p = 0; p < run.state->getSlotCount(); ++p)
          before.push_back(run.state->getLocation(static_cast<std::uint32_t>(p)));
        run.delay->pendingDelays()->clearAll();
        noting.process = -1;
        noting.delay = 0;
        noting.immediate = false;
        const bool went = run.step();
        step.process = noting.process;
        step.delay = noting.delay;
        step.immediate = noting.immediate;
        if (!went && !run.abort)
          break;
        if (step.process >= 0 && !run.abort) {
          const auto p = static_cast<std::size_t>(step.process);
          const Location *now = run.state->getLocation(static_cast<std::uint32_t>(p));
          if (now != before[p]) {
            for (std::size_t e = 0; e < edges[p].size(); ++e)
              if (edges[p][e].source == before[p]->getLocalIndex() &&
                  edges[p][e].target == now->getLocalIndex())
                step.move = std::to_string(p) + " " + std::to_string(e);
          }
        }
        steps.push_back(step);
      }
      // Fresh draws from the initial state of a model with one process.
      if (edges.size() == 1) {
        for (int k = 0; k < kDraws; ++k) {
          run.state = std::make_unique<ConcreteState>(start);
          run.abort = false;
          run.infinite = false;
          run.delay->resetRun();
          smc_test::ItemSink items;
          run.delay->connect(&items);
          run.step();
          draws.push_back(items.count > 0 && items.process == 0 && !items.immediate ? items.delay
                                                                                    : kInfinity);
        }
      }
    }

    std::vector<std::string> requests{"newXMLSystem3\n" + model + ".\n"};
    for (const Step &step : steps)
      requests.push_back("concreteGetSuccessor\n" + step.state + "\n0\n.\n");
    requests.push_back("concreteGetSuccessor\n" + initial + "\n0\n.\n");
    const std::vector<std::string> replies = server::test::replies(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const Step &step = steps[k];
      const std::string &reply = replies[k + 1];
      SCOPED_TRACE("step " + std::to_string(k) + " from " + step.state + ": process " +
                   std::to_string(step.process) + " after " + std::to_string(step.delay) +
                   (step.move.empty() ? " without a move" : " by " + step.move) + "\n" + reply);
      ASSERT_EQ(reply.rfind("ok\n", 0), 0U);
      const Listing listing = listingOf(reply);
      EXPECT_LE(step.delay, listing.stay + kWritten);
      if (step.process >= 0 && !step.immediate && step.delay < listing.stay - kWritten) {
        // The winner drew where one of its guards holds; its move may still lead outside the
        // invariants there, as with integer bounds, and is then not taken.
        bool drawn = false;
        const std::string process = std::to_string(step.process) + " ";
        for (const auto &[move, windows] : listing.moves)
          drawn = drawn || (move.rfind(process, 0) == 0 && windows.first.holds(step.delay));
        EXPECT_TRUE(drawn) << "the process that won the race has no move at its draw";
      }
      if (!step.move.empty()) {
        ++moved;
        bool inGuard = false;
        bool inSuccessor = false;
        const auto range = listing.moves.equal_range(step.move);
        for (auto it = range.first; it != range.second; ++it) {
          inGuard = inGuard || it->second.first.holds(step.delay);
          inSuccessor = inSuccessor || it->second.second.holds(step.delay);
          fractional += std::fmod(it->second.first.lower, 1.0) != 0 ? 1 : 0;
        }
        EXPECT_TRUE(inGuard);
        EXPECT_TRUE(inSuccessor);
      }
    }

    if (!draws.empty()) {
      const Listing listing = listingOf(replies.back());
      double earliest = kInfinity;
      for (const auto &[move, windows] : listing.moves)
        earliest = std::min(earliest, windows.first.lower);
      double smallest = kInfinity;
      for (const double draw : draws)
        smallest = std::min(smallest, draw);
      SCOPED_TRACE("fresh draws from the initial state\n" + replies.back());
      // Where no move is listed the run is time-locked or leaves at the bound; nothing to reach.
      if (earliest != kInfinity) {
        ++drawsChecked;
        EXPECT_GE(smallest, earliest - kWritten);
        const double reach =
            listing.stay == kInfinity ? 0.1 : std::max((listing.stay - earliest) / 20, kWritten);
        EXPECT_LE(smallest, earliest + reach);
      }
    }
  }
  // Not vacuous: many moves, many through windows that doubles begin, and draws from many
  // initial states.
  EXPECT_GT(moved, kModels * 2);
  EXPECT_GT(fractional, kModels / 4);
  EXPECT_GT(drawsChecked, kModels / 8);
}

} // namespace
