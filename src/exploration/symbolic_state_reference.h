#pragma once
#include "base/object.h"

class SymbolicState;
class System;

/// A stored state handed out by a passed/waiting list, which keeps only compact copies of its
/// states. The holder unpacks it into a state object of its own, then gives the reference back.
class SymbolicStateReference : public base::Object {
public:
  /// Copies the referenced stored state (discrete part, zone and trace index) into `target`.
  virtual void getState(SymbolicState *target) = 0;
  /// Gives the reference back to the list that issued it; the flag means what that list says.
  virtual void release(bool flag) = 0;
  /// The counted-object release stays reachable beside the list release above.
  using base::Object::release;
};

/// A new state of `system`'s pool holding what `reference` refers to; the reference is then
/// released with `flag`. When either step throws, the state goes back to the pool first.
SymbolicState *takeReferencedState(System &system, SymbolicStateReference &reference, bool flag);
