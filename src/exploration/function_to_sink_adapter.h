#pragma once
#include "exploration/pipeline.h"

namespace pipeline {

/// A member function bound to an object (not owned): the function object a compound stage uses
/// to receive its members' output in one of its own member functions.
template <typename C, typename T> struct BoundMember {
  C *object;
  bool (C::*function)(T *);
  bool operator()(T *item) const { return (object->*function)(item); }
};

/// A sink whose `put` calls a function object with the item and answers its result.
template <typename F, typename T> class FunctionToSinkAdapter : public Sink<T> {
public:
  explicit FunctionToSinkAdapter(F function) : function_(function) {}
  bool put(T *item) override { return function_(item); }

private:
  F function_;
};

/// The adapter that calls `(object->*function)(item)`.
template <typename C, typename T>
using MemberSinkAdapter = FunctionToSinkAdapter<BoundMember<C, T>, T>;

} // namespace pipeline
