#pragma once
// Walks over expression trees that keep their own stack instead of recursing once per node. A
// long operator chain (a + b + ... with a hundred thousand operands, a long update list) is a
// tree as deep as it is long: a recursive walk would run out of the machine stack on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "vexa/expression.h"

namespace VEXA {

/// The stack of a walk: the first frames live in the walk itself, so that walking an ordinary
/// expression allocates nothing; deeper trees continue on the heap. Frames are made when pushed.
template <typename Frame, std::size_t InlineFrames = 32> class WalkStack {
public:
  WalkStack() = default;
  WalkStack(const WalkStack &) = delete;
  WalkStack &operator=(const WalkStack &) = delete;
  ~WalkStack() {
    for (std::size_t i = std::min(size_, InlineFrames); i > 0; --i) {
      slot(i - 1)->~Frame();
    }
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void push(Frame frame) {
    if (size_ < InlineFrames) {
      new (slot(size_)) Frame(std::move(frame));
    } else {
      more_.push_back(std::move(frame));
    }
    ++size_;
  }
  Frame &top() { return size_ <= InlineFrames ? *slot(size_ - 1) : more_.back(); }
  /// Takes the top frame off and hands it over.
  Frame pop() {
    --size_;
    if (size_ < InlineFrames) {
      Frame frame = std::move(*slot(size_));
      slot(size_)->~Frame();
      return frame;
    }
    Frame frame = std::move(more_.back());
    more_.pop_back();
    return frame;
  }

private:
  Frame *slot(std::size_t i) { return std::launder(reinterpret_cast<Frame *>(storage_)) + i; }

  alignas(Frame) unsigned char storage_[InlineFrames * sizeof(Frame)];
  std::vector<Frame> more_;
  std::size_t size_ = 0;
};

/// Walks the tree under `root` depth first, sub-expressions in index order: `enter(node)` before
/// a node's sub-expressions, `leave(node)` after them. When `enter` returns false the node's
/// sub-expressions are skipped and `leave` is not called for it. Empty handles (absent operands)
/// are passed like nodes without sub-expressions. Stack use does not grow with the depth. The
/// callbacks may change types and values but no sub-expression of a node still being walked.
template <typename Enter, typename Leave>
void walkExpression(const expression_t &root, Enter &&enter, Leave &&leave) {
  struct Frame {
    const expression_t *node;
    std::uint32_t next;
    std::uint32_t size;
  };
  WalkStack<Frame> stack;
  auto open = [&](const expression_t &node) {
    if (!enter(node)) {
      return;
    }
    const std::uint32_t size = node.getSize();
    if (size == 0) {
      leave(node);
      return;
    }
    stack.push(Frame{&node, 0, size});
  };
  open(root);
  while (!stack.empty()) {
    Frame &top = stack.top();
    if (top.next < top.size) {
      open(top.node->operand(top.next++));
    } else {
      const expression_t *done = top.node;
      stack.pop();
      leave(*done);
    }
  }
}

/// Calls `visit(node)` for every node of the tree, parents before their sub-expressions; when
/// it returns false the node's sub-expressions are skipped. Empty handles are not visited. The
/// visit may change no sub-expression.
template <typename Visit> void forEachNode(const expression_t &root, Visit &&visit) {
  WalkStack<const expression_t *> stack;
  stack.push(&root);
  while (!stack.empty()) {
    const expression_t &node = *stack.pop();
    if (node.empty() || !visit(node)) {
      continue;
    }
    for (std::uint32_t i = node.getSize(); i > 0; --i) {
      stack.push(&node.operand(i - 1));
    }
  }
}

/// Whether `test` holds for some node of the tree (empty handles are not tested). Stops at the
/// first such node, met parents first, sub-expressions in index order.
template <typename Test> bool anyNode(const expression_t &root, Test &&test) {
  WalkStack<const expression_t *> stack;
  stack.push(&root);
  while (!stack.empty()) {
    const expression_t &node = *stack.pop();
    if (node.empty()) {
      continue;
    }
    if (test(node)) {
      return true;
    }
    for (std::uint32_t i = node.getSize(); i > 0; --i) {
      stack.push(&node.operand(i - 1));
    }
  }
  return false;
}

} // namespace VEXA
