// Random functions of the model language against an evaluation of the same code written in the
// test. Each seeded program declares ints (plain and bounded), bools, doubles, arrays of each and
// records, and a few functions that call the earlier ones: int, bounded int, bool, double,
// record and void results; value parameters of every type (arrays and records too) and
// reference parameters; locals, if/else, the four loop forms and early returns; `?:` over ints,
// doubles and records whose branches are each a variable, a value or a call; conditions and
// array indices holding `exists`, `forall`, `sum`, `xor` and record equality. The edges of one
// process call them in their updates. The program is uploaded to a server, and every edge's
// update is run from the initial state of the model the server compiled, as a simulation step
// and, where the update computes without doubles, as a step of a symbolic search: the globals it
// leaves (or the run-time error it stops with, by kind and value) must be what the evaluation
// gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "model/concrete_state.h"
#include "model/edge.h"
#include "model/exceptions.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "server/function_evaluator.h"
#include "server/function_generator.h"
#include "server/server.h"
#include "server/stream_fixture.h"
#include "test_seed.h"

namespace {

using function_test::Base;
using function_test::Cell;
using function_test::cellNames;
using function_test::computesDoubles;
using function_test::declarations;
using function_test::doubleText;
using function_test::Evaluator;
using function_test::Fault;
using function_test::faultOf;
using function_test::Generator;
using function_test::modelText;
using function_test::Update;
using function_test::updates;
using function_test::updateText;
using function_test::Var;
/// A generated program (not the compiler's program of bytecode).
using Source = function_test::Program;

/// Programs per run; each is uploaded to a server of its own, which the address sanitizer
/// makes slow.
constexpr int kPrograms = karvel::test::plainOrSanitized(1000, 40);

bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b);
  }
  return a == b || std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

/// The first global of `state` whose value differs from the evaluation's; empty when none.
/// Doubles are compared only when `doubles`.
std::string differences(const Source &p, const Evaluator &evaluator, const System &system,
                        PublicState *state, bool doubles) {
  for (const Var *v : p.globals) {
    const std::vector<std::string> names = cellNames(*v);
    const Cell *cells = evaluator.cells(v);
    for (std::size_t c = 0; c < names.size(); ++c) {
      const Variable *variable = system.findVariable(names[c]);
      if (variable == nullptr) {
        return "the compiled model has no variable " + names[c];
      }
      if (cells[c].base != Base::Double) {
        const std::int32_t value = variable->getValue(state);
        if (value != cells[c].i) {
          return names[c] + " is " + std::to_string(value) + ", expected " +
                 std::to_string(cells[c].i);
        }
      } else if (doubles && !sameDouble(variable->getDouble(state), cells[c].d)) {
        return names[c] + " is " + doubleText(variable->getDouble(state)) + ", expected " +
               doubleText(cells[c].d);
      }
    }
  }
  return std::string();
}

/// Runs one edge's update on `state`, which starts as the initial state; the first
/// disagreement with the evaluation, or empty.
std::string runEdge(const Source &p, const Evaluator &evaluator, const Fault &expected,
                    System &system, Edge *edge, PublicState *state, bool doubles) {
  Fault got;
  try {
    Edge *transition[] = {edge, nullptr};
    system.applyUpdates(state, transition);
  } catch (const CannotEvaluateExpression &e) {
    got = faultOf(e.what());
  } catch (const std::exception &e) {
    got.kind = Fault::Other;
    got.text = std::string("(not an evaluation error) ") + e.what();
  }
  if (!(got == expected)) {
    return "expected " + expected.describe() + ", got " + got.describe();
  }
  return expected.kind == Fault::None ? differences(p, evaluator, system, state, doubles)
                                      : std::string();
}

struct Tally {
  int edges = 0;
  int faults = 0;
  int symbolic = 0;
};

/// The first disagreement between the server's model and the evaluation over one program;
/// empty when there is none.
std::string compare(const Source &p, Tally &tally) {
  const std::string xml = modelText(p);
  server::test::Streams streams("newXMLSystem3\n" + xml + ".\n");
  server::Server server(streams.in, streams.out);
  const int status = server.run();
  if (status != 0 || server.currentSystem() == nullptr) {
    return "the upload ends with status " + std::to_string(status) + " and the reply\n" +
           streams.output();
  }
  System *system = nullptr;
  try {
    system = server.ensureModelChecker().getSystem().get();
  } catch (const std::exception &e) {
    return std::string("no compiled model: ") + e.what();
  }
  Process *process = system->findProcess("P");
  if (process == nullptr || process->getEdges().size() != p.edges.size()) {
    return "the compiled model lacks process P or some of its edges";
  }
  for (std::size_t k = 0; k < p.edges.size(); ++k) {
    const std::string where = "edge " + std::to_string(k) + ", update " + updateText(p.edges[k]);
    Edge *edge = process->getEdges()[k].get();
    Evaluator evaluator(p);
    const Fault expected = evaluator.run(p.edges[k]);
    ++tally.edges;
    tally.faults += expected.kind != Fault::None ? 1 : 0;

    // A step of a simulation.
    system->resetSharedValues();
    std::unique_ptr<ConcreteState> concrete = system->getInitialConcreteState();
    std::string d = runEdge(p, evaluator, expected, *system, edge, concrete.get(), true);
    if (!d.empty()) {
      return where + ": " + d;
    }
    // A step of a symbolic search. Updates that compute with doubles are stepped on concrete
    // states only: a symbolic state skips double code until an instruction switches it on.
    bool doubles = false;
    for (const Update &u : p.edges[k]) {
      doubles = doubles || (u->target && computesDoubles(*u->target)) ||
                (u->value && computesDoubles(*u->value));
    }
    if (!doubles) {
      ++tally.symbolic;
      system->resetSharedValues();
      SymbolicState *symbolic = system->getInitialState(nullptr);
      d = runEdge(p, evaluator, expected, *system, edge, symbolic, false);
      symbolic->recycle();
      if (!d.empty()) {
        return where + " (symbolic state): " + d;
      }
    }
  }
  return std::string();
}

TEST(FunctionDifferential, ServerRunsFunctionsAsWritten) {
  const std::uint32_t seed = karvel::test::seed(8707);
  Tally tally;
  int failures = 0;
  for (int n = 0; n < kPrograms && failures < 3; ++n) {
    const Source p = Generator(seed, static_cast<std::uint32_t>(n)).program();
    const std::string disagreement = compare(p, tally);
    if (!disagreement.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", program " << n << ": " << disagreement
                    << "\nThe declarations:\n"
                    << declarations(p) << "The updates:\n"
                    << updates(p);
    }
  }
  if (failures > 0) {
    return;
  }
  // Not a vacuous comparison: most updates run through, some stop at an error, and many are
  // run on symbolic states as well.
  EXPECT_GT(tally.edges - tally.faults, tally.edges / 2) << "seed " << seed;
  EXPECT_GT(tally.faults, tally.edges / 50) << "seed " << seed;
  EXPECT_GT(tally.symbolic, tally.edges / 10) << "seed " << seed;
}

} // namespace
