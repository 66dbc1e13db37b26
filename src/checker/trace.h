#pragma once
// The kinds of trace the model checker hands out: none, a copied sequence of transitions, and
// two traces walked one after the other. The interface `Trace` is the exploration engine's.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "exploration/trace_source.h"

/// A trace without transitions: always at its end.
class NullTrace : public Trace {
public:
  void rewind() override {}
  void next() override {}
  std::int32_t length() const override { return 0; }
  /// The empty transition; the trace has no other value.
  Transition current() const override;
  bool atEnd() const override { return true; }
};

/// A trace that owns its transitions, each held as its 32-bit index (`Transition::index`), so
/// that the trace stays valid whatever the store that made it does later.
class MTSTrace : public Trace {
public:
  /// The transitions of these indices in this order, rewound.
  explicit MTSTrace(std::vector<std::uint32_t> values) : values_(std::move(values)) {}

  void rewind() override { cursor_ = 0; }
  void next() override {
    if (cursor_ < values_.size()) {
      ++cursor_;
    }
  }
  std::int32_t length() const override { return static_cast<std::int32_t>(values_.size()); }
  /// Only while not `atEnd`.
  Transition current() const override { return Transition::fromIndex(values_[cursor_]); }
  bool atEnd() const override { return cursor_ >= values_.size(); }

  /// The transition indices, first to last.
  const std::vector<std::uint32_t> &values() const { return values_; }

private:
  std::vector<std::uint32_t> values_;
  std::size_t cursor_ = 0;
};

/// Two non-empty traces walked as one: every value of `first`, then every value of `second`.
class ConcatTrace : public Trace {
public:
  /// Both traces must have a non-zero length (`concatTraces` takes care of that); Bug otherwise.
  /// The walk begins wherever `first` stands.
  ConcatTrace(TraceRef first, TraceRef second);

  /// Rewinds both and starts again at `first`.
  void rewind() override;
  /// Moves on in the current part; at its end switches from `first` to `second`, and from
  /// `second` to the end of the whole trace.
  void next() override;
  std::int32_t length() const override { return first_->length() + second_->length(); }
  /// Only while not `atEnd`.
  Transition current() const override { return current_->current(); }
  bool atEnd() const override { return !current_; }

private:
  TraceRef first_;
  TraceRef second_;
  /// `first_`, `second_`, or null at the end.
  TraceRef current_;
};

/// The two traces joined: a new `ConcatTrace` when both have values, else `first` itself when it
/// has values, else `second` itself (also when both are empty). Used to join a job's prefix and
/// loop.
TraceRef concatTraces(TraceRef first, TraceRef second);
