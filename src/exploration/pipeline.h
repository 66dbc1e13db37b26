#pragma once
#include <memory>

// The stage framework of the exploration engine. A stage receives items by `put`, does its work
// and pushes zero or more items on to the stage it was connected to. One run of a chain follows
// a fixed order: create the stages, `connect` them and broadcast the run's settings with
// `setProperty`, `prepare` every stage, `put` the start items into the head, `finish` every
// stage, destroy them. Everything runs on one thread; nothing is locked.

namespace pipeline {

/// Root interface of every stage. The three operations do nothing by default, so a stage
/// overrides only what it needs.
class Connectable {
public:
  Connectable() = default;
  Connectable(const Connectable &) = delete;
  Connectable &operator=(const Connectable &) = delete;
  virtual ~Connectable() = default;

  /// Per-run set-up (wiring of members, per-run tables); runs after every setting has arrived.
  virtual void prepare() {}
  /// Per-run tear-down.
  virtual void finish() {}
  /// One setting of the run. `key` is an entry of the key table and is recognised by its
  /// address, never by its text; `value` is borrowed for the call (a receiver that keeps a
  /// counted object retains it). A stage ignores keys it does not know.
  virtual void setProperty(const char *key, const void *value) {
    (void)key;
    (void)value;
  }
};

/// A stage that receives items of type T.
template <typename T> class Sink : public virtual Connectable {
public:
  /// Hands one item to the stage: true when it was accepted and the search may go on, false
  /// when it was refused or the caller is asked to stop. Whether a null item means anything
  /// is the stage's affair.
  virtual bool put(T *item) = 0;
};

/// A stage that hands out stored items of type T on request.
template <typename T> class Source : public virtual Connectable {
public:
  /// Fills `item` with the next stored item and returns true, or returns false when nothing is
  /// stored.
  virtual bool get(T &item) = 0;
};

/// The output side of a stage: it passes items of type T on to one connected sink. It may own
/// one sink of its own (`ownedSink`), which dies with it; a compound stage parks there the
/// adapter through which it receives a member's output.
template <typename T> class Generator {
public:
  Generator() = default;
  Generator(const Generator &) = delete;
  Generator &operator=(const Generator &) = delete;
  virtual ~Generator() = default;

  /// Names the stage that receives this stage's output. Leaves `ownedSink` alone.
  virtual void connect(Sink<T> *sink) = 0;

  /// Owned, null at construction; nothing in the generator itself sets it.
  std::unique_ptr<Sink<T>> ownedSink;
};

/// A stage that receives items of type A and emits items of type B.
template <typename A, typename B> class Filter : public Sink<A>, public Generator<B> {};

/// A one-in-one-out stage: its output goes to the single sink `next` (not owned).
template <typename A, typename B> class AbstractFilter : public Filter<A, B> {
public:
  /// Replaces any earlier sink.
  void connect(Sink<B> *sink) override { next = sink; }

protected:
  /// The stage that receives the output; null until connected.
  Sink<B> *next = nullptr;
};

/// A stage that stores what it receives and hands it out again through `get`. The waiting stack
/// and the passed/waiting lists are buffers.
template <typename A, typename B> class Buffer : public Sink<A>, public Source<B> {
public:
  /// The number of items waiting.
  virtual unsigned size() const = 0;
};

} // namespace pipeline
