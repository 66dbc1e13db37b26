#pragma once
#include "base/object.h"

class SymbolicState;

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
