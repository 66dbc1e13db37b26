#pragma once
#include <memory>

#include "exploration/pipeline.h"

namespace pipeline {

/// The owning set of member stages of a compound stage: a singly linked list, newest member
/// first. Broadcasts reach the members newest first, so a compound that adds its members in
/// chain order configures, prepares and finishes the tail of its chain first and its head last.
class ConnectableCollection {
public:
  ConnectableCollection() = default;
  ConnectableCollection(const ConnectableCollection &) = delete;
  ConnectableCollection &operator=(const ConnectableCollection &) = delete;
  /// Deletes every member once, newest first.
  virtual ~ConnectableCollection();

  /// Takes ownership of `member` and puts it at the head. A null member (a stage the registry
  /// did not build) is not added. Returns the member, for wiring.
  template <typename T> T *add(std::unique_ptr<T> member) {
    T *raw = member.get();
    if (raw != nullptr) {
      push(std::move(member));
    }
    return raw;
  }

  /// Forward the operation to every member, newest first. Allocate nothing.
  void setProperty(const char *key, const void *value);
  void prepare();
  void finish();

  /// True when no member was added.
  bool empty() const { return head_ == nullptr; }
  /// Calls `visit(const Connectable &)` for every member in broadcast order (newest first).
  template <typename Visit> void forEach(Visit &&visit) const {
    for (const Node *node = head_.get(); node != nullptr; node = node->next.get()) {
      visit(static_cast<const Connectable &>(*node->member));
    }
  }

private:
  struct Node {
    std::unique_ptr<Node> next;
    std::unique_ptr<Connectable> member;
  };
  void push(std::unique_ptr<Connectable> member);

  std::unique_ptr<Node> head_;
};

} // namespace pipeline
