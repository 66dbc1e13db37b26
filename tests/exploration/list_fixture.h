#pragma once
// A compiled model for the tests of the convex-hull, bit-state and sweep-line lists, and a rig
// that drives one list over it the way the search does. The model: one clock x; integers i, j,
// g and big (big of nearly the full int range); one process P with locations A, B, C and no
// edges; a progress declaration chosen per test. States are made from a location, the four
// values and a list of zones.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbm/bound.h"
#include "dbm/federation.h"
#include "dbm/zone.h"
#include "exploration/css.h"
#include "exploration/pipeline.h"
#include "exploration/successor.h"
#include "exploration/symbolic_state_reference.h"
#include "list_kit.h"
#include "model/process.h"
#include "model/symbolic_state.h"
#include "model/system.h"
#include "model/variable.h"
#include "model_loader.h"

namespace exploration_test {

/// The model text; `progress` is the body of a progress declaration, empty for none.
inline std::string listModelText(const std::string &progress) {
  std::string system = "system P;";
  if (!progress.empty()) {
    system += " progress { " + progress + " }";
  }
  std::string escaped;
  for (char c : system) {
    escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  }
  return R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x; int[-100,100] i, j, g; int[-2000000000,2000000000] big;</declaration>
<template><name>P</name>
<location id="a"><name>A</name></location><location id="b"><name>B</name></location>
<location id="c"><name>C</name></location><init ref="a"/></template>
<system>)" +
         escaped + "</system></nta>";
}

/// The zone lower <= x <= upper.
inline dbm::zone_t between(int lower, int upper) {
  dbm::zone_t z(2);
  z.makeUnconstrained();
  z.addConstraint(1, 0, dbm::makeRaw(upper, true));
  z.addConstraint(0, 1, dbm::makeRaw(-lower, true));
  return z;
}

/// Values of i, j, g and big (absent ones 0).
using Values = std::vector<std::int32_t>;

struct ListModel {
  LoadedModel loaded;

  explicit ListModel(const std::string &progress = "")
      : loaded(compileModelText(listModelText(progress), "lists")) {
    if (!loaded.complete()) {
      throw std::runtime_error("the compiler did not build the list fixture");
    }
  }

  System &system() const { return *loaded.system; }

  /// A pooled state at location `location` (0 A, 1 B, 2 C) with the values and the zones as its
  /// federation; retain flag 0, trace index -1.
  SymbolicState *state(int location, const Values &values, const std::vector<dbm::zone_t> &zones) {
    System &s = system();
    SymbolicState *state = s.getInitialState(nullptr);
    state->setLocation(0, s.getProcesses()[0]->getLocation(location));
    const char *names[] = {"i", "j", "g", "big"};
    for (std::size_t k = 0; k < 4; ++k) {
      if (!s.findVariable(names[k])->setValue(state, k < values.size() ? values[k] : 0)) {
        state->recycle();
        throw std::runtime_error(std::string("value out of range for ") + names[k]);
      }
    }
    state->getZone().setEmpty(2);
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) {
      dbm::fed_t one(*it);
      state->getZone().stealToFront(one);
    }
    state->setLoopMark(0);
    state->setTraceIndex(-1);
    return state;
  }

  std::int32_t value(const SymbolicState *state, const char *name) const {
    return system().findVariable(name)->getValue(const_cast<SymbolicState *>(state));
  }
};

/// One list of type `List` over a fresh store of the model, with the given state order, prepared
/// and connected to a collector.
template <typename List> struct ListRig {
  ListModel model;
  base::ObjectRef<CSS> css;
  std::unique_ptr<List> list;
  Collector passedOn;

  explicit ListRig(int order = 0, const std::string &progress = "") : model(progress) {
    css = base::ObjectRef<CSS>(new CSS(&model.system(), false));
    list = std::make_unique<List>();
    list->setProperty(verifier::STATE_ORDER, &order);
    list->setProperty(verifier::SYSTEM, &model.system());
    list->setProperty(verifier::COLOR_STATE_SET, css.get());
    list->connect(&passedOn);
    list->prepare();
  }
  ~ListRig() { list.reset(); }

  SymbolicState *state(int location, const Values &values, const std::vector<dbm::zone_t> &zones) {
    return model.state(location, values, zones);
  }
  bool put(SymbolicState *s) {
    Successor item;
    item.state = s;
    return list->put(&item);
  }
  bool put(int location, const Values &values, const std::vector<dbm::zone_t> &zones) {
    return put(state(location, values, zones));
  }
  /// The next waiting state, unpacked into a pooled state (null when none), released with
  /// `discard`.
  SymbolicState *take(bool discard = false) {
    SymbolicStateReference *reference = nullptr;
    if (!list->get(reference)) {
      return nullptr;
    }
    SymbolicState *s = model.system().newSymbolicState();
    reference->getState(s);
    reference->release(discard);
    return s;
  }
  /// The value of i of every state handed out until none is left, each released with
  /// `discard`.
  std::vector<std::int32_t> drain(bool discard = false) {
    std::vector<std::int32_t> seen;
    while (SymbolicState *s = take(discard)) {
      seen.push_back(model.value(s, "i"));
      s->recycle();
    }
    return seen;
  }
  std::int64_t statesInUse() const {
    return static_cast<std::int64_t>(model.system().statesHandedOut()) -
           static_cast<std::int64_t>(model.system().statesReturned());
  }
};

} // namespace exploration_test
