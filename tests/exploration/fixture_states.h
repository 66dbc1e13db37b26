#pragma once
// States, zones and edges of a compiled XML fixture written the way a reader thinks of them:
// processes and locations by name, zones as text ("x <= 5 && R1.z > 3 || x == 7"), edges by their
// source and target locations.

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dbm/dbm_print.h"
#include "dbm/federation.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "model/constraint_expression.h"
#include "model/edge.h"
#include "model/location.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/transition.h"
#include "model/variable.h"
#include "model_loader.h"
#include "stage_kit.h"

namespace exploration_test {

/// The fixture file of that name beside the exploration tests.
inline std::string fixturePath(const std::string &name) {
  return std::string(KARVEL_SOURCE_DIR) + "/tests/exploration/fixtures/" + name;
}

inline Process &processNamed(const System &system, const std::string &name) {
  for (const ProcessRef &p : system.getProcesses()) {
    if (p->getName() == name) {
      return *p;
    }
  }
  throw std::runtime_error("no process " + name);
}

inline Location *locationNamed(const Process &process, const std::string &name) {
  for (std::int32_t k = 0; k < process.getLocationCount(); ++k) {
    if (process.getLocation(k) != nullptr && process.getLocation(k)->getName() == name) {
      return process.getLocation(k);
    }
  }
  throw std::runtime_error("no location " + name + " in " + process.getName());
}

/// The `nth` edge (in the process's edge order) of `process` from `from` to `to`.
inline Edge *edgeNamed(const System &system, const std::string &process, const std::string &from,
                       const std::string &to, int nth = 0) {
  const Process &p = processNamed(system, process);
  const Location *source = locationNamed(p, from);
  const Location *target = locationNamed(p, to);
  for (const EdgeRef &e : p.getEdges()) {
    if (e->getSource() == source && e->getTarget() == target && nth-- == 0) {
      return e.get();
    }
  }
  throw std::runtime_error("no edge " + process + ":" + from + "->" + to);
}

/// The clock index of a clock named in the model ("x", "R1.z").
inline std::uint32_t clockNamed(const System &system, const std::string &name) {
  const Variable *v = system.findVariable(name);
  if (v == nullptr) {
    throw std::runtime_error("no clock " + name);
  }
  for (std::int32_t k = 0; k < system.getClockCount(); ++k) {
    if (system.getClockVariable(static_cast<std::uint32_t>(k)) == v) {
      return static_cast<std::uint32_t>(k);
    }
  }
  throw std::runtime_error(name + " is not a clock");
}

/// One atom "clock op n" (op one of < <= > >= ==) as difference constraints.
inline std::vector<dbm::diffconstraint_t> constraintsOf(const System &system,
                                                        const std::string &atom) {
  const auto op = atom.find_first_of("<>=");
  if (op == std::string::npos) {
    throw std::runtime_error("bad zone atom " + atom);
  }
  const std::size_t opEnd = atom.find_first_not_of("<>=", op);
  const std::string name = atom.substr(0, atom.find_last_not_of(' ', op - 1) + 1);
  const std::string relation = atom.substr(op, opEnd - op);
  const std::int32_t n = std::stoi(atom.substr(opEnd));
  const std::uint32_t c = clockNamed(system, name.substr(name.find_first_not_of(' ')));
  std::vector<dbm::diffconstraint_t> cs;
  if (relation == "<" || relation == "<=" || relation == "==") {
    cs.push_back({c, 0, dbm::makeRaw(n, relation != "<")});
  }
  if (relation == ">" || relation == ">=" || relation == "==") {
    cs.push_back({0, c, dbm::makeRaw(-n, relation != ">")});
  }
  if (cs.empty()) {
    throw std::runtime_error("bad zone atom " + atom);
  }
  return cs;
}

/// The parts of `text` between separators, trimmed.
inline std::vector<std::string> splitText(const std::string &text, const std::string &sep) {
  const auto trim = [](const std::string &s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size()) {
    out.push_back(trim(text.substr(start, at - start)));
  }
  out.push_back(trim(text.substr(start)));
  return out;
}

/// A federation from text: disjuncts joined by "||", each a conjunction joined by "&&" of atoms
/// "clock op n" or "true"; every clock is non-negative.
inline dbm::fed_t zoneOf(const System &system, const std::string &text) {
  const auto dim = static_cast<std::uint32_t>(system.getClockCount());
  dbm::fed_t result(dim);
  for (const std::string &disjunct : splitText(text, "||")) {
    dbm::fed_t part(dim);
    part.makeUnconstrained();
    for (const std::string &atom : splitText(disjunct, "&&")) {
      if (atom != "true") {
        const std::vector<dbm::diffconstraint_t> cs = constraintsOf(system, atom);
        part.addConstraints(cs.data(), static_cast<std::uint32_t>(cs.size()));
      }
    }
    result.unionWith(part);
  }
  return result;
}

/// A clock predicate from a conjunction of atoms, as the compiler would build a guard.
inline ExpressionRef predicateOf(const System &system, const std::string &text) {
  ExpressionRef result;
  for (const std::string &atom : splitText(text, "&&")) {
    for (const dbm::diffconstraint_t &c : constraintsOf(system, atom)) {
      result = makeConjunction(result, ExpressionRef(new SimpleConstraintExpr(c)));
    }
  }
  return result;
}

inline std::string zoneText(const dbm::fed_t &zone) {
  std::ostringstream out;
  dbm::printFederation(out, zone);
  return out.str();
}

inline bool sameZone(const dbm::fed_t &a, const dbm::fed_t &b) {
  return a.exactRelationTo(b) == dbm::Equal;
}

/// A pooled state of the system with the named processes in the named locations (the others in
/// their initial ones) and the zone of `zone`.
inline SymbolicState *stateAt(System &system,
                              const std::vector<std::pair<std::string, std::string>> &locations,
                              const std::string &zone) {
  SymbolicState *s = system.getInitialState(nullptr);
  for (const auto &[process, location] : locations) {
    const Process &p = processNamed(system, process);
    s->setLocation(static_cast<std::uint32_t>(p.getIndex()), locationNamed(p, location));
  }
  s->getZone() = zoneOf(system, zone);
  return s;
}

/// What a predicate leaves of the unconstrained zone: "none" for no predicate.
inline std::string predicateText(System &system, const base::ObjectRef<base::Object> &extra) {
  if (!extra) {
    return "none";
  }
  auto *predicate = dynamic_cast<Expression *>(extra.get());
  if (predicate == nullptr) {
    return "not an expression";
  }
  SymbolicState *s = system.getInitialState(nullptr);
  s->getZone() = zoneOf(system, "true");
  const bool left = predicate->evaluate(s) != 0;
  std::string text = left ? zoneText(s->getZone()) : "false";
  s->recycle();
  return text;
}

/// "a | b | c" of a list of strings, for messages.
inline std::string joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &s : items) {
    out += (out.empty() ? "" : " | ") + s;
  }
  return out;
}

} // namespace exploration_test
